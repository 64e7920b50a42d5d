// The signed-in session: its published values, sign-in with a pairing grant,
// boot (the session's objects in a fixed order), the start-up task that
// brings the session up to date step by step and then runs the periodic jobs,
// and sign-out.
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

#include "PlimoMac/State/SessionState.h"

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
#include "PlimoModels/Pairing.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoStore/LocalStore.h"

#include <QDir>
#include <QCoro/QCoroTask>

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

// How long the unlink waits for the server to hear the call end.
constexpr std::chrono::seconds kCallEndBound{3};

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

SessionState::SessionState(AppState& app) : QObject(&app), app_(app) {}

// ---- published properties --------------------------------------------------------------------

void SessionState::setIsPaired(bool value) { publish(isPaired_, value, &SessionState::isPairedChanged); }

void SessionState::setConnection(ConnectionState value) {
  const bool wasOnline = connection_ == ConnectionState::online;
  publish(connection_, value, &SessionState::connectionChanged);
  if (wasOnline && value != ConnectionState::online) app_.chats()->connectionLost();
  // What waited for the connection goes out now.
  if (value == ConnectionState::online) app_.outbox()->kickOutbox();
}

void SessionState::setCatchingUp(std::int64_t value) {
  // A catch-up just stored its whole backlog: its log is copied and emptied.
  if (catchingUp_ > 0 && value == 0 && app_.store()) app_.store()->compactLog();
  publish(catchingUp_, value, &SessionState::catchingUpChanged);
}

void SessionState::setSelfDisplayName(std::string value) {
  publish(selfDisplayName_, std::move(value), &SessionState::selfDisplayNameChanged);
}

// ---- sign-in and boot ------------------------------------------------------------------------

void SessionState::resume() {
  const SecretStore& secrets = app_.environment().secrets;
  // A stored value counts whenever its file reads as text, even empty text.
  const auto token = secrets.getString(Keychain::Account::deviceToken);
  if (!token) return;
  const auto userID = secrets.getString(Keychain::Account::pairedUserID);
  if (!userID) return;
  const auto name = secrets.getString(Keychain::Account::selfDisplayName);
  boot(*userID, *token, name.value_or("Я"), Arrival::resumed);
}

void SessionState::signIn(const LinkGrant& grant) {
  const SecretStore& secrets = app_.environment().secrets;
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

  // The session's content replaces the demo content behind the pairing
  // screen: nothing of it (its people, requests, stories, folders, the chat
  // it had open) stays to be taken for the account's own.
  app_.forgetAccount();
  app_.chatList()->threadsModel()->replaceAll({});
  app_.player()->setQueue({});
  app_.messageState()->forgetMessageLists();
  emit app_.chatList()->threadsChanged();
  emit app_.messageState()->messagesByThreadChanged();
  app_.player()->setNowPlaying(std::nullopt);
  app_.player()->setIsPlaying(false);

  boot(userID, grant.deviceToken, grant.selfDisplayName, Arrival::signedIn);
}

