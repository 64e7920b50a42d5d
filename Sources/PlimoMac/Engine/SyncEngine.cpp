// The engine's lifecycle: start and stop, the reaction to connection changes
// (reconnect back-off, offline banner, the work of every connect), the listen
// loop, the wipe of its secrets and the shared timestamp parser.

#include "PlimoMac/Engine/SyncEngine.h"

#include "PlimoStore/BackupRestore.h"

#include <algorithm>

namespace plimo {

// The messengers keep a reference to their hooks for their whole life, while
// the application state may go first: this relay holds it weakly and falls
// back on the send-log file itself.
class SyncEngine::AppRelay final : public AppStateHooks {
 public:
  explicit AppRelay(QPointer<SyncAppState> app) : app_(std::move(app)) {}

  void upsertLive(const std::vector<Incoming>& incoming, bool persist) override {
    if (app_) app_->upsertLive(incoming, persist);
  }
  std::optional<ChatMessage> findMessage(const ThreadID& thread, const std::string& cid) override {
    return app_ ? app_->findMessage(thread, cid) : std::nullopt;
  }
  void applyEdit(const ThreadID& thread, const std::string& cid, const std::optional<std::string>& newBody) override {
    if (app_) app_->applyEdit(thread, cid, newBody);
  }
  void appendLog(const std::string& text) override {
    if (app_)
      app_->appendLog(text);
    else
      appendToSendLog(text);
  }

