#pragma once

// The base of the items that draw one message's attachment (a photo, a
// video's poster): which message they show, and that message's media as the
// application state holds it.
//
// A change of source is looked up once the change has settled, not at once:
// a message list replacing a sent message's row (new id, new blob) tells the
// row's bindings before its own lookup by id knows the new row, so a lookup
// inside that notification finds nothing and the bubble would lose its
// picture. The first lookup happens when the item is complete, so a bubble
// built for an existing row has its media before it is first laid out.

#include "PlimoModels/ChatModels.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace plimo {

class AppState;

class MessageMediaItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QObject* state READ stateObject WRITE setStateObject NOTIFY sourceChanged)
  Q_PROPERTY(QString threadId READ threadId WRITE setThreadId NOTIFY sourceChanged)
  Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY sourceChanged)
  // The blob the message names now (a sent message's blob changes once it is
  // uploaded): a change looks the media up again.
  Q_PROPERTY(QString blobId READ blobId WRITE setBlobId NOTIFY sourceChanged)

 public:
  explicit MessageMediaItem(QQuickItem* parent = nullptr);

  QObject* stateObject() const;
  void setStateObject(QObject* state);
  QString threadId() const { return threadId_; }
  void setThreadId(const QString& id);
  QString messageId() const { return messageId_; }
  void setMessageId(const QString& id);
  QString blobId() const { return blobId_; }
  void setBlobId(const QString& id);

 signals:
  void sourceChanged();

 protected:
  void componentComplete() override;

  AppState* appState() const;
  // The media of the message as the state holds it now: a chat message by
  // its id, or a channel post's item by the post's id and the blob. Nothing
  // without a state, a thread or a message, or when the message has no media.
  std::optional<MediaRef> findMedia() const;
  // The chat message as the state holds it now; nothing for a channel post.
  std::optional<ChatMessage> findMessage() const;
  // Shows the source's media: once when the item is complete, then once
  // after each settled change of source.
  virtual void reload() = 0;

 private:
  void sourceSet();

  QPointer<AppState> state_;
  QString threadId_;
  QString messageId_;
  QString blobId_;
  bool reloadScheduled_ = false;
};

}  // namespace plimo
