// The chat list finds a chat's row through its index: after every kind of
// change, and already while the change's signals run, the index names the
// first row of each id and nothing for an id no row has; the change is still
// reported row by row.

#include "PlimoMac/State/ChatListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace plimo;

namespace {

// The id doubles as the title, so a row is identified by its id alone, and only the activity
// decides where sortByActivity puts it.
ChatThread chat(const std::string& id, double activity) {
  return ChatThread{.id = ThreadID(id), .title = id, .lastActivity = Date::sinceUnixEpoch(activity)};
}

// Both the starting rows and the cases name chats through this, so nth(5) in a case is the chat
// that forty() puts at row 5.
std::string nth(int i) { return "peer:" + std::to_string(i); }

// Forty chats, newest first: enough for a reshuffle beyond single moves.
std::vector<ChatThread> forty() {
  // Activities fall by one per row, from 1000 at row 0 to 961 at row 39. The gaps leave room for a
  // chat between two others: 980.5 fits between row 19 (981) and row 20 (980), so inserting it at
  // row 20 keeps the order.
  std::vector<ChatThread> rows;
  for (int i = 0; i < 40; ++i) rows.push_back(chat(nth(i), 1000.0 - i));
  return rows;
}

// What the index says against a scan of the rows, for every id in `ids`;
// empty when they agree.
std::string disagreement(const ChatListModel& model, const std::set<std::string>& ids) {
  for (const std::string& id : ids) {
    std::optional<std::size_t> scanned;
    // The scan stops at the first match, so for a chat listed twice the expected answer is its
    // upper row.
    for (std::size_t i = 0; i < model.size() && !scanned; ++i)
      if (model.at(i).id.rawValue() == id) scanned = i;
    const auto indexed = model.indexOf(ThreadID(id));
    // Two empty results count as agreement, while an id that is still indexed after its last row
    // has gone is a disagreement, as is a row the index does not know.
    if (indexed != scanned)
      return id + ": index " + (indexed ? std::to_string(*indexed) : "none") + ", rows " +
             (scanned ? std::to_string(*scanned) : "none");
  }
  return {};
}

}  // namespace