void SessionState::boot(const std::string& userID, const std::string& deviceToken, const std::string& displayName,
                        Arrival arrival) {
  const AppEnvironment& env = app_.environment();
  // A session still running here would be replaced: its work ends first.
  endJobs();
  if (app_.sync()) app_.sync()->stop();

  setSelfDisplayName(displayName);
  setIsPaired(true);
  setConnection(ConnectionState::connecting);
  if (env.notifications) env.notifications->attach(&app_);

  // The first frame shows the newest chats; the store's check, the rest of
  // the list, the libraries and the network start once it is on screen.
  const bool firstFrameWaits = FirstFrame::holding();
  app_.storeState()->open(firstFrameWaits ? LocalStore::StructureCheck::later : LocalStore::StructureCheck::atOpen);
  if (firstFrameWaits) app_.messageState()->loadPersisted(MessagesState::kFirstRows);
  app_.outbox()->loadOutbox();
  // A folders record that names no account was written before records named
  // theirs. An account that was signed in all along made it (or has been
  // shown it as its own since): it keeps it. After a sign-out it may be
  // another account's, and a new sign-in starts from the default folders.
  app_.folders()->loadLocalFolders(userID, arrival == Arrival::resumed);

  app_.setApi(std::make_shared<APIClient>(env.server, env.network));
  // Signed in from the start: the libraries started below load at once,
  // before the start-up task runs.
  app_.api()->setDeviceToken(deviceToken);
  app_.setEngine(makeEngine(userID, deviceToken));
  CallServices callServices = CallServices::standard();
  callServices.secrets = env.secrets;
  if (env.clock) callServices.clock = env.clock;
  if (env.callRooms) callServices.rooms = env.callRooms;
  app_.callState()->setCalls(std::make_unique<CallManager>(app_.api(), userID, &app_, std::move(callServices)));
  PlaybackServices playbackServices = env.playbackServices ? env.playbackServices() : PlaybackServices{};
  if (!playbackServices.defaults) playbackServices.defaults = env.defaults;
  app_.player()->startPlayback(std::move(playbackServices));
  FirstFrame::whenShown(this, [this, api = app_.api(), deviceToken, userID] {
    // Signed out, or in again, before the window showed: that session's start is no more.
    if (app_.api() != api) return;
    if (!app_.store() || !app_.store()->structureUnchecked()) {
      app_.messageState()->loadPersisted();
      startLibraries();
      startJob([this, api, deviceToken, userID](CancelToken cancel) -> QCoro::Task<> {
        co_await startUp(api, deviceToken, userID, cancel);
      });
      return;
    }
    // Nothing is written to the store, nor the network started, before its
    // check passed; damage found there replaces it as at the open.
    startJob([this, api, deviceToken, userID](CancelToken cancel) -> QCoro::Task<> {
      co_await app_.storeState()->finishCheck();
      if (cancel.isCancelled() || app_.api() != api) co_return;
      app_.messageState()->loadPersisted();
      startLibraries();
      co_await startUp(api, deviceToken, userID, cancel);
    });
  });
}

MusicSession SessionState::musicHooks() {
  MusicSession music;
  QPointer<AppState> self(&app_);
  music.app = &app_;
  music.showToast = [self](std::string title, std::optional<std::string> subtitle) {
    if (self)
      self->navigation()->showToast(Toast{.title = std::move(title), .subtitle = std::move(subtitle), .problem = true});
  };
  music.selfDisplayName = [self] { return self ? self->session()->selfDisplayName() : std::string(); };
  music.selfUserID = [self]() -> std::optional<std::string> {
    if (!self) return std::nullopt;
    if (self->sync()) return self->sync()->selfUserID();
    if (self->session()->isPaired()) return std::string("me");
    return std::nullopt;
  };
  return music;
}

void SessionState::attachMusic() { MusicLibrary::shared().attach(musicHooks()); }

void SessionState::startLibraries() {
  if (!app_.api()) return;
  MusicSession music = musicHooks();
  music.api = app_.api();
  music.wrapKey = app_.environment().secrets.getData(Keychain::Account::playlistWrapKey);
  MusicLibrary::shared().start(std::move(music));
  StickerLibrary::shared().start(app_.api());
}

std::unique_ptr<SessionEngine> SessionState::makeEngine(const std::string& userID, const std::string& deviceToken) {
  const AppEnvironment& env = app_.environment();
  const SessionSetup setup{userID, deviceToken, app_.api(), env.secrets, env.server, *env.clock, app_};
  if (env.makeEngine) return env.makeEngine(setup);
  return std::make_unique<SyncEngineSession>(setup);
}

Job SessionState::startJob(std::function<QCoro::Task<>(CancelToken)> work) {
  Job job = spawn(&app_, std::move(work));
  jobs_.push_back(job);
  return job;
}

void SessionState::endJobs() {
  for (const Job& job : jobs_) job.cancel();
  jobs_.clear();
  QObject::disconnect(activationObserver_);
  activationObserver_ = {};
}

// ---- the start-up task -----------------------------------------------------------------------