 private:
  QPointer<SyncAppState> app_;
};

void SyncEngine::CompletedIds::insert(const std::string& id) {
  if (!ids_.insert(id).second) return;
  order_.push_back(id);
  if (order_.size() > kCompletedMemory) {
    ids_.erase(order_.front());
    order_.pop_front();
  }
}

SyncEngine::SyncEngine(std::string selfUserID, APIClient& api, std::string token, SyncAppState* app,
                       SecretStore secrets, ServerConfig config, Clock& clock)
    : selfUserID_(std::move(selfUserID)),
      api(api),
      token(std::move(token)),
      app(app),
      clock(clock),
      relay_(std::make_unique<AppRelay>(this->app)),
      direct_(std::make_unique<DirectMessenger>(api, selfUserID_, secrets, *relay_, clock)),
      groups_(std::make_unique<GroupMessenger>(api, secrets, *relay_, clock)),
      ws_(std::move(config), clock) {}

SyncEngine::~SyncEngine() {
  // Every wait of this engine's jobs ends; each job finds the engine gone.
  life_.cancel();
  listenTask.cancel();
  reconnectTask.cancel();
  bannerTask.cancel();
  ws_.onStateChange = nullptr;
}

// ---- lifecycle ------------------------------------------------------------------

void SyncEngine::start() {
  stopped = false;
  QPointer<SyncEngine> self(this);
  // Each change becomes one job of its own, in the order the changes happened,
  // so the engine never re-enters itself from inside a socket call.
  ws_.onStateChange = [self](WSState state) {
    postToEventLoop([self, state] {
      if (self) self->connectionChanged(state);
    });
  };
  ws_.frames();  // the stream exists before the socket can deliver anything
  listenTask = spawn(this, [this](CancelToken token) { return listen(std::move(token)); });
  connectSocket();
}

void SyncEngine::stop() {
  stopped = true;
  reconnectTask.cancel();
  listenTask.cancel();
  ws_.disconnect();
}

void SyncEngine::reconnectNow() {
  if (ws_.state() == WSState::connected) return;
  if (app) app->setConnection(ConnectionState::connecting);
  connectSocket();
  scheduleReconnect();
}

void SyncEngine::connectSocket() { ws_.connect(token, !userActive); }

QCoro::Task<> SyncEngine::listen(CancelToken token) {
  QPointer<SyncEngine> self(this);
  FrameStream& frames = ws_.frames();
  for (;;) {
    std::optional<Json> frame = co_await frames.next(token);
    if (!self || !frame) co_return;
    // One frame at a time, in arrival order: the next waits for this one.
    co_await handle(std::move(*frame));
    if (!self) co_return;
  }
}

// ---- connection changes -----------------------------------------------------------

void SyncEngine::connectionChanged(WSState state) {
  switch (state) {
    case WSState::connecting:
      return;
    case WSState::connected:
      bannerTask.cancel();
      bannerPending = false;
      if (app) app->setConnection(ConnectionState::online);
      reconnectTask.cancel();
      sendActivity();
      drain();
      requestPresence();
      return;
    case WSState::disconnected:
      if (stopped) return;
      scheduleReconnect();
      // The banner measures the outage from its first disconnection: attempts
      // that fail at once must not keep pushing it back, or a server that
      // refuses every connection would never be shown as offline.
      if (bannerPending) return;
      bannerPending = true;
      bannerTask = spawn(this, [this](CancelToken token) -> QCoro::Task<> {
        QPointer<SyncEngine> self(this);
        const bool slept = co_await sleep(kOfflineBannerDelay, token, clock);
        if (!self || !slept) co_return;
        bannerPending = false;
        if (app && ws_.state() != WSState::connected) app->setConnection(ConnectionState::offline);
      });
      return;
  }
}

void SyncEngine::scheduleReconnect() {
  reconnectTask.cancel();
  reconnectTask = spawn(this, [this](CancelToken token) -> QCoro::Task<> {
    QPointer<SyncEngine> self(this);
    auto delay = kFirstReconnectDelay;
    for (;;) {
      co_await sleep(delay, token, clock);
      if (!self || token.isCancelled() || stopped || ws_.state() == WSState::connected) co_return;
      // Does nothing while an earlier attempt is still in progress.
      connectSocket();
      if (token.isCancelled()) co_return;
      delay = std::min(delay * 2, kLongestReconnectDelay);
    }
  });
}

// ---- secrets ------------------------------------------------------------------------

QCoro::Task<> SyncEngine::wipeSecrets() {
  direct_->wipeSessions();
  groups_->wipe();
  co_return;
}

QCoro::Task<> SyncEngine::importGroupKeys(std::map<std::string, std::map<std::int64_t, std::string>> keys) {
  std::map<std::string, std::string> named;
  for (const auto& [groupId, epochs] : keys) {
    for (const auto& [epoch, key] : epochs) named[GroupMessenger::keyName(groupId, epoch)] = key;
  }
  groups_->importKeys(named);
  co_return;
}

QCoro::Task<> SyncEngine::rememberInviteGroupKey(std::string key, std::string groupId) {
  if (key.empty() || groups_->epochs(groupId).count(1)) co_return;
  groups_->importKeys({{GroupMessenger::keyName(groupId, 1), key}});
}

// ---- static helpers ---------------------------------------------------------------

std::optional<Date> SyncEngine::parseISO(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string s = *text;
  // Fractions are read to the millisecond: digits beyond the third are cut
  // when a zone follows the fraction.
  if (const auto dot = s.find('.'); dot != std::string::npos) {
    const auto zone = s.find_first_of("+Z-", dot + 1);
    if (zone != std::string::npos && zone - dot - 1 > 3) s.erase(dot + 4, zone - (dot + 4));
  }
  return BackupRestorer::parseDate(s);
}

std::optional<ThreadID> SyncEngine::threadID(const Json* peer, const Json* group) {
  const auto text = [](const Json* value) -> const std::string* {
    if (!value || !value->is_string()) return nullptr;
    const auto& s = value->get_ref<const std::string&>();
    return s.empty() ? nullptr : &s;
  };
  if (const auto* p = text(peer)) return ThreadID("peer:" + *p);
  if (const auto* g = text(group)) return ThreadID("group:" + *g);
  return std::nullopt;
}

}  // namespace plimo
