// The conversation pane's rules without the window: runs, day headers and
// album rows of the message list, the bubble width cap, the recording time
// text, the in-chat search, the status line, and where calls go.

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Views/Conversation/ConversationRules.h"
#include "PlimoMac/Views/Conversation/InChatSearch.h"
#include "PlimoMac/Views/Conversation/MessageRows.h"
#include "PlimoMac/Views/Conversation/MessageRuns.h"
#include "Support/PaneWorld.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plimo::conversation_rules_test {

using namespace plimo::conversation;
using test::PaneWorld;

namespace {

// A moment of Moscow wall-clock time (UTC+3 all year).
Date moscow(int day, int hour, int minute, int second = 0) {
  return Date::fromUnixMilliseconds(
      QDateTime(QDate(2026, 9, day), QTime(hour, minute, second), QTimeZone("Europe/Moscow")).toMSecsSinceEpoch());
}

ChatMessage at(const std::string& id, Date sent, bool mine = false, std::optional<std::string> sender = "u-anna") {
  ChatMessage m;
  m.id = MessageID(id);
  m.threadID = ThreadID("peer:u-anna");
  m.isMine = mine;
  if (sender) m.senderID = UserID(*sender);
  m.body = id;
  m.sentAt = sent;
  return m;
}

ChatMessage photo(const std::string& id, Date sent, const std::string& album, bool mine = true) {
  ChatMessage m = at(id, sent, mine, mine ? std::nullopt : std::optional<std::string>("u-anna"));
  m.kind = MessageKind::image;
  m.body = "";
  m.albumID = album;
  m.media = MediaRef{.blobID = id, .mime = "image/jpeg"};
  return m;
}

// The app's calendar in Moscow for the duration of a test.
class MoscowCalendar : public ::testing::Test {
 protected:
  MoscowCalendar() : clock_(QDateTime(QDate(2026, 9, 29), QTime(13, 0), Qt::UTC)) {
    setAppTimeZone(QTimeZone("Europe/Moscow"));
    setAppClock(&clock_);
  }
  ~MoscowCalendar() override {
    setAppClock(nullptr);
    setAppTimeZone(QTimeZone());
  }
  VirtualClock clock_;
};

using ConversationRuns = MoscowCalendar;
using ConversationRows = MoscowCalendar;

}  // namespace

TEST_F(ConversationRuns, RunRuleTable) {
  struct Case {
    const char* what;
    ChatMessage a, b;
    bool same;
  };
  const Date noon = moscow(28, 12, 0);
  const std::vector<Case> cases{
      {"4 min 59 s apart", at("a", noon), at("b", noon.addingTimeInterval(299)), true},
      {"5 min 0 s apart", at("a", noon), at("b", noon.addingTimeInterval(300)), false},
      {"across midnight, 180 s apart", at("a", moscow(28, 23, 58)), at("b", moscow(29, 0, 1)), false},
      {"own and the peer's", at("a", noon, true, std::nullopt), at("b", noon.addingTimeInterval(10)), false},
      {"two group members", at("a", noon, false, "u-1"), at("b", noon.addingTimeInterval(10), false, "u-2"), false},
      {"two without a sender", at("a", noon, true, std::nullopt), at("b", noon.addingTimeInterval(10), true, std::nullopt),
       true},
      {"a sender and none", at("a", noon, false, "u-1"), at("b", noon.addingTimeInterval(10), false, std::nullopt),
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameRun(&c.a, &c.b), c.same) << c.what;
    EXPECT_EQ(sameRun(&c.b, &c.a), c.same) << c.what << " (swapped)";
  }
  const ChatMessage one = at("a", noon);
  EXPECT_FALSE(sameRun(&one, nullptr));
  EXPECT_FALSE(sameRun(nullptr, &one));
}

