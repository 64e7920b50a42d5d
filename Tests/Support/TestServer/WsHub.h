#pragma once

// The live socket endpoint /v1/ws?token=T[&idle=1], on the HTTP port. It
// admits an upgrade only with a known token and an exact query (else the
// handshake is answered 400/401, or 503 while upgrades are refused), records
// every frame both ways, hands client frames to the handler registered for
// their type, and lets tests push frames and drop sockets. Like the real
// server it sends every open socket a `ping` frame now and then, unless a
// test turns that off to see the client keep its socket alive by itself.
// Protocol-level pings from clients are answered (by Qt) as they are read.

#include "Http.h"
#include "Schema.h"

#include <QObject>
#include <QUrl>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QAbstractHttpServer;
class QWebSocket;

namespace testserver {

class Recorder;
class World;
struct Device;

class WsHub : public QObject {
 public:
  WsHub(QAbstractHttpServer& http, World& world, Recorder& recorder);

  using FrameHandler = std::function<void(Device&, const Json& payload)>;
  // Client frames of `type` must carry a payload of `shape`.
  void onFrame(const std::string& type, Shape shape, FrameHandler handler);

  // Sends to every open socket of the device; returns how many there were.
  int push(const QString& deviceId, const Json& frame);
  int pushRaw(const QString& deviceId, const QByteArray& data, bool binary);
  // Sends a protocol-level ping to every open socket of the device. A client
  // answers it as it reads it, after every frame sent before, and its answer
  // is recorded as a "pong" event: the marker that the client has read all of
  // them and that what it sent before answering has arrived.
  int probe(const QString& deviceId);
  // Closes the device's sockets (all sockets without a device) with `code`,
  // or cuts them without a close frame when there is none.
  int drop(const std::optional<QString>& deviceId, std::optional<int> code);
  // Whether an upgrade request may proceed to the handshake; the refusal to
  // answer with otherwise. Refusals are recorded.
  std::optional<Reply> admit(const QUrl& url);
  // Called when a socket of a device opens (with its idle flag) or closes.
  using ConnectionHandler = std::function<void(const QString& deviceId, bool open, bool idle)>;
  void onConnection(ConnectionHandler handler) { connectionHandlers_.push_back(std::move(handler)); }
  // Upgrades are answered 503 for `ms`.
  void refuseFor(int ms);
  bool isOnline(const QString& deviceId) const;
  // Whether every open socket gets a `ping` frame each kPingIntervalMs (on
  // from the start).
  void setPinging(bool on) { pinging_ = on; }

  static constexpr int kPingIntervalMs = 25000;

 private:
  struct Connection {
    QWebSocket* socket = nullptr;
    QString deviceId;
    bool idle = false;
  };
  struct FrameRoute {
    Shape shape;
    FrameHandler handler;
  };

  void accept();
  // The device a socket URL names, or the reason it names none.
  Device* deviceFor(const QUrl& url, bool& idle, std::optional<QString>& problem, int& status);
  void received(std::uint64_t id, const QByteArray& data, bool binary);
  void send(std::uint64_t id, const QByteArray& data, bool binary);
  void pingAll();

  QAbstractHttpServer& http_;
  World& world_;
  Recorder& recorder_;
  qint64 refuseUntilMs_ = 0;
  std::uint64_t nextId_ = 0;
  std::map<std::uint64_t, Connection> connections_;
  std::map<std::string, FrameRoute> frameRoutes_;
  std::vector<ConnectionHandler> connectionHandlers_;
  bool pinging_ = true;
};

}  // namespace testserver
