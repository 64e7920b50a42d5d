#include "PlimoMac/Platform/LinkIntake.h"

#include "PlimoMac/Platform/AppFolders.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

namespace plimo {

namespace {

constexpr int kForwardTimeoutMs = 1000;
// A later launch says what it has at once; a connection that stays silent is
// not one.
constexpr int kReadTimeoutMs = 2000;

bool acceptable(const QString& link) { return isPlimoLink(link) && link.toUtf8().size() <= LinkIntake::kMaxLinkBytes; }

}  // namespace

bool isPlimoLink(const QString& link) {
  const qsizetype colon = link.indexOf(QLatin1Char(':'));
  return colon > 0 && QStringView(link).left(colon) == QLatin1String("plimo");
}

LinkIntake::LinkIntake(QString socketPath, QObject* parent) : QObject(parent), path_(std::move(socketPath)) {
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
      connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (socket->canReadLine()) {
          const QByteArray line = socket->readLine(kMaxLinkBytes + 2);
          socket->disconnectFromServer();
          // An overlong line only brings the window forward.
          take(line.endsWith('\n') ? QString::fromUtf8(line).trimmed() : QString());
        } else if (socket->bytesAvailable() > kMaxLinkBytes + 1) {  // no room left for the line's end
          socket->abort();
        }
      });
    }
  });
}

QString LinkIntake::standardSocketPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    AppFolders::makePrivateFolder(folder);
  }
  return folder + QStringLiteral("/plimo-links");
}

bool LinkIntake::forward(const QString& link) const {
  QLocalSocket socket;
  socket.connectToServer(path_);
  if (!socket.waitForConnected(kForwardTimeoutMs)) return false;
  socket.write((acceptable(link) ? link.toUtf8() : QByteArray()) + '\n');
  const bool sent = socket.waitForBytesWritten(kForwardTimeoutMs);
  socket.disconnectFromServer();
  return sent;
}

bool LinkIntake::listen() {
  // A socket with owner-only access is made aside and moved into place, which
  // would replace a running instance's socket: look first. One that nobody
  // answers was left by an instance that crashed.
  if (QFileInfo::exists(path_)) {
    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(kForwardTimeoutMs)) return false;
    QLocalServer::removeServer(path_);
  }
  // Only this user may hand links to the window.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  return server_.listen(path_);
}

void LinkIntake::take(const QString& link) {
  emit raiseRequested();
  if (acceptable(link)) emit linkOpened(link);
}

}  // namespace plimo
