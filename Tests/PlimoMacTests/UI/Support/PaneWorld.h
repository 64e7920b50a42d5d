#pragma once

// An application state for the conversation pane's tests: private folders
// under the test output, a virtual clock at the screenshot moment, no server
// (nothing listens at its address), and either demonstration content with a
// scene, or a signed-in session whose engine only records what the state
// asks of it (sends, edits, typing signals, read marks).

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/SessionEngine.h"
#include "ViewState.h"

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plimo::test {

class PaneEngine final : public SessionEngine {
 public:
  explicit PaneEngine(std::string self) : self_(std::move(self)) {}

  const std::string& selfUserID() const override { return self_; }
  bool isConnected() const override { return true; }
  bool userActive() const override { return true; }
  void setUserActive(bool) override {}
  void start() override {}
  void stop() override {}
  QCoro::Task<> wipeSecrets() override { co_return; }
  QCoro::Task<std::string> send(MessagePayload payload, ThreadID thread, std::optional<std::string> contentType,
                                bool silent) override;
  QCoro::Task<> revoke(ChatMessage) override { co_return; }
  void react(std::string serverID, std::optional<std::string> emoji, ThreadID thread) override {
    reactions.push_back({std::move(serverID), std::move(emoji), std::move(thread)});
  }
  void markRead(ThreadID thread) override { readMarks.push_back(std::move(thread)); }
  void typing(ThreadID thread, bool active) override { typingSignals.push_back({std::move(thread), active}); }
  void sendActivity() override {}
  void reconnectNow() override { ++reconnects; }

  struct Sent {
    MessagePayload payload;
    ThreadID thread;
    std::optional<std::string> contentType;
  };
  std::vector<Sent> sent;
  struct Reaction {
    std::string serverID;
    std::optional<std::string> emoji;
    ThreadID thread;
  };
  std::vector<Reaction> reactions;
  std::vector<ThreadID> readMarks;
  std::vector<std::pair<ThreadID, bool>> typingSignals;
  int reconnects = 0;

 private:
  std::string self_;
  int next_ = 1;
};

class PaneWorld {
 public:
  PaneWorld();
  ~PaneWorld();

  // Demonstration content, with the scene when one is given.
  AppState& demo(const std::optional<std::string>& scene = std::nullopt);
  // A signed-in session over the fake engine; `stored` is written into the
  // local store first (threads and messages), so the session loads them.
  AppState& signedIn(const std::vector<ChatThread>& threads = {}, const std::vector<ChatMessage>& stored = {});

  AppState& state() { return *state_; }
  PaneEngine* engine() const { return engine_; }
  VirtualClock& clock() { return clock_; }
  QuietPlatform& platform() { return platform_; }

  // Lets posted work run (spawned tasks start one event-loop turn late).
  static void settle();

  static ChatMessage message(const std::string& id, const std::string& thread, double secondsAgo, bool mine,
                             const std::string& body, const std::optional<std::string>& sender);

 private:
  AppEnvironment environment(std::map<std::string, std::string> variables);

  QTemporaryDir folder_;
  VirtualClock clock_;
  QuietPlatform platform_;
  UserDefaults defaults_;
  AvatarCache avatars_;
  PaneEngine* engine_ = nullptr;
  std::unique_ptr<AppState> state_;
};

}  // namespace plimo::test
