/*
 * Runs the test server as a child process and steers it over three channels. Its standard output
 * first gives the port, and later the answers to the stop and resume commands written to its
 * input; signals freeze, thaw and kill it; everything else is HTTP to its /test/ hooks. The
 * account, fault and record helpers all go through hook(), which goes through call(). Since the
 * server acts on its own time, the methods that wait for a state poll it until a time limit.
 */
#include "Harness/TestServer.h"
#include "Harness/Await.h"
#include "Locations/TestLocations.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

#include <csignal>

namespace plimo::test {

using Json = nlohmann::json;

std::string RecordedRequest::header(const std::string& lowerName) const {
  const auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

TestServer::TestServer() : TestServer(TestServerOptions{}) {}

TestServer::TestServer(TestServerOptions options) {
  process_.setProgram(QString::fromStdString(test::buildDir() + "/plimo-testserver"));
  if (options.localMedia) {
    // setProcessEnvironment() replaces the child's whole environment, so the variable is added to
    // a copy of this process's own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PLIMO_TESTSERVER_MEDIA"), QStringLiteral("1"));
    process_.setProcessEnvironment(environment);
  }
  // Errors go straight to the test's own error output, which leaves standard output for the port
  // line and the command answers alone.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The server ends on the signal it asks for when its starter goes, which a
  // starter that blocks signals for itself (to read them in its event loop)
  // would otherwise hand down blocked.
  process_.setChildProcessModifier([] {
    // This runs in the child between fork and exec, where only async-signal-safe calls such as
    // these are allowed. The signal mask survives exec, so clearing it here is enough.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
  });
  process_.start();
  if (!process_.waitForStarted(10000)) throw std::runtime_error("plimo-testserver did not start");

  QByteArray out;
  while (port_ == 0) {
    if (!process_.waitForReadyRead(10000)) throw std::runtime_error("plimo-testserver printed no port");
    // Output can arrive in pieces, so it is gathered and searched again from the start after each
    // read. "http 40123" gives port 40123. The ten seconds apply to each wait, not to the whole
    // loop.
    out += process_.readAllStandardOutput();
    for (const QByteArray& line : out.split('\n')) {
      if (line.startsWith("http ")) port_ = static_cast<quint16>(line.mid(5).trimmed().toUInt());
    }
  }
}

TestServer::~TestServer() { kill(); }

// Does nothing once the process has ended, so the destructor may follow an explicit kill().
// SIGKILL also ends a process that freeze() has stopped.
void TestServer::kill() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished(5000);
}

bool TestServer::stop() { return command("stop", "stopped"); }
bool TestServer::resume() { return command("resume", "resumed"); }
bool TestServer::freeze() { return pause(SIGSTOP, true); }
bool TestServer::thaw() { return pause(SIGCONT, false); }

// kill(2) returns before the process has necessarily changed state, so the state is polled until
// it matches. The leading :: is needed because the member kill() hides the system call.
bool TestServer::pause(int signal, bool stopped) {
  if (process_.state() != QProcess::Running) return false;
  const qint64 pid = process_.processId();
  if (::kill(static_cast<pid_t>(pid), signal) != 0) return false;
  // The process's state letter in /proc, after the parenthesised name:
  // 'T' while stopped by a signal.
  const auto isStopped = [pid] {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    // The name may itself contain parentheses, so the last one is taken. In "812 (x) T 1" it
    // stands at index 6 and the state letter at 8.
    const qsizetype name = line.lastIndexOf(')');
    return name >= 0 && name + 2 < line.size() && line[name + 2] == 'T';
  };
  return waitUntil([&] { return isStopped() == stopped; }, 10000);
}

void TestServer::setPinging(bool on) { hook("POST", QStringLiteral("/test/ws/pings"), Json{{"on", on}}); }

// Reads line by line until the expected answer comes. Unrelated lines are skipped, but the answer
// of the other command, such as "resumed" while waiting for "stopped", ends the wait with false.
// Bytes after the answer stay in output_ for the next command.
bool TestServer::command(const QByteArray& line, const QByteArray& expected) {
  if (process_.state() != QProcess::Running) return false;
  process_.write(line + "\n");
  for (;;) {
    const qsizetype end = output_.indexOf('\n');
    if (end >= 0) {
      const QByteArray answer = output_.left(end).trimmed();
      output_.remove(0, end + 1);
      if (answer == expected) return true;
      if (answer.startsWith("stopped") || answer.startsWith("resume")) return false;
      continue;
    }
    if (!process_.waitForReadyRead(10000)) return false;
    output_ += process_.readAllStandardOutput();
  }
}

QString TestServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
QUrl TestServer::apiBase() const { return QUrl(origin() + QStringLiteral("/v1")); }
QUrl TestServer::wsURL() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/ws").arg(port_)); }

// Waits in a nested event loop, so timers and sockets of this thread go on working meanwhile and
// the state of a client under test may change during the call. The manager is new each time, so no
// connection or cookie carries over.
TestServer::Answer TestServer::call(const QByteArray& method, const QString& path, const QByteArray& body,
                                    const std::map<QByteArray, QByteArray>& headers) {
  QNetworkAccessManager nam;
  QNetworkRequest request(QUrl(origin() + path));
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  QNetworkReply* reply = body.isEmpty() ? nam.sendCustomRequest(request, method, static_cast<QIODevice*>(nullptr))
                                        : nam.sendCustomRequest(request, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Bound to the loop, so the timer is dropped with it when the reply comes first. After a timeout
  // without response headers the status attribute is unset and reads as 0.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
  reply->deleteLater();
  return answer;
}

Json TestServer::hook(const QByteArray& method, const QString& path, const std::optional<Json>& body) {
  const Answer answer = body ? call(method, path, QByteArray::fromStdString(body->dump()),
                                    {{"Content-Type", "application/json"}})
                             : call(method, path);
  // Status 0, no answer at all, falls below 200 and throws too. A successful answer must still
  // hold JSON, since parsing an empty body throws.
  if (answer.status < 200 || answer.status > 299)
    throw std::runtime_error("hook " + path.toStdString() + " answered " + std::to_string(answer.status) + ": " +
                             answer.body.toStdString());
  return Json::parse(answer.body.constBegin(), answer.body.constEnd());
}

std::string TestServer::createUser(const std::string& userId, const std::optional<std::string>& displayName) {
  Json body{{"user_id", userId}};
  if (displayName) body["display_name"] = *displayName;
  return hook("POST", QStringLiteral("/test/users"), body)["user_id"].get<std::string>();
}

TestDevice TestServer::createDevice(const std::string& userId, Json options) {
  options["user_id"] = userId;
  const Json reply = hook("POST", QStringLiteral("/test/devices"), options);
  return {userId, reply["device_id"].get<std::string>(), reply["token"].get<std::string>()};
}

TestDevice TestServer::createAccount(const std::string& userId) {
  createUser(userId);
  return createDevice(userId);
}

// The id is percent-encoded to stay one path segment: "a/b" becomes "a%2Fb". An answer without the
// field counts as not yet published, while a failing hook throws out of the wait.
bool TestServer::keysPublished(const std::string& deviceId, int timeoutMs) {
  const QString path =
      QStringLiteral("/test/devices/") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(deviceId)));
  return waitUntil([&] { return hook("GET", path).value("keys_published", false); }, timeoutMs);
}

