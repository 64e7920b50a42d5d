// Links the user opens and the invites they lead to. Every opened link comes
// through openLink(): music links first (so a web share link of a playlist
// opens in the music library, never in the browser), then the messenger's own
// links, then web, mail and phone links, which the desktop opens.
//
// A link can come from anywhere (another application, an announcement, a
// peer's message), so opening one only selects, previews or asks. An invite
// presents the invite sheet, which resolves a preview; joining waits for the
// sheet's button. A music link would join a playlist or redeem a track on the
// server, so it waits in musicLinkOffer, which the window shows as a
// question, until the user answers.
//
// Work that waits on the server belongs to the session that started it: when
// the user signed out (or in again) meanwhile, its result is dropped.

#include "PlimoMac/State/LinksState.h"

#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/APIError.h"

#include <QUrl>

namespace plimo {

namespace {

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The server refused the invite itself (unknown, expired, revoked, used up),
// as opposed to failing to answer; 401 means this device is not signed in.
bool refusesInvite(const std::exception& error) {
  const auto* api = dynamic_cast<const APIError*>(&error);
  return api && api->kind() == APIError::Kind::badStatus && api->status() >= 400 && api->status() <= 499 &&
         api->status() != 401;
}

InvitePreview previewOf(const GroupInvitePreviewDTO& dto) {
  InvitePreview preview;
  preview.isGroup = true;
  preview.id = dto.group_id;
  preview.name = dto.name.value_or("");
  preview.avatarHash = dto.avatar_hash;
  preview.verified = dto.is_verified.value_or(false);
  preview.description = dto.description;
  preview.members = dto.member_count.value_or(0);
  preview.online = dto.online_count.value_or(0);
  preview.alreadyMember = dto.already_member.value_or(false);
  preview.requiresApproval = dto.requires_approval.value_or(false);
  preview.requestPending = dto.request_pending.value_or(false);
  if (dto.mutual_contacts) {
    for (const auto& person : *dto.mutual_contacts)
      preview.mutual.push_back({person.user_id.value_or(""), person.display_name.value_or(""), person.avatar_hash});
  }
  preview.mutualCount = dto.mutual_count.value_or(0);
  return preview;
}

InvitePreview previewOf(const ChannelInvitePreviewDTO& dto) {
  InvitePreview preview;
  preview.isGroup = false;
  preview.id = lowercased(dto.channel_id);
  preview.name = dto.name;
  preview.avatarHash = dto.avatar_hash;
  preview.verified = dto.is_verified.value_or(false);
  preview.description = dto.description;
  preview.members = dto.subscriber_count.value_or(0);
  preview.alreadyMember = dto.already_member.value_or(false);
  preview.requiresApproval = dto.requires_approval.value_or(false);
  return preview;
}

}  // namespace

// ---- routing -------------------------------------------------------------------------------

LinksState::LinksState(AppState& app) : app_(app) {}

LinksState::~LinksState() = default;

void LinksState::openLink(const std::string& text) {
  const std::string link = trimmed(text, TrimSet::whitespacesAndNewlines);

  if (auto music = MusicLink::parse(link)) {
    // Joining a playlist or redeeming a track changes the account on the
    // server: the user opens it from the offer.
    setMusicLinkOffer(std::move(music));
    return;
  }
  if (const auto deepLink = PlimoLink::parse(link)) {
    open(*deepLink);
    return;
  }

  if (link.empty()) return;
  const bool complete = link.find("://") != std::string::npos || startsWith(link, "mailto:") || startsWith(link, "tel:");
  const std::string urlText = complete ? link : "https://" + link;
  const QUrl url(QString::fromStdString(urlText), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return;

  const QString scheme = url.scheme().toLower();
  if (scheme == u"http" || scheme == u"https" || scheme == u"mailto" || scheme == u"tel") {
    app_.environment().platform->openURL(urlText);
    return;
  }
  if (scheme == u"plimo") {
    // A messenger link only the phone handles so far, such as a contact invitation.
    const std::string subject = url.host() == u"invite" ? "Приглашение в контакты" : "Эта ссылка";
    app_.navigation()->showToast(Toast{.title = subject + " пока открывается только на телефоне", .problem = true});
  }
}

void LinksState::open(const PlimoLink& link) {
  if (const auto* channel = link.channel()) {
    // The post is named before the channel opens, so its view finds it at once.
    app_.channels()->setFocusPost(channel->postID ? std::optional<ChannelFocus>(ChannelFocus{
                                                        lowercased(channel->id), lowercased(*channel->postID)})
                                                  : std::nullopt);
    app_.channels()->openChannel(channel->id);
  } else if (const auto* handle = link.channelHandle()) {
    spawn(this, [this, handle = *handle](CancelToken) -> QCoro::Task<> { co_await openChannelHandle(handle); });
  } else {
    setInviteTarget(InviteTarget{.link = link});
  }
}

QCoro::Task<> LinksState::openChannelHandle(PlimoLink::ChannelHandle link) {
  const Toast notFound{.title = "Канал по этой ссылке не найден"};
  const std::shared_ptr<APIClient> api = app_.api();
  if (!api) {
    app_.navigation()->showToast(notFound);
    co_return;
  }
  QPointer<LinksState> self(this);
  std::optional<std::string> channelID;
  try {
    channelID = (co_await api->channelByHandle(link.handle)).channel_id;
  } catch (const std::exception&) {
  }
  if (!self || app_.api() != api) co_return;
  if (!channelID) {
    app_.navigation()->showToast(notFound);
    co_return;
  }
  open(PlimoLink(PlimoLink::Channel{*channelID, link.postID}));
}

// ---- music links ---------------------------------------------------------------------------

void LinksState::acceptMusicLinkOffer() {
  if (!musicLinkOffer_) return;
  const MusicLink link = *musicLinkOffer_;
  setMusicLinkOffer(std::nullopt);
  open(link);
}

void LinksState::open(const MusicLink& link) {
  spawn(this, [this, link](CancelToken) -> QCoro::Task<> { co_await openMusicLink(link); });
}

QCoro::Task<> LinksState::openMusicLink(MusicLink link) {
  QPointer<LinksState> self(this);
  MusicLibrary& library = MusicLibrary::shared();
  std::optional<std::string> failure;
  try {
    if (const auto* invite = link.playlist()) {
      const std::string playlistID = co_await library.join(*invite);
      if (!self) co_return;
      showPlaylist(playlistID);
    } else if (const auto* track = link.track()) {
      const PlaybackItem item = co_await library.redeem(*track);
      if (!self) co_return;
      app_.player()->setQueue({item}, 0);
    }
  } catch (const std::exception& error) {
    failure = MusicLibrary::describe(error);
  }
  if (self && failure)
    app_.navigation()->showToast(Toast{.title = "Не удалось открыть ссылку", .subtitle = failure, .problem = true});
}

void LinksState::showPlaylist(const std::string& playlistID) {
  app_.navigation()->setShowingRequests(false);
  app_.player()->setShowingPlayer(false);
  app_.player()->setOpenedPlaylistID(playlistID);
  app_.navigation()->setShowingLibrary(true);
}

// ---- invites -------------------------------------------------------------------------------

QCoro::Task<> LinksState::loadInvitePreview(PlimoLink link, bool force) {
  const std::optional<std::string> token = link.token();
  if (!token) co_return;
  co_await resolveInvite(*token, link.groupInvite() != nullptr, force);
}

void LinksState::reloadGroupInvites(const std::string& groupID) {
  for (const auto& [token, load] : invitePreviews_) {
    const auto* preview = std::get_if<InvitePreview>(&load.state);
    if (!preview || !preview->isGroup || lowercased(preview->id) != lowercased(groupID)) continue;
    spawn(this, [this, token = token](CancelToken) -> QCoro::Task<> { co_await resolveInvite(token, true, true); });
  }
}

QCoro::Task<> LinksState::resolveInvite(std::string token, bool group, bool force) {
  const std::shared_ptr<APIClient> api = app_.api();
  if (!api) co_return;
  if (force) {
    if (invitePreviews_.erase(token)) emit invitePreviewsChanged();
  } else if (invitePreviews_.count(token)) {
    co_return;
  }
  // One resolve per token at a time: every card and sheet of the same link
  // waits for the same answer.
  if (!invitesResolving_.insert(token).second) co_return;

  QPointer<LinksState> self(this);
  std::optional<InvitePreview> preview;
  bool refused = false;
  try {
    if (group) preview = previewOf(co_await api->resolveGroupInvite(token));
    else preview = previewOf(co_await api->resolveChannelInvite(token));
  } catch (const std::exception& error) {
    refused = refusesInvite(error);
  }
  if (!self) co_return;
  invitesResolving_.erase(token);
  if (app_.api() != api) co_return;

  if (preview) {
    registerInviteAvatars(*preview);
    invitePreviews_[token] = InviteLoad{*preview};
  } else if (refused) {
    invitePreviews_[token] = InviteLoad{InviteLoad::Dead{}};
  } else {
    invitePreviews_[token] = InviteLoad{InviteLoad::Offline{}};
  }
  emit invitePreviewsChanged();
}

void LinksState::registerInviteAvatars(const InvitePreview& preview) {
  app_.environment().avatars->registerHash((preview.isGroup ? "group:" : "channel:") + preview.id, preview.avatarHash);
  for (const InvitePreview::Person& person : preview.mutual)
    app_.environment().avatars->registerHash("peer:" + person.id, person.avatarHash);
}

QCoro::Task<bool> LinksState::acceptInvite(PlimoLink link, InvitePreview preview) {
  const std::optional<std::string> token = link.token();
  if (!token) co_return false;
  if (preview.alreadyMember) {
    openInvited(preview);
    co_return true;
  }
  const std::shared_ptr<APIClient> api = app_.api();
  if (!api) co_return false;

  QPointer<LinksState> self(this);
  const PlimoLink::GroupInvite* groupInvite = link.groupInvite();
  std::optional<InviteAcceptDTO> reply;
  std::optional<std::string> failure;
  try {
    if (groupInvite) reply = co_await api->acceptGroupInvite(*token);
    else reply = co_await api->acceptChannelInvite(*token);
  } catch (const std::exception& error) {
    failure = texts::describe(error);
  }
  if (!self || app_.api() != api) co_return false;
  if (!reply) {
    app_.navigation()->showToast(Toast{.title = preview.isGroup ? "Не удалось вступить" : "Не удалось подписаться",
                                       .subtitle = failure,
                                       .problem = true});
    co_return false;
  }

  if (groupInvite && app_.sync()) {
    // The link's key opens the group's first messages without waiting for a
    // member to share it.
    co_await app_.sync()->rememberInviteGroupKey(groupInvite->key, reply->group_id.value_or(preview.id));
    if (!self || app_.api() != api) co_return false;
  }

  InvitePreview joined = preview;
  if (const auto id = reply->group_id ? reply->group_id : reply->channel_id)
    joined.id = preview.isGroup ? *id : lowercased(*id);

  if (reply->requested.value_or(false)) {
    joined.requestPending = true;
    invitePreviews_[*token] = InviteLoad{joined};
    emit invitePreviewsChanged();
    app_.navigation()->showToast(
        Toast{.title = "Заявка отправлена", .subtitle = std::string("Мы сообщим, когда администратор её одобрит.")});
    co_return true;
  }

  joined.alreadyMember = true;
  invitePreviews_[*token] = InviteLoad{joined};
  emit invitePreviewsChanged();
  if (!joined.isGroup) {
    // The channel's row exists once the list is fresh.
    co_await app_.channels()->refreshChannels();
    if (!self || app_.api() != api) co_return true;
    openInvited(joined);
    co_return true;
  }
  openInvited(joined, reply->already_member.value_or(false) ? "Вы уже в группе" : "Вы вступили по ссылке");
  spawn(this, [this](CancelToken) -> QCoro::Task<> { co_await app_.directory()->refreshDirectory(); });
  co_return true;
}

void LinksState::openInvited(const InvitePreview& preview, const std::optional<std::string>& text) {
  if (!preview.isGroup) {
    app_.channels()->openChannel(preview.id);
    return;
  }
  const ThreadID thread("group:" + preview.id);
  ChatThread row;
  row.id = thread;
  row.kind = ThreadKind::group;
  row.title = preview.name.empty() ? "Группа" : preview.name;
  row.avatarHash = preview.avatarHash;
  row.lastMessagePreview = text;
  app_.chatList()->listIfMissing(std::move(row));
  app_.chatList()->showChat(thread);
}

// ---- published properties ------------------------------------------------

void LinksState::setInviteTarget(std::optional<InviteTarget> value) {
  inviteTarget_ = std::move(value);
  emit inviteTargetChanged();
}

void LinksState::setInvitePreviews(std::map<std::string, InviteLoad> value) {
  invitePreviews_ = std::move(value);
  emit invitePreviewsChanged();
}

void LinksState::setMusicLinkOffer(std::optional<MusicLink> value) {
  musicLinkOffer_ = std::move(value);
  emit musicLinkOfferChanged();
}

}  // namespace plimo
