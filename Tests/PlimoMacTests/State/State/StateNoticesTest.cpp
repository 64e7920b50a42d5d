// Toasts and their timers, the subjects of the report sheet, and the
// last-message line of a chat-list row.

#include "PlimoMac/State/AppState.h"
#include "Support/StateWorld.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using namespace std::chrono_literals;

namespace {

// Settles on both sides of the jump: first, so that work already queued runs at the old time and a
// timer it starts counts from there; then again, so that whatever the jump made due has run before
// the caller looks.
void advance(StateWorld& world, std::chrono::milliseconds by) {
  world.settle();
  world.clock.advance(by);
  world.settle();
}

}  // namespace

TEST(Toasts, EachNoticeStaysThreeSecondsAndAStaleTimerLeavesANewerOneAlone) {
  StateWorld world;
  AppState& state = world.make();

  // On a clock starting at 0, "first" is shown at 0 ms and "second" at 1000 ms. The check at 3000
  // ms falls when the first timer ends, the one at 3999 ms is the last moment of "second", and at
  // 4000 ms its own timer has run out.
  state.navigation()->showToast(Toast{.title = "first"});
  advance(world, 1000ms);
  state.navigation()->showToast(Toast{.title = "second"});
  advance(world, 2000ms);  // the first notice's timer ends here
  ASSERT_TRUE(state.navigation()->toast());
  EXPECT_EQ(state.navigation()->toast()->title, "second");
  advance(world, 999ms);
  EXPECT_TRUE(state.navigation()->toast());
  advance(world, 1ms);
  EXPECT_FALSE(state.navigation()->toast());

  // The very same notice twice: gone three seconds after the first call.
  const Toast same{.title = "same"};
  // Unlike a different notice, an equal one gains no time from being shown again: at 3000 ms it is
  // gone, though the second call came only 2000 ms earlier.
  state.navigation()->showToast(same);
  advance(world, 1000ms);
  state.navigation()->showToast(same);
  advance(world, 2000ms);
  EXPECT_FALSE(state.navigation()->toast());
}

TEST(ReportTargets, BuiltForPeopleGroupsAndMessages) {
  // User ids are folded to lower case, so "User-A" is kept as "user-a".
  const ReportTarget person = ReportTarget::person("User-A", "Анна");
  EXPECT_EQ(person.userID, "user-a");
  EXPECT_FALSE(person.blockByDefault);
  // Takes over the person's user but gets an id of its own, so the two subjects never compare as
  // the same one by id.
  const ReportTarget both = ReportTarget::blockingAndReporting(person);
  EXPECT_EQ(both.userID, "user-a");
  EXPECT_TRUE(both.blockByDefault);
  EXPECT_NE(both.id, person.id);

  // Group ids keep their case, and a report on a whole group carries an empty user id, not a
  // missing one.
  const ReportTarget group = ReportTarget::group("G1", "Семья");
  EXPECT_EQ(group.userID, "");
  EXPECT_EQ(group.groupID, "G1");
  EXPECT_EQ(group.groupName, "Семья");

  ChatThread groupChat{.id = ThreadID("group:G1"), .kind = ThreadKind::group, .title = "Семья"};
  // In a group the reported user is the message's sender and the group id is the thread id without
  // its "group:" prefix. With no name passed in, a general word for a member stands in, not the
  // group's title.
  const ChatMessage inGroup = message("m1", "group:G1", 1, false, "hi", std::string("Peer-B"));
  const ReportTarget fromGroup = ReportTarget::ofMessage(inGroup, groupChat, std::nullopt);
  EXPECT_EQ(fromGroup.userID, "peer-b");
  EXPECT_EQ(fromGroup.name, "Участник");
  EXPECT_EQ(fromGroup.groupID, "G1");
  EXPECT_EQ(fromGroup.message, inGroup);

  // Here the message has no sender, so the user comes from the thread id: "peer:Peer-C" gives
  // "peer-c". The chat's title serves as the name.
  ChatThread direct{.id = ThreadID("peer:Peer-C"), .kind = ThreadKind::peer, .title = "Катя"};
  const ReportTarget fromDirect =
      ReportTarget::ofMessage(message("m2", "peer:Peer-C", 1, false, "x", std::nullopt), direct, std::nullopt);
  EXPECT_EQ(fromDirect.userID, "peer-c");
  EXPECT_EQ(fromDirect.name, "Катя");
  EXPECT_FALSE(fromDirect.groupID);
}

