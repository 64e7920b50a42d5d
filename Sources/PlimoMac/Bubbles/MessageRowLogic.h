#pragma once

// The view logic of a message row and its bubbles, for MessageRow.qml and the
// views inside it. Decisions about a single message arrive as roles of the
// message list (MessageListModel); BubbleStyle (one stateless object per QML
// engine) adds what depends on the appearance: the colours of the user's own
// and others' bubbles, the sender's name colour, the dimmed look of a failed
// message and the cap a message list gives its bubbles. MessageRowLogic, one
// per row, acts on the application state: the retry of a failed text.

#include "PlimoMac/State/AppState.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

namespace plimo {

namespace bubbles {

// Sends a failed text message again as a new message: the failed one is
// removed and its text (or poll) goes out without a reply target or quote.
// Nothing happens unless the message is loaded and still a failed own text,
// and a session is there to send it (without one the text would be lost).
void retry(AppState& state, const MessageID& id, const ThreadID& thread);

}  // namespace bubbles

class BubbleStyle : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // QML passes Theme.dark so bindings follow the appearance.
  Q_INVOKABLE QColor fillColor(bool mine, bool dark) const;
  // Clear for the user's own bubbles: only others' carry a border.
  Q_INVOKABLE QColor borderColor(bool mine, bool dark) const;
  Q_INVOKABLE QColor textColor(bool mine, bool dark) const;
  // The time line: white over a picture, else the own or the others' tone.
  Q_INVOKABLE QColor metaColor(bool mine, bool onMedia, bool dark) const;
  Q_INVOKABLE QColor senderColor(int paletteIndex, bool dark) const;
  // 0.75 for "failed", 1 otherwise.
  Q_INVOKABLE double frameOpacity(const QString& deliveryState) const;
  // The cap a message list of this width gives its bubbles.
  Q_INVOKABLE double bubbleMaxWidth(double listWidth) const;
};

class MessageRowLogic : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* state READ stateObject WRITE setStateObject NOTIFY stateChanged)

 public:
  explicit MessageRowLogic(QObject* parent = nullptr);

  QObject* stateObject() const { return state_; }
  void setStateObject(QObject* state);

  Q_INVOKABLE void retry(const QString& messageId, const QString& threadId);

 signals:
  void stateChanged();

 private:
  QPointer<AppState> state_;
};

}  // namespace plimo
