// The signed-in session: sign-in with a pairing grant, boot (the session's
// objects in a fixed order), the start-up task that brings the session up to
// date step by step and then runs the periodic jobs, and sign-out.
//
// Work that belongs to a session (the start-up task with its gap-fill loop,
// the stories loop, the announcements poll, the activation observer) ends at
// sign-out, so a later sign-in never runs beside the old session's loops and
// nothing reaches the server with the old session's client afterwards.
//
// Sign-out leaves nothing of the account behind: the decrypted attachments
// and story media are deleted, the desktop's notifications taken away, and
// every published value the account filled (people, names, channels, groups,
// stories, folders, stickers, invites, presence) returns to its initial value.

#include "PlimoMac/Engine/DeviceIdentity.h"
#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Platform/FirstFrame.h"
#include "PlimoMac/Platform/NotificationManager.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "PlimoMac/Services/Stickers/StickerLibrary.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/SyncEngineSession.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoStore/LocalStore.h"

#include <QDir>

#include <array>

namespace plimo {

namespace {

// The session's secrets deleted at sign-out, in this order. The archive key,
// the media repair marker and the synced preferences key stay.
constexpr std::array<std::string_view, 14> kSessionAccounts{
    Keychain::Account::pairedUserID,       Keychain::Account::selfDisplayName, Keychain::Account::deviceToken,
    Keychain::Account::sessionID,          Keychain::Account::backupKey,       Keychain::Account::playlistWrapKey,
    Keychain::Account::historyRestored,    Keychain::Account::userDeviceID,    Keychain::Account::ratchetSessions,
    Keychain::Account::deviceIdentitySeed, Keychain::Account::deviceSpkPriv,   Keychain::Account::deviceSpkId,
    Keychain::Account::deviceOtks,         Keychain::Account::deviceOtkNextId};

// Secret-store writes at sign-in are best effort: the session boots anyway.
void storeText(const SecretStore& secrets, std::string_view value, std::string_view account) {
  try {
    secrets.setString(value, account);
  } catch (const KeychainError&) {
  }
}

void storeBytes(const SecretStore& secrets, const Bytes& value, std::string_view account) {
  try {
    secrets.setData(value, account);
  } catch (const KeychainError&) {
  }
}

// Runs the engine's wipe and lets the engine go once the wipe and the current
// event-loop turn are over: sign-out can come from inside the engine's own
// event handling, which must not see its engine destroyed under it.
QCoro::Task<> wipeThenRelease(std::shared_ptr<SessionEngine> engine) {
  try {
    co_await engine->wipeSecrets();
  } catch (const std::exception&) {
  }
  postToEventLoop([engine] {});
}

}  // namespace

// ---- sign-in and boot ------------------------------------------------------------------------

void AppState::signIn(const LinkGrant& grant) {
  const SecretStore& secrets = env_.secrets;
  const std::string userID = lowercased(grant.userID);
  storeText(secrets, grant.deviceToken, Keychain::Account::deviceToken);
  storeText(secrets, userID, Keychain::Account::pairedUserID);
  storeText(secrets, grant.selfDisplayName, Keychain::Account::selfDisplayName);
  storeText(secrets, grant.sessionID, Keychain::Account::sessionID);
  if (const auto backupKey = base64Any(grant.backupKeyB64))
    storeBytes(secrets, *backupKey, Keychain::Account::backupKey);
  if (grant.playlistWrapKeyB64) {
    if (const auto wrapKey = base64Any(*grant.playlistWrapKeyB64))
      storeBytes(secrets, *wrapKey, Keychain::Account::playlistWrapKey);
  }
  if (grant.sealedPrefsKeyB64) {
    if (const auto prefsKey = base64Any(*grant.sealedPrefsKeyB64); prefsKey && prefsKey->size() == 32)
      storeBytes(secrets, *prefsKey, Keychain::Account::sealedPrefsKey);
  }
  // The history restore runs again for the new grant.
  secrets.remove(Keychain::Account::historyRestored);

  // The session's content replaces the demo content.
  threads_->replaceAll({});
  player_->setQueue({});
  for (auto& [id, list] : messagesByThread_) list->deleteLater();
  messagesByThread_.clear();
  newestStored_.clear();
  forgetOffScreenHistories();
  emit threadsChanged();
  emit messagesByThreadChanged();
  player_->setNowPlaying(std::nullopt);
  player_->setIsPlaying(false);

  boot(userID, grant.deviceToken, grant.selfDisplayName);
}

void AppState::boot(const std::string& userID, const std::string& deviceToken, const std::string& displayName) {
  // A session still running here would be replaced: its work ends first.
  endSessionJobs();
  if (sync_) sync_->stop();

  setSelfDisplayName(displayName);
  setIsPaired(true);
  setConnection(ConnectionState::connecting);
  if (env_.notifications) env_.notifications->attach(this);

  openStore();
  // The first frame shows the newest chats; the rest of the list, the
  // libraries and the network start once it is on screen.
  if (FirstFrame::holding()) loadPersisted(kFirstRows);
  loadOutbox();
  folders_->loadLocalFolders();

  api_ = std::make_shared<APIClient>(env_.server, env_.network);
  // Signed in from the start: the libraries started below load at once,
  // before the start-up task runs.
  api_->setDeviceToken(deviceToken);
  sync_ = makeEngine(userID, deviceToken);
  CallServices callServices = CallServices::standard();
  callServices.secrets = env_.secrets;
  if (env_.clock) callServices.clock = env_.clock;
  if (env_.callRooms) callServices.rooms = env_.callRooms;
  calls_ = std::make_unique<CallManager>(api_, userID, this, std::move(callServices));
  emit callsChanged();
  PlaybackServices playbackServices = env_.playbackServices ? env_.playbackServices() : PlaybackServices{};
  if (!playbackServices.defaults) playbackServices.defaults = env_.defaults;
  player_->startPlayback(std::move(playbackServices));
  FirstFrame::whenShown(this, [this, api = api_, deviceToken, userID] {
    // Signed out, or in again, before the window showed: that session's start is no more.
    if (api_ != api) return;
    loadPersisted();
    startLibraries();
    startSessionJob([this, api, deviceToken, userID](CancelToken cancel) -> QCoro::Task<> {
      co_await startUp(api, deviceToken, userID, cancel);
    });
  });
}

void AppState::startLibraries() {
  if (!api_) return;
  {
    MusicSession music;
    music.api = api_;
    music.wrapKey = env_.secrets.getData(Keychain::Account::playlistWrapKey);
    QPointer<AppState> self(this);
    music.showToast = [self](std::string title, std::optional<std::string> subtitle) {
      if (self)
        self->navigation()->showToast(
            Toast{.title = std::move(title), .subtitle = std::move(subtitle), .problem = true});
    };
    music.selfDisplayName = [self] { return self ? self->selfDisplayName() : std::string(); };
    music.selfUserID = [self]() -> std::optional<std::string> {
      if (!self) return std::nullopt;
      if (self->sync()) return self->sync()->selfUserID();
      if (self->isPaired()) return std::string("me");
      return std::nullopt;
    };
    MusicLibrary::shared().start(std::move(music));
  }
  StickerLibrary::shared().start(api_);
}

std::unique_ptr<SessionEngine> AppState::makeEngine(const std::string& userID, const std::string& deviceToken) {
  const SessionSetup setup{userID, deviceToken, api_, env_.secrets, env_.server, *env_.clock, *this};
  if (env_.makeEngine) return env_.makeEngine(setup);
  return std::make_unique<SyncEngineSession>(setup);
}

Job AppState::startSessionJob(std::function<QCoro::Task<>(CancelToken)> work) {
  Job job = spawn(this, std::move(work));
  sessionJobs_.push_back(job);
  return job;
}

void AppState::endSessionJobs() {
  for (const Job& job : sessionJobs_) job.cancel();
  sessionJobs_.clear();
  QObject::disconnect(activationObserver_);
  activationObserver_ = {};
}

// ---- the start-up task -----------------------------------------------------------------------

QCoro::Task<> AppState::startUp(std::shared_ptr<APIClient> api, std::string token, std::string userID,
                                CancelToken cancel) {
  QPointer<AppState> self(this);
  // Every wait may outlive the session or the state: look again after each.
  const auto ended = [&] { return !self || cancel.isCancelled(); };

  api->setDeviceToken(token);
  env_.avatars->setApi(api);
  mediaLoader_.setApi(api);
  // What an earlier run left unsent goes out first, in its order.
  kickOutbox();

  try {
    const MeDTO me = co_await api->me();
    if (ended()) co_return;
    env_.avatars->registerHash("me", me.avatar_hash);
    if (me.display_name && !me.display_name->empty()) setSelfDisplayName(*me.display_name);
    if (me.is_verified) noteVerified({{"peer:" + userID, *me.is_verified}});
  } catch (const std::exception&) {
    // Without the profile the grant's name stays.
  }
  if (ended()) co_return;

  {
    std::string label = co_await env_.platform->computerName();
    if (ended()) co_return;
    if (label.empty()) label = "Mac";
    DeviceIdentityManager identity(*api, env_.secrets);
    co_await identity.ensureRegistered(label);
    if (ended()) co_return;
  }

  if (calls_ && !calls_->capabilitiesSent) {
    bool sent = false;
    try {
      co_await calls_->api().registerCallCapabilities();
      sent = true;
    } catch (const std::exception&) {
    }
    if (ended()) co_return;
    if (calls_) calls_->capabilitiesSent = sent;
  }
  if (calls_) calls_->refreshAllGroupCalls();

  co_await restoreHistoryIfNeeded(api, userID);
  if (ended()) co_return;

  if (sync_) sync_->start();
  startPresenceMonitor();

  co_await refreshDirectory();
  if (ended()) co_return;
  co_await channels_->refreshChannels();
  if (ended()) co_return;
  startAnnouncements();
  co_await folders_->syncFolders();
  if (ended()) co_return;

  activationObserver_ = env_.platform->onBecameActive(this, [this] {
    spawn(this, [this](CancelToken) -> QCoro::Task<> { co_await folders_->syncFolders(); });
    spawn(this, [](CancelToken) -> QCoro::Task<> { co_await MusicLibrary::shared().refresh(); });
  });

  co_await refreshStories();
  if (ended()) co_return;
  startSessionJob([this](CancelToken loop) -> QCoro::Task<> { co_await storiesLoop(loop); });

  co_await repairMediaFromBackupIfNeeded(api, userID);
  while (!ended()) {
    co_await fillGapsFromBackup(api, userID);
    if (ended()) co_return;
    Clock& clock = *env_.clock;
    co_await sleep(kGapFillInterval, cancel, clock);
  }
}

QCoro::Task<> AppState::storiesLoop(CancelToken cancel) {
  QPointer<AppState> self(this);
  while (self && !cancel.isCancelled()) {
    Clock& clock = *env_.clock;
    co_await sleep(kStoriesInterval, cancel, clock);
    if (!self || cancel.isCancelled()) co_return;
    co_await refreshStories();
  }
}

void AppState::startAnnouncements() {
  startSessionJob([this](CancelToken cancel) -> QCoro::Task<> { co_await announcementsLoop(cancel); });
}

QCoro::Task<> AppState::announcementsLoop(CancelToken cancel) {
  QPointer<AppState> self(this);
  while (self && !cancel.isCancelled()) {
    co_await refreshAnnouncements();
    if (!self || cancel.isCancelled()) co_return;
    Clock& clock = *env_.clock;
    co_await sleep(kAnnouncementsInterval, cancel, clock);
  }
}

// ---- sign-out --------------------------------------------------------------------------------

void AppState::unlink() {
  endSessionJobs();

  if (api_) {
    if (const auto sessionID = env_.secrets.getString(Keychain::Account::sessionID)) {
      spawn(this, [api = api_, id = *sessionID](CancelToken) -> QCoro::Task<> {
        try {
          co_await api->unlinkDevice(id);
        } catch (const std::exception&) {
          // The local sign-out happens regardless.
        }
      });
    }
  }

  // The old client keeps the old session's token: nothing uses it from here on.
  api_.reset();
  env_.avatars->setApi(nullptr);

  if (calls_) {
    calls_->hangUp();
    calls_.reset();
    emit callsChanged();
  }
  player_->stopPlayback();
  MusicLibrary::shared().reset();
  StickerLibrary::shared().reset();
  mediaLoader_.wipe();
  // The decoded pictures too: nothing of this account's media stays in memory.
  Thumbnails::clear();
  if (!env_.storiesFolder.isEmpty()) QDir(env_.storiesFolder).removeRecursively();
  if (env_.notifications) env_.notifications->clearAll();

  if (sync_) {
    std::shared_ptr<SessionEngine> engine(std::move(sync_));
    engine->stop();
    // The wipe finishes here when the engine needs no wait for it, so a later
    // sign-in never has its new sessions deleted by an old wipe.
    wipeThenRelease(std::move(engine));
  }

  if (store_) {
    // Nothing of the account waits to be written any more.
    dropStoreWrites();
    withStore([](LocalStore& store) { store.wipe(); });
    store_.reset();
  }
  // Damaged stores kept for a support request hold this account's history too.
  LocalStore::removeSetAside(env_.storeDirectory);
  outbox_.clear();
  outboxRunning_.clear();
  outboxBytes_.clear();
  outboxBackoff_.clear();
  outboxWaiting_.clear();

  for (const std::string_view account : kSessionAccounts) env_.secrets.remove(account);

  setIsPaired(false);
  setConnection(ConnectionState::signedOut);
  threads_->replaceAll({});
  for (auto& [id, list] : messagesByThread_) list->deleteLater();
  messagesByThread_.clear();
  newestStored_.clear();
  forgetOffScreenHistories();
  historyExhausted_.clear();
  emit threadsChanged();
  emit messagesByThreadChanged();
  forgetAccount();
}

void AppState::forgetAccount() {
  navigation_->setSelectedThreadID(std::nullopt);
  navigation_->setShowingLibrary(false);
  navigation_->setShowingDevices(false);
  navigation_->setShowingRequests(false);
  navigation_->setShowingNewChat(false);
  navigation_->setSearchingInChat(false);
  setSendError(std::nullopt);
  setCatchingUp(0);
  setSelfDisplayName("Plimo");

  setContactIDs({});
  setContacts({});
  setRequests({});
  setOutgoingIDs({});
  heldReadMarks_.clear();
  setBlockedIDs({});
  setRosterLoaded(false);
  setReportTarget(std::nullopt);
  setBlockConfirm(std::nullopt);
  setKnownNames({});
  setContactAliases({});
  verified_.clear();
  env_.defaults->remove(QStringLiteral("plimo.verified"));
  emit verifiedChanged();

  setGroupMembers({});
  setGroupDetails({});
  setJoinRequests({});
  setGroupReports({});
  setLeaveConfirm(std::nullopt);
  setGroupCalls({});

  channels_->setChannelThreads({});
  env_.defaults->remove(QStringLiteral("plimo.channels.pinned"));  // the account's pinned channels
  channels_->setChannelInfo({});
  channels_->setChannelDetails({});
  channels_->setChannelPosts({});
  stories_->setAnnouncements({});
  channels_->setCommentsPane(std::nullopt);
  channels_->commentsReload().cancel();
  channels_->viewedChannelPosts().clear();
  setInviteTarget(std::nullopt);
  setInvitePreviews({});
  channels_->setFocusPost(std::nullopt);
  setMusicLinkOffer(std::nullopt);
  player_->setOpenedPlaylistID(std::nullopt);

  stories_->setStoryPeople({});
  stories_->setStoriesViewerUserID(std::nullopt);
  stories_->setStoryItems({});
  stories_->setStoryUploading(false);

  folders_->forgetLocalFolders();

  setForwardTarget(std::nullopt);
  setViewerMessage(std::nullopt);
  navigation_->setReplyTarget(std::nullopt);
  navigation_->setEditTarget(std::nullopt);
  setRestoringHistory(false);
  setRestoreProgress(0);

  for (auto& [thread, timer] : typingTimers_) timer.cancel();
  typingTimers_.clear();
  setTypingThreads({});
  lastTypingSent_.reset();
  presenceByUser_.clear();
  emit presenceByUserChanged();
  lastSeenByUser_.clear();
  emit lastSeenByUserChanged();
}

}  // namespace plimo
