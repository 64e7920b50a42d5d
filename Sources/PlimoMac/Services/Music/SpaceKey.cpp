#include "PlimoMac/Services/Music/SpaceKey.h"

#include <QCoreApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QWindow>

namespace plimo {

bool SpaceKey::decide(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat, bool focusTakesSpace,
                      bool hasNowPlaying) {
  if (key != Qt::Key_Space || autoRepeat) return false;
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  return hasNowPlaying && !focusTakesSpace;
}

bool SpaceKey::focusTakesSpace(QObject* focus) {
  if (!focus) return false;
  // Text fields and editors accept input methods; nothing else does.
  QInputMethodQueryEvent query(Qt::ImEnabled);
  QCoreApplication::sendEvent(focus, &query);
  if (query.value(Qt::ImEnabled).toBool()) return true;
  // Menus, dialogs and popups are worked with the keyboard, space included;
  // a view with a player of its own (a video in the viewer) says so with a
  // true `takesSpaceKey`, and plays and pauses that one.
  for (QObject* at = focus; at; at = at->parent()) {
    const QByteArray type = at->metaObject()->className();
    if (type.contains("Popup") || type.contains("Menu") || type.contains("Dialog")) return true;
    if (at->property("takesSpaceKey").toBool()) return true;
  }
  return false;
}

SpaceKeyFilter::SpaceKeyFilter(std::function<bool()> hasNowPlaying, std::function<void()> toggle)
    : hasNowPlaying_(std::move(hasNowPlaying)), toggle_(std::move(toggle)) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

SpaceKeyFilter::~SpaceKeyFilter() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool SpaceKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  // A key press passes the window first and then its items; it is judged once.
  if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Space) return false;
  const bool focusTakes = SpaceKey::focusTakesSpace(static_cast<QWindow*>(watched)->focusObject());
  if (!SpaceKey::decide(key->key(), key->modifiers(), false, focusTakes, hasNowPlaying_())) return false;
  // A held space toggles once; its repeats are swallowed, not passed to the
  // focused button.
  if (!key->isAutoRepeat()) toggle_();
  return true;
}

}  // namespace plimo