bool TestServer::socketOpen(const std::string& deviceId, int timeoutMs) {
  return waitUntil([&] {
    // Replays the whole event log instead of looking at the last event. When a client reconnects
    // before its old socket closes, open, open, close still leaves one open.
    int open = 0;
    for (const SocketEvent& e : socketEvents()) {
      if (e.deviceId != deviceId) continue;
      if (e.kind == "open") ++open;
      if (e.kind == "close") --open;
    }
    return open > 0;
  }, timeoutMs);
}

// The named parameters are written over `extra`, so they win where it holds the same keys.
void TestServer::injectFault(const std::string& method, const std::string& path, int status, const std::string& body,
                             int count, Json extra) {
  extra["method"] = method;
  extra["path"] = path;
  extra["status"] = status;
  extra["body"] = body;
  extra["count"] = count;
  hook("POST", QStringLiteral("/test/faults"), extra);
}

void TestServer::injectDrop(const std::string& method, const std::string& path, int count) {
  hook("POST", QStringLiteral("/test/faults"), Json{{"method", method}, {"path", path}, {"count", count}, {"drop", true}});
}

std::size_t TestServer::requestTotal() {
  return hook("GET", QStringLiteral("/test/requests/count"))["count"].get<std::size_t>();
}

std::vector<RecordedRequest> TestServer::requests() {
  std::vector<RecordedRequest> out;
  const Json reply = hook("GET", QStringLiteral("/test/requests"));
  for (const auto& r : reply["requests"]) {
    RecordedRequest rec;
    rec.method = r["method"].get<std::string>();
    rec.path = r["path"].get<std::string>();
    rec.query = r["query"].get<std::string>();
    for (auto it = r["headers"].begin(); it != r["headers"].end(); ++it)
      rec.headers[it.key()] = it.value().get<std::string>();
    rec.body = QByteArray::fromBase64(QByteArray::fromStdString(r["body_b64"].get<std::string>()));
    out.push_back(std::move(rec));
  }
  return out;
}

