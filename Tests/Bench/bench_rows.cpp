// The message list's row places (album rows, runs and day headers) over the
// 1,500-message feed of the timing runs: computed once at every switch into
// that chat and after each change of its messages.

#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Views/Conversation/MessageRuns.h"

#include <QDateTime>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

using namespace plimo;

void BM_RowPlacesOfTheLongFeed(benchmark::State& state) {
  const QTimeZone zone("America/New_York");
  const MockTime time(QDateTime(QDate(2026, 11, 2), QTime(15, 0), zone), zone);
  const std::vector<ChatMessage> feed = MockData::perfFeed(1500, time);
  for (auto _ : state) benchmark::DoNotOptimize(conversation::rowPlaces(feed));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(feed.size()));
}
BENCHMARK(BM_RowPlacesOfTheLongFeed)->Unit(benchmark::kMicrosecond);

}  // namespace
