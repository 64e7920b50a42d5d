#include "PlimoMac/Shell/TooltipGuard.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QTimer>

namespace plimo {

TooltipGuard::TooltipGuard(QQuickItem* parent) : QQuickItem(parent) {}

TooltipGuard::~TooltipGuard() { watchWindow(nullptr); }

void TooltipGuard::setTip(QObject* tip) {
  if (tip == tip_) return;
  if (tip_) disconnect(tip_, nullptr, this, nullptr);
  tip_ = tip;
  if (tip_) {
    connect(tip_, SIGNAL(parentChanged()), this, SLOT(ownerChanged()));
    connect(tip_, SIGNAL(textChanged()), this, SLOT(textChanged()));
  }
  ownerChanged();
  emit tipChanged();
}

void TooltipGuard::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemSceneChange) watchWindow(value.window);
  QQuickItem::itemChange(change, value);
}

void TooltipGuard::watchWindow(QQuickWindow* window) {
  // The window's events are seen at the application, before the window's
  // own filters: the popup layer filters the window's presses while a
  // popup (the tooltip itself) is up, and takes them.
  QCoreApplication* app = QCoreApplication::instance();
  if (window_ && !window && app) app->removeEventFilter(this);
  if (!window_ && window && app) app->installEventFilter(this);
  window_ = window;
}

QQuickItem* TooltipGuard::owner() const { return tip_ ? tip_->property("parent").value<QQuickItem*>() : nullptr; }

void TooltipGuard::putAway() {
  // Closing also stops a tooltip still waiting out its delay.
  if (tip_) QMetaObject::invokeMethod(tip_, "close");
}

void TooltipGuard::ownerChanged() {
  disconnect(ownerVisible_);
  owner_ = owner();
  if (owner_) ownerVisible_ = connect(owner_, &QQuickItem::visibleChanged, this, [this] {
    if (owner_ && !owner_->isVisible()) putAway();
  });
  // A control that shows the tooltip sets it on itself, then its text, in
  // one go.
  handingOver_ = true;
  QTimer::singleShot(0, this, [this] { handingOver_ = false; });
}

void TooltipGuard::textChanged() {
  if (handingOver_ || !tip_ || !tip_->property("visible").toBool()) return;
  putAway();
}

bool TooltipGuard::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return QQuickItem::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
    case QEvent::Leave:
      putAway();
      break;
    case QEvent::MouseMove: {
      QQuickItem* control = owner_;
      if (!control) break;
      const QPointF at = control->mapFromScene(static_cast<QMouseEvent*>(event)->scenePosition());
      if (!control->isVisible() || !control->contains(at)) putAway();
      break;
    }
    default:
      break;
  }
  return QQuickItem::eventFilter(watched, event);
}

}  // namespace plimo