TEST_F(ConversationRuns, RowPlacesOfRunsDaysAndAlbums) {
  const Date noon = moscow(28, 12, 0);
  // 0: alone yesterday; 1-2: a run across 4:59; 3: 5:00 after 2, a new run;
  // 4: 23:58 and 5: 00:01, split by midnight.
  const std::vector<ChatMessage> messages{
      at("m0", moscow(28, 9, 0)),         at("m1", noon),
      at("m2", noon.addingTimeInterval(299)), at("m3", noon.addingTimeInterval(599)),
      at("m4", moscow(28, 23, 58)),       at("m5", moscow(29, 0, 1)),
  };
  const auto places = rowPlaces(messages);
  ASSERT_EQ(places.size(), 6u);
  const auto firstLast = [&](std::size_t i) { return std::pair(places[i].runFirst, places[i].runLast); };
  EXPECT_EQ(firstLast(0), std::pair(true, true));
  EXPECT_EQ(firstLast(1), std::pair(true, false));
  EXPECT_EQ(firstLast(2), std::pair(false, true));
  EXPECT_EQ(firstLast(3), std::pair(true, true));
  EXPECT_EQ(firstLast(4), std::pair(true, true));
  EXPECT_EQ(firstLast(5), std::pair(true, true));
  // The first row always has a day header; the next one only across midnight.
  std::vector<bool> headers;
  for (const RowPlace& p : places) headers.push_back(p.daySeparator);
  EXPECT_EQ(headers, (std::vector<bool>{true, false, false, false, false, true}));

  // A single message opens and closes its run under a header.
  const auto single = rowPlaces({at("only", noon)});
  EXPECT_TRUE(single[0].runFirst && single[0].runLast && single[0].daySeparator);
}

TEST_F(ConversationRuns, FivePhotosOfOneAlbumFormOneRow) {
  const Date t = moscow(29, 10, 0);
  std::vector<ChatMessage> messages{at("before", t.addingTimeInterval(-60), true, std::nullopt)};
  for (int i = 0; i < 5; ++i) messages.push_back(photo("p" + std::to_string(i), t.addingTimeInterval(i), "album-1"));
  messages.push_back(photo("other-album", t.addingTimeInterval(10), "album-2"));
  messages.push_back(photo("peer-side", t.addingTimeInterval(11), "album-2", false));
  messages.push_back(at("after", t.addingTimeInterval(20), true, std::nullopt));
  const auto places = rowPlaces(messages);
  ASSERT_EQ(places.size(), 9u);
  EXPECT_EQ(places[1].rowSize, 5);
  for (int i = 2; i <= 5; ++i) EXPECT_TRUE(places[static_cast<std::size_t>(i)].folded) << i;
  EXPECT_FALSE(places[6].folded);  // another album
  EXPECT_EQ(places[6].rowSize, 1);
  EXPECT_FALSE(places[7].folded);  // the same album from the other side
  // The album row continues the run of the message before it (its head) and
  // the run goes on from its last photo to the next album.
  EXPECT_FALSE(places[1].runFirst);
  EXPECT_FALSE(places[1].runLast);
  EXPECT_FALSE(places[6].runFirst);
  EXPECT_TRUE(places[6].runLast);  // the next row is the peer's
  EXPECT_TRUE(places[7].runFirst && places[7].runLast);
  EXPECT_TRUE(places[8].runFirst);
}

