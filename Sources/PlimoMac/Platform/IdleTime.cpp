/*
 * Works out the idle time from two stored readings: the moment of the last input event seen by a
 * filter on the application object, and the desktop monitor's last reply. start() installs the
 * filter and looks for the monitor, so it has to run before seconds() means anything. Each
 * seconds() call answers from what is stored and then sends a query whose reply serves a later
 * call.
 */
#include "PlimoMac/Platform/IdleTime.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QEvent>

#include <algorithm>

namespace plimo {

IdleTime::IdleTime(QDBusConnection bus, Clock& clock, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), clock_(clock), lastInput_(clock.monotonicNow()) {}

void IdleTime::start() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  if (bus_.isConnected() && bus_.interface()) {
    // Unlike the later queries, this one waits for the bus to reply.
    const QDBusReply<bool> registered = bus_.interface()->isServiceRegistered(kMonitorService);
    monitorPresent_ = registered.isValid() && registered.value();
  }
  askMonitor();
}

bool IdleTime::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
      lastInput_ = clock_.monotonicNow();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

double IdleTime::seconds() {
  const auto now = clock_.monotonicNow();
  double idleMs = static_cast<double>((now - lastInput_).count());
  // The answer is aged by the time since it arrived: with input here 60 s ago and a reply of 5000
  // ms received 2 s ago, the result is min(60000, 7000), so 7 s.
  if (answer_) idleMs = std::min(idleMs, answer_->idleMs + static_cast<double>((now - answer_->at).count()));
  askMonitor();
  return idleMs / 1000.0;
}

void IdleTime::askMonitor() {
  // One query is in flight at a time, however often seconds() is called. A call unanswered after
  // 2000 ms finishes as an error, so asking_ is reset then too.
  if (!monitorPresent_ || asking_) return;
  asking_ = true;
  const QDBusMessage call =
      QDBusMessage::createMethodCall(kMonitorService, kMonitorPath, kMonitorInterface, QStringLiteral("GetIdletime"));
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 2000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    asking_ = false;
    const QDBusPendingReply<quint64> reply = *w;
    if (reply.isError()) {
      // The monitor went away: stop asking, the application's input remains.
      monitorPresent_ = false;
      answer_.reset();
      return;
    }
    answer_ = Answer{static_cast<double>(reply.value()), clock_.monotonicNow()};
  });
}

}  // namespace plimo
