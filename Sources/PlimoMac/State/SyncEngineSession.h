#pragma once

// The session engine over the real SyncEngine. The engine lives as long as
// any of its operations is still running, also after the session let go of
// it, so a send or a wipe in progress at sign-out finishes on a live object.

#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoMac/State/AppEnvironment.h"
#include "PlimoMac/State/SessionEngine.h"

#include <memory>

namespace plimo {

class SyncEngineSession final : public SessionEngine {
 public:
  explicit SyncEngineSession(const SessionSetup& setup);

  const std::string& selfUserID() const override { return engine_->selfUserID(); }
  bool isConnected() const override;
  bool userActive() const override { return engine_->userActive; }
  void setUserActive(bool active) override { engine_->userActive = active; }
  void start() override { engine_->start(); }
  void stop() override { engine_->stop(); }
  QCoro::Task<> wipeSecrets() override;
  QCoro::Task<std::string> send(MessagePayload payload, ThreadID thread, std::optional<std::string> contentType,
                                bool silent) override;
  QCoro::Task<> revoke(ChatMessage message) override;
  void react(std::string serverID, std::optional<std::string> emoji, ThreadID thread) override {
    engine_->react(std::move(serverID), std::move(emoji), std::move(thread));
  }
  void markRead(ThreadID thread) override { engine_->markRead(std::move(thread)); }
  QCoro::Task<> deliverReaction(std::string serverID, std::optional<std::string> emoji, ThreadID thread) override {
    const auto engine = engine_;
    co_await engine->deliverReaction(std::move(serverID), std::move(emoji), std::move(thread));
  }
  QCoro::Task<> deliverReadMark(ThreadID thread) override {
    const auto engine = engine_;
    co_await engine->deliverReadMark(std::move(thread));
  }
  void typing(ThreadID thread, bool active) override { engine_->typing(std::move(thread), active); }
  void sendActivity() override { engine_->sendActivity(); }
  void requestPresence() override { engine_->requestPresence(); }
  QCoro::Task<> rememberInviteGroupKey(std::string key, std::string groupID) override {
    const auto engine = engine_;
    co_await engine->rememberInviteGroupKey(std::move(key), std::move(groupID));
  }
  void reconnectNow() override { engine_->reconnectNow(); }
  QCoro::Task<> importGroupKeys(std::map<std::string, std::map<std::int64_t, std::string>> keys) override {
    co_await engine_->importGroupKeys(std::move(keys));
  }

 private:
  std::shared_ptr<SyncEngine> engine_;
};

}  // namespace plimo
