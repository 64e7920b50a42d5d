/*
 * Carries out the call manager's desktop requests through Qt, using one object for the whole
 * process. Raising a window and watching for activation need a running GUI application and do
 * nothing without one. The sound effect is the only state, made on the first ring and reused by
 * later ones.
 */
#include "PlimoMac/Services/Calls/CallDesktop.h"

#include "PlimoMac/Platform/AppRun.h"
#include "PlimoMac/Platform/NotificationManager.h"
#include "PlimoModels/Uuid.h"

#include <QGuiApplication>
#include <QSoundEffect>
#include <QUrl>
#include <QWindow>

namespace plimo {

// The object is never deleted, so its sound effect is not destroyed during static destruction,
// when the Qt application may already be gone.
DesktopCallPlatform& DesktopCallPlatform::shared() {
  static DesktopCallPlatform* platform = new DesktopCallPlatform();
  return *platform;
}

DesktopCallPlatform::~DesktopCallPlatform() = default;

void DesktopCallPlatform::bringToFront() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    // Dialogs, popups and tool windows contain the Qt::Window bit too, so the whole type is
    // compared instead of testing that bit.
    if ((window->flags() & Qt::WindowType_Mask) != Qt::Window) continue;
    if (window->windowStates() & Qt::WindowMinimized) window->showNormal();
    else window->show();
    window->raise();
    // Some desktops refuse to hand over focus; the window is raised anyway.
    window->requestActivate();
    return;
  }
}

void DesktopCallPlatform::notify(const std::string& title, const std::string& body) {
  if (!isApplicationRun()) return;
  NotificationRequest request;
  request.identifier = QString::fromStdString(Uuid::random().uppercased());
  request.title = QString::fromStdString(title);
  request.body = QString::fromStdString(body);
  NotificationManager::shared().post(request);
}

void DesktopCallPlatform::playRingSound() {
  if (!ring_) {
    ring_ = std::make_unique<QSoundEffect>();
    ring_->setSource(QUrl(QStringLiteral("qrc:/sounds/call-ring.wav")));
  }
  ring_->play();
}

QMetaObject::Connection DesktopCallPlatform::onBecameActive(QObject* context, std::function<void()> handler) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // Without a GUI application the caller gets an empty connection and the handler is never called.
  if (!app) return {};
  return QObject::connect(app, &QGuiApplication::applicationStateChanged, context,
                          [handler = std::move(handler)](Qt::ApplicationState state) {
                            if (state == Qt::ApplicationActive) handler();
                          });
}

}  // namespace plimo
