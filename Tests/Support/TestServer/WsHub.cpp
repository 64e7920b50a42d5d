/*
 * Runs the live sockets of the devices: admits upgrades, tracks open connections by number, checks
 * and dispatches incoming frames, and pushes outgoing ones. The server calls admit() before the
 * handshake, and Qt then signals the finished socket to accept(), which looks the device up anew.
 * Several connections may belong to one device, so pushes, probes and drops address all of them.
 * Traffic and state changes are reported to the recorder, and connection handlers learn of each
 * opening and closing. Sending or aborting may end a connection, so the methods that do so collect
 * their targets before acting.
 */
#include "WsHub.h"

#include "Recorder.h"
#include "World.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <memory>

namespace testserver {

// Parented to the HTTP server, which therefore deletes the hub; the timer is a child of the hub in
// turn. The timer runs all the time and pingAll() decides on each tick whether to send.
WsHub::WsHub(QAbstractHttpServer& http, World& world, Recorder& recorder)
    : QObject(&http), http_(http), world_(world), recorder_(recorder) {
  QObject::connect(&http_, &QAbstractHttpServer::newWebSocketConnection, this, [this] { accept(); });
  auto* pings = new QTimer(this);
  QObject::connect(pings, &QTimer::timeout, this, [this] { pingAll(); });
  pings->start(kPingIntervalMs);
}

// Sends a JSON frame of type "ping", which the client sees as an ordinary message. probe() is the
// one that uses the WebSocket protocol's own ping.
void WsHub::pingAll() {
  if (!pinging_) return;
  std::vector<std::uint64_t> targets;
  for (const auto& [id, c] : connections_) targets.push_back(id);
  const QByteArray frame = QByteArray::fromStdString(Json{{"type", "ping"}, {"payload", Json::object()}}.dump());
  for (const auto id : targets) send(id, frame, false);
}

// Stores a point in time, so a new call replaces the old window instead of adding to it, and 0
// ends it at once.
void WsHub::refuseFor(int ms) { refuseUntilMs_ = QDateTime::currentMSecsSinceEpoch() + ms; }

// Shared by admit() and accept(). Returns the device, or null with problem and status set; problem
// must be empty on entry because it is never cleared here. Faults in the form of the URL win over
// an unknown token: "?token=x&idle=0" gives 400 even if x belongs to nobody, while "?token=x"
// alone gives 401.
Device* WsHub::deviceFor(const QUrl& url, bool& idle, std::optional<QString>& problem, int& status) {
  status = 400;
  idle = false;
  if (url.path() != QLatin1String("/v1/ws")) {
    problem = QStringLiteral("wrong path ") + url.path();
    return nullptr;
  }
  Device* device = nullptr;
  int tokens = 0;
  int idles = 0;
  for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
    if (key == QLatin1String("token")) {
      ++tokens;
      device = world_.deviceForToken(value);
    } else if (key == QLatin1String("idle")) {
      ++idles;
      idle = true;
      // Active sockets leave the flag out; it is never "0".
      if (value != QLatin1String("1")) problem = QStringLiteral("idle must be 1 when present");
    } else {
      problem = QStringLiteral("unknown query key ") + key;
    }
  }
  // Also catches a missing token, and replaces any problem the loop found.
  if (tokens != 1 || idles > 1) problem = QStringLiteral("expected one token and at most one idle");
  if (problem) return nullptr;
  if (!device) {
    problem = QStringLiteral("unknown token");
    status = 401;
  }
  return device;
}

