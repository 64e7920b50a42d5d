#pragma once

// A list model that owns its rows and reports every change as the smallest
// row change (insert, update, remove, move), never as a reset for a single
// change, so views keep their scroll position and selection. The chat list
// and each thread's messages are such models; the application state is the
// only writer. A model that keeps something by position (an index from id to
// row) hears of each change as it happens, before views are told of it.

#include <QAbstractListModel>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plimo {

// The role value of an optional text: null when absent, so QML can tell
// "none" from an empty text.
inline QVariant optionalTextRole(const std::optional<std::string>& text) {
  return text ? QVariant(QString::fromStdString(*text)) : QVariant();
}

template <class Row>
class RowListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  const std::vector<Row>& rows() const { return rows_; }
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const Row& at(std::size_t row) const { return rows_.at(row); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

 protected:
  // Every change but a single move goes through these two, in this order,
  // with nothing run in between: the positions [first, end) whose rows leave
  // or move, before the change; then the positions [first, end) that hold
  // new or moved rows, after it. The rows outside each range keep their
  // places.
  virtual void rowsLeaving(std::size_t /*first*/, std::size_t /*end*/) {}
  virtual void rowsPlaced(std::size_t /*first*/, std::size_t /*end*/) {}
  // One row went from `from` to `to`; the rows between shifted by one
  // towards `from`.
  virtual void rowMoved(std::size_t /*from*/, std::size_t /*to*/) {}

  // Moves the item at `from` to `to` as a row move does.
  template <class T>
  static void moveItem(std::vector<T>& items, std::size_t from, std::size_t to) {
    const auto at = [&](std::size_t i) { return items.begin() + static_cast<std::ptrdiff_t>(i); };
    if (from > to)
      std::rotate(at(to), at(from), at(from + 1));
    else
      std::rotate(at(from), at(from + 1), at(to + 1));
  }

  // Replaces every row (a reload, not a single change).
  void resetRows(std::vector<Row> rows) {
    beginResetModel();
    rowsLeaving(0, rows_.size());
    rows_ = std::move(rows);
    rowsPlaced(0, rows_.size());
    endResetModel();
  }

  void insertRows(std::size_t at, std::vector<Row> rows) {
    if (rows.empty()) return;
    const int first = static_cast<int>(at);
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    rowsLeaving(at, rows_.size());
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    rowsPlaced(at, rows_.size());
    endInsertRows();
  }

  void appendRow(Row row) {
    const int at = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), at, at);
    rows_.push_back(std::move(row));
    rowsPlaced(rows_.size() - 1, rows_.size());
    endInsertRows();
  }

  void replaceRow(std::size_t at, Row row) {
    Row& replaced = rows_.at(at);
    rowsLeaving(at, at + 1);
    replaced = std::move(row);
    rowsPlaced(at, at + 1);
    const QModelIndex changed = index(static_cast<int>(at));
    emit dataChanged(changed, changed);
  }

  void removeRowAt(std::size_t at) {
    beginRemoveRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at));
    rowsLeaving(at, rows_.size());
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
    rowsPlaced(at, rows_.size());
    endRemoveRows();
  }

  // Puts the rows into the order `order` gives (order[i] = the current index
  // of the row that goes to position i). A few rows out of place move one by
  // one; a larger reshuffle is reported as one layout change. A row that
  // jumps over many others is one move however far it goes: the rows it
  // passes only shift and are not counted as out of place.
  void reorder(const std::vector<std::size_t>& order) {
    if (std::is_sorted(order.begin(), order.end())) return;
    std::optional<std::vector<Move>> moves = planMoves(order, /*upwards=*/true);
    if (std::optional<std::vector<Move>> down = planMoves(order, /*upwards=*/false);
        down && (!moves || down->size() < moves->size()))
      moves = std::move(down);
    if (!moves) {
      relayout(order);
      return;
    }
    for (const Move& move : *moves) {
      // Qt names the destination as the row before which the moved row lands,
      // counted before the move.
      const std::size_t destination = move.to > move.from ? move.to + 1 : move.to;
      beginMoveRows(QModelIndex(), static_cast<int>(move.from), static_cast<int>(move.from), QModelIndex(),
                    static_cast<int>(destination));
      moveOne(rows_, move);
      rowMoved(move.from, move.to);
      endMoveRows();
    }
  }

  std::vector<Row> rows_;

 private:
  // Beyond this many rows out of place, one layout change is cheaper for
  // views than a move per row.
  static constexpr std::size_t kMoveLimit = 32;

  struct Move {
    std::size_t from;
    std::size_t to;
  };

  template <class T>
  static void moveOne(std::vector<T>& items, const Move& move) {
    moveItem(items, move.from, move.to);
  }

  // The single-row moves that reach `order`, either filling positions front to
  // back by pulling each missing row up, or back to front by pushing each
  // missing row down; none when more than kMoveLimit would be needed. A late
  // arrival takes one move upwards, a row whose sort key grew one downwards.
  static std::optional<std::vector<Move>> planMoves(const std::vector<std::size_t>& order, bool upwards) {
    // current[i]: the original index of the row now at position i.
    std::vector<std::size_t> current(order.size());
    std::iota(current.begin(), current.end(), std::size_t{0});
    std::vector<Move> moves;
    for (std::size_t step = 0; step < order.size(); ++step) {
      const std::size_t target = upwards ? step : order.size() - 1 - step;
      if (current[target] == order[target]) continue;
      if (moves.size() == kMoveLimit) return std::nullopt;
      const auto found = std::find(current.begin(), current.end(), order[target]);
      const Move move{static_cast<std::size_t>(found - current.begin()), target};
      moveOne(current, move);
      moves.push_back(move);
    }
    return moves;
  }

  void relayout(const std::vector<std::size_t>& order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::size_t> newPosition(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) newPosition[order[i]] = i;
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& idx : before)
      after.push_back(index(static_cast<int>(newPosition[static_cast<std::size_t>(idx.row())])));
    rowsLeaving(0, rows_.size());
    std::vector<Row> reordered;
    reordered.reserve(rows_.size());
    for (const std::size_t from : order) reordered.push_back(std::move(rows_[from]));
    rows_ = std::move(reordered);
    rowsPlaced(0, rows_.size());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }
};

}  // namespace plimo
