// The local store's hot paths: bulk inserts (sealing included), opening a
// full store and listing its threads, and reading one page from the middle
// of a long thread. Data is synthetic and lives in a scratch folder that is
// removed at exit.

#include "PlimoStore/LocalStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace plimo;
namespace fs = std::filesystem;

constexpr int kMessages = 100'000;
constexpr int kThreads = 10'000;
constexpr std::int64_t kStartMs = 1'700'000'000'000;

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "bench-store-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    // The store's archive key goes to the scratch folder, not the real home.
    ::setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

ScratchFolder& scratch() {
  static ScratchFolder folder;
  return folder;
}

std::string threadId(int i) { return "peer:user-" + std::to_string(i); }

ChatThread benchThread(int i) {
  ChatThread t;
  t.id = ThreadID(threadId(i));
  t.kind = ThreadKind::peer;
  t.title = "Собеседник номер " + std::to_string(i);
  t.handle = "user" + std::to_string(i);
  t.avatarHash = std::string(64, 'a');
  t.lastMessagePreview = "Последнее сообщение в этой переписке, чуть длиннее обычного";
  t.lastActivity = Date::fromUnixMilliseconds(kStartMs + i * 1000);
  t.unreadCount = i % 7;
  return t;
}

ChatMessage benchMessage(int i, const std::string& thread) {
  ChatMessage m;
  m.id = MessageID("srv:" + std::to_string(1'000'000 + i));
  m.threadID = ThreadID(thread);
  m.senderID = UserID("user-" + std::to_string(i % 97));
  m.isMine = i % 2 == 0;
  m.kind = MessageKind::text;
  m.body = "Привет! Это тестовое сообщение номер " + std::to_string(i) + ", в нём пара предложений текста.";
  m.sentAt = Date::fromUnixMilliseconds(kStartMs + i * 1000LL);
  m.state = DeliveryState::read;
  m.clientMessageID = "5f0c6a3e-8d2b-4f7a-9c1e-" + std::to_string(100'000'000'000 + i);
  if (i % 10 == 0) m.reactionByUser = {{"user-1", "👍"}};
  return m;
}

// 100k messages spread over 10k threads, and the threads themselves.
const fs::path& manyThreadsStore() {
  static const fs::path dir = [] {
    const fs::path d = scratch().path() / "many-threads";
    LocalStore store(d);
    std::vector<ChatThread> threads;
    for (int i = 0; i < kThreads; ++i) threads.push_back(benchThread(i));
    store.upsertThreads(threads);
    std::vector<ChatMessage> batch;
    for (int i = 0; i < kMessages; ++i) {
      batch.push_back(benchMessage(i, threadId(i % kThreads)));
      if (batch.size() == 1000) {
        store.insertMessages(batch);
        batch.clear();
      }
    }
    return d;
  }();
  return dir;
}

// One thread of 100k messages.
LocalStore& longThreadStore() {
  static LocalStore* store = [] {
    auto* s = new LocalStore(scratch().path() / "long-thread");
    std::vector<ChatMessage> batch;
    for (int i = 0; i < kMessages; ++i) {
      batch.push_back(benchMessage(i, "group:long"));
      if (batch.size() == 1000) {
        s->insertMessages(batch);
        batch.clear();
      }
    }
    return s;
  }();
  return *store;
}

// 100k messages over 10k threads in batches of state.range(0), sealing
// included, into a new store. With state.range(1) set, the messages come
// thread by thread (as a restore writes them); otherwise each batch spreads
// over all threads (the worst case for the indexes).
void BM_InsertMessages(benchmark::State& state) {
  const auto batchSize = static_cast<std::size_t>(state.range(0));
  const bool byThread = state.range(1) != 0;
  constexpr int kPerThread = kMessages / kThreads;
  std::vector<std::vector<ChatMessage>> batches;
  for (int i = 0; i < kMessages; ++i) {
    if (i % batchSize == 0) batches.emplace_back().reserve(batchSize);
    const int thread = byThread ? i / kPerThread : i % kThreads;
    batches.back().push_back(benchMessage(i, threadId(thread)));
  }
  int run = 0;
  // The longest single call: what a window that stores a batch waits at worst.
  double longest = 0;
  // The write-ahead log's largest size: the file only grows while a batch
  // writes, so its size after each batch finds the largest.
  std::uintmax_t largestLog = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = scratch().path() / ("insert-" + std::to_string(state.range(0)) + "-" + std::to_string(run++));
    auto store = std::make_unique<LocalStore>(dir);
    state.ResumeTiming();
    for (const auto& batch : batches) {
      const auto begin = std::chrono::steady_clock::now();
      store->insertMessages(batch);
      longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
      std::error_code noLog;
      const std::uintmax_t log = fs::file_size(dir / (std::string(LocalStore::kFileName) + "-wal"), noLog);
      if (!noLog) largestLog = std::max(largestLog, log);
    }
    state.PauseTiming();
    store.reset();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  state.counters["longest_batch_ms"] = longest;
  state.counters["largest_log_mb"] = static_cast<double>(largestLog) / (1024 * 1024);
}
BENCHMARK(BM_InsertMessages)
    ->ArgNames({"batch", "byThread"})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening a store of 100k messages over 10k threads and listing its threads.
void BM_OpenAndListThreads(benchmark::State& state) {
  const fs::path& dir = manyThreadsStore();
  for (auto _ : state) {
    LocalStore store(dir);
    auto threads = store.listThreads();
    if (threads.size() != kThreads) state.SkipWithError("wrong thread count");
    benchmark::DoNotOptimize(threads);
  }
}
BENCHMARK(BM_OpenAndListThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page of 50 from the middle of a 100k-message thread.
void BM_PageFromMiddle(benchmark::State& state) {
  LocalStore& store = longThreadStore();
  const std::int64_t middle = kStartMs + kMessages / 2 * 1000LL;
  for (auto _ : state) {
    auto page = store.listMessages(ThreadID("group:long"), 50, LocalStore::MessageKey{middle, ""});
    if (page.size() != 50) state.SkipWithError("wrong page size");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_PageFromMiddle)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
