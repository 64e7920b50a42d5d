// Which new messages notify: not the chat the user is looking at, not the
// user's own or system messages, not muted chats or channels; one
// notification per chat up to four chats, one summary from five on.

#include "PlimoMac/Platform/NotificationManager.h"
#include "PlimoMac/State/AppState.h"
#include "Support/StateWorld.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace plimo::test::notifying {

// rfind with position 0 can match only at the very start, so it works as a prefix test. Any id
// without "group:" becomes a peer chat.
ChatThread namedChat(const std::string& id, const std::string& title, bool muted = false) {
  ChatThread t;
  t.id = ThreadID(id);
  t.kind = id.rfind("group:", 0) == 0 ? ThreadKind::group : ThreadKind::peer;
  t.title = title;
  t.isMuted = muted;
  return t;
}

// An incoming message. No test here gives the default sender a known name, so a group case that
// expects an author has to pass its own sender.
ChatMessage from(const std::string& id, const std::string& thread, double at, const std::string& body = "hello",
                 const std::string& sender = "peer-1") {
  return message(id, thread, at, false, body, sender);
}

// A notification flattened to plain strings, so that expected values can be written as literals
// and a failed comparison prints readable text. An empty thread means the notification belongs to
// no single chat, as with the summary.
struct Shown {
  std::string identifier;
  std::string title;
  std::string body;
  std::optional<std::string> thread;
  friend bool operator==(const Shown&, const Shown&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << s.identifier << " | " << s.title << " | " << s.body << " | " << s.thread.value_or("-");
  }
};

// Sorted by identifier, so the tests do not depend on the order in which requests are returned.
// Expected lists must therefore be written in ascending identifier order.
std::vector<Shown> shown(const std::vector<NotificationRequest>& requests) {
  std::vector<Shown> out;
  for (const NotificationRequest& r : requests)
    out.push_back({r.identifier.toStdString(), r.title.toStdString(), r.body.toStdString(),
                   r.thread ? std::optional<std::string>(r.thread->rawValue()) : std::nullopt});
  std::sort(out.begin(), out.end(), [](const Shown& a, const Shown& b) { return a.identifier < b.identifier; });
  return out;
}

}  // namespace plimo::test::notifying

using namespace plimo::test::notifying;

TEST(Notifications, TheChatOnScreenIsTheSelectedOneOnlyWhileTheAppIsInFront) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  state.chatList()->setThreads({namedChat("peer:a", "Анна")});
  state.navigation()->setSelectedThreadID(ThreadID("peer:a"));
  world.platform.active = true;
  EXPECT_EQ(state.incomingNotifications().chatOnScreen(), ThreadID("peer:a"));
  EXPECT_TRUE(state.incomingNotifications().notificationsFor({from("m1", "peer:a", 10)}, state.incomingNotifications().chatOnScreen()).empty());
  // Only the app's active flag changes; the chat stays selected. That alone makes the same
  // message, held back a moment ago, notify.
  world.platform.active = false;
  EXPECT_EQ(state.incomingNotifications().chatOnScreen(), std::nullopt);
  EXPECT_EQ(state.incomingNotifications().notificationsFor({from("m1", "peer:a", 10)}, state.incomingNotifications().chatOnScreen()).size(), 1u);
}

