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

#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/State/AppState.h"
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

void AppState::openLink(const std::string& text) {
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
    env_.platform->openURL(urlText);
    return;
  }
  if (scheme == u"plimo") {
    // A messenger link only the phone handles so far, such as a contact invitation.
    const std::string subject = url.host() == u"invite" ? "Приглашение в контакты" : "Эта ссылка";
    navigation_->showToast(Toast{.title = subject + " пока открывается только на телефоне", .problem = true});
  }
}

void AppState::open(const PlimoLink& link) {
  if (const auto* channel = link.channel()) {
    // The post is named before the channel opens, so its view finds it at once.
    channels_->setFocusPost(channel->postID ? std::optional<ChannelFocus>(
                                                  ChannelFocus{lowercased(channel->id), lowercased(*channel->postID)})
                                            : std::nullopt);
    channels_->openChannel(channel->id);
  } else if (const auto* handle = link.channelHandle()) {
    spawn(this, [this, handle = *handle](CancelToken) -> QCoro::Task<> { co_await openChannelHandle(handle); });
  } else {
    setInviteTarget(InviteTarget{.link = link});
  }
}

QCoro::Task<> AppState::openChannelHandle(PlimoLink::ChannelHandle link) {
  const Toast notFound{.title = "Канал по этой ссылке не найден"};
  const std::shared_ptr<APIClient> api = api_;
  if (!api) {
    navigation_->showToast(notFound);
    co_return;
  }
  QPointer<AppState> self(this);
  std::optional<std::string> channelID;
  try {
    channelID = (co_await api->channelByHandle(link.handle)).channel_id;
  } catch (const std::exception&) {
  }
  if (!self || api_ != api) co_return;
  if (!channelID) {
    navigation_->showToast(notFound);
    co_return;
  }
  open(PlimoLink(PlimoLink::Channel{*channelID, link.postID}));
}

// ---- music links ---------------------------------------------------------------------------

void AppState::acceptMusicLinkOffer() {
  if (!musicLinkOffer_) return;
  const MusicLink link = *musicLinkOffer_;
  setMusicLinkOffer(std::nullopt);
  open(link);
}

void AppState::open(const MusicLink& link) {
  spawn(this, [this, link](CancelToken) -> QCoro::Task<> { co_await openMusicLink(link); });
}

QCoro::Task<> AppState::openMusicLink(MusicLink link) {
  QPointer<AppState> self(this);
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
      player_->setQueue({item}, 0);
    }
  } catch (const std::exception& error) {
    failure = MusicLibrary::describe(error);
  }
  if (self && failure)
    navigation_->showToast(Toast{.title = "Не удалось открыть ссылку", .subtitle = failure, .problem = true});
}

void AppState::showPlaylist(const std::string& playlistID) {
  navigation_->setShowingRequests(false);
  player_->setShowingPlayer(false);
  player_->setOpenedPlaylistID(playlistID);
  navigation_->setShowingLibrary(true);
}

// A change to the user's music library made elsewhere.
void AppState::musicLibraryEvent(const std::string& type, const Json& payload) {
  MusicLibrary::shared().handleEvent(type, payload);
}

// ---- invites -------------------------------------------------------------------------------

QCoro::Task<> AppState::loadInvitePreview(PlimoLink link, bool force) {
  const std::optional<std::string> token = link.token();
  if (!token) co_return;
  const std::shared_ptr<APIClient> api = api_;
  if (!api) co_return;
  if (force) {
    if (invitePreviews_.erase(*token)) emit invitePreviewsChanged();
  } else if (invitePreviews_.count(*token)) {
    co_return;
  }
  // One resolve per token at a time: every card and sheet of the same link
  // waits for the same answer.
  if (!invitesResolving_.insert(*token).second) co_return;

  QPointer<AppState> self(this);
  std::optional<InvitePreview> preview;
  bool refused = false;
  try {
    if (link.groupInvite()) preview = previewOf(co_await api->resolveGroupInvite(*token));
    else preview = previewOf(co_await api->resolveChannelInvite(*token));
  } catch (const std::exception& error) {
    refused = refusesInvite(error);
  }
  if (!self) co_return;
  invitesResolving_.erase(*token);
  if (api_ != api) co_return;

  if (preview) {
    registerInviteAvatars(*preview);
    invitePreviews_[*token] = InviteLoad{*preview};
  } else if (refused) {
    invitePreviews_[*token] = InviteLoad{InviteLoad::Dead{}};
  } else {
    invitePreviews_[*token] = InviteLoad{InviteLoad::Offline{}};
  }
  emit invitePreviewsChanged();
}