TEST(ChatListModel, TheIndexAgreesWithTheRowsThroughEveryChange) {
  // Names the one kind of signal a case expects; the counts at the end of the loop are checked
  // against it.
  enum class Reported { inserted, removed, moved, changed, layout, reset };
  struct Case {
    const char* what;
    std::vector<ChatThread> start;
    std::function<void(ChatListModel&)> change;
    Reported reported;
  };
  // Changes the activity in place and then sorts, so one row ends up out of order and has to
  // travel. The value sets the direction: 2000 lies above every starting activity and leads to the
  // top, 1 lies below them all and leads to the bottom.
  const auto newest = [](ChatListModel& m, std::size_t row, double activity) {
    ChatThread t = m.at(row);
    t.lastActivity = Date::sinceUnixEpoch(activity);
    m.update(row, std::move(t));
    m.sortByActivity();
  };
  std::vector<ChatThread> twice = forty();
  // 970.5 lies between chat 29 (971) and chat 30 (970), so the 41 rows are still in order and chat
  // 5 stands at rows 5 and 30. Removing row 5 must therefore turn its index to 29, the later row
  // shifted up by one, and not to nothing.
  twice.insert(twice.begin() + 30, chat(nth(5), 970.5));  // a second row of chat 5
  const std::vector<Case> cases = {
      {"a new chat at the end", forty(), [](ChatListModel& m) { m.append(chat("peer:new", 1)); }, Reported::inserted},
      {"a new chat on top", forty(), [](ChatListModel& m) { m.insert(0, chat("peer:new", 2000)); },
       Reported::inserted},
      {"a new chat in the middle", forty(), [](ChatListModel& m) { m.insert(20, chat("peer:new", 980.5)); },
       Reported::inserted},
      {"a second row of a chat above its first", forty(), [](ChatListModel& m) { m.insert(3, chat(nth(10), 5)); },
       Reported::inserted},
      {"a chat's row updated", forty(),
       [](ChatListModel& m) {
         // The id stays the same here, so the index must too; the next two cases change the id of
         // the row, where the old id has to vanish from the index.
         ChatThread t = m.at(7);
         t.unreadCount = 3;
         m.update(7, std::move(t));
       },
       Reported::changed},
      {"a row given another chat", forty(), [](ChatListModel& m) { m.update(7, chat("peer:other", 993)); },
       Reported::changed},
      {"a row given the chat of a later row", forty(), [](ChatListModel& m) { m.update(7, chat(nth(30), 993)); },
       Reported::changed},
      {"the top chat removed", forty(), [](ChatListModel& m) { m.remove(0); }, Reported::removed},
      {"a chat in the middle removed", forty(), [](ChatListModel& m) { m.remove(17); }, Reported::removed},
      {"the last chat removed", forty(), [](ChatListModel& m) { m.remove(39); }, Reported::removed},
      {"the first of a chat's two rows removed", twice, [](ChatListModel& m) { m.remove(5); }, Reported::removed},
      {"a message halfway down moves its chat to the top", forty(),
       [&](ChatListModel& m) { newest(m, 20, 2000); }, Reported::moved},
      {"the top chat goes to the bottom", forty(), [&](ChatListModel& m) { newest(m, 0, 1); }, Reported::moved},
      {"a chat's later row goes above its first", twice, [&](ChatListModel& m) { newest(m, 30, 2000); },
       Reported::moved},
      {"a chat's first row goes below its later one", twice, [&](ChatListModel& m) { newest(m, 5, 1); },
       Reported::moved},
      {"a reshuffle", forty(),
       [](ChatListModel& m) {
         std::vector<ChatThread> reversed = m.rows();
         for (std::size_t i = 0; i < reversed.size(); ++i) {
           // Row i gets activity i, which makes the top chat the oldest and turns the whole order
           // round: row 0 belongs at row 39. That is too much for single moves.
           reversed[i].lastActivity = Date::sinceUnixEpoch(static_cast<double>(i));
           m.update(i, reversed[i]);
         }
         m.sortByActivity();
       },
       Reported::layout},
      {"a reshuffle with a chat listed twice", twice,
       [](ChatListModel& m) {
         // With 41 rows turned round, chat 5's rows 5 and 30 land at 35 and 10. Its first row is
         // now the one that used to be second, so the index has to go from 5 to 10.
         for (std::size_t i = 0; i < m.size(); ++i) {
           ChatThread t = m.at(i);
           t.lastActivity = Date::sinceUnixEpoch(static_cast<double>(i));
           m.update(i, std::move(t));
         }
         m.sortByActivity();
       },
       Reported::layout},
      {"a reload with other chats", forty(),
       [](ChatListModel& m) { m.replaceAll({chat(nth(3), 9), chat("peer:new", 8), chat(nth(3), 7)}); },
       Reported::reset},
      {"a reload with none", forty(), [](ChatListModel& m) { m.replaceAll({}); }, Reported::reset},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChatListModel model;
    model.replaceAll(c.start);
    // The two extra ids are in no starting list, so absence is checked as well. Adding every
    // starting id keeps removed chats under watch after their rows are gone.
    std::set<std::string> ids = {"peer:new", "peer:other"};
    for (const ChatThread& t : c.start) ids.insert(t.id.rawValue());
    // Checked before the change, so that a later disagreement can only come from the change
    // itself.
    ASSERT_EQ(disagreement(model, ids), "");

    // Attached after the rows are loaded, it follows only the change under test. In Fatal mode an
    // inconsistent signal ends the whole test program instead of failing one case.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Views read the rows while the change is reported.
    std::vector<std::string> duringSignals;
    // Runs inside the emission and only collects what it finds; the comparison with an empty list
    // after the change then shows each disagreement.
    const auto look = [&] {
      if (std::string wrong = disagreement(model, ids); !wrong.empty()) duringSignals.push_back(wrong);
    };
    // The spies start after the first replaceAll, whose reset would otherwise be counted.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, look);
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, look);
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, look);
    QObject::connect(&model, &QAbstractItemModel::dataChanged, look);
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, look);
    QObject::connect(&model, &QAbstractItemModel::modelReset, look);

    c.change(model);
    EXPECT_EQ(disagreement(model, ids), "");
    EXPECT_EQ(duringSignals, std::vector<std::string>{});

    EXPECT_EQ(reset.count() > 0, c.reported == Reported::reset);
    EXPECT_EQ(layout.count() > 0, c.reported == Reported::layout);
    EXPECT_EQ(inserted.count(), c.reported == Reported::inserted ? 1 : 0);
    EXPECT_EQ(removed.count(), c.reported == Reported::removed ? 1 : 0);
    EXPECT_EQ(moved.count(), c.reported == Reported::moved ? 1 : 0);
    // dataChanged is counted only where it is the expected report, because the move and reshuffle
    // cases call update before they sort.
    if (c.reported == Reported::changed) {
      EXPECT_EQ(changed.count(), 1);
    }
  }
}
