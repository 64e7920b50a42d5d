/*
 * Builds an AppState on borrowed parts: the clock, platform, defaults and avatar cache stay
 * members of the world, and the state gets pointers to them. Both ways of starting go through
 * environment(), which also installs the factory that remembers the engine. The signed-in way
 * writes its data to disk and its secrets before the state is constructed, then settles so that
 * posted startup work has run.
 */
#include "PaneWorld.h"

#include "PlimoMac/Demo/DemoContent.h"
#include "PlimoStore/LocalStore.h"
#include "TestMain/TestPaths.h"

#include <QCoreApplication>

namespace plimo::test {

namespace {
const QDateTime kPaneNow(QDate(2026, 9, 29), QTime(13, 0), Qt::UTC);
}

// Returns "pane-1", "pane-2" and so on, in call order; the silent flag is not recorded.
QCoro::Task<std::string> PaneEngine::send(MessagePayload payload, ThreadID thread,
                                          std::optional<std::string> contentType, bool) {
  sent.push_back({std::move(payload), std::move(thread), std::move(contentType)});
  co_return "pane-" + std::to_string(next_++);
}

PaneWorld::PaneWorld()
    : folder_(outputDir() + QStringLiteral("/pane-world-XXXXXX")),
      clock_(kPaneNow),
      defaults_(folder_.filePath(QStringLiteral("Plimo.conf"))),
      avatars_(folder_.filePath(QStringLiteral("avatars"))) {}

// The state goes first, so work it leaves posted runs while the clock, platform and folders it
// points to still exist.
PaneWorld::~PaneWorld() {
  state_.reset();
  settle();
}

AppEnvironment PaneWorld::environment(std::map<std::string, std::string> variables) {
  AppEnvironment env(ServerConfig(QUrl("http://127.0.0.1:9/v1"), QUrl("ws://127.0.0.1:9/v1/ws")));
  env.variables = std::move(variables);
  env.secrets = SecretStore((folder_.path() + QStringLiteral("/data")).toStdString());
  env.storeDirectory = (folder_.path() + QStringLiteral("/data/PlimoMac")).toStdString();
  env.mediaFolder = folder_.filePath(QStringLiteral("media"));
  env.storiesFolder = folder_.filePath(QStringLiteral("stories"));
  env.defaults = &defaults_;
  env.clock = &clock_;
  env.platform = &platform_;
  env.avatars = &avatars_;
  // Ownership passes to the caller; engine_ only borrows the latest engine and is null until the
  // factory runs.
  env.makeEngine = [this](const SessionSetup& setup) {
    auto made = std::make_unique<PaneEngine>(setup.userID);
    engine_ = made.get();
    return made;
  };
  return env;
}

AppState& PaneWorld::demo(const std::optional<std::string>& scene) {
  std::map<std::string, std::string> variables{{"PLIMO_MOCK", ""}};
  if (scene) variables["PLIMO_SCENE"] = *scene;
  state_ = std::make_unique<AppState>(environment(std::move(variables)));
  startDemonstration(*state_);
  return *state_;
}

AppState& PaneWorld::signedIn(const std::vector<ChatThread>& threads, const std::vector<ChatMessage>& stored) {
  AppEnvironment env = environment({});
  // The inner scope closes this store before the state is built over the same directory.
  if (!threads.empty() || !stored.empty()) {
    LocalStore store(env.storeDirectory);
    store.upsertThreads(threads);
    store.insertMessages(stored);
  }
  env.secrets.setString("token-1", Keychain::Account::deviceToken);
  env.secrets.setString("me-user", Keychain::Account::pairedUserID);
  state_ = std::make_unique<AppState>(std::move(env));
  settle();
  return *state_;
}

// Delivers posted events only; it neither waits for timers nor moves the virtual clock.
void PaneWorld::settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::sendPostedEvents();
}

ChatMessage PaneWorld::message(const std::string& id, const std::string& thread, double secondsAgo, bool mine,
                               const std::string& body, const std::optional<std::string>& sender) {
  ChatMessage m;
  m.id = MessageID(id);
  m.threadID = ThreadID(thread);
  if (sender) m.senderID = UserID(*sender);
  m.isMine = mine;
  m.body = body;
  // Counts back from the fixed moment: 60 seconds ago gives 12:59:00 UTC.
  m.sentAt = Date::sinceUnixEpoch(static_cast<double>(kPaneNow.toSecsSinceEpoch()) - secondsAgo);
  m.state = mine ? DeliveryState::sent : DeliveryState::delivered;
  m.clientMessageID = "cid-" + id;
  return m;
}

}  // namespace plimo::test
