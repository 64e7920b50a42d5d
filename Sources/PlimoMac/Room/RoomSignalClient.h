#pragma once

// The signalling connection to a call's media server: one WebSocket to
// "<server>/rtc" carrying binary protobuf messages, SignalRequest up and
// SignalResponse down. It joins (the server's first message describes the
// room), keeps the connection alive with pings at the interval the server
// asks for, and reports how the connection ended. It never reconnects or
// resumes: a call whose connection is lost ends.
//
// Lives on the main thread. The access token travels in the URL's query, so
// neither the URL nor Qt's error texts (which may quote it) are ever logged or
// put into an error; only the host is.

#include "PlimoMac/Room/RoomSignal.pb.h"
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
#include <vector>

class QWebSocket;

namespace plimo::room {

class SignalError : public std::exception {
 public:
  enum class Kind {
    badUrl,        // not a media server address this client connects to
    refused,       // the server refused the connection (an HTTP status, no socket)
    closed,        // the socket closed before the room was joined
    timedOut,      // no join in time
    notConnected,  // a request without an open connection
  };
  explicit SignalError(Kind kind) noexcept : kind_(kind) {}
  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override;

 private:
  Kind kind_;
};

// How a joined connection ended.
enum class SignalEnd {
  left,            // this client left
  serverLeave,     // the server asked it to leave
  connectionLost,  // the socket closed or failed
  pingTimeout,     // the server stopped answering pings
};

// The signalling URL: http(s) becomes ws(s), "/rtc" is appended to the path,
// and the query carries the token and this client's description. Only a TLS
// address is accepted, or a plain one to a loopback host (the project's own
// tests); none otherwise.
struct SignalClientInfo {
  std::string sdk = "plimo-desktop";
  std::string version = "0";
  int protocol = 9;
};
std::optional<std::string> signalUrl(const std::string& serverUrl, const std::string& token,
                                     const SignalClientInfo& info);

class RoomSignalClient {
 public:
  struct Options {
    SignalClientInfo info;
    std::chrono::milliseconds joinTimeout{10000};
    // Neither a message nor a frame of the server may be larger.
    qint64 maxIncomingSize = 1 << 20;
  };

  explicit RoomSignalClient(Clock& clock = Clock::system());
  RoomSignalClient(Clock& clock, Options options);
  // Leaves a joined room first.
  ~RoomSignalClient();
  RoomSignalClient(const RoomSignalClient&) = delete;
  RoomSignalClient& operator=(const RoomSignalClient&) = delete;

  // Opens the connection and waits for the join. Throws SignalError.
  QCoro::Task<signal::JoinResponse> connect(std::string serverUrl, std::string token);

  bool isJoined() const { return joined_; }

  // Sends one request. Throws SignalError::notConnected unless joined.
  void send(const signal::SignalRequest& request);

  // Tells the server this client leaves, closes the socket and reports
  // `left`. Nothing when not joined.
  void leave();

  // After the join: every server message but the answers to pings, in
  // arrival order.
  std::function<void(const signal::SignalResponse&)> onResponse;
  // Once per joined connection, after it ended.
  std::function<void(SignalEnd)> onEnded;

  // What a pending connect waits for (the join or the failure).
  struct PendingJoin;

 private:
  void received(const QByteArray& bytes);
  void releaseHeld();
  void socketGone();
  void end(SignalEnd how);
  void startPings(int intervalSeconds, int timeoutSeconds);
  void ping();
  void stopTimers();

  Clock& clock_;
  Options options_;
  std::string host_;
  QPointer<QWebSocket> socket_;
  bool socketOpened_ = false;
  bool joined_ = false;
  std::shared_ptr<PendingJoin> pending_;
  // From the join until the caller of connect has it: what the server sent
  // right behind the join, handed on in order afterwards, and whether the
  // socket went meanwhile.
  bool holding_ = false;
  std::vector<QByteArray> held_;
  bool goneWhileHolding_ = false;
  std::chrono::milliseconds pingInterval_{0};
  std::chrono::milliseconds pingTimeout_{0};
  std::optional<Clock::TimerId> pingTimer_;
  std::optional<Clock::TimerId> pongDeadline_;
  std::int64_t lastRttMs_ = 0;
  // Receiver of the socket's signals; they end with the client.
  std::unique_ptr<QObject> context_;
};

}  // namespace plimo::room
