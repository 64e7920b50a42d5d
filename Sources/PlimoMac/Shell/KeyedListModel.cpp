/*
 * Carries the held rows over to a new list step by step, telling attached views of each step. When
 * the ids stand in the same order, only differing rows are rewritten; otherwise departed rows go
 * first, then a walk from the top inserts, moves or rewrites until each new position matches. Role
 * numbers follow the order of the keys given at construction.
 */
#include "PlimoMac/Shell/KeyedListModel.h"

#include <QSet>

namespace plimo {

namespace {
const QString kId = QStringLiteral("id");
}

KeyedListModel::KeyedListModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

bool KeyedListModel::sameKeysInOrder(const QList<QVariantMap>& rows) const {
  if (rows.size() != rows_.size()) return false;
  for (int i = 0; i < rows.size(); ++i)
    if (!rows_[i].isSharedWith(rows[i]) && rows_[i].value(kId) != rows[i].value(kId)) return false;
  return true;
}

void KeyedListModel::setRows(const QList<QVariantMap>& rows) {
  // Most changes keep every row in its place: then only the rows whose values
  // differ are looked at. A row made by the caller from the same values as
  // before shares them, which answers at once.
  if (sameKeysInOrder(rows)) {
    for (int i = 0; i < rows.size(); ++i) {
      if (rows_[i].isSharedWith(rows[i]) || rows_[i] == rows[i]) continue;
      rows_[i] = rows[i];
      emit dataChanged(index(i), index(i));
    }
    return;
  }
  const int before = count();
  QSet<QString> wanted;
  for (const QVariantMap& row : rows) wanted.insert(row.value(kId).toString());
  // Rows that left, from the end so the indexes stay valid.
  for (int i = count() - 1; i >= 0; --i) {
    if (wanted.contains(rows_[i].value(kId).toString())) continue;
    beginRemoveRows({}, i, i);
    rows_.removeAt(i);
    endRemoveRows();
  }
  for (int target = 0; target < rows.size(); ++target) {
    const QString id = rows[target].value(kId).toString();
    int from = -1;
    // Positions before target are already settled, so the search starts at target and a found row
    // can only move up. With A, B, C held and C, A, B wanted, C moves from 2 to 0, after which A
    // and B are in place.
    for (int j = target; j < count(); ++j)
      if (rows_[j].value(kId).toString() == id) {
        from = j;
        break;
      }
    if (from < 0) {
      beginInsertRows({}, target, target);
      rows_.insert(target, rows[target]);
      endInsertRows();
      continue;
    }
    if (from != target) {
      beginMoveRows({}, from, from, {}, target);
      rows_.move(from, target);
      endMoveRows();
    }
    if (rows_[target] != rows[target]) {
      rows_[target] = rows[target];
      emit dataChanged(index(target), index(target));
    }
  }
  // Compared over the whole update, so equal numbers of removals and insertions emit nothing.
  if (count() != before) emit countChanged();
}

QVariant KeyedListModel::get(int row, const QString& key) const {
  if (row < 0 || row >= count()) return {};
  return rows_[row].value(key);
}

int KeyedListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
  // Undoes the numbering of roleNames(): Qt::UserRole + 1 is key 0, while built-in roles such as
  // Qt::DisplayRole come out negative and yield an invalid variant.
  const int key = role - Qt::UserRole - 1;
  if (!index.isValid() || index.row() >= count() || key < 0 || key >= roles_.size()) return {};
  return rows_[index.row()].value(QString::fromLatin1(roles_[key]));
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + 1 + i, roles_[i]);
  return names;
}

}  // namespace plimo
