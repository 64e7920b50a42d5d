#pragma once

// The main window's view logic: which pane fills the detail area, which of
// the window-wide layers are up, the window's minimum width, and the two
// fields it writes back when its sheet or its alert closes (the invite
// target and the send error). RootView.qml lays out the columns and hosts the
// overlays.

#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Base/StateView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace plimo {

// The content of the detail pane.
enum class DetailPane { library, requests, channel, conversation };

// The library wins, then the requests list, then a selected channel; anything
// else (a chat, the notes, or nothing) is the conversation pane.
DetailPane detailPane(bool showingLibrary, bool showingRequests, const std::optional<ChatThread>& selected);

// Whether the player dock shows: something plays and it is not a voice
// message of a chat.
bool playerBarVisible(const std::optional<PlaybackItem>& nowPlaying, const std::optional<ChatMessage>& chatAudio);

// The sidebar, the hairlines, the narrowest detail pane and the inspector
// need 1082 points; the window may not be narrower while the inspector shows.
int minimumWindowWidth(bool inspectorVisible);

class RootViewLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(RootViewLogic)
  // "library", "requests", "channel" or "conversation".
  Q_PROPERTY(QString detailPane READ detailPaneName NOTIFY paneChanged)
  // The channel shown, the identity of its pane (a new channel, a new pane).
  Q_PROPERTY(QString channelId READ channelID NOTIFY changed)
  Q_PROPERTY(bool playerBarVisible READ playerBarVisible NOTIFY changed)
  Q_PROPERTY(bool nowPlayingShown READ nowPlayingShown NOTIFY changed)
  Q_PROPERTY(bool viewerShown READ viewerShown NOTIFY changed)
  Q_PROPERTY(QString storiesUserId READ storiesUserID NOTIFY changed)
  Q_PROPERTY(bool callsShown READ callsShown NOTIFY changed)
  Q_PROPERTY(bool inviteShown READ inviteShown NOTIFY changed)
  // The send-error alert is up while a send error is set; its message is
  // that error, empty once it is cleared while the alert still leaves.
  Q_PROPERTY(bool sendErrorShown READ sendErrorShown NOTIFY changed)
  Q_PROPERTY(QString sendError READ sendError NOTIFY changed)
  Q_PROPERTY(int minimumWidth READ minimumWidth NOTIFY changed)

 public:
  explicit RootViewLogic(QObject* parent = nullptr);

  DetailPane pane() const;
  QString detailPaneName() const;
  QString channelID() const;
  bool playerBarVisible() const;
  bool nowPlayingShown() const;
  bool viewerShown() const;
  QString storiesUserID() const;
  bool callsShown() const;
  bool inviteShown() const;
  bool sendErrorShown() const;
  QString sendError() const;
  int minimumWidth() const;

  // The invite sheet closed.
  Q_INVOKABLE void closeInvite();
  // The send-error alert was dismissed, whichever way: the error is done
  // with. Showing the alert leaves it as it is.
  Q_INVOKABLE void dismissSendError();

 signals:
  // Only when the pane itself changes: a pane being built may change the
  // state, and must not see its own loader asked again meanwhile.
  void paneChanged();

 protected:
  void watch(AppState& state) override;

 private:
  DetailPane shownPane_ = DetailPane::conversation;
};

}  // namespace plimo
