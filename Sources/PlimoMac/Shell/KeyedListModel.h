#pragma once

// A list model of view rows (one QVariantMap per row, keyed by its "id")
// that the view objects recompute from the application state: setRows()
// reports the difference to the previous rows as removals, moves, insertions
// and changed rows, never as a reset, so lists keep their scroll position and
// the items of unchanged rows.

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class KeyedListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  // `roles`: the row keys QML reads, each a role of its own ("id" included).
  explicit KeyedListModel(QList<QByteArray> roles, QObject* parent = nullptr);

  void setRows(const QList<QVariantMap>& rows);
  const QList<QVariantMap>& rows() const { return rows_; }
  int count() const { return static_cast<int>(rows_.size()); }
  // A row's value by key; an invalid variant outside the list.
  Q_INVOKABLE QVariant get(int row, const QString& key) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();

 private:
  bool sameKeysInOrder(const QList<QVariantMap>& rows) const;

  QList<QByteArray> roles_;
  QList<QVariantMap> rows_;
};

}  // namespace plimo
