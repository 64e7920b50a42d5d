#pragma once

// One round video bubble's presence in the message list. While the bubble is
// on screen it asks the shared CircleFeed for a place to play muted, 0.18 s
// after it came, so a bubble that only scrolls past asks nothing. When it
// leaves (scrolled out of the list, its row put aside for reuse, or gone) it
// gives its place back and, when it was the round video playing with sound,
// ends that playback at once: a video nobody sees does not go on talking.
// Only a bubble that leaves in the same turn of the event loop in which it
// came (laid out by the list while it positions itself for a scroll) ends
// nothing, as it never showed. A new id
// for the row on screen (a sent message replaced by the server's copy) keeps
// the place. Main thread only.

#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoTransport/Async.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace plimo {

class CircleSlot : public plimo::StateView, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY changed)
  Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY changed)

 public:
  static constexpr std::chrono::milliseconds kAskDelay{180};

  explicit CircleSlot(QObject* parent = nullptr);
  ~CircleSlot() override;

  QString messageId() const { return messageId_; }
  void setMessageId(const QString& id);
  bool onScreen() const { return onScreen_; }
  void setOnScreen(bool onScreen);

  void classBegin() override {}
  void componentComplete() override;

 private:
  void appear();
  void leave();
  void cancelAsk();

  QString messageId_;
  bool onScreen_ = true;
  bool complete_ = false;
  // The id the place was asked under; empty before asking and after leaving.
  QString asked_;
  // It came on screen in the current turn of the event loop.
  bool passing_ = false;
  // The pending ask and the clock it waits on.
  std::optional<Clock::TimerId> ask_;
  Clock* askClock_ = nullptr;
};

}  // namespace plimo