QCoro::Task<> SessionState::startUp(std::shared_ptr<APIClient> api, std::string token, std::string userID,
                                    CancelToken cancel) {
  QPointer<SessionState> self(this);
  AppState& app = app_;
  const AppEnvironment& env = app.environment();
  // Every wait may outlive the session or the state: look again after each.
  const auto ended = [&] { return !self || cancel.isCancelled(); };

  api->setDeviceToken(token);
  env.avatars->setApi(api);
  app.mediaLoader().setApi(api);
  // What an earlier run left unsent goes out first, in its order.
  app.outbox()->kickOutbox();

  try {
    const MeDTO me = co_await api->me();
    if (ended()) co_return;
    env.avatars->registerHash("me", me.avatar_hash);
    if (me.display_name && !me.display_name->empty()) setSelfDisplayName(*me.display_name);
    if (me.is_verified) app.names()->noteVerified({{"peer:" + userID, *me.is_verified}});
  } catch (const std::exception&) {
    // Without the profile the grant's name stays.
  }
  if (ended()) co_return;

  {
    std::string label = co_await env.platform->computerName();
    if (ended()) co_return;
    if (label.empty()) label = kUnnamedComputerLabel;
    DeviceIdentityManager identity(*api, env.secrets);
    co_await identity.ensureRegistered(label);
    if (ended()) co_return;
  }

  if (app.callState()->calls() && !app.callState()->calls()->capabilitiesSent) {
    bool sent = false;
    try {
      co_await app.callState()->calls()->api().registerCallCapabilities();
      sent = true;
    } catch (const std::exception&) {
    }
    if (ended()) co_return;
    if (app.callState()->calls()) app.callState()->calls()->capabilitiesSent = sent;
  }
  if (app.callState()->calls()) app.callState()->calls()->refreshAllGroupCalls();

  co_await app.backup()->restoreHistoryIfNeeded(api, userID, cancel);
  if (ended()) co_return;

  if (app.sync()) app.sync()->start();
  app.chats()->startPresenceMonitor();

  co_await app.directory()->refreshDirectory();
  if (ended()) co_return;
  co_await app.channels()->refreshChannels();
  if (ended()) co_return;
  startAnnouncements();
  co_await app.folders()->syncFolders();
  if (ended()) co_return;

  activationObserver_ = env.platform->onBecameActive(&app, [this] {
    spawn(&app_, [this](CancelToken) -> QCoro::Task<> { co_await app_.folders()->syncFolders(); });
    spawn(&app_, [](CancelToken) -> QCoro::Task<> { co_await MusicLibrary::shared().refresh(); });
  });

  co_await app.refreshStories();
  if (ended()) co_return;
  startJob([this](CancelToken loop) -> QCoro::Task<> { co_await storiesLoop(loop); });

  co_await app.backup()->repairMediaFromBackupIfNeeded(api, userID, cancel);
  while (!ended()) {
    co_await app.backup()->fillGapsFromBackup(api, userID, cancel);
    if (ended()) co_return;
    Clock& clock = *env.clock;
    co_await sleep(kGapFillInterval, cancel, clock);
  }
}

QCoro::Task<> SessionState::storiesLoop(CancelToken cancel) {
  QPointer<SessionState> self(this);
  while (self && !cancel.isCancelled()) {
    Clock& clock = *app_.environment().clock;
    co_await sleep(kStoriesInterval, cancel, clock);
    if (!self || cancel.isCancelled()) co_return;
    co_await app_.refreshStories();
  }
}

void SessionState::startAnnouncements() {
  startJob([this](CancelToken cancel) -> QCoro::Task<> { co_await announcementsLoop(cancel); });
}

QCoro::Task<> SessionState::announcementsLoop(CancelToken cancel) {
  QPointer<SessionState> self(this);
  while (self && !cancel.isCancelled()) {
    co_await app_.refreshAnnouncements();
    if (!self || cancel.isCancelled()) co_return;
    Clock& clock = *app_.environment().clock;
    co_await sleep(kAnnouncementsInterval, cancel, clock);
  }
}

// ---- sign-out --------------------------------------------------------------------------------

