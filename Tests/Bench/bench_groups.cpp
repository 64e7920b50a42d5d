// Group keys in groups of N members with one device each, on the test server.
// This computer is one member; the others are devices registered with real
// keys. For each N it measures, on this computer:
//  - a new epoch authored here (every other device gets a share): processor
//    time of this whole process (every thread) per member device, wall time,
//    the longest stall of the main thread's event loop, the requests made;
//  - the next epoch, the same, with what the first one learnt;
// The stall is watched by a 1 ms timer on the main thread, whose own wake-ups
// cost the process tens of milliseconds in a large group's epoch: processor
// times of an epoch are taken without it, and its stall from an epoch of the
// same kind with it (the first epoch of another member's computer, and one
// more epoch of this one).
//  - serving one device that joins later, and picking up a share on another
//    member's computer (twice: the second finds the sender's devices known);
//  - the server's own processor time for each of them.
// The random wait before authoring runs on a virtual clock moved at once, so
// the figures hold only the work.

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "Locations/TestLocations.h"
#include "LoopGapProbe.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoMac/Engine/DeviceIdentity.h"
#include "PlimoMac/Engine/GroupMessenger.h"
#include "PlimoModels/Base64.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using namespace plimo;
using namespace plimo::test;
using namespace std::chrono_literals;

class SilentState final : public AppStateHooks {
 public:
  void upsertLive(const std::vector<Incoming>&, bool) override {}
  std::optional<ChatMessage> findMessage(const ThreadID&, const std::string&) override { return std::nullopt; }
  void applyEdit(const ThreadID&, const std::string&, const std::optional<std::string>&) override {}
  void appendLog(const std::string& text) override { log += text; }
  std::string log;
};

double cpuMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double processCpuMs() { return cpuMs(CLOCK_PROCESS_CPUTIME_ID); }
double mainThreadCpuMs() { return cpuMs(CLOCK_THREAD_CPUTIME_ID); }