std::optional<Reply> WsHub::admit(const QUrl& url) {
  const QString rawQuery = url.query(QUrl::FullyEncoded);
  std::optional<QString> problem;
  int status = 400;
  bool idle = false;
  deviceFor(url, idle, problem, status);
  // Tested only for a URL that is otherwise in order, so a bad one keeps its 400 or 401 during the
  // refusal window.
  if (!problem && QDateTime::currentMSecsSinceEpoch() < refuseUntilMs_) {
    problem = QStringLiteral("upgrades refused for now");
    status = 503;
  }
  if (!problem) return std::nullopt;
  // No connection exists yet, so the event carries 0 as its id and no device.
  recorder_.socketEvent({QStringLiteral("refused"), std::nullopt, 0, std::nullopt, false, std::nullopt, status,
                         std::nullopt, rawQuery, problem});
  return Reply::error(status, problem->toStdString());
}

// Registering a type again replaces its earlier shape and handler.
void WsHub::onFrame(const std::string& type, Shape shape, FrameHandler handler) {
  frameRoutes_.insert_or_assign(type, FrameRoute{std::move(shape), std::move(handler)});
}

// One open connection is enough, so a device with two sockets stays online when one of them
// closes.
bool WsHub::isOnline(const QString& deviceId) const {
  for (const auto& [id, c] : connections_) {
    if (c.deviceId == deviceId) return true;
  }
  return false;
}

void WsHub::accept() {
  // Takes everything that is waiting, so the hub does not depend on one signal per connection.
  while (http_.hasPendingWebSocketConnections()) {
    QWebSocket* socket = http_.nextPendingWebSocketConnection().release();
    // release() gave up Qt's ownership, so the hub becomes the parent; deleteLater() on disconnect
    // frees the socket sooner.
    socket->setParent(this);
    const auto id = ++nextId_;
    const QUrl url = socket->requestUrl();
    const QString rawQuery = url.query(QUrl::FullyEncoded);
    std::optional<QString> problem;
    int status = 400;
    bool idle = false;
    Device* device = deviceFor(url, idle, problem, status);
    if (!device) {
      // Admitted a moment ago, but the device was unlinked since.
      QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
      continue;
    }

    // Entered before the handlers run, so they already find the device online and can push to it.
    // The open event is also recorded ahead of whatever they send.
    connections_[id] = Connection{socket, device->id, idle};
    recorder_.socketEvent({QStringLiteral("open"), device->id, id, std::nullopt, false, std::nullopt, std::nullopt, idle,
                           rawQuery, std::nullopt});
    for (const auto& handler : connectionHandlers_) handler(device->id, true, idle);

    // The callbacks capture the number rather than the entry and look it up each time, since the
    // entry may be gone when they run.
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, id](const QString& text) { received(id, text.toUtf8(), false); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this, id](const QByteArray& data) { received(id, data, true); });
    QObject::connect(socket, &QWebSocket::pong, this, [this, id](quint64, const QByteArray& payload) {
      const auto it = connections_.find(id);
      if (it == connections_.end()) return;
      // The payload is the one probe() sent, the connection number as text, so a pong can be
      // matched to its ping.
      recorder_.socketEvent({QStringLiteral("pong"), it->second.deviceId, id, payload, true, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, id, socket] {
      const auto it = connections_.find(id);
      if (it == connections_.end()) return;
      recorder_.socketEvent({QStringLiteral("close"), it->second.deviceId, id, std::nullopt, false,
                             static_cast<int>(socket->closeCode()), std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt});
      // Copied out because the erase below destroys the entry. It is erased before the handlers
      // run, so isOnline() no longer counts this connection when they ask.
      const QString deviceId = it->second.deviceId;
      const bool idle = it->second.idle;
      connections_.erase(it);
      // The socket is still emitting this signal, and drop() may hold its pointer, so it must not
      // be deleted on the spot.
      socket->deleteLater();
      for (const auto& handler : connectionHandlers_) handler(deviceId, false, idle);
    });
  }
}