void SessionState::unlink() {
  AppState& app = app_;
  const AppEnvironment& env = app.environment();
  endJobs();

  // The call's end goes out with the session's token, which the unlink
  // revokes: the unlink waits for it, a short while at most, and no longer
  // once the application quits (finishUnlink).
  Completion callEnded;
  if (app.callState()->calls()) {
    callEnded = app.callState()->calls()->hangUp();
    app.callState()->setCalls(nullptr);
  }

  if (app.api()) {
    if (const auto sessionID = env.secrets.getString(Keychain::Account::sessionID)) {
      const Completion goAhead = Completion::make();
      const Completion unlinked = Completion::make();
      unlinkGoAhead_ = goAhead;
      unlinked_ = unlinked;
      spawn(nullptr, [callEnded, goAhead, clock = env.clock](CancelToken) -> QCoro::Task<> {
        co_await callEnded.wait(kCallEndBound, *clock);
        goAhead.markDone();
      });
      spawn(&app, [api = app.api(), id = *sessionID, goAhead, unlinked, clock = env.clock](CancelToken) -> QCoro::Task<> {
        co_await goAhead.wait(kCallEndBound, *clock);
        try {
          co_await api->unlinkDevice(id);
        } catch (const std::exception&) {
          // The local sign-out happens regardless.
        }
        unlinked.markDone();
      });
    }
  }

  // The old client keeps the old session's token: nothing uses it from here on.
  app.setApi(nullptr);
  env.avatars->setApi(nullptr);

  app.player()->stopPlayback();
  MusicLibrary::shared().reset();
  StickerLibrary::shared().reset();
  app.mediaLoader().wipe();
  // The decoded pictures too: nothing of this account's media stays in memory.
  Thumbnails::clear();
  if (!env.storiesFolder.isEmpty()) QDir(env.storiesFolder).removeRecursively();
  if (env.notifications) env.notifications->clearAll();

  if (app.sync()) {
    std::shared_ptr<SessionEngine> engine(app.takeEngine());
    engine->stop();
    // The wipe finishes here when the engine needs no wait for it, so a later
    // sign-in never has its new sessions deleted by an old wipe.
    wipeThenRelease(std::move(engine));
  }

  app.storeState()->wipe();
  // Damaged stores kept for a support request hold this account's history too.
  LocalStore::removeSetAside(env.storeDirectory);
  app.outbox()->forget();

  for (const std::string_view account : kSessionAccounts) env.secrets.remove(account);

  setIsPaired(false);
  setConnection(ConnectionState::signedOut);
  app.chatList()->threadsModel()->replaceAll({});
  app.messageState()->forgetMessageLists();
  emit app.chatList()->threadsChanged();
  emit app.messageState()->messagesByThreadChanged();
  app.forgetAccount();
}

void SessionState::finishUnlink() {
  if (unlinked_.isDone()) return;
  unlinkGoAhead_.markDone();
  // On the real clock: this is the process's own last wait.
  QCoro::waitFor(unlinked_.wait(kUnlinkAtQuitBound, Clock::system()));
}

// The state's own reset at sign-out (and at sign-in, over the demo content)
// stays beside the sign-out that runs it.
void AppState::forgetAccount() {
  navigation_->setSelectedThreadID(std::nullopt);
  navigation_->setShowingLibrary(false);
  navigation_->setShowingDevices(false);
  navigation_->setShowingRequests(false);
  navigation_->setShowingNewChat(false);
  navigation_->setAskingSignOut(false);
  navigation_->setSearchingInChat(false);
  sending_->setSendError(std::nullopt);
  session_->setCatchingUp(0);
  session_->setSelfDisplayName("Plimo");

  directory_->setContactIDs({});
  directory_->setContacts({});
  directory_->setRequests({});
  directory_->setOutgoingIDs({});
  directory_->heldReadMarks().clear();
  directory_->setBlockedIDs({});
  directory_->setRosterLoaded(false);
  directory_->setReportTarget(std::nullopt);
  directory_->setBlockConfirm(std::nullopt);
  names_->forget();

  directory_->setGroupMembers({});
  directory_->setGroupDetails({});
  directory_->setJoinRequests({});
  directory_->setGroupReports({});
  directory_->setLeaveConfirm(std::nullopt);
  callState_->setGroupCalls({});

  channels_->setChannelThreads({});
  env_.defaults->remove(QStringLiteral("plimo.channels.pinned"));  // the account's pinned channels
  channels_->setChannelInfo({});
  channels_->setChannelDetails({});
  channels_->setChannelPosts({});
  stories_->setAnnouncements({});
  channels_->setCommentsPane(std::nullopt);
  channels_->commentsReload().cancel();
  channels_->viewedChannelPosts().clear();
  links_->setInviteTarget(std::nullopt);
  links_->setInvitePreviews({});
  channels_->setFocusPost(std::nullopt);
  links_->setMusicLinkOffer(std::nullopt);
  player_->setOpenedPlaylistID(std::nullopt);

  stories_->setStoryPeople({});
  stories_->setStoriesViewerUserID(std::nullopt);
  stories_->setStoryItems({});
  stories_->setStoryUploading(false);

  folders_->forgetFolders();

  sending_->setForwardTarget(std::nullopt);
  navigation_->setViewerMessage(std::nullopt);
  navigation_->setReplyTarget(std::nullopt);
  navigation_->setEditTarget(std::nullopt);
  backup_->setRestoringHistory(false);
  backup_->setRestoreProgress(0);

  chats_->forget();
}

}  // namespace plimo
