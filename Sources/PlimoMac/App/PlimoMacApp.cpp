/*
 * Builds the version texts, manages the autostart entry, orders the start-up steps and passes
 * opened links to the state. A login switch goes through AppCommands to LoginItem, which writes or
 * removes the desktop file, reads it back and caches the result before the signal goes out. Both
 * shared objects are created on first use.
 */
#include "PlimoMac/App/PlimoMacApp.h"

#include "PlimoMac/Platform/AppBuildInfo.h"
#include "PlimoMac/Shell/AppearanceSetting.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/State/AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace plimo {

namespace {

#ifndef PLIMO_APP_VERSION
#define PLIMO_APP_VERSION ""
#endif

const char* kEntryName = "plimo.desktop";

}  // namespace

// ======== AppVersion ========

namespace {

// "<short> (<build>)", a value that is not a text replaced by its fallback.
QString versionAndBuild(const QVariant& shortVersion, const QVariant& build) {
  const auto textOr = [](const QVariant& value, const QString& fallback) {
    // Tests the stored type, not whether it converts: the text "45" is kept, while the number 45
    // gives the fallback.
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
  };
  return textOr(shortVersion, QStringLiteral("dev")) + QStringLiteral(" (") + textOr(build, QStringLiteral("–")) +
         QLatin1Char(')');
}

// An empty text becomes an invalid QVariant, which textOr replaces; passed on as a text, it would
// leave a gap such as "Plimo  ()".
QVariant textOrNothing(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

}  // namespace

QString AppVersion::shortVersion() { return QStringLiteral(PLIMO_APP_VERSION); }

QString AppVersion::label(const QVariant& shortVersion, const QVariant& build) {
  // For example, "1.2" and "45" give "Plimo 1.2 (45)"; two invalid values give "Plimo dev (–)".
  return QStringLiteral("Plimo ") + versionAndBuild(shortVersion, build);
}

QString AppVersion::label() {
  return label(textOrNothing(shortVersion()), textOrNothing(QStringLiteral(PLIMO_BUILD_NUMBER)));
}

QString AppVersion::aboutLine(const QVariant& shortVersion, const QVariant& build) {
  return QStringLiteral("Версия ") + versionAndBuild(shortVersion, build);
}

QString AppVersion::aboutLine() {
  return aboutLine(textOrNothing(shortVersion()),
                   textOrNothing(QStringLiteral(PLIMO_BUILD_NUMBER)));
}

// ======== LoginItem ========

LoginItem::LoginItem(QString autostartFolder, QString command)
    : folder_(std::move(autostartFolder)), command_(std::move(command)) {}

LoginItem& LoginItem::shared() {
  // Both paths are fixed at the first call, which must come after the application object exists
  // because applicationFilePath() needs it.
  static LoginItem item(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + QStringLiteral("/autostart"),
                        QCoreApplication::applicationFilePath());
  return item;
}

QString LoginItem::entryPath() const { return folder_ + QLatin1Char('/') + QLatin1String(kEntryName); }

bool LoginItem::readEnabled() const {
  QFile entry(entryPath());
  // A missing or unreadable entry counts as off.
  if (!entry.open(QIODevice::ReadOnly)) return false;
  // A desktop may hide an entry instead of deleting it.
  for (const QByteArray& line : entry.readAll().split('\n'))
    if (line.trimmed() == "Hidden=true") return false;
  return true;
}

bool LoginItem::enabled() {
  // The file is read once and then answered from the cache, so an edit made elsewhere shows only
  // after the next set().
  if (!enabled_) enabled_ = readEnabled();
  return *enabled_;
}

void LoginItem::set(bool on) {
  QString failure;
  if (on) {
    if (!QDir().mkpath(folder_)) {
      failure = QStringLiteral("cannot create ") + folder_;
    } else {
      // QSaveFile writes to a temporary file and replaces the entry on commit(), so a failed write
      // leaves the previous entry whole.
      QSaveFile entry(entryPath());
      // The command is quoted as desktop entries quote arguments.
      QString exec = command_;
      // Backslashes go first; in the other order the one added before a quote would be doubled
      // too. A path a"b becomes a\"b.
      exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
      const QByteArray text = "[Desktop Entry]\nType=Application\nName=Plimo\nExec=\"" + exec.toUtf8() +
                              "\"\nX-GNOME-Autostart-enabled=true\n";
      // A short write counts as a failure too, and the chain then stops before commit().
      if (!entry.open(QIODevice::WriteOnly) || entry.write(text) != text.size() || !entry.commit())
        failure = entry.errorString();
    }
  } else if (QFile::exists(entryPath()) && !QFile::remove(entryPath())) {
    failure = QStringLiteral("cannot remove ") + entryPath();
  }
  if (!failure.isEmpty()) qWarning("login item: %s", qPrintable(failure));
  // Reads the disk again instead of storing the requested value, so after a failure enabled()
  // reports what is really there.
  enabled_ = readEnabled();
}

// ======== links and start-up ========

void runOnShow(const std::map<std::string, std::string>& variables, UserDefaults& defaults, Theme& theme,
               const std::function<void()>& runQaHooks) {
  // Only the presence of the variable counts, even with an empty value. Snapshot runs start
  // without the stored appearance being applied.
  if (variables.count("PLIMO_SNAPSHOT")) {
    runQaHooks();
    return;
  }
  // Must come before the hooks, so that the other runs begin with the user's appearance already
  // applied to the theme.
  applyStoredAppearance(defaults, theme);
  runQaHooks();
}

// ======== AppCommands ========

AppCommands::AppCommands(LoginItem& loginItem, QObject* parent) : QObject(parent), loginItem_(loginItem) {}

AppCommands& AppCommands::shared() {
  // Allocated and never deleted, so no destructor runs during static teardown at exit.
  static AppCommands* commands = new AppCommands(LoginItem::shared());
  return *commands;
}

void AppCommands::setLoginItem(bool on) {
  loginItem_.set(on);
  // Emitted after set() has refreshed the cache, so a listener reading the state gets the new
  // value; it also fires when the change failed.
  emit loginItemChanged();
}

void AppCommands::quit() { QCoreApplication::quit(); }

// ======== opened links ========

void routeOpenedLinks(LinkIntake& intake, AppState& state) {
  // Passing the state as context ends the connection when the state is destroyed, so the captured
  // reference is not used after that.
  QObject::connect(&intake, &LinkIntake::linkOpened, &state,
                   [&state](const QString& link) { state.links()->openLink(link.toStdString()); });
}

}  // namespace plimo
