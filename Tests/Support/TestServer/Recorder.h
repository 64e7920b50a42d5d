#pragma once

// Keeps every API request and every socket event exactly as they arrived, for
// tests to read back through /test/requests and /test/ws/events.

#include "Http.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace testserver {

class Recorder {
 public:
  void request(const Call& call);

  // kind: "open", "close", "in" (client to server), "out", "refused",
  // "pong" (a client's answer to a protocol-level ping).
  struct SocketEvent {
    QString kind;
    std::optional<QString> deviceId;
    std::uint64_t socket = 0;
    std::optional<QByteArray> data;  // frame bytes
    bool binary = false;
    std::optional<int> closeCode;
    std::optional<int> status;  // HTTP status of a refused upgrade
    std::optional<bool> idle;
    std::optional<QString> rawQuery;
    std::optional<QString> problem;  // why a frame or connection was refused
  };
  void socketEvent(SocketEvent event);

  Json requestsJson() const;
  std::size_t requestCount() const { return requests_.size(); }
  Json socketEventsJson() const;

 private:
  std::uint64_t seq_ = 0;
  std::vector<Json> requests_;
  std::vector<Json> events_;
};

}  // namespace testserver
