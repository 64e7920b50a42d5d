// Reordering a row list: a row out of place moves alone, in either direction,
// however far; a real reshuffle becomes one layout change. Qt's model tester
// checks every signal against the rows it announces.

#include "PlimoMac/State/RowListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace plimo;

namespace {

// The smallest concrete list over the base class: it supplies data and a way to call reorder, and
// the values themselves show where each row went.
class IntRows final : public RowListModel<int> {
 public:
  explicit IntRows(std::vector<int> values) { resetRows(std::move(values)); }

  QVariant data(const QModelIndex& index, int role) const override {
    // Other roles and invalid indexes get an empty QVariant, since the model tester and views ask
    // for more than the display text.
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return rows_.at(static_cast<std::size_t>(index.row()));
  }

  // Sorts ascending (stable) through reorder, as the real lists do.
  void sortRows() {
    // Each place in order holds the old row that belongs there: rows 0, 2, 3, 1 give order 0, 3,
    // 1, 2. Only these numbers are sorted, so the comparison reads unchanged rows until reorder
    // applies the result. Stability keeps equal values in their present order.
    std::vector<std::size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return rows_[a] < rows_[b]; });
    reorder(order);
  }
};

// The upper end is left out: range(0, 3) gives 0, 1, 2.
std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(RowListModel, ReorderMovesFewRowsAndRelaysOutAReshuffle) {
  struct Case {
    const char* name;
    std::vector<int> rows;
    int moves;
    int layouts;
  };
  std::vector<int> reversed = range(0, 100);
  std::reverse(reversed.begin(), reversed.end());
  // The long lists show that distance does not matter: in the second case the 1 goes from row 2999
  // to row 1 in a single move. Among the two late arrivals, 50 already has an equal, so it lands
  // just after it, at row 51.
  const std::vector<Case> cases = {
      {"in order", range(0, 50), 0, 0},
      {"late arrival at the end goes far up", concat({{0}, range(2, 3000), {1}}), 1, 0},
      {"first row belongs at the end", concat({{2999}, range(0, 2999)}), 1, 0},
      {"row in the middle goes down", concat({range(0, 10), {500}, range(10, 500), range(501, 1000)}), 1, 0},
      {"two late arrivals", concat({range(0, 100), range(200, 300), {150, 50}}), 2, 0},
      {"reversed list", reversed, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntRows model(c.rows);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.sortRows();
    std::vector<int> sorted = c.rows;
    std::stable_sort(sorted.begin(), sorted.end());
    EXPECT_EQ(model.rows(), sorted);
    EXPECT_EQ(moved.count(), c.moves);
    EXPECT_EQ(layouts.count(), c.layouts);
    // A reset would also give the right rows, but it would drop the persistent indexes that views
    // rely on, so it is ruled out separately.
    EXPECT_EQ(resets.count(), 0);
  }
}

TEST(RowListModel, PersistentIndexesFollowTheirRows) {
  IntRows model(concat({range(0, 10), {500}, range(10, 20), {5}}));
  const QPersistentModelIndex far(model.index(10));     // 500, goes to the end
  const QPersistentModelIndex moving(model.index(21));  // 5, goes up
  // One row leaves from above it (500) and one arrives above it (5), so 11 passes through two
  // shifts and ends at row 12 again.
  const QPersistentModelIndex shifted(model.index(12));  // 11
  model.sortRows();
  EXPECT_EQ(model.data(far, Qt::DisplayRole).toInt(), 500);
  EXPECT_EQ(model.data(moving, Qt::DisplayRole).toInt(), 5);
  EXPECT_EQ(model.data(shifted, Qt::DisplayRole).toInt(), 11);

  // A reshuffle (reversal) keeps indexes too.
  std::vector<int> reversed = range(0, 200);
  std::reverse(reversed.begin(), reversed.end());
  IntRows shuffled(reversed);
  // 199 is the largest of 200 values, so the ascending sort takes it from the first row to the
  // last, row 199, through a layout change instead of a move.
  const QPersistentModelIndex top(shuffled.index(0));  // 199
  shuffled.sortRows();
  EXPECT_EQ(top.row(), 199);
  EXPECT_EQ(shuffled.data(top, Qt::DisplayRole).toInt(), 199);
}