// Under `perf record --control fifo:CTL -D -1`, with BENCH_PERF_CONTROL=CTL
// in the environment, the profile holds only the measured operations, not
// the setting up of the group.
void perfControl(const char* command) {
  static const char* path = std::getenv("BENCH_PERF_CONTROL");
  if (!path) return;
  QFile fifo(QString::fromLocal8Bit(path));
  if (fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fifo.write(QByteArray(command) + "\n");
}

// The server process's user and system time, from /proc (10 ms steps).
double serverCpuMs(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = stat.readAll();
  // Fields after the command name, which ends with the last ')'.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  const double ticks = fields[11].toDouble() + fields[12].toDouble();
  return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

std::filesystem::path freshFolder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(test::artefactsDir()) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
  return folder;
}

// A member's device with keys of its own, registered straight with the server.
void registerMember(TestServer& server, const std::string& userId) {
  server.createUser(userId);
  const TestDevice d = server.createDevice(userId, nlohmann::json{{"is_companion", false}, {"kind", "ios"}});
  const auto identity = crypto::Ed25519PrivateKey::generate();
  const auto spk = crypto::X25519PrivateKey::generate();
  const nlohmann::json body{{"identity_key_pub", base64Encode(identity.publicKey().raw())},
                            {"signed_prekey_pub", base64Encode(spk.publicKey().raw())},
                            {"signed_prekey_sig", base64Encode(identity.sign(spk.publicKey().raw()))},
                            {"signed_prekey_id", 1},
                            {"kind", "ios"},
                            {"one_time_prekeys", nlohmann::json::array()},
                            {"protocol", 2}};
  const auto answer = server.call(
      "POST", "/v1/devices/keys", QByteArray::fromStdString(body.dump()),
      {{"Content-Type", "application/json"}, {"Authorization", QByteArray::fromStdString("Bearer " + d.token)}});
  if (answer.status != 200) throw std::runtime_error("registration of " + userId + " failed");
}

// A signed-in computer of a member.
struct Computer {
  Computer(TestServer& server, const std::string& userId, const std::filesystem::path& folder)
      : device(server.createDevice(userId)),
        secrets(folder / userId),
        api(ServerConfig(server.apiBase(), server.wsURL()), &network),
        identity(api, secrets) {
    api.setDeviceToken(device.token);
    if (!await(identity.ensureRegistered("Mac"))) throw std::runtime_error("the computer did not register");
    groups = std::make_unique<GroupMessenger>(api, secrets, state, clock);
  }

  TestDevice device;
  SecretStore secrets;
  QNetworkAccessManager network;
  APIClient api;
  DeviceIdentityManager identity;
  SilentState state;
  VirtualClock clock;
  std::unique_ptr<GroupMessenger> groups;
};

// Runs `task` to its end; a wait on the computer's clock passes at once.
template <class T>
void run(QCoro::Task<T> task, VirtualClock& clock) {
  auto state = std::make_shared<test::detail::AwaitState<T>>();
  test::detail::drive<T>(std::move(task), state);
  while (!state->done) {
    if (clock.pendingTimers() > 0) {
      clock.advance(2000ms);
      continue;
    }
    // Sleeps until something happens: spinning would count as the work's.
    QEventLoop loop;
    state->loop = &loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
    state->loop = nullptr;
  }
  if (state->error) std::rethrow_exception(state->error);
}

struct Measured {
  double cpuMs = 0;
  double wallMs = 0;
  double longestGapMs = 0;
  double longestGapCpuMs = 0;
  double mainCpuMs = 0;
  double serverCpuMs = 0;
  std::size_t requests = 0;
};

// Measures one operation of a computer; with `watchStalls`, the longest stall
// of its event loop as well.
template <class F>
Measured measure(TestServer& server, Computer& computer, F operation, bool watchStalls = true) {
  const std::size_t before = server.requestTotal();
  // Work left over from before (a reply freed later) is not the operation's.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  LoopGapProbe gaps;
  Measured m;
  const double server0 = serverCpuMs(server.pid());
  perfControl("enable");
  const double cpu0 = processCpuMs();
  const double main0 = mainThreadCpuMs();
  const auto wall0 = std::chrono::steady_clock::now();
  if (watchStalls) gaps.start();
  run(operation(), computer.clock);
  if (watchStalls) gaps.stop();
  m.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
  m.cpuMs = processCpuMs() - cpu0;
  m.mainCpuMs = mainThreadCpuMs() - main0;
  perfControl("disable");
  m.serverCpuMs = serverCpuMs(server.pid()) - server0;
  m.longestGapMs = gaps.longestWallMs();
  m.longestGapCpuMs = gaps.longestCpuMs();
  m.requests = server.requestTotal() - before;
  return m;
}

void reportStall(benchmark::State& state, const std::string& name, const Measured& m) {
  state.counters[name + "_longest_stall_ms"] = m.longestGapMs;
  // The main thread's own processor time in that stall: on a busy machine
  // the rest of it is waiting for a processor.
  state.counters[name + "_longest_stall_cpu_ms"] = m.longestGapCpuMs;
}

// `m` holds the processor times; `stalls` the stall of the same operation
// watched (`m` itself when it was).
void report(benchmark::State& state, const std::string& name, const Measured& m, double perDevices = 0,
            const Measured* stalls = nullptr) {
  state.counters[name + "_ms"] = m.wallMs;
  state.counters[name + "_cpu_ms"] = m.cpuMs;
  if (perDevices > 0) state.counters[name + "_cpu_per_device_ms"] = m.cpuMs / perDevices;
  // The part of it spent on the main thread, where the window lives.
  state.counters[name + "_main_thread_cpu_ms"] = m.mainCpuMs;
  reportStall(state, name, stalls ? *stalls : m);
  state.counters[name + "_requests"] = static_cast<double>(m.requests);
  state.counters[name + "_server_cpu_ms"] = m.serverCpuMs;
}

void BM_GroupKeys(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const auto folder = freshFolder("bench-groups");
    TestServer server;
    server.createUser("me");
    server.createUser("m1");
    server.createUser("m2");
    Computer me(server, "me", folder);
    Computer other(server, "m1", folder);
    // Authors one epoch for the stall of a first epoch.
    Computer third(server, "m2", folder);
    nlohmann::json list = nlohmann::json::array({{{"user_id", "me"}}, {{"user_id", "m1"}}, {{"user_id", "m2"}}});
    for (int i = 3; i < members; ++i) {
      const std::string id = "m" + std::to_string(i);
      registerMember(server, id);
      list.push_back({{"user_id", id}});
    }
    server.hook("POST", QStringLiteral("/test/groups"), nlohmann::json{{"group_id", "g"}, {"members", list}});
    const auto nextEpoch = [&] {
      server.hook("POST", QStringLiteral("/test/groups/g/epoch"), nlohmann::json{{"notify", false}});
    };
    const double others = members - 1;

    nextEpoch();
    const Measured first = measure(server, me, [&] { return me.groups->maintain("g"); }, false);
    if (me.groups->epochs("g") != std::set<std::int64_t>{2}) throw std::runtime_error("epoch 2 was not authored");
    const Measured pickUp = measure(server, other, [&] { return other.groups->syncKeys("g"); });
    if (other.groups->key("g", 2) != me.groups->key("g", 2)) throw std::runtime_error("the share did not open");

    // The first epoch of the third computer, watched for stalls; the others
    // then hold its key as well, so that the next epoch is like the first.
    nextEpoch();
    const Measured firstWatched = measure(server, third, [&] { return third.groups->maintain("g"); });
    if (!third.groups->key("g", 3)) throw std::runtime_error("epoch 3 was not authored");
    run(me.groups->syncKeys("g"), me.clock);
    run(other.groups->syncKeys("g"), other.clock);
    if (me.groups->key("g", 3) != third.groups->key("g", 3)) throw std::runtime_error("the share did not open");

    nextEpoch();
    const Measured second = measure(server, me, [&] { return me.groups->maintain("g"); }, false);
    const Measured pickUpAgain = measure(server, other, [&] { return other.groups->syncKeys("g"); });
    if (other.groups->key("g", 4) != me.groups->key("g", 4)) throw std::runtime_error("the share did not open");

    nextEpoch();
    const Measured secondWatched = measure(server, me, [&] { return me.groups->maintain("g"); });
    if (!me.groups->key("g", 5)) throw std::runtime_error("epoch 5 was not authored");

    registerMember(server, "late");
    server.hook("POST", QStringLiteral("/test/groups/g/members"), nlohmann::json{{"user_id", "late"}});
    const Measured serveOne = measure(server, me, [&] { return me.groups->serve("g"); });

    if (!me.state.log.empty()) throw std::runtime_error("send log: " + me.state.log);
    state.SetIterationTime((first.wallMs + second.wallMs) / 1000.0);
    state.counters["members"] = members;
    report(state, "new_epoch", first, others, &firstWatched);
    report(state, "next_epoch", second, others, &secondWatched);
    report(state, "serve_one", serveOne);
    report(state, "pick_up", pickUp);
    report(state, "pick_up_again", pickUpAgain);
  }
}
BENCHMARK(BM_GroupKeys)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Times `roundTrip` once per iteration as the iteration's own time, and
// reports the median beside the mean, which one stalled exchange pulls up.
template <typename RoundTrip>
void timeEachRoundTrip(benchmark::State& state, std::size_t size, RoundTrip roundTrip) {
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    roundTrip();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    times.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["bytes"] = static_cast<double>(size);
}

