#pragma once

// The setting of the application state's tests: a private folder for the
// secret store, the cache database, the attachment cache and the user
// defaults; a virtual clock; a desktop whose answers the test sets; and a
// messaging engine that records what the state asks of it and answers as the
// test says. The server client points at a port where nothing listens, so
// every request fails at once, unless a test hands in a test server.

#include "FakePlayback.h"
#include "Harness/Await.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/SessionEngine.h"

#include <QObject>

#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plimo::test {

// A private folder under the build's test output, removed at the end.
class StateFolder {
 public:
  StateFolder();
  ~StateFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class FakePlatform final : public QObject, public AppPlatform {
  Q_OBJECT
 public:
  bool active = true;
  bool windowVisible = true;
  double idleSeconds = 0;
  std::string name = "Test Computer";

  bool isApplicationActive() const override { return active; }
  bool hasVisibleMainWindow() const override { return windowVisible; }
  double secondsSinceLastInput() override { return idleSeconds; }
  QCoro::Task<std::string> computerName() override { co_return name; }
  QMetaObject::Connection onBecameActive(QObject* context, std::function<void()> handler) override {
    return connect(this, &FakePlatform::becameActive, context, std::move(handler));
  }
  void copyText(const std::string& text) override { clipboard = text; }
  void openURL(const std::string& url) override { openedURLs.push_back(url); }
  QCoro::Task<std::optional<std::string>> chooseMediaFile(std::string message) override {
    panelMessages.push_back(std::move(message));
    co_return mediaChoice;
  }
  QCoro::Task<std::optional<std::string>> chooseSaveLocation(std::string suggestedName) override {
    suggestedNames.push_back(std::move(suggestedName));
    co_return saveChoice;
  }

  std::optional<std::string> clipboard;
  std::vector<std::string> openedURLs;
  // What the file panels answer (nothing: cancelled).
  std::optional<std::string> mediaChoice;
  std::optional<std::string> saveChoice;
  std::vector<std::string> panelMessages;
  std::vector<std::string> suggestedNames;

 signals:
  void becameActive();
};

// Records every call; sends succeed with "srv-1", "srv-2", ... unless the
// test queued an error for them.
class FakeEngine final : public SessionEngine {
 public:
  struct Sent {
    MessagePayload payload;
    ThreadID thread;
    std::optional<std::string> contentType;
    bool silent = false;
  };
  struct Signal {
    ThreadID thread;
    bool active = false;
  };

  explicit FakeEngine(std::string selfUserID) : self_(std::move(selfUserID)) {}

  const std::string& selfUserID() const override { return self_; }
  bool isConnected() const override { return connected; }
  bool userActive() const override { return active; }
  void setUserActive(bool value) override { active = value; }
  void start() override { ++starts; }
  void stop() override { ++stops; }
  QCoro::Task<> wipeSecrets() override {
    ++wipes;
    co_return;
  }
  QCoro::Task<std::string> send(MessagePayload payload, ThreadID thread, std::optional<std::string> contentType,
                                bool silent) override;
  QCoro::Task<> revoke(ChatMessage message) override;
  void react(std::string serverID, std::optional<std::string> emoji, ThreadID thread) override {
    reactions.push_back({std::move(serverID), std::move(emoji), std::move(thread)});
  }
  void markRead(ThreadID thread) override { readMarks.push_back(std::move(thread)); }
  void typing(ThreadID thread, bool isActive) override { typingSignals.push_back({std::move(thread), isActive}); }
  void sendActivity() override { activityFrames.push_back(active); }
  void requestPresence() override { ++presenceRequests; }
  QCoro::Task<> rememberInviteGroupKey(std::string key, std::string groupID) override {
    inviteKeys.emplace_back(std::move(key), std::move(groupID));
    co_return;
  }
  QCoro::Task<> importGroupKeys(std::map<std::string, std::map<std::int64_t, std::string>> keys) override {
    importedKeys.push_back(std::move(keys));
    co_return;
  }

  // The next sends (or revokes) fail with these errors, in order.
  std::deque<std::exception_ptr> sendFailures;
  // Runs when a send has its server id, before the sender hears it (what the
  // server pushes meanwhile).
  std::function<void(const std::string& serverID)> beforeAnswer;
  std::deque<std::exception_ptr> revokeFailures;

  bool connected = true;
  bool active = true;
  int starts = 0;
  int stops = 0;
  int wipes = 0;
  std::vector<Sent> sent;
  std::vector<ChatMessage> revoked;
  struct Reaction {
    std::string serverID;
    std::optional<std::string> emoji;
    ThreadID thread;
  };
  std::vector<Reaction> reactions;
  std::vector<ThreadID> readMarks;
  std::vector<Signal> typingSignals;
  std::vector<bool> activityFrames;  // the flag each activity frame carried
  int presenceRequests = 0;
  std::vector<std::map<std::string, std::map<std::int64_t, std::string>>> importedKeys;
  std::vector<std::pair<std::string, std::string>> inviteKeys;  // key, group id

 private:
  std::string self_;
  int nextServerID_ = 1;
};

// One application state over a private environment.
class StateWorld {
 public:
  StateWorld();
  ~StateWorld();

  // The environment a new state gets: these folders, this clock, this
  // platform, the fake engine, no notifications, and `server` (nothing
  // listens there by default).
  AppEnvironment environment();

  // A state that boots a stored session of `userID` (its secrets written
  // first) with the fake engine.
  AppState& bootSignedIn(const std::string& userID = "me-user", const std::string& token = "token-1");
  // A state over whatever the secret store holds, started as the app starts
  // it: in demonstration mode the demonstration fills it.
  AppState& make();
  // Ends the current state (a quit), so the next one starts over the same
  // folders.
  void quit();

  // Lets posted work run (spawned tasks start one event-loop turn late).
  void settle();

  SecretStore secrets() const { return SecretStore(folder.path() / "data"); }
  std::filesystem::path storeDirectory() const { return folder.path() / "data" / "PlimoMac"; }

  StateFolder folder;
  VirtualClock clock;
  FakePlatform platform;
  UserDefaults defaults;
  AvatarCache avatars;
  std::optional<ServerConfig> server;
  std::map<std::string, std::string> variables;
  // What each session's player plays through: `makePlayback` when set, else
  // the silent fake `playback`.
  FakePlayback playback;
  std::function<PlaybackServices()> makePlayback;
  // The engine of the current session, when the state made one.
  FakeEngine* engine = nullptr;
  std::unique_ptr<AppState> state;
};

// The messages a chat shows once it is on screen: its list, read from the
// store the first time, as opening the chat does.
const std::vector<ChatMessage>& shownMessages(AppState& state, const ThreadID& thread);

// A message with the fields the merge looks at.
ChatMessage message(const std::string& id, const std::string& thread, double sentAt, bool isMine = false,
                    const std::string& body = "hello", const std::optional<std::string>& sender = std::string("peer-1"),
                    const std::optional<std::string>& cid = std::nullopt);

}  // namespace plimo::test
