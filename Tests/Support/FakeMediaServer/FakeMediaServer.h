#pragma once

// The signalling side of a call's media server, scripted: it accepts a
// WebSocket on "/rtc" only with the expected access token (HTTP 401
// otherwise), opens with the join the script describes, accepts every
// published track, answers pings unless told not to, records every request
// (parsed and as raw bytes), and sends whatever the test pushes. It listens on
// 127.0.0.1 only and closes by itself after its lifetime. It carries no media.

#include "PlimoMac/Room/RoomSignal.pb.h"

#include <QByteArray>
#include <QObject>
#include <QUrlQuery>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace plimo::test {

class FakeMediaServer : public QObject {
 public:
  struct Script {
    std::string token = "test-access-token";
    int pingInterval = 0;  // seconds; none when 0
    int pingTimeout = 0;
    bool answerPings = true;
    bool acceptTracks = true;
    bool sendJoin = true;
    std::string selfSid = "PA_self";
    std::string selfIdentity = "u-me:device-1";
    std::vector<plimo::room::signal::ParticipantInfo> others;
    std::chrono::milliseconds lifetime{60000};
  };

  FakeMediaServer();
  explicit FakeMediaServer(Script script);
  ~FakeMediaServer() override;

  // "ws://127.0.0.1:<port>"
  std::string url() const;
  Script& script() { return script_; }

  // The query of every accepted or refused upgrade, in order.
  const std::vector<QUrlQuery>& upgrades() const { return upgrades_; }
  int refusedUpgrades() const { return refused_; }
  const std::vector<plimo::room::signal::SignalRequest>& requests() const { return requests_; }
  const std::vector<QByteArray>& rawRequests() const { return raw_; }
  // The requests of one kind, in order.
  std::vector<plimo::room::signal::SignalRequest> requestsOf(
      plimo::room::signal::SignalRequest::MessageCase kind) const;
  std::size_t openClients() const { return clients_.size(); }

  // Sends to every open client.
  void push(const plimo::room::signal::SignalResponse& response);
  // Closes every client's socket at once, without a leave.
  void dropClients();

 private:
  void incoming(QTcpSocket* socket);
  void accepted(QWebSocket* client);
  void received(QWebSocket* client, const QByteArray& bytes);
  void sendTo(QWebSocket* client, const plimo::room::signal::SignalResponse& response);

  Script script_;
  std::unique_ptr<QTcpServer> tcp_;
  std::unique_ptr<QWebSocketServer> ws_;
  std::vector<QWebSocket*> clients_;
  std::vector<QUrlQuery> upgrades_;
  int refused_ = 0;
  std::vector<plimo::room::signal::SignalRequest> requests_;
  std::vector<QByteArray> raw_;
  int nextTrack_ = 1;
};

}  // namespace plimo::test
