// The rows of the two long lists. The message list's row places (album rows,
// runs and day headers) over the 1,500-message feed of the timing runs:
// computed once at every switch into that chat and after each change of its
// messages. The chat list of 10,000 chats: finding chats by id, as the
// sidebar does for the rows it shows and the state for every message it
// merges, and a message arriving in a chat halfway down, which moves that
// chat to the top.

#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/State/ChatListModel.h"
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

constexpr std::size_t kChats = 10'000;

ThreadID chatID(std::size_t i) { return ThreadID("peer:" + std::to_string(1'000'000 + i)); }

// Newest first, one minute apart.
std::vector<ChatThread> longChatList() {
  std::vector<ChatThread> chats;
  chats.reserve(kChats);
  for (std::size_t i = 0; i < kChats; ++i)
    chats.push_back(ChatThread{.id = chatID(i),
                               .title = "Чат " + std::to_string(i),
                               .lastActivity = Date::sinceUnixEpoch(1.8e9 - 60.0 * static_cast<double>(i))});
  return chats;
}

// Twenty chats spread over the list, as the rows a sidebar shows after a
// scroll through it.
void BM_ChatListFindsChatsById(benchmark::State& state) {
  ChatListModel model;
  model.replaceAll(longChatList());
  std::vector<ThreadID> wanted;
  for (std::size_t i = 0; i < 20; ++i) wanted.push_back(chatID(i * kChats / 20 + 7));
  for (auto _ : state)
    for (const ThreadID& id : wanted) benchmark::DoNotOptimize(model.indexOf(id));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(wanted.size()));
}
BENCHMARK(BM_ChatListFindsChatsById)->Unit(benchmark::kMicrosecond);

// A message arrives in the chat halfway down: the state finds its row,
// updates it and orders the list by activity (the chat goes to the top),
// then the views find it again.
void BM_ChatListMessageArrivesHalfwayDown(benchmark::State& state) {
  ChatListModel model;
  model.replaceAll(longChatList());
  double now = 1.8e9;
  for (auto _ : state) {
    const ThreadID id = model.at(kChats / 2).id;
    const auto row = model.indexOf(id);
    ChatThread changed = model.at(*row);
    now += 1;
    changed.lastActivity = Date::sinceUnixEpoch(now);
    changed.unreadCount += 1;
    model.update(*row, std::move(changed));
    model.sortByActivity();
    for (int look = 0; look < 4; ++look) benchmark::DoNotOptimize(model.indexOf(id));
  }
}
BENCHMARK(BM_ChatListMessageArrivesHalfwayDown)->Unit(benchmark::kMicrosecond);

}  // namespace
