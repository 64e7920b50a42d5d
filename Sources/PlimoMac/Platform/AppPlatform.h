#pragma once

// What the application state asks of the desktop: whether the application is
// in front, whether its main window is on screen, how long the user has been
// idle, the computer's name, when the application becomes active again, and
// opening web, mail and phone links in their applications.
// The desktop implementation reads Qt's application and window state, the
// idle monitor (IdleTime.h) and the host name service; tests hand in one of
// their own. Main thread only.

#include "PlimoMac/Platform/IdleTime.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class AppPlatform {
 public:
  virtual ~AppPlatform() = default;

  // The application is the active one.
  virtual bool isApplicationActive() const = 0;
  // At least one top-level window that can be the main window is visible and
  // not minimised.
  virtual bool hasVisibleMainWindow() const = 0;
  // Seconds since the user's last input of any kind.
  virtual double secondsSinceLastInput() = 0;
  // The computer's display name; empty when the platform gives none.
  virtual QCoro::Task<std::string> computerName() = 0;
  // Calls `handler` on the main thread each time the application becomes
  // active, while `context` lives; disconnect the result to stop.
  virtual QMetaObject::Connection onBecameActive(QObject* context, std::function<void()> handler) = 0;
  // Replaces the clipboard's content with plain text. A platform without a
  // clipboard ignores it.
  virtual void copyText(const std::string& text) { (void)text; }
  // Hands an http, https, mailto or tel URL to the desktop's browser, mail
  // or telephony application. A platform without them ignores it.
  virtual void openURL(const std::string& url) { (void)url; }
  // Hands a local file to the desktop's default application for its type.
  // A platform without one ignores it.
  virtual void openFile(const std::string& path) { (void)path; }
  // Asks the user for one picture or video (the open panel shows `message`);
  // the chosen file's path, nothing when cancelled or without panels.
  virtual QCoro::Task<std::optional<std::string>> chooseMediaFile(std::string message) {
    (void)message;
    co_return std::nullopt;
  }
  // Asks the user for any number of files (no folders); their paths in the
  // panel's order, none when cancelled or without panels.
  virtual QCoro::Task<std::vector<std::string>> chooseFiles() { co_return std::vector<std::string>{}; }
  // Asks where to save a file, offering `suggestedName`; the chosen path,
  // nothing when cancelled or without panels. The panel confirms replacing an
  // existing file.
  virtual QCoro::Task<std::optional<std::string>> chooseSaveLocation(std::string suggestedName) {
    (void)suggestedName;
    co_return std::nullopt;
  }
};

// The desktop's answers through Qt, the session bus and the system bus.
// The desktop's file panels as the app asks for them: the portal's
// (org.freedesktop.portal.FileChooser), or the dialog in the window where
// there is no portal. Any platform with real panels uses these.
namespace DesktopPanels {
QCoro::Task<std::optional<std::string>> chooseMediaFile(std::string message);
QCoro::Task<std::vector<std::string>> chooseFiles();
QCoro::Task<std::optional<std::string>> chooseSaveLocation(std::string suggestedName);
}  // namespace DesktopPanels

class DesktopPlatform final : public AppPlatform {
 public:
  // The platform of the process, made on first use; starts the idle watch.
  static DesktopPlatform& shared();

  bool isApplicationActive() const override;
  bool hasVisibleMainWindow() const override;
  double secondsSinceLastInput() override;
  // The pretty host name of org.freedesktop.hostname1, else the machine's
  // host name, else empty.
  QCoro::Task<std::string> computerName() override;
  QMetaObject::Connection onBecameActive(QObject* context, std::function<void()> handler) override;
  void copyText(const std::string& text) override;
  void openURL(const std::string& url) override;
  void openFile(const std::string& path) override;
  // The desktop's file panels (DesktopPanels).
  QCoro::Task<std::optional<std::string>> chooseMediaFile(std::string message) override {
    return DesktopPanels::chooseMediaFile(std::move(message));
  }
  QCoro::Task<std::vector<std::string>> chooseFiles() override { return DesktopPanels::chooseFiles(); }
  QCoro::Task<std::optional<std::string>> chooseSaveLocation(std::string suggestedName) override {
    return DesktopPanels::chooseSaveLocation(std::move(suggestedName));
  }

 private:
  DesktopPlatform();
  IdleTime idle_;
};

}  // namespace plimo