// The path is compared as recorded, still percent-encoded and without the query; "*" is no
// wildcard here, unlike in the fault hooks.
std::vector<RecordedRequest> TestServer::requests(const std::string& method, const std::string& path) {
  std::vector<RecordedRequest> out;
  for (RecordedRequest& r : requests())
    if (r.method == method && r.path == path) out.push_back(std::move(r));
  return out;
}

// The failure is recorded without ending the test, so a value is still returned: the last request
// when there are several, an empty one when there are none.
RecordedRequest TestServer::onlyRequest() {
  auto all = requests();
  if (all.size() != 1) {
    ADD_FAILURE() << "expected exactly one request, the server saw " << all.size();
    if (all.empty()) return {};
  }
  return all.back();
}

bool TestServer::socketCaughtUp(const std::string& deviceId, int timeoutMs) {
  const auto pongs = [&] {
    std::size_t n = 0;
    for (const SocketEvent& e : socketEvents()) n += e.kind == "pong" && e.deviceId == deviceId;
    return n;
  };
  // Counted before the probe is sent, or a quick pong would be taken for an old one and the wait
  // would run out. With 3 earlier pongs and 2 probes sent, it waits for 5. No probe sent gives
  // false at once.
  const std::size_t before = pongs();
  const int sent = hook("POST", QStringLiteral("/test/ws/probe"), Json{{"device_id", deviceId}})["sent"].get<int>();
  return sent > 0 && waitUntil([&] { return pongs() >= before + static_cast<std::size_t>(sent); }, timeoutMs);
}

std::vector<SocketEvent> TestServer::socketEvents() {
  std::vector<SocketEvent> out;
  const Json reply = hook("GET", QStringLiteral("/test/ws/events"));
  for (const auto& e : reply["events"]) {
    SocketEvent ev;
    ev.kind = e["kind"].get<std::string>();
    ev.deviceId = e.value("device_id", std::string());
    ev.socket = e["socket"].get<std::uint64_t>();
    // Fields that only some events carry are checked first, because reading a missing key of a
    // const JSON object is undefined. Those declared optional stay unset, which keeps an absent
    // status apart from 0.
    if (e.contains("data_b64")) ev.data = QByteArray::fromBase64(QByteArray::fromStdString(e["data_b64"].get<std::string>()));
    ev.binary = e.value("binary", false);
    if (e.contains("close_code")) ev.closeCode = e["close_code"].get<int>();
    if (e.contains("status")) ev.status = e["status"].get<int>();
    if (e.contains("idle")) ev.idle = e["idle"].get<bool>();
    if (e.contains("query")) ev.query = e["query"].get<std::string>();
    if (e.contains("problem")) ev.problem = e["problem"].get<std::string>();
    out.push_back(std::move(ev));
  }
  return out;
}

}  // namespace plimo::test
