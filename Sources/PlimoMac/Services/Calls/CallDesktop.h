#pragma once

// What the call manager asks of the desktop: bringing the window to the front
// when a call begins, local notifications of incoming calls, the ring sound,
// and the moments the application becomes active. Tests hand in a recording
// double, so they stay silent and need no display or session bus. Main
// thread only.

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QSoundEffect;

namespace plimo {

class CallDesktop {
 public:
  virtual ~CallDesktop() = default;

  // Shows the main window in front of other applications, taking focus.
  virtual void bringToFront() = 0;
  // Posts a local notification with the default sound, at once, without
  // waiting for the result; nothing when the process is not the application
  // itself (a test binary that links the same code).
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // Plays the ring sound once (it lasts well under the 2 seconds between
  // rings).
  virtual void playRingSound() = 0;
  // Calls `handler` on the main thread each time the application becomes the
  // active one, while `context` lives.
  virtual QMetaObject::Connection onBecameActive(QObject* context, std::function<void()> handler) = 0;
};

// The desktop through Qt: the first top-level window is raised and
// activated, notifications go through the shared NotificationManager, and the
// ring is a short bundled tone played with Qt Multimedia.
class DesktopCallPlatform final : public CallDesktop {
 public:
  static DesktopCallPlatform& shared();
  ~DesktopCallPlatform() override;

  void bringToFront() override;
  void notify(const std::string& title, const std::string& body) override;
  void playRingSound() override;
  QMetaObject::Connection onBecameActive(QObject* context, std::function<void()> handler) override;

 private:
  DesktopCallPlatform() = default;
  std::unique_ptr<QSoundEffect> ring_;
};

}  // namespace plimo