// One upload of `size` bytes on loopback, timed from the request to its
// answer, repeated (the median is reported; the server closes each
// connection after its answer): a body larger than Qt's first write shows
// whether its last piece waits for the server's delayed acknowledgement.
void BM_UploadRoundTrip(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  freshFolder("bench-upload");
  TestServer server;
  const TestDevice device = server.createAccount("me");
  QNetworkAccessManager network;
  APIClient api(ServerConfig(server.apiBase(), server.wsURL()), &network);
  api.setDeviceToken(device.token);
  const Bytes body = crypto::randomBytes(size);
  await(api.uploadAttachment(body));  // the connection is made here
  timeEachRoundTrip(state, size, [&] { await(api.uploadAttachment(body)); });
}
BENCHMARK(BM_UploadRoundTrip)
    ->Arg(8 * 1024)
    ->Arg(60 * 1024)
    ->Arg(240 * 1024)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One download of `size` bytes on loopback, the other way round: whether the
// server's answer (its header, then its body) waits for the client's delayed
// acknowledgement.
void BM_DownloadRoundTrip(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  freshFolder("bench-download");
  TestServer server;
  const TestDevice device = server.createAccount("me");
  QNetworkAccessManager network;
  APIClient api(ServerConfig(server.apiBase(), server.wsURL()), &network);
  api.setDeviceToken(device.token);
  const std::string path = "attachments/" + await(api.uploadAttachment(crypto::randomBytes(size)));
  await(api.downloadBody(path));
  timeEachRoundTrip(state, size, [&] {
    const QByteArray body = await(api.downloadBody(path));
    if (static_cast<std::size_t>(body.size()) != size) throw std::runtime_error("the download came back short");
  });
}
BENCHMARK(BM_DownloadRoundTrip)
    ->Arg(8 * 1024)
    ->Arg(60 * 1024)
    ->Arg(240 * 1024)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The messenger's coroutines and the network need a Qt application.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
