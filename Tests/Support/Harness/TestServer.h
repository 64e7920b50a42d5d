#pragma once

// Starts a private plimo-testserver for one test (port 0, so tests run in
// parallel) and talks to its /test/ hooks: accounts, faults, socket control,
// and the records of what clients sent.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plimo::test {

// One API request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string path;   // percent-encoded, as sent
  std::string query;  // as sent
  std::map<std::string, std::string> headers;  // lower-case names
  QByteArray body;

  bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
  std::string header(const std::string& lowerName) const;
  nlohmann::json json() const { return nlohmann::json::parse(body.constBegin(), body.constEnd()); }
};

// One event of a live socket: "open", "close", "in", "out", "refused" or
// "pong" (the answer to a probe).
struct SocketEvent {
  std::string kind;
  std::string deviceId;
  std::uint64_t socket = 0;
  QByteArray data;
  bool binary = false;
  std::optional<int> closeCode;
  std::optional<int> status;  // of a refused upgrade
  std::optional<bool> idle;
  std::optional<std::string> query;
  std::optional<std::string> problem;
};

// A signed-in device of a test account.
struct TestDevice {
  std::string userId;
  std::string deviceId;
  std::string token;
};

struct TestServerOptions {
  // The server hosts the calls' local media server and hands out its
  // address (see the test server's MediaServer.h); otherwise that follows
  // PLIMO_TESTSERVER_MEDIA of this process.
  bool localMedia = false;
};

class TestServer {
 public:
  // Starts the server and waits for its port; throws when it cannot.
  TestServer();
  explicit TestServer(TestServerOptions options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  quint16 port() const { return port_; }
  // The server's process id (for reading its processor time).
  qint64 pid() const { return process_.processId(); }
  QString origin() const;  // http://127.0.0.1:<port>
  QUrl apiBase() const;    // <origin>/v1
  QUrl wsURL() const;      // ws://127.0.0.1:<port>/v1/ws

  // One plain request to the server (no client code involved): the status
  // and body of its answer; status 0 when there was none.
  struct Answer {
    int status = 0;
    QByteArray body;
  };
  Answer call(const QByteArray& method, const QString& path, const QByteArray& body = {},
              const std::map<QByteArray, QByteArray>& headers = {});

  // Calls a hook and returns its JSON reply; throws on a non-2xx answer.
  nlohmann::json hook(const QByteArray& method, const QString& path,
                      const std::optional<nlohmann::json>& body = std::nullopt);

  std::string createUser(const std::string& userId, const std::optional<std::string>& displayName = std::nullopt);
  // A device of `userId` (a companion unless `options` says otherwise).
  TestDevice createDevice(const std::string& userId, nlohmann::json options = nlohmann::json::object());
  // A new user with one companion device.
  TestDevice createAccount(const std::string& userId);

  // Returns once the server holds the device's published keys, which the
  // client sends when it starts signed in: only from then on does what a
  // peer sends reach the device as well. False when that did not happen
  // within `timeoutMs`.
  bool keysPublished(const std::string& deviceId, int timeoutMs = 30000);
  // Returns once the device has a live socket open on the server, which
  // frames pushed to its user (not kept for later) need. False when none
  // opened within `timeoutMs`.
  bool socketOpen(const std::string& deviceId, int timeoutMs = 30000);

  // The next `count` calls of `method` on `path` (raw, "*" for one segment)
  // are answered with `status` and `body`.
  void injectFault(const std::string& method, const std::string& path, int status, const std::string& body = {},
                   int count = 1, nlohmann::json extra = nlohmann::json::object());
  // The next `count` calls lose their connection without an answer.
  void injectDrop(const std::string& method, const std::string& path, int count = 1);

  std::vector<RecordedRequest> requests();
  // The recorded calls of `method` on exactly `path`, oldest first.
  std::vector<RecordedRequest> requests(const std::string& method, const std::string& path);
  // How many API requests the server has recorded.
  std::size_t requestTotal();
  // The only recorded request; fails the test when there is not exactly one.
  RecordedRequest onlyRequest();
  std::vector<SocketEvent> socketEvents();

  // Returns once the device's socket has read every frame pushed to it
  // before, and the server has received whatever the client sent before it
  // read the last of them: a protocol-level ping, answered in order. False
  // when the device has no open socket or no answer came.
  bool socketCaughtUp(const std::string& deviceId, int timeoutMs = 10000);

  // Kills the server process at once, as a crash would: every connection to
  // it, and to a media server it hosts, breaks.
  void kill();

  // An outage and its end: stop() closes the port and breaks every
  // connection while the server keeps all it holds; resume() takes the same
  // port again. Each returns once the server has done it; false when it did not.
  bool stop();
  bool resume();

  // A server that stops answering: its process is stopped (SIGSTOP), so no
  // connection closes, new ones are not taken up, nothing is answered, not
  // even a WebSocket ping, and the live sockets fall silent (hooks too cannot
  // be reached meanwhile). thaw() continues it where it was. Each returns
  // once the process is stopped or running again; false when it did not.
  bool freeze();
  bool thaw();

  // Whether the server sends its own `ping` frames to open sockets (it does
  // from the start, every 25 seconds).
  void setPinging(bool on);

 private:
  // Sends a command on the server's input and waits for its answer line.
  bool command(const QByteArray& line, const QByteArray& expected);
  // Sends the process `signal` and waits until it is stopped or not.
  bool pause(int signal, bool stopped);

  QProcess process_;
  quint16 port_ = 0;
  QByteArray output_;
};

}  // namespace plimo::test