TEST(RowPreviews, IconsDurationsAuthorsAndTicks) {
  StateWorld world;
  AppState& state = world.make();
  // Untidy names on purpose: p1 has leading and doubled spaces and must still shorten to its first
  // word, while p2 is all blanks and must count as having no name.
  state.names()->setKnownNames({{"p1", "  Анна  Петрова"}, {"p2", "   "}});

  ChatThread direct{.id = ThreadID("peer:p1"), .kind = ThreadKind::peer, .title = "Анна"};
  EXPECT_EQ(state.chatList()->rowPreview(direct), RowPreview{.text = ""});
  direct.lastMessagePreview = "stored";
  EXPECT_EQ(state.chatList()->rowPreview(direct), RowPreview{.text = "stored"});

  // Keeps three states apart: no media at all, media of unknown length, and media with a length,
  // which may be 0.
  const auto voice = [](std::optional<std::int64_t> ms, bool withMedia) {
    ChatMessage m = message("v", "peer:p1", 1, false, "");
    m.kind = MessageKind::voice;
    if (withMedia) m.media = MediaRef{.blobID = "b", .durationMs = ms};
    return m;
  };
  // Only a positive length is printed: 65000 ms is 65 s, shown as 1:05.
  const std::vector<std::pair<ChatMessage, std::string>> voices = {
      {voice(std::nullopt, false), "Голосовое сообщение"},
      {voice(std::nullopt, true), "Голосовое сообщение"},
      {voice(0, true), "Голосовое сообщение"},
      {voice(65000, true), "Голосовое сообщение · 1:05"},
  };
  for (const auto& [m, text] : voices) {
    // The thread still carries its "stored" preview here, so these rows also show that a loaded
    // message wins over it.
    state.messageState()->setMessages(direct.id, {m});
    const RowPreview row = state.chatList()->rowPreview(direct);
    EXPECT_EQ(row.text, text);
    EXPECT_EQ(row.icon, "mic");
    EXPECT_FALSE(row.author);
    EXPECT_FALSE(row.tick);
  }

  ChatThread group{.id = ThreadID("group:g"), .kind = ThreadKind::group, .title = "G"};
  ChatMessage fromAnna = message("a", "group:g", 1, false, "hello", std::string("p1"));
  state.messageState()->setMessages(group.id, {fromAnna});
  EXPECT_EQ(state.chatList()->rowPreview(group), (RowPreview{.author = "Анна", .text = "hello"}));
  // A blank name (p2) and an unknown sender ("nobody") both drop the author; the raw id is never
  // shown in its place.
  state.messageState()->setMessages(group.id, {message("b", "group:g", 2, false, "hello", std::string("p2"))});
  EXPECT_FALSE(state.chatList()->rowPreview(group).author);
  state.messageState()->setMessages(group.id, {message("c", "group:g", 2, false, "hello", std::string("nobody"))});
  EXPECT_FALSE(state.chatList()->rowPreview(group).author);
  // Its body is empty, so the row's text comes from the kind. Being the user's own, it also gets
  // the tick, which the incoming messages above go without.
  ChatMessage mine = message("d", "group:g", 3, true, "", std::nullopt);
  mine.kind = MessageKind::image;
  mine.state = DeliveryState::read;
  state.messageState()->setMessages(group.id, {mine});
  EXPECT_EQ(state.chatList()->rowPreview(group),
            (RowPreview{.icon = "photo", .author = "Вы", .text = "Фото", .tick = DeliveryState::read}));
}