void AppState::registerInviteAvatars(const InvitePreview& preview) {
  env_.avatars->registerHash((preview.isGroup ? "group:" : "channel:") + preview.id, preview.avatarHash);
  for (const InvitePreview::Person& person : preview.mutual)
    env_.avatars->registerHash("peer:" + person.id, person.avatarHash);
}

QCoro::Task<bool> AppState::acceptInvite(PlimoLink link, InvitePreview preview) {
  const std::optional<std::string> token = link.token();
  if (!token) co_return false;
  if (preview.alreadyMember) {
    openInvited(preview);
    co_return true;
  }
  const std::shared_ptr<APIClient> api = api_;
  if (!api) co_return false;

  QPointer<AppState> self(this);
  const PlimoLink::GroupInvite* groupInvite = link.groupInvite();
  std::optional<InviteAcceptDTO> reply;
  std::optional<std::string> failure;
  try {
    if (groupInvite) reply = co_await api->acceptGroupInvite(*token);
    else reply = co_await api->acceptChannelInvite(*token);
  } catch (const std::exception& error) {
    failure = describe(error);
  }
  if (!self || api_ != api) co_return false;
  if (!reply) {
    navigation_->showToast(Toast{.title = preview.isGroup ? "Не удалось вступить" : "Не удалось подписаться",
                                 .subtitle = failure,
                                 .problem = true});
    co_return false;
  }

  if (groupInvite && sync_) {
    // The link's key opens the group's first messages without waiting for a
    // member to share it.
    co_await sync_->rememberInviteGroupKey(groupInvite->key, reply->group_id.value_or(preview.id));
    if (!self || api_ != api) co_return false;
  }

  InvitePreview joined = preview;
  if (const auto id = reply->group_id ? reply->group_id : reply->channel_id)
    joined.id = preview.isGroup ? *id : lowercased(*id);

  if (reply->requested.value_or(false)) {
    joined.requestPending = true;
    invitePreviews_[*token] = InviteLoad{joined};
    emit invitePreviewsChanged();
    navigation_->showToast(
        Toast{.title = "Заявка отправлена", .subtitle = std::string("Мы сообщим, когда администратор её одобрит.")});
    co_return true;
  }

  joined.alreadyMember = true;
  invitePreviews_[*token] = InviteLoad{joined};
  emit invitePreviewsChanged();
  if (!joined.isGroup) {
    // The channel's row exists once the list is fresh.
    co_await channels_->refreshChannels();
    if (!self || api_ != api) co_return true;
    openInvited(joined);
    co_return true;
  }
  openInvited(joined, reply->already_member.value_or(false) ? "Вы уже в группе" : "Вы вступили по ссылке");
  spawn(this, [this](CancelToken) -> QCoro::Task<> { co_await directory_->refreshDirectory(); });
  co_return true;
}

void AppState::openInvited(const InvitePreview& preview, const std::optional<std::string>& text) {
  if (!preview.isGroup) {
    channels_->openChannel(preview.id);
    return;
  }
  const ThreadID thread("group:" + preview.id);
  ChatThread row;
  row.id = thread;
  row.kind = ThreadKind::group;
  row.title = preview.name.empty() ? "Группа" : preview.name;
  row.avatarHash = preview.avatarHash;
  row.lastMessagePreview = text;
  listIfMissing(std::move(row));
  showChat(thread);
}

// ---- the offer -----------------------------------------------------------

void AppState::setMusicLinkOffer(std::optional<MusicLink> value) {
  publish(musicLinkOffer_, std::move(value), &AppState::musicLinkOfferChanged);
}

}  // namespace plimo
