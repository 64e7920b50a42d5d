/*
 * Turns each Qt request into a Call and sends it one of three ways: WebSocket upgrades to the hub
 * for admission, /test/ paths straight to the hooks, and everything else through respond().
 * Replies go out at once through answer(), or through answerLater() when an API reply carries a
 * delay. Routes and hooks work on the same world, hub, recorder and faults through services_, so a
 * hook can change what later API calls see. stop() and resume() act on the listeners below all
 * this and leave that state alone.
 */
#include "Server.h"

#include "Routes.h"
#include "WsHub.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace testserver {

namespace {

QByteArray methodName(QHttpServerRequest::Method method) {
  switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    // Also reached by the value Qt gives a method it does not recognise.
    default: return "UNKNOWN";
  }
}

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Any other code still gets a well-formed line: 299 goes out as "HTTP/1.1 299 Status".
    default: return "Status";
  }
}

// Marks a connection whose request was already answered.
constexpr const char* kAnswered = "plimo.answered";

// Splits before decoding, so an escaped slash stays inside its segment: "/v1/users/a%2Fb" with
// skip 2 gives "users", "a/b". The leading slash yields an empty first part, which is why skip is
// one more than the number of names to leave out. A trailing slash yields an empty last segment.
QStringList decodedSegments(const QString& rawPath, int skip) {
  QStringList segments = rawPath.split(QLatin1Char('/'));
  segments = segments.mid(skip);
  for (auto& segment : segments) segment = QUrl::fromPercentEncoding(segment.toUtf8());
  return segments;
}

}  // namespace

// Members are initialised in the order Server.h declares them, so the world, recorder and faults
// exist before the hub and services_ refer to them. The hub makes itself a QObject child of this
// server, hence no delete here. Both routers are filled before the first request can arrive.
Server::Server()
    : hub_(new WsHub(*this, world_, recorder_)),
      services_{world_, *hub_, recorder_, faults_},
      api_(world_),
      hooks_(world_) {
  addDeviceRoutes(api_, services_);
  addRelayRoutes(api_, services_);
  addBackupRoutes(api_, services_);
  addPairingRoutes(api_, services_);
  addBlobRoutes(api_, services_);
  addGroupKeyRoutes(api_, services_);
  addGroupAdminRoutes(api_, services_);
  addCallRoutes(api_, services_);
  addContactRoutes(api_, services_);
  addProfileRoutes(api_, services_);
  addInviteRoutes(api_, services_);
  addChannelRoutes(api_, services_);
  addPollRoutes(api_, services_);
  addStickerRoutes(api_, services_);
  addPlaylistRoutes(api_, services_);
  addStoryRoutes(api_, services_);
  addAnnouncementRoutes(api_, services_);
  addShellRoutes(api_, services_);
  addSignalRoutes(api_, services_);
  addTestHooks(hooks_, services_);
  addGroupTestHooks(hooks_, services_);
  addPeopleTestHooks(hooks_, services_);
  addContentTestHooks(hooks_, services_);
  addShellTestHooks(hooks_, services_);
  addEngineTestHooks(hooks_, services_);
}

bool Server::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  Call call;
  call.method = methodName(request.method());
  call.rawPath = request.url().path(QUrl::FullyEncoded);
  call.rawQuery = request.url().query(QUrl::FullyEncoded);
  // Names are stored in lower case, so lookups such as header("upgrade") must use lower case too.
  // When a header is repeated, the last value stays.
  for (const auto& [name, value] : request.headers()) call.headers[name.toLower()] = value;
  call.body = request.body();

  if (call.header("upgrade").toLower() == "websocket") {
    // Qt performs the handshake when this returns true without answering.
    // A refused upgrade is answered here and reported unhandled, after which
    // Qt closes the connection.
    if (auto refusal = hub_->admit(request.url())) {
      answer(request, socket, *refusal);
      // Returning false makes Qt call missingHandler() next; the mark keeps it from writing a
      // second answer onto the same connection.
      socket->setProperty(kAnswered, true);
      return false;
    }
    return true;
  }

  // Hooks skip respond(), so driving a test neither shows up among the recorded requests nor meets
  // an injected fault.
  if (call.rawPath.startsWith(QLatin1String("/test/"))) {
    // "/test/a/b" -> segments "test", "a", "b".
    call.segments = decodedSegments(call.rawPath, 1);
    answer(request, socket, hooks_.dispatch(call));
    return true;
  }

  const Reply reply = respond(call);
  if (reply.delayMs > 0) {
    // Only the socket is passed on: the request reference must not be used once this function has
    // returned.
    answerLater(socket, reply);
  } else {
    answer(request, socket, reply);
  }
  return true;
}