// Handles one incoming message in three steps: judge it, record it with any problem found, then
// dispatch it. A bad frame is recorded but gets no reply, and the connection stays open.
void WsHub::received(std::uint64_t id, const QByteArray& data, bool binary) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  const QString deviceId = it->second.deviceId;

  std::optional<QString> problem;
  std::optional<std::pair<FrameRoute*, Json>> dispatch;
  try {
    const Json frame = Json::parse(data.constBegin(), data.constEnd());
    // Two members with both names present means exactly these keys; a third, such as "id", is
    // refused. The contains() tests must precede the [] lookups, which on a const object require
    // the key to exist.
    if (!frame.is_object() || frame.size() != 2 || !frame.contains("type") || !frame["type"].is_string() ||
        !frame.contains("payload") || !frame["payload"].is_object()) {
      problem = QStringLiteral("a frame is an object with exactly a text type and an object payload");
    } else {
      const auto route = frameRoutes_.find(frame["type"].get<std::string>());
      if (route == frameRoutes_.end()) {
        problem = QStringLiteral("unhandled frame type");
      } else if (auto badPayload = route->second.shape.check(frame["payload"], "payload")) {
        problem = QString::fromStdString(*badPayload);
      } else {
        // Only noted here and called after the try block, so a JSON exception thrown by a handler
        // is not mistaken for a malformed frame.
        dispatch.emplace(&route->second, frame["payload"]);
      }
    }
  } catch (const Json::exception&) {
    problem = QStringLiteral("frame is not JSON");
  }

  recorder_.socketEvent({QStringLiteral("in"), deviceId, id, data, binary, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, problem});
  if (!dispatch) return;
  // A socket can outlive its device, for instance after removeDevice(); such a frame is recorded
  // but reaches no handler.
  if (Device* device = world_.device(deviceId)) dispatch->first->handler(*device, dispatch->second);
}

void WsHub::send(std::uint64_t id, const QByteArray& data, bool binary) {
  const auto it = connections_.find(id);
  // The connection may have closed since the caller collected its number; nothing is sent or
  // recorded then.
  if (it == connections_.end()) return;
  if (binary) {
    it->second.socket->sendBinaryMessage(data);
  } else {
    it->second.socket->sendTextMessage(QString::fromUtf8(data));
  }
  recorder_.socketEvent({QStringLiteral("out"), it->second.deviceId, id, data, binary, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt});
}

int WsHub::push(const QString& deviceId, const Json& frame) {
  return pushRaw(deviceId, QByteArray::fromStdString(frame.dump()), false);
}

// Sends the bytes as given, without checking them against a shape. The result counts the
// connections picked, 0 when the device is offline, and does not confirm receipt.
int WsHub::pushRaw(const QString& deviceId, const QByteArray& data, bool binary) {
  std::vector<std::uint64_t> targets;
  for (const auto& [id, c] : connections_) {
    if (c.deviceId == deviceId) targets.push_back(id);
  }
  for (const auto id : targets) send(id, data, binary);
  return static_cast<int>(targets.size());
}

int WsHub::probe(const QString& deviceId) {
  int sent = 0;
  for (const auto& [id, c] : connections_) {
    if (c.deviceId != deviceId) continue;
    // Connection 7 is pinged with the payload "7", which the pong brings back.
    c.socket->ping(QByteArray::number(static_cast<qulonglong>(id)));
    ++sent;
  }
  return sent;
}

// Without a device id this reaches every connection. With a code the client sees a proper close;
// without one the connection just breaks. The result is the number of sockets addressed.
int WsHub::drop(const std::optional<QString>& deviceId, std::optional<int> code) {
  // abort() can signal the disconnect at once, and that callback erases from connections_, so the
  // map must not be walked while closing.
  std::vector<QWebSocket*> targets;
  for (const auto& [id, c] : connections_) {
    if (!deviceId || c.deviceId == *deviceId) targets.push_back(c.socket);
  }
  for (QWebSocket* socket : targets) {
    if (code) {
      socket->close(static_cast<QWebSocketProtocol::CloseCode>(*code));
    } else {
      socket->abort();
    }
  }
  return static_cast<int>(targets.size());
}

}  // namespace testserver
