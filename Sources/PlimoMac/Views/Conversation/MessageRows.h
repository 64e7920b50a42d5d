#pragma once

// The message list's model: the open chat's MessageListModel, newest first
// (row 0 is the newest message; the list lays its rows out from the bottom,
// so older pages come in at the far end and never move the rows on screen),
// with the list-level roles added that only the neighbours of a message
// decide: whether its row opens or closes a run, the day header above it,
// whether it is folded into the album row of an earlier message (and, for an
// album's head, the ids of the row's messages), and whether its row holds
// the current search match. A change of the messages recomputes these once
// and reports only the rows whose list-level roles changed, so rows are
// never rebuilt wholesale.

#include "PlimoMac/State/MessageListModel.h"
#include "PlimoMac/Views/Conversation/MessageRuns.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace plimo {

class MessageRows : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the conversation pane makes its rows")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  // Far above the roles of the messages model, which grows.
  enum Role {
    RunFirstRole = Qt::UserRole + 1000,
    RunLastRole,
    DaySeparatorRole,  // the day header text above the row; empty for none
    AlbumFoldedRole,   // shown inside the album row of an earlier message
    AlbumSizeRole,     // messages in the row (1 single, 0 folded)
    AlbumIdsRole,      // the ids of the row's messages, oldest first, when it has two or more
    SearchHitRole,     // a message of the row is the current search match
  };

  explicit MessageRows(QObject* parent = nullptr);

  // The messages shown; null for none.
  void setMessages(MessageListModel* messages);
  MessageListModel* messages() const { return messages_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return rowCount(); }
  // The row of the album or message that holds the message `id`: the row of
  // its head; -1 when no row holds it.
  Q_INVOKABLE int rowOfMessage(const QString& id) const;
  std::optional<int> headRowOf(const MessageID& id) const;
  // The row of the newest message's head; -1 when empty.
  Q_INVOKABLE int lastRow() const;
  // The id of the message in `row`; empty outside the list.
  Q_INVOKABLE QString messageIdAt(int row) const;

  // The current search match, or none; its row is marked.
  void setSearchTarget(const std::optional<MessageID>& target);
  // The place of the message at `position` in the chat's order (oldest
  // first).
  const conversation::RowPlace& placeAt(std::size_t position) const;

 signals:
  void countChanged();

 private:
  std::size_t size() const { return messages_ ? messages_->size() : 0; }
  // Rows count from the newest message, positions from the oldest.
  int rowOf(std::size_t position) const { return static_cast<int>(size() - 1 - position); }
  std::size_t positionOf(int row) const { return size() - 1 - static_cast<std::size_t>(row); }
  // The position of the head of the row holding the message at `position`.
  std::size_t headPosition(std::size_t position) const;

  void watch(MessageListModel* model);
  // The messages are about to change: the places they have now are kept for
  // the report after the change.
  void beforeChange();
  // They changed: the places are recomputed and the rows whose places moved
  // are reported.
  void afterChange();
  void beginReorder();
  void endReorder();
  void ensurePlaces() const;
  void reportRow(int row, const QList<int>& roles);

  QPointer<MessageListModel> messages_;
  std::vector<QMetaObject::Connection> connections_;
  mutable std::vector<conversation::RowPlace> places_;
  mutable bool dirty_ = true;
  std::optional<std::vector<conversation::RowPlace>> before_;
  std::vector<std::string> beforeIds_;
  // Persistent rows across a reorder, by the id of their message.
  QModelIndexList reorderIndexes_;
  std::vector<std::string> reorderIds_;
  std::optional<MessageID> searchTarget_;
  QHash<int, QByteArray> roleNames_;
};

}  // namespace plimo