TEST(Notifications, SelectionRules) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  // Five unmuted peer chats, a to e, are just enough to reach the summary. The muted one and the
  // group serve their own cases.
  state.chatList()->setThreads({namedChat("peer:a", "Анна"), namedChat("peer:b", "Борис"), namedChat("peer:c", "Вера"), namedChat("peer:d", "Глеб"),
                    namedChat("peer:e", "Дина"), namedChat("peer:m", "Миша", true), namedChat("group:g", "Команда")});
  state.names()->setKnownNames({{"oleg", "Олег"}});
  // Both messages sit in a chat that is neither muted nor on screen, so nothing but their own flag
  // or kind can keep them from notifying.
  ChatMessage mine = from("own", "peer:a", 10);
  mine.isMine = true;
  ChatMessage system = from("sys", "peer:a", 10);
  system.kind = MessageKind::system;

  struct Case {
    std::string name;
    std::vector<ChatMessage> messages;
    // Without a value no chat is being looked at, and nothing is held back on that account.
    std::optional<std::string> onScreen;
    std::vector<Shown> expected;
  };
  // Filtering comes before counting. In the four-chat case the muted message is dropped first,
  // leaving 4 chats and no summary. In the last case 7 messages go in, the user's own is dropped,
  // and chat a holds two of the rest: 6 messages in 5 chats. Within one chat the time decides, not
  // the position: of times 10, 30 and 20 the middle message lends its id.
  const std::vector<Case> cases = {
      {"the chat on screen is left out, another one notifies",
       {from("a1", "peer:a", 10), from("b1", "peer:b", 11, "привет")},
       "peer:a",
       {{"b1", "Борис", "привет", "peer:b"}}},
      {"own and system messages never notify", {mine, system}, std::nullopt, {}},
      {"muted chats and channels never notify",
       {from("m1", "peer:m", 10), from("c1", "channel:news", 10)},
       std::nullopt,
       {}},
      {"several messages in one chat: the count, under the latest's id",
       {from("a1", "peer:a", 10), from("a3", "peer:a", 30), from("a2", "peer:a", 20)},
       std::nullopt,
       {{"a3", "Анна", "3 новых сообщений", "peer:a"}}},
      {"equal times: the first of them is the latest",
       {from("a1", "peer:a", 10), from("a2", "peer:a", 10)},
       std::nullopt,
       {{"a1", "Анна", "2 новых сообщений", "peer:a"}}},
      {"a group message names its known sender",
       {from("g1", "group:g", 10, "всем привет", "oleg")},
       std::nullopt,
       {{"g1", "Команда", "Олег: всем привет", "group:g"}}},
      {"an unknown sender leaves the text bare",
       {from("g1", "group:g", 10, "всем привет", "stranger")},
       std::nullopt,
       {{"g1", "Команда", "всем привет", "group:g"}}},
      {"four chats: four notifications, a muted fifth does not count",
       {from("a1", "peer:a", 1), from("b1", "peer:b", 2), from("c1", "peer:c", 3), from("d1", "peer:d", 4),
        from("m1", "peer:m", 5)},
       std::nullopt,
       {{"a1", "Анна", "hello", "peer:a"},
        {"b1", "Борис", "hello", "peer:b"},
        {"c1", "Вера", "hello", "peer:c"},
        {"d1", "Глеб", "hello", "peer:d"}}},
      {"five chats: one summary counting every message",
       {from("a1", "peer:a", 1), from("a2", "peer:a", 2), from("b1", "peer:b", 2), from("c1", "peer:c", 3),
        from("d1", "peer:d", 4), from("e1", "peer:e", 5), mine},
       std::nullopt,
       {{"backlog", "Plimo", "6 новых сообщений в 5 чатах", std::nullopt}}},
  };
  for (const Case& c : cases) {
    const std::optional<ThreadID> onScreen = c.onScreen ? std::optional<ThreadID>(ThreadID(*c.onScreen)) : std::nullopt;
    // All cases share one state, and ids such as "a1" come back in several of them and notify each
    // time, so the selection must not remember what it has already returned.
    EXPECT_EQ(shown(state.incomingNotifications().notificationsFor(c.messages, onScreen)), c.expected) << c.name;
  }
}

// What a notification says of names and texts from the other side: no
// directional overrides, right-to-left names isolated from the text after
// them, and only the start of a huge text.
TEST(Notifications, NamesAndTextsAsTheOtherSideCannotDisguiseThem) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  // U+202E makes the text after it display from right to left, so "gpj.exe" would read as
  // "exe.jpg". It is planted in the chat's title here and in a message body below.
  state.chatList()->setThreads({namedChat("peer:x", "Анна\u202Egpj.exe"), namedChat("group:g", "Команда")});
  // This name brings its own direction marks, U+202B and U+202C. They must vanish from the result,
  // replaced by the isolating pair.
  state.names()->setKnownNames({{"amit", "\u202Bעמית\u202C"}, {"oleg", "Олег"}});
  // Far above the limit: of 100000 characters the notification keeps 200 and adds an ellipsis.
  const std::string huge(100000, 'a');

  struct Case {
    std::string name;
    ChatMessage message;
    Shown expected;
  };
  // U+2068 opens an isolated run and U+2069 closes it, so the direction inside cannot reorder what
  // stands around it. Only the right-to-left part is wrapped; the Cyrillic name or text beside it
  // stays as it is.
  const std::vector<Case> cases = {
      {"overrides in the chat's name and the text are dropped",
       from("x1", "peer:x", 10, "invoice\u202Egpj.exe"),
       {"x1", "Аннаgpj.exe", "invoicegpj.exe", "peer:x"}},
      {"a right-to-left sender is isolated from the text after it",
       from("g1", "group:g", 10, "привет", "amit"),
       {"g1", "Команда", "\u2068עמית\u2069: привет", "group:g"}},
      {"a right-to-left text is isolated from the sender before it",
       from("g2", "group:g", 10, "שלום 12", "oleg"),
       {"g2", "Команда", "Олег: \u2068שלום 12\u2069", "group:g"}},
      {"a huge text notifies with its start",
       from("x2", "peer:x", 10, huge),
       {"x2", "Аннаgpj.exe", std::string(200, 'a') + "…", "peer:x"}},
  };
  // Each message goes in alone, so its text is shown and not a count, and with no chat on screen
  // nothing holds it back.
  for (const Case& c : cases) EXPECT_EQ(shown(state.incomingNotifications().notificationsFor({c.message}, std::nullopt)), std::vector<Shown>{c.expected}) << c.name;
}
