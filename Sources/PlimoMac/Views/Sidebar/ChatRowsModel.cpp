#include "PlimoMac/Views/Sidebar/ChatRowsModel.h"

namespace plimo {

ChatRowsModel::ChatRowsModel(QList<QByteArray> roles, Values values, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)), values_(std::move(values)) {
  for (const QByteArray& role : roles_) roleKeys_ << QString::fromLatin1(role);
}

void ChatRowsModel::setRows(const QStringList& given, const QSet<QString>& changed) {
  // A key is one row: a key given twice keeps its first place only. The
  // moves below rely on it, as they find each key's row once.
  const QSet<QString> wanted(given.begin(), given.end());
  QStringList unique;
  if (wanted.size() != given.size()) {
    QSet<QString> seen;
    for (const QString& key : given)
      if (!seen.contains(key)) {
        seen.insert(key);
        unique << key;
      }
  }
  const QStringList& keys = wanted.size() != given.size() ? unique : given;

  const int before = count();
  if (keys_.isEmpty() || keys.isEmpty()) {
    // The first rows (or the last gone) in one step: a long list starts at
    // once instead of row by row.
    if (!keys_.isEmpty()) {
      beginRemoveRows({}, 0, count() - 1);
      keys_.clear();
      endRemoveRows();
    }
    if (!keys.isEmpty()) {
      beginInsertRows({}, 0, static_cast<int>(keys.size()) - 1);
      keys_ = keys;
      endInsertRows();
    }
    if (count() != before) emit countChanged();
    return;
  }
  const auto reportChanged = [&](int at) {
    if (changed.contains(keys_[at])) emit dataChanged(index(at), index(at));
  };
  if (keys_ == keys) {
    for (int i = 0; i < count(); ++i) reportChanged(i);
    return;
  }
  // Rows that left, from the end so the indexes stay valid; runs of them go
  // in one step.
  for (int i = count() - 1; i >= 0;) {
    if (wanted.contains(keys_[i])) {
      --i;
      continue;
    }
    int first = i;
    while (first > 0 && !wanted.contains(keys_[first - 1])) --first;
    beginRemoveRows({}, first, i);
    keys_.remove(first, i - first + 1);
    endRemoveRows();
    i = first - 1;
  }
  QSet<QString> present(keys_.begin(), keys_.end());
  for (int target = 0; target < keys.size(); ++target) {
    const QString& key = keys[target];
    if (!present.contains(key)) {
      // A run of new rows goes in one step.
      int end = target + 1;
      while (end < keys.size() && !present.contains(keys[end])) ++end;
      beginInsertRows({}, target, end - 1);
      for (int k = target; k < end; ++k) keys_.insert(k, keys[k]);
      endInsertRows();
      for (int k = target; k < end; ++k) present.insert(keys[k]);
      target = end - 1;
      continue;
    }
    if (keys_[target] != key) {
      // The rows before `target` are the keys before it, each once: this
      // key's row is further down.
      const int from = static_cast<int>(keys_.indexOf(key, target));
      Q_ASSERT(from > target);
      beginMoveRows({}, from, from, {}, target);
      keys_.move(from, target);
      endMoveRows();
    }
    reportChanged(target);
  }
  if (count() != before) emit countChanged();
}

void ChatRowsModel::changeRows(const QSet<QString>& changed) {
  for (const QString& key : changed)
    if (const qsizetype at = keys_.indexOf(key); at >= 0) emit dataChanged(index(int(at)), index(int(at)));
}

QList<QVariantMap> ChatRowsModel::rows() const {
  QList<QVariantMap> out;
  out.reserve(keys_.size());
  for (const QString& key : keys_) out.push_back(values_(key));
  return out;
}

QVariant ChatRowsModel::get(int row, const QString& key) const {
  if (row < 0 || row >= count()) return {};
  return values_(keys_[row]).value(key);
}

int ChatRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ChatRowsModel::data(const QModelIndex& index, int role) const {
  const int key = role - Qt::UserRole - 1;
  if (!index.isValid() || index.row() >= count() || key < 0 || key >= roles_.size()) return {};
  return values_(keys_[index.row()]).value(roleKeys_[key]);
}

QHash<int, QByteArray> ChatRowsModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + 1 + i, roles_[i]);
  return names;
}

}  // namespace plimo