// Day headers and runs follow the calendar of the app's zone through clock
// changes: every place agrees with the rule applied message by message with
// a full time-zone conversion of each date.
TEST(ConversationDays, RowPlacesAgreeWithPerDateConversionAcrossClockChanges) {
  struct Span {
    const char* zone;
    QDateTime from;
    int days;
  };
  const std::vector<Span> spans{
      {"America/New_York", QDateTime(QDate(2026, 10, 30), QTime(20, 0), Qt::UTC), 4},  // clocks back on 1 Nov
      {"America/New_York", QDateTime(QDate(2026, 3, 6), QTime(20, 0), Qt::UTC), 4},    // clocks forward on 8 Mar
      {"America/New_York", QDateTime(QDate(2041, 3, 8), QTime(20, 0), Qt::UTC), 4},    // a rule-only year
      {"Europe/London", QDateTime(QDate(2026, 10, 23), QTime(20, 0), Qt::UTC), 4},
      {"Australia/Lord_Howe", QDateTime(QDate(2026, 10, 2), QTime(20, 0), Qt::UTC), 4},  // a 30-minute change
      {"Asia/Kathmandu", QDateTime(QDate(2026, 3, 6), QTime(20, 0), Qt::UTC), 3},
      {"Europe/Moscow", QDateTime(QDate(2011, 3, 25), QTime(20, 0), Qt::UTC), 4},  // the last change, for good
      {"UTC", QDateTime(QDate(1969, 12, 30), QTime(20, 0), Qt::UTC), 3},           // days before 1970
  };
  // Gaps around the 300 s run limit and long ones; a sender change now and then.
  const std::vector<int> gaps{90, 250, 299, 300, 301, 1800, 7, 3600, 120};
  for (const Span& span : spans) {
    const QTimeZone zone(span.zone);
    ASSERT_TRUE(zone.isValid()) << span.zone;
    setAppTimeZone(zone);
    std::vector<ChatMessage> messages;
    const qint64 end = span.from.addDays(span.days).toMSecsSinceEpoch();
    qint64 ms = span.from.toMSecsSinceEpoch();
    for (std::size_t n = 0; ms < end; ++n) {
      messages.push_back(at("m" + std::to_string(n), Date::fromUnixMilliseconds(ms), n % 11 < 4,
                            n % 11 < 4 ? std::nullopt : std::optional<std::string>("u-anna")));
      ms += 1000LL * gaps[n % gaps.size()];
    }
    const auto day = [&](const ChatMessage& m) {
      return QDateTime::fromMSecsSinceEpoch(m.sentAt.unixMilliseconds(), zone).date();
    };
    const auto sameRunByHand = [&](const ChatMessage& a, const ChatMessage& b) {
      return a.isMine == b.isMine && a.senderID == b.senderID &&
             std::abs(a.sentAt.timeIntervalSince(b.sentAt)) < 300 && day(a) == day(b);
    };
    const auto places = rowPlaces(messages);
    ASSERT_EQ(places.size(), messages.size());
    int headers = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const bool header = i == 0 || day(messages[i - 1]) != day(messages[i]);
      headers += header;
      EXPECT_EQ(places[i].daySeparator, header) << span.zone << " message " << i;
      EXPECT_EQ(places[i].runFirst, i == 0 || !sameRunByHand(messages[i - 1], messages[i])) << span.zone << " " << i;
      EXPECT_EQ(places[i].runLast, i + 1 == messages.size() || !sameRunByHand(messages[i], messages[i + 1]))
          << span.zone << " " << i;
      if (i > 0) {
        EXPECT_EQ(sameRun(&messages[i - 1], &messages[i]), sameRunByHand(messages[i - 1], messages[i]));
      }
    }
    EXPECT_GE(headers, span.days) << span.zone;
  }
  setAppTimeZone(QTimeZone());
}

TEST(ConversationSizes, BubbleCapAndRecordingTime) {
  for (const auto& [width, cap] : std::vector<std::pair<double, int>>{
           {1000, 440}, {1400, 605}, {1600, 640}, {1200, 515}, {56, 440}, {std::nan(""), 440}})
    EXPECT_EQ(bubbleMaxWidth(width), cap) << width;

  for (const auto& [seconds, text] : std::vector<std::pair<double, const char*>>{
           {7.9, "0:07"},
           {59.99, "0:59"},
           {60, "1:00"},
           {65, "1:05"},
           {600, "10:00"},
           {3725, "62:05"},
           {-3, "0:00"},
           {std::nan(""), "0:00"},
           {std::numeric_limits<double>::infinity(), "0:00"},
           {1e300, "16666666:40"}})
    EXPECT_EQ(recordingDuration(seconds).toStdString(), text) << seconds;
}