Reply Server::respond(Call& call) {
  // Recorded first, so calls answered by a fault or by the 404 below are seen too. The segments
  // are not filled in yet at this point.
  recorder_.request(call);
  // Comes before the path check, so a fault can also answer a path outside /v1/. It is matched on
  // the path as sent, still percent-encoded.
  if (auto fault = faults_.take(call.method, call.rawPath)) return *fault;
  if (!call.rawPath.startsWith(QLatin1String("/v1/"))) return Reply::error(404, "no such endpoint");
  // "/v1/users/x/devices" -> segments "users", "x", "devices".
  call.segments = decodedSegments(call.rawPath, 2);
  return api_.dispatch(call);
}

void Server::stop() {
  for (QTcpServer* listener : servers()) {
    if (!listener->isListening()) continue;
    // Has to be read before close(), after which the listener reports port 0 and resume() would be
    // given some other free port.
    stoppedPort_ = listener->serverPort();
    listener->close();
    for (QTcpSocket* connection : listener->findChildren<QTcpSocket*>()) connection->abort();
  }
  // With neither a device nor a close code, this aborts the live socket of every device without a
  // closing handshake.
  hub_->drop(std::nullopt, std::nullopt);
}

bool Server::resume() {
  bool listening = true;
  // listen() stands first in the && so that each stopped listener is tried even after another has
  // failed. Listeners that are still open are left alone, which makes a call without a prior
  // stop() harmless.
  for (QTcpServer* listener : servers())
    if (!listener->isListening()) listening = listener->listen(QHostAddress::LocalHost, stoppedPort_) && listening;
  return listening;
}

void Server::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  // Set when handleRequest() has already answered a refused upgrade.
  if (socket->property(kAnswered).toBool()) return;
  answer(request, socket, Reply::error(404, "no such endpoint"));
}

void Server::answerLater(QTcpSocket* socket, const Reply& reply) {
  // The client may hang up during the delay and Qt may delete the socket; the guarded pointer then
  // turns null and the reply is discarded.
  QPointer<QTcpSocket> target(socket);
  QTimer::singleShot(reply.delayMs, this, [target, reply] {
    if (!target) return;
    // A dropped reply with a delay leaves the client waiting first and then breaks the connection
    // without a byte of answer.
    if (reply.drop) {
      target->abort();
      return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty()) out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += reply.body;
    target->write(out);
    // Closes only after the bytes written above have been sent, unlike abort().
    target->disconnectFromHost();
  });
}

void Server::answer(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply) {
  if (reply.drop) {
    socket->abort();
    return;
  }
  // The responder writes the head and the body apart; with Nagle on, the body
  // could wait for the client's delayed acknowledgement of the head, and
  // timings taken against this server would hold the server's stall.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // Qt's responder knows only the registered status codes; tests also need
  // others (299, ...), so the status line is written here.
  socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " " + reasonPhrase(reply.status) + "\r\n");
  // Created after the status line was written, because the responder writes its headers straight
  // to the same socket and they must follow that line.
  QHttpServerResponder responder = makeResponder(request, socket);
  if (!reply.contentType.isEmpty()) responder.writeHeader("Content-Type", reply.contentType);
  for (const auto& [name, value] : reply.headers) responder.writeHeader(name, value);
  // Counts bytes, not characters, since the body is a QByteArray.
  responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
  // One exchange per connection keeps the server simple and the client's
  // requests independent.
  responder.writeHeader("Connection", "close");
  responder.writeBody(reply.body);
}

}  // namespace testserver
