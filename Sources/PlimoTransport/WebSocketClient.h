#pragma once

// The transport of the live event stream: one WebSocket to the server's socket
// endpoint, opened with the device token. It knows no frame types and never
// reconnects; its owner decides that.
//
// Lives on the main thread. State changes are reported through onStateChange
// as they happen; received JSON objects go, in arrival order, to an unbounded
// queue that the owner's listen loop consumes.
//
// A server that stops answering closes nothing: the socket would look open
// for ever. So the client keeps the socket's liveness itself rather than
// trusting the server to ping often enough (nothing says how often it does,
// nor whether it pings an idle socket): after kPingAfter in which nothing
// arrived it sends a WebSocket ping frame, again every kPingAfter while the
// quiet lasts, and the pong counts as something heard. A socket on which
// nothing at all arrives for kSilenceTimeout (from its opening on) is cut and
// reported disconnected, as a request that gets no answer fails.
//
// The socket URL carries the device token in its query: it is never logged.

#include "PlimoModels/Json.h"
#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/Async.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWebSocket;

namespace plimo {

enum class WSState { disconnected, connecting, connected };

// The failure of WebSocketClient::send.
class WebSocketError : public std::exception {
 public:
  enum class Kind { sendFailed };

  explicit WebSocketError(Kind kind) noexcept : kind_(kind) {}
  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return "WebSocketError.sendFailed"; }

 private:
  Kind kind_;
};

using FrameStream = AsyncQueue<Json>;

class WebSocketClient {
 public:
  // `clock` times the quiet after which the client pings and the silence
  // after which a socket counts as lost.
  explicit WebSocketClient(ServerConfig config, Clock& clock = Clock::system());
  ~WebSocketClient();

  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  static constexpr std::chrono::milliseconds kPingAfter{20'000};
  static constexpr std::chrono::milliseconds kSilenceTimeout{60'000};

  WSState state() const { return state_; }
  // When the server was last heard from (a frame, a pong, or the socket's
  // opening), on the client's clock.
  std::chrono::milliseconds lastHeard() const { return lastHeard_; }

  // Called with every new state, after it is stored; set before connecting.
  std::function<void(WSState)> onStateChange;

  // The received objects. Made on first use; objects that arrive before
  // anyone asked for the stream are dropped.
  FrameStream& frames();

  // Opens the socket with `token` (and idle=1 when `idle`), unless one is
  // already connecting or open.
  void connect(const std::string& token, bool idle);

  // Sends one JSON object as one text frame. Nothing happens without a
  // socket; a socket that is not open, or a failed write, is WebSocketError.
  QCoro::Task<> send(Json object);

  // Closes the socket with code 1001 (going away) and reports disconnected,
  // also when there was no socket.
  void disconnect();

 private:
  void setState(WSState state);
  void socketGone(QWebSocket* socket);
  void received(QWebSocket* socket, const QByteArray& bytes);
  void retire(QWebSocket* socket);
  // Something came from the server (or the socket is new): the quiet
  // starts anew.
  void heard();
  void armLivenessTimer(std::chrono::milliseconds delay);
  void stopLivenessTimer();
  // What the quiet calls for when the timer fires: wait more, ping, or cut.
  void checkLiveness();

  ServerConfig config;
  Clock& clock_;
  std::optional<Clock::TimerId> liveness_;
  std::chrono::milliseconds lastHeard_{0};
  // The current connection; signals of retired sockets are not listened to.
  QPointer<QWebSocket> task;
  std::unique_ptr<FrameStream> stream;
  WSState state_ = WSState::disconnected;
  // Receiver of the socket connections; they end when the client does.
  QObject context;
};

}  // namespace plimo
