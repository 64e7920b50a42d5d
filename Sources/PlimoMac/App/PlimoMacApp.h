#pragma once

// The application scene: one window that shows the main window while signed
// in and the pairing screen otherwise, the start-up hooks run when its
// content is first shown, the intake of opened "plimo:" links (also from a
// second launch, which hands its link to the running instance and quits),
// and the commands of the application: about, update check, launch at login,
// appearance and unlinking this computer. On Linux there is no application
// menu bar, so the commands sit in the account menu of the sidebar.

#include "PlimoMac/Platform/LinkIntake.h"
#include "PlimoMac/Platform/UserDefaults.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace plimo {

class AppState;
class Theme;

// The window's size limits and default size.
inline constexpr int kWindowMinWidth = 1040;
inline constexpr int kWindowMinHeight = 680;
inline constexpr int kWindowDefaultWidth = 1180;
inline constexpr int kWindowDefaultHeight = 760;

namespace AppVersion {
// This build's short version ("0.1"), the one the about panel shows; empty
// when the build names none.
QString shortVersion();
// "Plimo <short> (<build>)": a value that is not a text gives "dev" for the
// version and "–" for the build.
QString label(const QVariant& shortVersion, const QVariant& build);
// The label of this build.
QString label();
// The about panel's line: "Версия <short> (<build>)", with the same
// fallbacks as the label.
QString aboutLine(const QVariant& shortVersion, const QVariant& build);
QString aboutLine();
}  // namespace AppVersion

// Launch at login through an XDG autostart entry. `enabled` is read on first
// use and again after every set(); a change made elsewhere shows at the next
// start.
class LoginItem {
 public:
  // `autostartFolder` holds the entry; `command` is what it starts.
  LoginItem(QString autostartFolder, QString command);
  // The user's autostart folder and this executable.
  static LoginItem& shared();

  bool enabled();
  // Writes (true) or removes (false) the entry; a failure is logged as
  // "login item: " and the reason, never reported to the caller.
  void set(bool on);

  QString entryPath() const;

 private:
  bool readEnabled() const;

  QString folder_;
  QString command_;
  std::optional<bool> enabled_;
};

// The on-show hook: a snapshot run applies no stored appearance and runs only
// the QA hooks; otherwise the stored appearance is applied first.
void runOnShow(const std::map<std::string, std::string>& variables, UserDefaults& defaults, Theme& theme,
               const std::function<void()>& runQaHooks);

// The commands the menus offer, for QML (one per process).
class AppCommands : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString versionLabel READ versionLabel CONSTANT)
  Q_PROPERTY(QString aboutLine READ aboutLine CONSTANT)
  Q_PROPERTY(bool loginItemOn READ loginItemOn NOTIFY loginItemChanged)

 public:
  explicit AppCommands(LoginItem& loginItem, QObject* parent = nullptr);
  static AppCommands& shared();

  QString versionLabel() const { return AppVersion::label(); }
  QString aboutLine() const { return AppVersion::aboutLine(); }
  bool loginItemOn() const { return loginItem_.enabled(); }
  // The toggle flipped to `on`: it then shows the real state.
  Q_INVOKABLE void setLoginItem(bool on);
  Q_INVOKABLE void quit();

 signals:
  void loginItemChanged();

 private:
  LoginItem& loginItem_;
};

// Opened links reach the application state: the command line's link and
// those of later launches.
void routeOpenedLinks(LinkIntake& intake, AppState& state);

}  // namespace plimo