TEST(ConversationSearch, MatchesTargetCounterAndSteps) {
  std::vector<ChatMessage> messages;
  for (const char* body : {"Привет, МАКЕТЫ готовы", "ничего", "  ", "макеты v2", "", "Макеты финал"}) {
    messages.push_back(at("m" + std::to_string(messages.size()), Date()));
    messages.back().body = body;
  }
  messages[4].media = MediaRef{.blobID = "b", .mime = "application/pdf", .fileName = std::string("Макеты.pdf")};

  // Case is ignored, Cyrillic included; a file name counts for an empty body.
  EXPECT_EQ(searchMatches(messages, "макеты", true), (std::vector<std::size_t>{0, 3, 4, 5}));
  EXPECT_EQ(searchMatches(messages, "\t макеты  ", true), (std::vector<std::size_t>{0, 3, 4, 5}));
  // Closed bar, or nothing left after trimming: no matches, "Не найдено".
  EXPECT_TRUE(searchMatches(messages, "макеты", false).empty());
  EXPECT_TRUE(searchMatches(messages, "   ", true).empty());
  EXPECT_EQ(searchCounter("   ", 0, 0).toStdString(), "Не найдено");
  EXPECT_EQ(searchCounter("", 0, 0).toStdString(), "");

  // Index 0 is the newest match; past the list it falls on the oldest.
  EXPECT_EQ(currentMatch(4, 0), 3u);
  EXPECT_EQ(currentMatch(4, 3), 0u);
  EXPECT_EQ(currentMatch(4, 9), 0u);
  EXPECT_EQ(currentMatch(0, 0), std::nullopt);
  EXPECT_EQ(searchCounter("м", 4, 0).toStdString(), "1 из 4");
  EXPECT_EQ(searchCounter("м", 3, 7).toStdString(), "3 из 3");

  // Three matches: Return 0 → 1 → 2 → 0; up stops at 2; down stops at 0.
  EXPECT_EQ(searchIndexAfterReturn(0, 3), 1);
  EXPECT_EQ(searchIndexAfterReturn(1, 3), 2);
  EXPECT_EQ(searchIndexAfterReturn(2, 3), 0);
  EXPECT_EQ(searchIndexAfterReturn(2, 0), 2);
  EXPECT_EQ(searchIndexEarlier(2, 3), 2);
  EXPECT_EQ(searchIndexEarlier(1, 3), 2);
  EXPECT_EQ(searchIndexEarlier(1, 0), 1);
  EXPECT_EQ(searchIndexLater(0), 0);
  EXPECT_EQ(searchIndexLater(2), 1);
}

TEST(ConversationHeader, StatusLineRules) {
  PaneWorld world;
  AppState& state = world.signedIn();
  setAppClock(&world.clock());
  setAppTimeZone(QTimeZone("Europe/Moscow"));
  ChatThread peer = test::ViewState::chat("peer:u-anna", "Анна");
  ChatThread group = test::ViewState::chat("group:team", "Команда");
  state.chatList()->setThreads({peer, group});

  EXPECT_EQ(statusLine(state, peer).text, "был(а) недавно");
  peer.isOnline = true;
  EXPECT_EQ(statusLine(state, peer).text, "в сети");
  peer.isOnline = false;
  state.updatePresence("u-anna", false, Date::fromUnixMilliseconds(world.clock().wallNow().toMSecsSinceEpoch() - 5 * 60000));
  EXPECT_EQ(statusLine(state, peer).text, "был(а) 5 мин назад");

  state.directory()->setOutgoingIDs({"u-anna"});
  EXPECT_EQ(statusLine(state, peer).text, "не в контактах · запрос отправлен");
  state.directory()->setRequests({test::ViewState::request("u-anna", "Анна")});
  EXPECT_EQ(statusLine(state, peer).text, "не в контактах");
  EXPECT_FALSE(callsEnabled(state, peer));
  state.directory()->setBlockedIDs({"u-anna"});
  EXPECT_EQ(statusLine(state, peer).text, "заблокирован");

  // Typing wins over everything, in the accent colour.
  state.chats()->setTypingThreads({peer.id, group.id});
  EXPECT_EQ(statusLine(state, peer).text, "печатает…");
  EXPECT_TRUE(statusLine(state, peer).typing);
  state.chats()->setTypingThreads({});

  // A group without a member list, then with a running call.
  EXPECT_EQ(statusLine(state, group).text, "группа");
  EXPECT_FALSE(liveCall(state, group));
  GroupCallBoard board;
  board.live["team"] = LiveGroupCall{.callID = "c-1", .groupID = "team"};
  state.setGroupCalls(board);
  EXPECT_TRUE(liveCall(state, group));
  EXPECT_EQ(statusLine(state, group).text, "группа · идёт звонок");
  EXPECT_FALSE(liveCall(state, peer));
  setAppClock(nullptr);
  setAppTimeZone(QTimeZone());
}

