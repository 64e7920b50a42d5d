// Catching up on a large backlog: 5,000 or 50,000 one-to-one messages wait on
// the test server for this computer, written by the peer's phone while it was
// off. The time measured runs from the engine's start (connect) until every
// message is opened, merged into the application state (which writes them to
// a local store) and acknowledged on the server; the main thread must keep
// turning its event loop meanwhile (longest_loop_gap_ms).

#include "Harness/Await.h"
#include "LoopGapProbe.h"
#include "Locations/TestLocations.h"
#include "Harness/TestServer.h"
#include "PhoneDouble/PhoneDouble.h"
#include "PlimoMac/Engine/DeviceIdentity.h"
#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoStore/LocalStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace plimo;
using namespace plimo::test;

// The application state as far as a catch-up touches it: merged messages go
// to a local store, as the real state persists them.
class StoreBackedState final : public SyncAppState {
 public:
  explicit StoreBackedState(const std::filesystem::path& folder) : store(folder) {}

  void upsertLive(const std::vector<Incoming>& incoming, bool persist) override {
    std::vector<ChatMessage> messages;
    for (const auto& in : incoming) messages.push_back(in.message);
    if (persist) store.insertMessages(messages);
    merged += messages.size();
  }
  std::optional<ChatMessage> findMessage(const ThreadID& thread, const std::string& cid) override {
    return store.message(thread, cid);
  }
  void applyEdit(const ThreadID&, const std::string&, const std::optional<std::string>&) override {}
  void appendLog(const std::string& text) override { log += text; }
  void setConnection(ConnectionState) override {}
  void setCatchingUp(std::int64_t count) override {
    if (count == 0) mergedBatch = true;
  }
  std::vector<ChatThread> threads() const override { return {}; }
  void notifyIncoming(const std::vector<ChatMessage>&) override {}
  void removeMessage(const MessageID&, const ThreadID&) override {}
  void updateMessage(const std::string&, const std::optional<ThreadID>&,
                     const std::function<void(ChatMessage&)>&) override {}
  void markDelivered(const std::string&) override {}
  void markPeerRead(const std::string&) override {}
  void setUnread(const ThreadID&, std::int64_t) override {}
  void updatePresence(const std::string&, bool, std::optional<Date>) override {}
  void setTyping(const ThreadID&, bool) override {}
  void unlink() override {}
  void channelEvent(const std::string&, const Json&) override {}
  void channelCommentsChanged(const Json&) override {}
  QCoro::Task<> syncFolders() override { co_return; }
  QCoro::Task<> refreshStories() override { co_return; }
  QCoro::Task<> refreshAnnouncements() override { co_return; }
  CallSignalling* calls() override { return nullptr; }
  void musicLibraryEvent(const std::string&, const Json&) override {}
  void registerAvatar(const std::string&, const std::optional<std::string>&) override {}

  LocalStore store;
  std::size_t merged = 0;
  bool mergedBatch = false;
  std::string log;
};

// A fresh folder under the build tree, which also holds the run's default
// data and caches folders.
std::filesystem::path freshFolder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(test::artefactsDir()) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
  return folder;
}

void BM_DrainBacklog(benchmark::State& state) {
  const int backlog = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const auto folder = freshFolder("bench-drain");
    TestServer server;
    server.createUser("alice");
    server.createUser("bob");
    const TestDevice mac = server.createDevice("alice");
    PhoneDouble phone(server, server.createDevice("bob", nlohmann::json{{"is_companion", false}, {"kind", "ios"}}));

    QNetworkAccessManager network;
    APIClient api(ServerConfig(server.apiBase(), server.wsURL()), &network);
    api.setDeviceToken(mac.token);
    const SecretStore secrets(folder / "mac");
    DeviceIdentityManager identity(api, secrets);
    if (!await(identity.ensureRegistered("Mac"))) throw std::runtime_error("the computer did not register");
    await(phone.registerDevice());

    // The backlog, written while this computer was off.
    std::vector<MessagePayload> payloads;
    for (int i = 0; i < backlog; ++i) payloads.push_back(MessagePayload::text("сообщение " + std::to_string(i)));
    await(phone.sendManyAsUser("alice", std::move(payloads)), 3'600'000);
    if (static_cast<int>(await(api.drainPending()).size()) != backlog) throw std::runtime_error("backlog not queued");

    // Qt loads its TLS backend and more libraries with the first web socket
    // a process opens (over 100 ms on this machine): a cost of the process,
    // paid at its start, not of the catch-up, so it is paid here.
    {
      QWebSocket warm;
      warm.open(server.wsURL());
      waitUntil([&] { return warm.state() != QAbstractSocket::ConnectingState; }, 5000);
    }

    StoreBackedState app(folder / "store");
    SyncEngine engine("alice", api, mac.token, &app, secrets, api.config_());

    LoopGapProbe gaps;
    const auto start = std::chrono::steady_clock::now();
    gaps.start();
    engine.start();
    if (!waitUntil([&] { return app.mergedBatch; }, 600000)) throw std::runtime_error("the backlog was not merged");
    // The acknowledgements go out right after the merge; done once the
    // server has taken them all.
    const auto pendingCount = [&] {
      return server.hook("POST", QStringLiteral("/test/pending/count"), nlohmann::json{{"device_id", mac.deviceId}})["count"]
          .get<std::int64_t>();
    };
    if (!waitUntil([&] { return pendingCount() == 0; }, 60000))
      throw std::runtime_error("the backlog was not acknowledged");
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    gaps.stop();
    state.SetIterationTime(elapsed.count());

    if (app.merged != static_cast<std::size_t>(backlog)) throw std::runtime_error("not every message was merged");
    if (!app.log.empty()) throw std::runtime_error("send log: " + app.log);
    state.counters["messages"] = static_cast<double>(backlog);
    state.counters["ms_per_message"] = elapsed.count() * 1000.0 / backlog;
    state.counters["longest_loop_gap_ms"] = gaps.longestWallMs();
    state.counters["longest_loop_gap_cpu_ms"] = gaps.longestCpuMs();
    engine.stop();
  }
}
BENCHMARK(BM_DrainBacklog)->Arg(5000)->Arg(50000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The engine's coroutines and sockets need a Qt application and its loop.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
