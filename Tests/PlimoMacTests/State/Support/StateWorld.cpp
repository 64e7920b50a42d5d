/*
 * Builds the private world an application state runs in and the fakes it talks to. make() ends the
 * previous state, then constructs a new one from environment(), whose closures lead back to this
 * object for the playback and the engine. Folder, clock and secrets outlive each state, so a
 * second make() acts as a restart over the same data.
 */
#include "StateWorld.h"
#include "Locations/TestLocations.h"

#include "PlimoMac/Demo/DemoContent.h"

#include <QCoreApplication>

#include <cstdlib>
#include <stdexcept>

namespace plimo::test {

StateFolder::StateFolder() {
  std::filesystem::create_directories(test::artefactsDir());
  std::string pattern = test::artefactsDir() + "/state-XXXXXX";
  // mkdtemp writes the unique name over the X's in place, so the pattern holds the real path
  // afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

StateFolder::~StateFolder() {
  // The error-code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

QCoro::Task<std::string> FakeEngine::send(MessagePayload payload, ThreadID thread,
                                          std::optional<std::string> contentType, bool silent) {
  // Recorded before a queued failure is thrown, so failed attempts are listed too. They use up no
  // id: after one failure the next success still gets "srv-1".
  sent.push_back({payload, thread, contentType, silent});
  if (!sendFailures.empty()) {
    const std::exception_ptr failure = sendFailures.front();
    sendFailures.pop_front();
    std::rethrow_exception(failure);
  }
  std::string id = "srv-" + std::to_string(nextServerID_++);
  if (beforeAnswer) beforeAnswer(id);
  co_return id;
}

QCoro::Task<> FakeEngine::revoke(ChatMessage message) {
  revoked.push_back(message);
  if (!revokeFailures.empty()) {
    const std::exception_ptr failure = revokeFailures.front();
    revokeFailures.pop_front();
    std::rethrow_exception(failure);
  }
  co_return;
}

// The folder is declared before the defaults and avatars, so its path is ready for their
// initialisers.
StateWorld::StateWorld()
    : clock(QDateTime(QDate(2026, 9, 29), QTime(13, 0), Qt::UTC)),
      defaults(QString::fromStdString((folder.path() / "Plimo.conf").string())),
      avatars(QString::fromStdString((folder.path() / "avatars").string())) {}

StateWorld::~StateWorld() { quit(); }

AppEnvironment StateWorld::environment() {
  AppEnvironment env(server ? *server : ServerConfig(QUrl("http://127.0.0.1:9/v1"), QUrl("ws://127.0.0.1:9/v1/ws")));
  env.variables = variables;
  env.secrets = secrets();
  env.storeDirectory = storeDirectory();
  env.mediaFolder = QString::fromStdString((folder.path() / "media").string());
  env.storiesFolder = QString::fromStdString((folder.path() / "stories").string());
  // These pointers refer to the world's own members, so the world must outlive the state.
  env.defaults = &defaults;
  env.clock = &clock;
  env.platform = &platform;
  env.avatars = &avatars;
  // Checked at each call, so a test can set makePlayback after the state was made.
  env.playbackServices = [this] { return makePlayback ? makePlayback() : playback.services(); };
  env.makeEngine = [this](const SessionSetup& setup) {
    auto made = std::make_unique<FakeEngine>(setup.userID);
    // Only an observing pointer: ownership leaves with the return, and a later session's engine
    // replaces it.
    engine = made.get();
    return made;
  };
  return env;
}

AppState& StateWorld::bootSignedIn(const std::string& userID, const std::string& token) {
  // Both secrets must be stored before make(), which boots from them.
  secrets().setString(token, Keychain::Account::deviceToken);
  secrets().setString(userID, Keychain::Account::pairedUserID);
  return make();
}

AppState& StateWorld::make() {
  quit();
  state = std::make_unique<AppState>(environment());
  if (state->isDemonstration()) startDemonstration(*state);
  return *state;
}

void StateWorld::quit() {
  state.reset();
  // Cleared with the state, so that a test can't reach the ended session's engine through it.
  engine = nullptr;
  settle();
}

void StateWorld::settle() { drainPostedEvents(); }

const std::vector<ChatMessage>& shownMessages(AppState& state, const ThreadID& thread) {
  return state.messageState()->messagesModel(thread)->rows();
}

ChatMessage message(const std::string& id, const std::string& thread, double sentAt, bool isMine,
                    const std::string& body, const std::optional<std::string>& sender,
                    const std::optional<std::string>& cid) {
  ChatMessage m;
  m.id = MessageID(id);
  m.threadID = ThreadID(thread);
  if (sender) m.senderID = UserID(*sender);
  m.isMine = isMine;
  m.body = body;
  m.sentAt = Date::sinceUnixEpoch(sentAt);
  m.state = isMine ? DeliveryState::sent : DeliveryState::delivered;
  m.clientMessageID = cid;
  return m;
}

}  // namespace plimo::test
