#pragma once

// The one way a view's logic follows the application state. QML gives the
// logic its `state`; the logic names the (sender, signal) pairs it reads in
// `watch`, and each time one of them fires (and when a state is set) it
// recomputes its values in `refresh` and announces them with `changed`.
// ThreadView and MessageView add the thread, or the thread and message, a
// view shows; a change of either refreshes it the same way.

#include "PlimoMac/State/AppState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace plimo {

class StateView : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(plimo::AppState* state READ state WRITE setState NOTIFY stateChanged)

 public:
  explicit StateView(QObject* parent = nullptr);

  AppState* state() const { return state_; }
  // Drops what the old state was followed by, follows the new one's pairs,
  // then refreshes.
  void setState(AppState* state);

 signals:
  void stateChanged();
  // The view's values may have changed.
  void changed();

 protected:
  // Names what the view reads of `state`: `follow` each (sender, signal)
  // pair. Called whenever a state is set.
  virtual void watch(AppState& state);
  // Recomputes the view's values; `changed` follows.
  virtual void refresh() {}
  // `refresh`, then `changed`.
  void update();

  // A pair the view reads: when it fires, `update`.
  template <class Sender, class Signal>
  void follow(Sender* sender, Signal signal) {
    if (sender) connections_.push_back(connect(sender, signal, this, &StateView::update));
  }
  // A pair that asks for a narrower answer than a refresh: when it fires,
  // `handler` (a member of the view, or a signal of it) runs instead.
  template <class Sender, class Signal, class View, class Result>
  void follow(Sender* sender, Signal signal, Result (View::*handler)()) {
    if (sender) connections_.push_back(connect(sender, signal, static_cast<View*>(this), handler));
  }
  // The same with a function for the handler.
  template <class Sender, class Signal, class Handler>
  void follow(Sender* sender, Signal signal, Handler handler) {
    if (sender) connections_.push_back(connect(sender, signal, this, std::move(handler)));
  }

  QPointer<AppState> state_;

 private:
  std::vector<QMetaObject::Connection> connections_;
};

// A view of one thread, named by QML.
class ThreadView : public plimo::StateView {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString threadId READ threadId WRITE setThreadId NOTIFY changed)

 public:
  using StateView::StateView;

  QString threadId() const { return threadId_; }
  // A new thread refreshes the view.
  void setThreadId(const QString& id);

 private:
  QString threadId_;
};

// A view of one message of a thread, named by QML.
class MessageView : public plimo::ThreadView {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY changed)

 public:
  using ThreadView::ThreadView;

  QString messageId() const { return messageId_; }
  // A new message refreshes the view.
  void setMessageId(const QString& id);

 private:
  QString messageId_;
};

}  // namespace plimo
