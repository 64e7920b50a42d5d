// A channel of 10,000 loaded posts on its screen: the feed's first showing
// (every row made from the posts the state already holds), and one step of
// paging back (50 older posts put before the others, the rows brought up to
// date). Run: build/bench/bench_channel.

#include "BenchAppState.h"
#include "PlimoMac/Views/Channels/ChannelScreen.h"
#include "PlimoTransport/ChannelLists.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace plimo;

constexpr int kPosts = 10'000;
constexpr int kPage = 50;

// Post `i` of the channel, one every 20 minutes, some with a photo, a file,
// reactions and commenters, as a busy channel has them.
ChannelPostDTO benchPost(int i) {
  ChannelPostDTO p;
  p.post_id = "post-" + std::to_string(100000 + i);
  p.channel_id = "news";
  p.created_at = QDateTime::fromSecsSinceEpoch(1'700'000'000 + static_cast<qint64>(i) * 1200, Qt::UTC)
                     .toString(Qt::ISODate)
                     .toStdString();
  p.body = "Новость номер " + std::to_string(i) + ": что изменилось в приложении за эту неделю.";
  p.view_count = 1000 + i;
  if (i % 3 == 0) {
    ChannelMediaDTO photo;
    photo.kind = "image";
    photo.id = "blob-" + std::to_string(i);
    photo.key = "a2V5";
    photo.iv = "aXY=";
    photo.mime = "image/jpeg";
    photo.width = 1280;
    photo.height = 960;
    ChannelMediaDTO file = photo;
    file.kind = "file";
    file.mime = "application/pdf";
    file.file_name = "Отчёт.pdf";
    file.byte_size = 2'400'000;
    p.media = std::vector<ChannelMediaDTO>{photo, file};
  }
  p.reactions = std::vector<ChannelReactionDTO>{{"🔥", 48, true}, {"👍", 17, std::nullopt}};
  p.comment_count = i % 7;
  p.commenters = std::vector<ChannelCommenterDTO>{{"u-" + std::to_string(i % 50), "Анна", std::nullopt}};
  return p;
}

struct BenchWorld : BenchAppState {
  void setFeed(std::vector<ChannelPostDTO> posts) {
    auto all = state->channels()->channelPosts();
    all["news"] = std::move(posts);
    state->channels()->setChannelPosts(std::move(all));
  }

};

std::vector<ChannelPostDTO> benchFeed(int first, int count) {
  std::vector<ChannelPostDTO> posts;
  posts.reserve(static_cast<std::size_t>(count));
  for (int i = first; i < first + count; ++i) posts.push_back(benchPost(i));
  return posts;
}

// The state holds all 10,000 posts; a new screen makes its rows.
void BM_FirstShowingOfALoadedChannel(benchmark::State& bench) {
  BenchWorld world;
  world.setFeed(benchFeed(0, kPosts));
  for (auto _ : bench) {
    ChannelScreenLogic screen;
    screen.setState(world.state.get());
    screen.setThreadId("channel:news");
    // The rows the view shows first: the bottom of the feed.
    for (int i = kPosts - 12; i < kPosts; ++i) benchmark::DoNotOptimize(screen.posts()->row(i));
  }
}
BENCHMARK(BM_FirstShowingOfALoadedChannel)->Unit(benchmark::kMillisecond);

// One older page arrives in front of a feed that grows from 5,000 to 10,000
// posts: the state puts the page before its posts (leaving out any it holds)
// and the screen's rows follow.
void BM_PagingBackOneStep(benchmark::State& bench) {
  BenchWorld world;
  ChannelScreenLogic screen;
  screen.setState(world.state.get());
  screen.setThreadId("channel:news");
  int first = kPosts / 2;
  std::map<std::string, std::vector<ChannelPostDTO>> all{{"news", benchFeed(first, kPosts - first)}};
  world.state->channels()->setChannelPosts(all);
  for (auto _ : bench) {
    bench.PauseTiming();
    if (first < kPage) {
      first = kPosts / 2;
      all["news"] = benchFeed(first, kPosts - first);
      world.state->channels()->setChannelPosts(all);
    }
    first -= kPage;
    const std::vector<ChannelPostDTO> page = benchFeed(first, kPage);
    bench.ResumeTiming();
    all["news"] = ChannelLists::prepended(all["news"], page);
    world.state->channels()->setChannelPosts(all);
    // The rows the view shows after the step: the top of the feed.
    for (int i = 0; i < 12; ++i) benchmark::DoNotOptimize(screen.posts()->row(i));
  }
  bench.counters["steps/s"] = benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PagingBackOneStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