TEST(ConversationHeader, CallTargets) {
  EXPECT_EQ(callTarget(ThreadID("peer:u-anna"))->id, "u-anna");
  EXPECT_FALSE(callTarget(ThreadID("peer:u-anna"))->group);
  EXPECT_EQ(callTarget(ThreadID("group:team"))->id, "team");
  EXPECT_TRUE(callTarget(ThreadID("group:team"))->group);
  EXPECT_FALSE(callTarget(ThreadID("notes:self")));
  EXPECT_FALSE(callTarget(ThreadID("channel:news")));

  EXPECT_EQ(recordButtonHelp(false).toStdString(), "Голосовое · Alt-клик или удерживайте — видеосообщение");
  EXPECT_EQ(recordButtonHelp(true).toStdString(), "Видеосообщение · удерживайте — голосовое");
}

TEST_F(ConversationRows, RolesFollowTheMessagesRowByRow) {
  PaneWorld world;
  AppState& state = world.signedIn();
  const ThreadID thread("peer:u-anna");
  const Date t = moscow(29, 10, 0);
  state.messageState()->setMessages(thread, {at("m1", t), at("m2", t.addingTimeInterval(60)), photo("p1", t.addingTimeInterval(70), "a"),
                             photo("p2", t.addingTimeInterval(71), "a")});
  MessageRows rows;
  rows.setMessages(state.messageState()->messagesModel(thread));
  const auto role = [&](int row, MessageRows::Role r) { return rows.data(rows.index(row, 0), r); };
  // Newest first: p2, p1, m2, m1.
  ASSERT_EQ(rows.rowCount(), 4);
  EXPECT_EQ(rows.messageIdAt(0).toStdString(), "p2");
  EXPECT_EQ(role(3, MessageRows::DaySeparatorRole).toString().toStdString(), "Сегодня");
  EXPECT_EQ(role(2, MessageRows::DaySeparatorRole).toString().toStdString(), "");
  EXPECT_TRUE(role(2, MessageRows::RunLastRole).toBool());  // the photos are own
  EXPECT_EQ(role(1, MessageRows::AlbumSizeRole).toInt(), 2);
  EXPECT_EQ(role(1, MessageRows::AlbumIdsRole).toStringList(), (QStringList{"p1", "p2"}));
  EXPECT_TRUE(role(0, MessageRows::AlbumFoldedRole).toBool());
  // Messages of the chat come through under their own names.
  EXPECT_EQ(rows.data(rows.index(3, 0), MessageListModel::BodyRole).toString().toStdString(), "m1");
  EXPECT_TRUE(rows.roleNames().values().contains("runFirst"));
  EXPECT_TRUE(rows.roleNames().values().contains("messageId"));
  EXPECT_EQ(rows.rowOfMessage("p2"), 1);
  EXPECT_EQ(rows.rowOfMessage("gone"), -1);
  EXPECT_EQ(rows.lastRow(), 1);

  // Another own photo of the album arrives: it folds into the album's row,
  // and of the rows already shown only the album's head is reported.
  QSignalSpy changed(&rows, &MessageRows::dataChanged);
  QSignalSpy inserted(&rows, &MessageRows::rowsInserted);
  state.upsertLive({AppStateHooks::Incoming{.message = photo("p3", t.addingTimeInterval(72), "a")}}, false);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
  EXPECT_TRUE(role(0, MessageRows::AlbumFoldedRole).toBool());
  EXPECT_EQ(role(2, MessageRows::AlbumSizeRole).toInt(), 3);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 2);

  // A search target inside the album marks the album's row.
  rows.setSearchTarget(MessageID("p3"));
  EXPECT_TRUE(role(2, MessageRows::SearchHitRole).toBool());
  EXPECT_FALSE(role(4, MessageRows::SearchHitRole).toBool());
  EXPECT_EQ(rows.headRowOf(MessageID("p3")), 2);

  // An older page comes in at the far end: the rows on screen keep their
  // numbers, and the former first message gives up its day header.
  inserted.clear();
  changed.clear();
  state.messageState()->messagesModel(thread)->prepend({at("m0", t.addingTimeInterval(-60))});
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 5);
  EXPECT_EQ(rows.messageIdAt(5).toStdString(), "m0");
  EXPECT_EQ(role(4, MessageRows::DaySeparatorRole).toString().toStdString(), "");
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 4);

  // The album's head taken away: the next photo heads the row.
  state.removeMessage(MessageID("p1"), thread);
  ASSERT_EQ(rows.rowCount(), 5);
  EXPECT_EQ(role(1, MessageRows::AlbumSizeRole).toInt(), 2);
  EXPECT_EQ(rows.rowOfMessage("p3"), 1);
}

