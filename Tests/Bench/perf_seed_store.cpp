// Seeds a signed-in account with a large history for the app's timing runs
// (scripts/perf.sh): 10k chats of 10 messages each in the real local store,
// the newest of them a long one of 1,500 messages (the chat the scrolling
// run scrolls, as long as the demonstration's main chat), and the secret
// files that make the app boot that session. Everything goes into the data
// folder given on the command line, which the app then gets as XDG_DATA_HOME.
//
//   perf_seed_store <data folder> [chats] [messages per chat] [messages of the newest chat]

#include "PlimoStore/Keychain.h"
#include "PlimoStore/LocalStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace plimo;

std::string peerId(int chat) { return "seed-user-" + std::to_string(chat); }

// Chat 0 is the newest; each older chat was last active a minute earlier.
ChatThread seededThread(int chat, std::int64_t newestMs) {
  ChatThread t;
  t.id = ThreadID("peer:" + peerId(chat));
  t.kind = ThreadKind::peer;
  t.title = "Собеседник " + std::to_string(chat + 1);
  t.handle = "seed" + std::to_string(chat);
  t.lastMessagePreview = "Хорошо, тогда до завтра! Сообщение номер " + std::to_string(chat);
  t.lastActivity = Date::fromUnixMilliseconds(newestMs - chat * 60'000LL);
  t.unreadCount = chat % 5 == 0 ? chat % 7 : 0;
  return t;
}

// Message n of a chat, counted back from its last activity, 90 s apart.
ChatMessage seededMessage(const ChatThread& thread, int chat, int n, int perChat) {
  ChatMessage m;
  const std::string serial = std::to_string(chat) + "-" + std::to_string(n);
  m.id = MessageID("srv:seed-" + serial);
  m.threadID = thread.id;
  m.isMine = n % 3 == 0;
  if (!m.isMine) m.senderID = UserID(peerId(chat));
  m.kind = MessageKind::text;
  m.body = "Сообщение " + std::to_string(n + 1) + " из переписки " + std::to_string(chat + 1) +
           ": пара предложений обычного текста, чтобы строка была похожа на настоящую.";
  m.sentAt = Date::fromUnixMilliseconds(LocalStore::milliseconds(thread.lastActivity) - (perChat - 1 - n) * 90'000LL);
  m.state = m.isMine ? DeliveryState::read : DeliveryState::delivered;
  m.clientMessageID = "seed-" + serial;
  return m;
}

int argumentOr(int argc, char** argv, int at, int fallback) {
  if (argc <= at) return fallback;
  const int value = std::atoi(argv[at]);
  return value > 0 ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::filesystem::path(argv[1]).is_absolute()) {
    std::fprintf(stderr, "usage: perf_seed_store <absolute data folder> [chats] [messages per chat]\n");
    return 2;
  }
  const std::filesystem::path data = argv[1];
  const int chats = argumentOr(argc, argv, 2, 10'000);
  const int perChat = argumentOr(argc, argv, 3, 10);
  const int newestChat = argumentOr(argc, argv, 4, 1'500);
  long long total = 0;
  // The store's archive key and the session's secrets go where the app will
  // look for them with this XDG_DATA_HOME.
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);

  try {
    LocalStore store(data / "PlimoMac");
    const std::int64_t newestMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() -
        60'000;
    std::vector<ChatThread> threads;
    threads.reserve(static_cast<std::size_t>(chats));
    for (int chat = 0; chat < chats; ++chat) threads.push_back(seededThread(chat, newestMs));
    store.upsertThreads(threads);
    std::vector<ChatMessage> batch;
    for (int chat = 0; chat < chats; ++chat) {
      const int count = chat == 0 ? newestChat : perChat;
      for (int n = 0; n < count; ++n) batch.push_back(seededMessage(threads[static_cast<std::size_t>(chat)], chat, n, count));
      total += count;
      if (batch.size() >= 1000) {
        store.insertMessages(batch);
        batch.clear();
      }
    }
    store.insertMessages(batch);

    Keychain::setString("perf-device-token", Keychain::Account::deviceToken);
    Keychain::setString("perf-self", Keychain::Account::pairedUserID);
    Keychain::setString("Я", Keychain::Account::selfDisplayName);
    // No backup to restore: the history is what the store holds.
    Keychain::setString("1", Keychain::Account::historyRestored);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "perf_seed_store: %s\n", error.what());
    return 1;
  }
  std::printf("seeded %d chats, %lld messages\n", chats, total);
  return 0;
}
