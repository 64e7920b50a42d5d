#pragma once

// The chat list's rows as the sidebar shows them. The model holds each row's
// key ("id") and asks its owner for a row's values only when something reads
// them, so a list of thousands of chats costs what is on screen: the view
// reads the rows it shows, and the rest are made when scrolled to. setRows()
// reports the difference to the rows before as removals, moves, insertions
// and changed rows, never as a reset, so the list keeps its scroll position
// and the items of unchanged rows.

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace plimo {

class ChatRowsModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  // The values of the row with this key; called whenever a row is read.
  using Values = std::function<const QVariantMap&(const QString& key)>;

  // `roles`: the row keys QML reads, each a role of its own ("id" included).
  ChatRowsModel(QList<QByteArray> roles, Values values, QObject* parent = nullptr);

  // The rows in their new order; `changed` names the rows kept whose values
  // are no longer what they were. A key given twice is one row, in its
  // first place.
  void setRows(const QStringList& keys, const QSet<QString>& changed);
  // The rows with these keys, in place, are no longer what they were.
  void changeRows(const QSet<QString>& changed);
  const QStringList& keys() const { return keys_; }
  int count() const { return static_cast<int>(keys_.size()); }
  // Every row's values, in order (each is made if it was not yet).
  QList<QVariantMap> rows() const;
  // A row's value by key; an invalid variant outside the list.
  Q_INVOKABLE QVariant get(int row, const QString& key) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();

 private:
  QList<QByteArray> roles_;
  QList<QString> roleKeys_;
  Values values_;
  QStringList keys_;
};

}  // namespace plimo
