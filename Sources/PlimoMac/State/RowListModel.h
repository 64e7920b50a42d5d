#pragma once

// A list model that owns its rows and reports every change as the smallest
// row change (insert, update, remove, move), never as a reset for a single
// change, so views keep their scroll position and selection. The chat list
// and each thread's messages are such models; the application state is the
// only writer.

#include <QAbstractListModel>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

namespace plimo {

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
  // Replaces every row (a reload, not a single change).
  void resetRows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }

  void insertRows(std::size_t at, std::vector<Row> rows) {
    if (rows.empty()) return;
    const int first = static_cast<int>(at);
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    endInsertRows();
  }

  void appendRow(Row row) {
    const int at = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
  }

  void replaceRow(std::size_t at, Row row) {
    rows_.at(at) = std::move(row);
    const QModelIndex changed = index(static_cast<int>(at));
    emit dataChanged(changed, changed);
  }

  void removeRowAt(std::size_t at) {
    beginRemoveRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at));
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
    endRemoveRows();
  }

  // Puts the rows into the order `order` gives (order[i] = the current index
  // of the row that goes to position i). A few rows out of place move one by
  // one; a larger reshuffle is reported as one layout change.
  void reorder(const std::vector<std::size_t>& order) {
    std::size_t misplaced = 0;
    for (std::size_t i = 0; i < order.size(); ++i) misplaced += order[i] != i;
    if (misplaced == 0) return;
    if (misplaced > kMoveLimit) {
      relayout(order);
      return;
    }
    // current[i]: the original index of the row now at position i.
    std::vector<std::size_t> current(order.size());
    std::iota(current.begin(), current.end(), std::size_t{0});
    for (std::size_t target = 0; target < order.size(); ++target) {
      if (current[target] == order[target]) continue;
      const auto from = static_cast<std::size_t>(
          std::find(current.begin() + static_cast<std::ptrdiff_t>(target), current.end(), order[target]) -
          current.begin());
      // Moving a row up: it lands before the row now at `target`.
      beginMoveRows(QModelIndex(), static_cast<int>(from), static_cast<int>(from), QModelIndex(),
                    static_cast<int>(target));
      std::rotate(rows_.begin() + static_cast<std::ptrdiff_t>(target), rows_.begin() + static_cast<std::ptrdiff_t>(from),
                  rows_.begin() + static_cast<std::ptrdiff_t>(from) + 1);
      std::rotate(current.begin() + static_cast<std::ptrdiff_t>(target),
                  current.begin() + static_cast<std::ptrdiff_t>(from),
                  current.begin() + static_cast<std::ptrdiff_t>(from) + 1);
      endMoveRows();
    }
  }

  std::vector<Row> rows_;

 private:
  // Beyond this many rows out of place, one layout change is cheaper for
  // views than a move per row.
  static constexpr std::size_t kMoveLimit = 32;

  void relayout(const std::vector<std::size_t>& order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::size_t> newPosition(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) newPosition[order[i]] = i;
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& idx : before)
      after.push_back(index(static_cast<int>(newPosition[static_cast<std::size_t>(idx.row())])));
    std::vector<Row> reordered;
    reordered.reserve(rows_.size());
    for (const std::size_t from : order) reordered.push_back(std::move(rows_[from]));
    rows_ = std::move(reordered);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }
};

}  // namespace plimo
