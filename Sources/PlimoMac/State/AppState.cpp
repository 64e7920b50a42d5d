// Construction of the application state, its published properties, and the
// few operations that belong to the state as such.

#include "PlimoMac/State/AppState.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Platform/NotificationManager.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoModels/Json.h"
#include "PlimoStore/LocalStore.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace plimo {

namespace {

QPointer<AppState>& lastMade() {
  static QPointer<AppState> state;
  return state;
}

}  // namespace

// ---- environment ------------------------------------------------------------------

AppEnvironment::AppEnvironment(ServerConfig server) : server(std::move(server)) {}

std::filesystem::path AppEnvironment::standardStoreDirectory() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = QDir::tempPath();
  return std::filesystem::path(base.toStdString()) / "PlimoMac";
}

AppEnvironment AppEnvironment::standard() {
  AppEnvironment env(ServerConfig::production());
  const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"PLIMO_MOCK", "PLIMO_SCENE", "PLIMO_PERF", "PLIMO_TIMING"}) {
    const QString key = QString::fromLatin1(name);
    if (process.contains(key)) env.variables[name] = process.value(key).toStdString();
  }
  env.storeDirectory = standardStoreDirectory();
  env.mediaFolder = MediaLoader::standardFolder();
  env.storiesFolder =
      QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Plimo/stories");
  env.defaults = &UserDefaults::standard();
  env.clock = &appClock();
  env.platform = &DesktopPlatform::shared();
  env.notifications = &NotificationManager::shared();
  env.avatars = &AvatarCache::shared();
  return env;
}

// ---- construction -------------------------------------------------------------------

AppState::AppState() : AppState(AppEnvironment::standard()) {}

AppState::AppState(AppEnvironment environment)
    : env_(std::move(environment)),
      names_(std::make_unique<NamesState>(*this)),
      chatList_(std::make_unique<ChatListState>(*this)),
      messageState_(std::make_unique<MessagesState>(*this)),
      history_(std::make_unique<HistoryState>(*this)),
      storeState_(std::make_unique<StoreState>(*this)),
      backup_(std::make_unique<BackupState>(*this)),
      callState_(std::make_unique<CallsState>(*this)),
      mediaLoader_(env_.mediaFolder),
      session_(std::make_unique<SessionState>(*this)),
      chats_(std::make_unique<ChatsState>(*this)),
      directory_(std::make_unique<DirectoryState>(*this)),
      channels_(std::make_unique<ChannelsState>(*this)),
      links_(std::make_unique<LinksState>(*this)),
      stories_(std::make_unique<StoriesState>(*this)),
      folders_(std::make_unique<FoldersState>(*this)),
      navigation_(std::make_unique<NavigationState>(*this)),
      player_(std::make_unique<PlayerState>(*this)),
      sending_(std::make_unique<SendingState>(*this)),
      outbox_(std::make_unique<OutboxState>(*this)),
      mediaCopies_(std::make_unique<MediaCopies>(*this)) {
  Q_ASSERT(env_.defaults && env_.clock && env_.platform && env_.avatars);
  // Stickers are sent and shown as links to the server this state talks to.
  StickerFiles::setOrigin(APIClient::origin(env_.server));
  lastMade() = this;
  names_->setUpRowContext();
  chooseMode();
}

AppState::~AppState() {
  // The lists outlive the state's members (they go with its children).
  messageState_->detachLists();
  history_->forget();
  session_->endJobs();
  // A last try for writes that wait: the disk may have room again.
  if (storeState_->writesWaiting()) storeState_->flushWrites();
  sync_.reset();
}

AppState* AppState::perfShared() { return lastMade().data(); }

// A change to the user's music library made elsewhere.
void AppState::musicLibraryEvent(const std::string& type, const Json& payload) {
  MusicLibrary::shared().handleEvent(type, payload);
}

void AppState::chooseMode() {
  // Demonstration mode has no session: the demonstration scenes fill the
  // state once it is made (Demo/DemoContent.h).
  if (isDemonstration()) return;
  // Without a session the pairing screen shows; the demo content behind it
  // waits until a view asks for it.
  session_->resume();
}

Date AppState::now() const { return Date::fromUnixMilliseconds(env_.clock->wallNow().toMSecsSinceEpoch()); }

// ---- the state's own operations -------------------------------------------------------

std::optional<ChatThread> AppState::selectedThread() const {
  const std::optional<ThreadID>& selected = navigation_->selectedThreadID();
  if (!selected) return std::nullopt;
  if (const auto row = chatList_->threadsModel()->indexOf(*selected)) return chatList_->threadsModel()->at(*row);
  for (const ChatThread& channel : channels_->channelThreads())
    if (channel.id == *selected) return channel;
  return std::nullopt;
}

std::optional<ThreadID> AppState::chatInView() const {
  if (navigation_->showingLibrary() || navigation_->showingRequests()) return std::nullopt;
  if (player_->showingPlayer() && player_->playerBarVisible()) return std::nullopt;
  if (navigation_->viewerMessage() || stories_->storiesViewerUserID()) return std::nullopt;
  return navigation_->selectedThreadID();
}

void AppState::registerAvatar(const std::string& key, const std::optional<std::string>& hash) {
  env_.avatars->registerHash(key, hash);
}

}  // namespace plimo