TEST_F(ConversationRows, AnAlbumRowShowsTheReactionsOfAllItsPhotos) {
  PaneWorld world;
  AppState& state = world.signedIn();
  const ThreadID thread("peer:u-anna");
  const Date t = moscow(29, 10, 0);
  std::vector<ChatMessage> album{photo("p1", t, "a"), photo("p2", t.addingTimeInterval(1), "a"),
                                 photo("p3", t.addingTimeInterval(2), "a"), photo("single", t.addingTimeInterval(60), "")};
  album[0].reactionByUser = {{"u-anna", "🔥"}};
  album[3].reactionByUser = {{"u-anna", "👍"}};
  state.messageState()->setMessages(thread, album);
  MessageRows rows;
  rows.setMessages(state.messageState()->messagesModel(thread));
  const auto chips = [&](int row) {
    std::vector<std::pair<std::string, int>> out;
    for (const QVariant& chip : rows.data(rows.index(row, 0), MessageListModel::ReactionsRole).toList())
      out.emplace_back(chip.toMap()["emoji"].toString().toStdString(), chip.toMap()["count"].toInt());
    return out;
  };
  // Newest first: single, p3, p2, p1 (the album's head).
  ASSERT_EQ(rows.messageIdAt(3).toStdString(), "p1");
  EXPECT_EQ(chips(3), (std::vector<std::pair<std::string, int>>{{"🔥", 1}}));
  EXPECT_EQ(chips(0), (std::vector<std::pair<std::string, int>>{{"👍", 1}}));

  // A reaction on a folded photo: the head's row shows it and is reported.
  QSignalSpy changed(&rows, &MessageRows::dataChanged);
  ChatMessage third = album[2];
  third.reactionByUser = {{"u-boris", "🔥"}, {"u-vera", "😂"}};
  state.messageState()->messagesModel(thread)->replace(2, third);
  EXPECT_EQ(chips(3), (std::vector<std::pair<std::string, int>>{{"🔥", 2}, {"😂", 1}}));
  bool headReported = false;
  for (const auto& signal : changed)
    headReported = headReported || signal.at(0).value<QModelIndex>().row() == 3;
  EXPECT_TRUE(headReported);
}

// A photo of an album is confirmed by the server after the album's row is
// shown: the row names it by its new id, so its tile (and the message menu
// opened on it) acts on the message the chat holds.
TEST_F(ConversationRows, AnAlbumRowFollowsAFoldedPhotoRenamedByItsConfirmation) {
  PaneWorld world;
  AppState& state = world.signedIn();
  const ThreadID thread("peer:u-anna");
  const Date t = moscow(29, 10, 0);
  state.messageState()->setMessages(thread, {photo("srv:p1", t, "a"), photo("srv:p2", t.addingTimeInterval(1), "a"),
                             photo("local-p3", t.addingTimeInterval(2), "a")});
  MessageRows rows;
  rows.setMessages(state.messageState()->messagesModel(thread));
  const auto albumIds = [&] { return rows.data(rows.index(2, 0), MessageRows::AlbumIdsRole).toStringList(); };
  ASSERT_EQ(albumIds(), (QStringList{"srv:p1", "srv:p2", "local-p3"}));

  QSignalSpy changed(&rows, &MessageRows::dataChanged);
  ChatMessage confirmed = photo("srv:p3", t.addingTimeInterval(2), "a");
  state.messageState()->messagesModel(thread)->replace(2, confirmed);
  EXPECT_EQ(albumIds(), (QStringList{"srv:p1", "srv:p2", "srv:p3"}));
  bool headIdsReported = false;
  for (const auto& signal : changed) {
    const QList<int> roles = signal.at(2).value<QList<int>>();
    headIdsReported = headIdsReported || (signal.at(0).value<QModelIndex>().row() == 2 &&
                                          (roles.isEmpty() || roles.contains(MessageRows::AlbumIdsRole)));
  }
  EXPECT_TRUE(headIdsReported);
}

