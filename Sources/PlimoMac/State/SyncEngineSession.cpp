/*
 * Builds one engine from the session's setup and forwards calls to it. Each coroutine here copies
 * the shared pointer into its own frame before it awaits, so the engine outlives the wait.
 */
#include "PlimoMac/State/SyncEngineSession.h"

#include "PlimoMac/State/AppState.h"

namespace plimo {

namespace {

// The engine holds the server client by reference: the client lives as long
// as the engine.
std::shared_ptr<SyncEngine> makeEngine(const SessionSetup& setup) {
  auto* engine = new SyncEngine(setup.userID, *setup.api, setup.deviceToken, &setup.app, setup.secrets, setup.server,
                                setup.clock);
  // The deleter's capture owns the client and is destroyed only after the deleter has run, so the
  // reference the engine holds stays valid through its destructor.
  return std::shared_ptr<SyncEngine>(engine, [api = setup.api](SyncEngine* e) { delete e; });
}

}  // namespace

SyncEngineSession::SyncEngineSession(const SessionSetup& setup) : engine_(makeEngine(setup)) {}

bool SyncEngineSession::isConnected() const { return engine_->ws().state() == WSState::connected; }

QCoro::Task<> SyncEngineSession::wipeSecrets() {
  // Awaiting through `engine_` would leave the engine without an owner if this session were
  // destroyed during the wait.
  const auto engine = engine_;
  co_await engine->wipeSecrets();
}

QCoro::Task<std::string> SyncEngineSession::send(MessagePayload payload, ThreadID thread,
                                                 std::optional<std::string> contentType, bool silent) {
  const auto engine = engine_;
  co_return co_await engine->send(std::move(payload), std::move(thread), std::move(contentType), silent);
}

QCoro::Task<> SyncEngineSession::revoke(ChatMessage message) {
  const auto engine = engine_;
  co_await engine->revoke(std::move(message));
}

}  // namespace plimo
