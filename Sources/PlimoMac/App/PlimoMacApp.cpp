#include "PlimoMac/App/PlimoMacApp.h"

#include "PlimoMac/App/AppBuildInfo.h"
#include "PlimoMac/Shell/AppearanceSetting.h"
#include "PlimoMac/Shell/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSaveFile>
#include <QStandardPaths>

namespace plimo {

namespace {

#ifndef PLIMO_APP_VERSION
#define PLIMO_APP_VERSION ""
#endif

// Links are short; anything longer from the socket is not one.
constexpr qint64 kMaxLinkBytes = 8192;
constexpr int kForwardTimeoutMs = 1000;

const char* kEntryName = "plimo.desktop";

}  // namespace

// ======== AppVersion ========

namespace {

// "<short> (<build>)", a value that is not a text replaced by its fallback.
QString versionAndBuild(const QVariant& shortVersion, const QVariant& build) {
  const auto textOr = [](const QVariant& value, const QString& fallback) {
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
  };
  return textOr(shortVersion, QStringLiteral("dev")) + QStringLiteral(" (") + textOr(build, QStringLiteral("–")) +
         QLatin1Char(')');
}

QVariant textOrNothing(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

}  // namespace

QString AppVersion::label(const QVariant& shortVersion, const QVariant& build) {
  return QStringLiteral("Plimo ") + versionAndBuild(shortVersion, build);
}

QString AppVersion::label() {
  return label(textOrNothing(QStringLiteral(PLIMO_APP_VERSION)), textOrNothing(QStringLiteral(PLIMO_BUILD_NUMBER)));
}

QString AppVersion::aboutLine(const QVariant& shortVersion, const QVariant& build) {
  return QStringLiteral("Версия ") + versionAndBuild(shortVersion, build);
}

QString AppVersion::aboutLine() {
  return aboutLine(textOrNothing(QStringLiteral(PLIMO_APP_VERSION)),
                   textOrNothing(QStringLiteral(PLIMO_BUILD_NUMBER)));
}

// ======== LoginItem ========

LoginItem::LoginItem(QString autostartFolder, QString command)
    : folder_(std::move(autostartFolder)), command_(std::move(command)) {}

LoginItem& LoginItem::shared() {
  static LoginItem item(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + QStringLiteral("/autostart"),
                        QCoreApplication::applicationFilePath());
  return item;
}

QString LoginItem::entryPath() const { return folder_ + QLatin1Char('/') + QLatin1String(kEntryName); }

bool LoginItem::readEnabled() const {
  QFile entry(entryPath());
  if (!entry.open(QIODevice::ReadOnly)) return false;
  // A desktop may hide an entry instead of deleting it.
  for (const QByteArray& line : entry.readAll().split('\n'))
    if (line.trimmed() == "Hidden=true") return false;
  return true;
}

bool LoginItem::enabled() {
  if (!enabled_) enabled_ = readEnabled();
  return *enabled_;
}

void LoginItem::set(bool on) {
  QString failure;
  if (on) {
    if (!QDir().mkpath(folder_)) {
      failure = QStringLiteral("cannot create ") + folder_;
    } else {
      QSaveFile entry(entryPath());
      // The command is quoted as desktop entries quote arguments.
      QString exec = command_;
      exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
      const QByteArray text = "[Desktop Entry]\nType=Application\nName=Plimo\nExec=\"" + exec.toUtf8() +
                              "\"\nX-GNOME-Autostart-enabled=true\n";
      if (!entry.open(QIODevice::WriteOnly) || entry.write(text) != text.size() || !entry.commit())
        failure = entry.errorString();
    }
  } else if (QFile::exists(entryPath()) && !QFile::remove(entryPath())) {
    failure = QStringLiteral("cannot remove ") + entryPath();
  }
  if (!failure.isEmpty()) qWarning("login item: %s", qPrintable(failure));
  enabled_ = readEnabled();
}

// ======== links and start-up ========

bool isPlimoLink(const QString& link) {
  const qsizetype colon = link.indexOf(QLatin1Char(':'));
  return colon > 0 && QStringView(link).left(colon) == QLatin1String("plimo");
}

void runOnShow(const std::map<std::string, std::string>& variables, UserDefaults& defaults, Theme& theme,
               const std::function<void()>& runQaHooks) {
  if (variables.count("PLIMO_SNAPSHOT")) {
    runQaHooks();
    return;
  }
  applyStoredAppearance(defaults, theme);
  runQaHooks();
}

// ======== AppCommands ========

AppCommands::AppCommands(LoginItem& loginItem, QObject* parent) : QObject(parent), loginItem_(loginItem) {}

AppCommands& AppCommands::shared() {
  static AppCommands* commands = new AppCommands(LoginItem::shared());
  return *commands;
}

void AppCommands::setLoginItem(bool on) {
  loginItem_.set(on);
  emit loginItemChanged();
}

void AppCommands::quit() { QCoreApplication::quit(); }

// ======== LinkIntake ========

LinkIntake::LinkIntake(QString socketPath, QObject* parent) : QObject(parent), path_(std::move(socketPath)) {
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (socket->bytesAvailable() > kMaxLinkBytes) {
          socket->abort();
          return;
        }
        if (!socket->canReadLine()) return;
        take(QString::fromUtf8(socket->readLine(kMaxLinkBytes)).trimmed());
        socket->disconnectFromServer();
      });
    }
  });
}

QString LinkIntake::standardSocketPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  return folder + QStringLiteral("/plimo-links");
}

bool LinkIntake::forward(const QString& link) const {
  QLocalSocket socket;
  socket.connectToServer(path_);
  if (!socket.waitForConnected(kForwardTimeoutMs)) return false;
  socket.write(link.toUtf8() + '\n');
  const bool sent = socket.waitForBytesWritten(kForwardTimeoutMs);
  socket.disconnectFromServer();
  return sent;
}

bool LinkIntake::listen() {
  // Only this user may hand links to the window.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (server_.listen(path_)) return true;
  // A socket left by a crashed instance: nobody answers there.
  QLocalSocket probe;
  probe.connectToServer(path_);
  if (probe.waitForConnected(kForwardTimeoutMs)) return false;
  QLocalServer::removeServer(path_);
  return server_.listen(path_);
}

void LinkIntake::take(const QString& link) {
  emit raiseRequested();
  if (isPlimoLink(link)) emit linkOpened(link);
}

}  // namespace plimo
