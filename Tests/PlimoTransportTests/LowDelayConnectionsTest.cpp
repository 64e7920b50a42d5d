// The process's TCP connections send small writes at once: Qt's HTTP client
// leaves Nagle's algorithm on, and the last piece of an upload waited for the
// server's delayed acknowledgement.

#include "ApiTestSupport.h"
#include "PlimoTransport/LowDelayConnections.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <filesystem>
#include <optional>
#include <string>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// TCP_NODELAY of this process's IPv4 socket bound to local `port`; nothing
// when there is none. Qt's HTTP client keeps its sockets to itself, so they
// are found among the process's descriptors.
std::optional<int> noDelayOfLocalPort(quint16 port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.ss_family != AF_INET) continue;
    if (ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port) != port) continue;
    int on = 0;
    socklen_t length = sizeof on;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) != 0) continue;
    return on;
  }
  return std::nullopt;
}

bool waitForConnection(QTcpServer& listener) {
  if (listener.hasPendingConnections()) return true;
  QEventLoop loop;
  QObject::connect(&listener, &QTcpServer::newConnection, &loop, &QEventLoop::quit);
  QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
  loop.exec();
  return listener.hasPendingConnections();
}

}  // namespace

// The connection an upload goes out on, as Qt's HTTP client made it.
TEST(LowDelayConnections, TheApiClientsHttpConnectionsHaveNagleOff) {
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
  APIClient client(ServerConfig(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(listener.serverPort())),
                                QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/ws").arg(listener.serverPort()))));
  client.setDeviceToken("token");
  QCoro::Task<std::string> upload = client.uploadAttachment(toBytes("blob"));
  ASSERT_TRUE(waitForConnection(listener));
  QTcpSocket* accepted = listener.nextPendingConnection();
  EXPECT_EQ(noDelayOfLocalPort(accepted->peerPort()), 1);
  // The exchange ends as it would with the server: the whole request read,
  // then answered.
  QByteArray request;
  QObject::connect(accepted, &QTcpSocket::readyRead, accepted, [&] {
    request += accepted->readAll();
    if (!request.endsWith("\r\n\r\nblob")) return;
    accepted->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
                    "Connection: close\r\n\r\n{\"id\":\"b1\"}");
    accepted->disconnectFromHost();
  });
  EXPECT_EQ(await(std::move(upload)), "b1");
}

// Qt's socket engine connects the same way for both address families.
TEST(LowDelayConnections, QtSocketsOfBothAddressFamiliesConnectWithNagleOff) {
  enableLowDelayConnections();
  for (const QHostAddress& host : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
    SCOPED_TRACE(host.toString().toStdString());
    QTcpServer listener;
    if (!listener.listen(host, 0)) {
      ASSERT_EQ(host, QHostAddress(QHostAddress::LocalHostIPv6)) << "no IPv4 loopback";
      continue;  // a machine without IPv6
    }
    QTcpSocket socket;
    socket.connectToHost(host, listener.serverPort());
    ASSERT_TRUE(socket.waitForConnected(10'000));
    EXPECT_EQ(socket.socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
  }
}
