#pragma once

// The links slice of the application state: the links the user opens and
// what they lead to — the routing of every opened link (music links, the
// messenger's own links, then web, mail and phone links), the music link
// offer waiting for the user's answer, the invite sheet's target and the
// previews of invites, and joining with an invite. Defined in
// LinksState.cpp. Published properties follow AppState's rule: a change
// signal after every write, also of an equal value. Main thread only.

#include "PlimoMac/State/AppStateTypes.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoModels/PlimoLink.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <string>

namespace plimo {

class AppState;

class LinksState : public QObject {
  Q_OBJECT

 public:
  // `app` owns the slice.
  explicit LinksState(AppState& app);
  ~LinksState() override;

  // ======== published properties ========
  // The invite the invite sheet presents.
  const std::optional<InviteTarget>& inviteTarget() const { return inviteTarget_; }
  void setInviteTarget(std::optional<InviteTarget> value);
  // What each invite token resolved to, by token.
  const std::map<std::string, InviteLoad>& invitePreviews() const { return invitePreviews_; }
  void setInvitePreviews(std::map<std::string, InviteLoad> value);
  // A music link opened from outside, waiting for the user to open it.
  const std::optional<MusicLink>& musicLinkOffer() const { return musicLinkOffer_; }
  void setMusicLinkOffer(std::optional<MusicLink> value);

  // ======== links ========
  // Routes a link the user activated: music links, then the messenger's own
  // links, then web, mail and phone links to the desktop. Opening a link
  // only selects, previews or asks; joining and accepting wait for a click.
  void openLink(const std::string& text);
  void openLink(const char* text) { openLink(std::string(text)); }
  void openLink(const QString& text) { openLink(text.toStdString()); }
  // Opens a parsed link of the messenger: a channel (and post) is selected, a
  // handle is looked up, an invite presents the invite sheet.
  void open(const PlimoLink& link);
  // Joins a shared playlist and shows it, or redeems a shared track and
  // plays it. Called once the user confirmed the link.
  void open(const MusicLink& link);
  // The user's answer to the music link offer.
  void acceptMusicLinkOffer();
  void dismissMusicLinkOffer() { setMusicLinkOffer(std::nullopt); }
  // Shows a playlist in the music library.
  void showPlaylist(const std::string& playlistID);

  // ======== invites ========
  // Resolves an invite into its preview in invitePreviews; `force` discards
  // a known state first (a retry).
  QCoro::Task<> loadInvitePreview(PlimoLink link, bool force);
  // The user left the group: every invite to it known here is resolved
  // again, so its cards and sheet no longer say the user is a member.
  void reloadGroupInvites(const std::string& groupID);
  // Joins with an invite (or files the join request); true when the user is
  // in, asked to be, or already was a member.
  QCoro::Task<bool> acceptInvite(PlimoLink link, InvitePreview preview);
  // Opens the joined channel or group; a group missing from the chat list
  // is added at its top with `text` as its last line.
  void openInvited(const InvitePreview& preview, const std::optional<std::string>& text = std::nullopt);

 signals:
  void inviteTargetChanged();
  void invitePreviewsChanged();
  void musicLinkOfferChanged();

 private:
  QCoro::Task<> openChannelHandle(PlimoLink::ChannelHandle link);
  QCoro::Task<> openMusicLink(MusicLink link);
  void registerInviteAvatars(const InvitePreview& preview);
  QCoro::Task<> resolveInvite(std::string token, bool group, bool force);

  AppState& app_;
  std::optional<InviteTarget> inviteTarget_;
  std::map<std::string, InviteLoad> invitePreviews_;
  // Invite tokens being resolved now.
  std::set<std::string> invitesResolving_;
  std::optional<MusicLink> musicLinkOffer_;
};

}  // namespace plimo