// Opening another chat hands the rows over in place: the rows both chats
// have change, the rest come or go at the oldest end, and nothing resets, so
// the list fills the row items it has instead of building them again.
TEST_F(ConversationRows, AnotherChatTakesTheRowsOverWithoutAReset) {
  struct Case {
    int from;
    int to;
  };
  for (const Case c : {Case{3, 5}, Case{5, 2}, Case{4, 4}, Case{0, 3}, Case{3, 0}, Case{1, 1}}) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    PaneWorld world;
    AppState& state = world.signedIn();
    const Date t = moscow(29, 10, 0);
    // Each chat's messages a minute apart, the first of them a day earlier
    // than the rest, so the day headers tell the chats' rows apart.
    const auto chat = [&](const ThreadID& thread, const std::string& prefix, int count) {
      std::vector<ChatMessage> messages;
      for (int i = 0; i < count; ++i) {
        ChatMessage m = at(prefix + std::to_string(i), t.addingTimeInterval(60.0 * i - (i == 0 ? 86400 : 0)));
        m.threadID = thread;
        messages.push_back(m);
      }
      state.messageState()->setMessages(thread, messages);
      return state.messageState()->messagesModel(thread);
    };
    MessageListModel* first = chat(ThreadID("peer:u-anna"), "a", c.from);
    MessageListModel* second = chat(ThreadID("peer:u-boris"), "b", c.to);
    MessageRows rows;
    rows.setMessages(first);

    QSignalSpy reset(&rows, &MessageRows::modelReset);
    QSignalSpy inserted(&rows, &MessageRows::rowsInserted);
    QSignalSpy removed(&rows, &MessageRows::rowsRemoved);
    QSignalSpy changed(&rows, &MessageRows::dataChanged);
    QSignalSpy counted(&rows, &MessageRows::countChanged);
    rows.setMessages(second);

    EXPECT_EQ(reset.count(), 0);
    using Ranges = std::vector<std::pair<int, int>>;
    const auto ranges = [](const QSignalSpy& spy) {
      Ranges out;
      for (const auto& signal : spy) out.emplace_back(signal.at(1).toInt(), signal.at(2).toInt());
      return out;
    };
    const Ranges coming = c.to > c.from ? Ranges{{c.from, c.to - 1}} : Ranges{};
    const Ranges going = c.to < c.from ? Ranges{{c.to, c.from - 1}} : Ranges{};
    const int common = std::min(c.from, c.to);
    const Ranges both = common > 0 ? Ranges{{0, common - 1}} : Ranges{};
    EXPECT_EQ(ranges(inserted), coming);
    EXPECT_EQ(ranges(removed), going);
    Ranges changedRows;
    for (const auto& signal : changed) {
      changedRows.emplace_back(signal.at(0).value<QModelIndex>().row(), signal.at(1).value<QModelIndex>().row());
      EXPECT_TRUE(signal.at(2).value<QList<int>>().isEmpty());  // every role
    }
    EXPECT_EQ(changedRows, both);
    EXPECT_EQ(counted.count(), 1);

    // The rows are the second chat's, newest first, with its own places.
    ASSERT_EQ(rows.count(), c.to);
    for (int row = 0; row < c.to; ++row) {
      EXPECT_EQ(rows.messageIdAt(row).toStdString(), "b" + std::to_string(c.to - 1 - row));
      const bool oldest = row == c.to - 1;
      EXPECT_EQ(rows.data(rows.index(row), MessageRows::DaySeparatorRole).toString().isEmpty(), !oldest && row != c.to - 2);
    }

    // The first chat's changes no longer reach the rows; the second's do.
    changed.clear();
    inserted.clear();
    state.upsertLive({AppStateHooks::Incoming{.message = [&] {
                       ChatMessage m = at("late-a", t.addingTimeInterval(3600));
                       m.threadID = ThreadID("peer:u-anna");
                       return m;
                     }()}},
                     false);
    EXPECT_EQ(first->size(), static_cast<std::size_t>(c.from + 1));
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    state.upsertLive({AppStateHooks::Incoming{.message = [&] {
                       ChatMessage m = at("late-b", t.addingTimeInterval(3600));
                       m.threadID = ThreadID("peer:u-boris");
                       return m;
                     }()}},
                     false);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(rows.messageIdAt(0).toStdString(), "late-b");
  }
}

}  // namespace plimo::conversation_rules_test
