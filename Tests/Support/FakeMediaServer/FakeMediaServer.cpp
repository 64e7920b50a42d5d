/*
 * Listens on a local TCP port, checks each HTTP upgrade itself and hands the good ones to a
 * QWebSocketServer that does not listen on its own. From there accepted() registers the client and
 * sends the scripted join, while received() records each binary message and answers it or passes
 * it to the media methods. A disconnect takes the client off the list again. Qt signals and timers
 * drive all this, so nothing is answered unless the event loop of the thread runs. The script is
 * consulted as events arrive, so most of its settings can change between them.
 */
#include "FakeMediaServer/FakeMediaServer.h"
#include "FakeMediaServer/FakeMediaServerClients.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <stdexcept>

namespace plimo::test {

namespace sig = plimo::room::signal;

namespace {
constexpr qsizetype kMaxRequestHead = 16 * 1024;

// Clients hand the access token over either in the query or, as newer
// clients do, in an "Authorization: Bearer" header.
std::string accessToken(const QUrlQuery& query, const QByteArray& authorization) {
  // A token in the query wins over the header. FullyDecoded undoes percent escapes, so the result
  // compares equal to the plain token.
  const QString inQuery = query.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
  if (!inQuery.isEmpty()) return inQuery.toStdString();
  const QByteArray value = authorization.trimmed();
  // "Bearer " is seven characters, so something must follow it: "bearer abc" gives "abc", while a
  // bare "Bearer " was trimmed to six characters and yields an empty token.
  if (value.size() > 7 && value.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
    return value.mid(7).trimmed().toStdString();
  return {};
}

QByteArray headerOf(const QByteArray& head, const QByteArray& name) {
  // Splitting at the line feed leaves a carriage return at the end of each line, which trimming
  // the value removes. The first header of that name wins.
  for (const QByteArray& line : head.split('\n')) {
    const int colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
      return line.mid(colon + 1).trimmed();
  }
  return {};
}
}

FakeMediaServer::FakeMediaServer() : FakeMediaServer(Script{}) {}

FakeMediaServer::FakeMediaServer(Script script)
    : script_(std::move(script)),
      tcp_(std::make_unique<QTcpServer>()),
      ws_(std::make_unique<QWebSocketServer>(QStringLiteral("fake media server"), QWebSocketServer::NonSecureMode)) {
  // Port 0 lets the system pick a free port, so several servers can run side by side; url() tells
  // which one it was.
  if (!tcp_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("fake media server: cannot listen");
  QObject::connect(tcp_.get(), &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) incoming(socket);
  });
  QObject::connect(ws_.get(), &QWebSocketServer::newConnection, this, [this] {
    while (QWebSocket* client = ws_->nextPendingConnection()) accepted(client);
  });
  // Decided once, here: media has to be set in the Script given to the constructor for speakers to
  // be tracked. The timer is needed because a speaker stops when the hold runs out, with no packet
  // to mark the moment.
  if (script_.media) {
    speakers_ = std::make_shared<SpeakerActivity>(script_.speakers);
    auto* speakerTimer = new QTimer(this);
    QObject::connect(speakerTimer, &QTimer::timeout, this, [this] { announceSpeakers(); });
    speakerTimer->start(100);
  }
  // Never outlives a stuck test by much.
  QTimer::singleShot(script_.lifetime, this, [this] {
    // Only the connections end; what was recorded can still be read.
    dropClients();
    tcp_->close();
  });
}

FakeMediaServer::~FakeMediaServer() {
  *alive_ = false;
  media_.clear();
  for (QWebSocket* client : clients_) {
    // Has to come before abort(), which can emit disconnected at once: the handler would erase
    // from clients_ while the loop walks it.
    client->disconnect(this);
    client->abort();
    client->deleteLater();
  }
}

std::string FakeMediaServer::url() const { return "ws://127.0.0.1:" + std::to_string(tcp_->serverPort()); }

// The upgrade request is read (not consumed) to check its path and token;
// a good one goes on to the WebSocket server, a bad one gets a 401.
void FakeMediaServer::incoming(QTcpSocket* socket) {
  socket->setParent(this);
  auto check = [this, socket] {
    const QByteArray head = socket->peek(kMaxRequestHead);
    // The head may arrive in pieces, so the check runs again on each readyRead until the blank
    // line is there. A head that fills the limit without one ends the connection.
    if (!head.contains("\r\n\r\n")) {
      if (head.size() >= kMaxRequestHead) socket->abort();
      return;
    }
    // From here the request is decided. Left connected, the check would run again on the readyRead
    // emitted below and on later WebSocket data.
    socket->disconnect(this);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // The request line holds just a path and query; the host in front makes it a full URL for QUrl
    // to split. A malformed line gives an empty path, which ends in the 401.
    const QUrl target(QStringLiteral("http://127.0.0.1") +
                      QString::fromLatin1(requestLine.size() > 1 ? requestLine[1] : QByteArray()));
    const QUrlQuery query(target.query());
    // Stored before the checks, so an attempt answered with 404 is listed here although refused_
    // does not count it.
    upgrades_.push_back(query);
    // Only the classic join on "/rtc" is spoken here; clients that try the
    // newer "/rtc/v1" first fall back to it on a 404, as with older servers.
    if (target.path().endsWith(QLatin1String("/rtc/v1")) || target.path().endsWith(QLatin1String("/rtc/v1/validate"))) {
      socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
      return;
    }
    const std::string token = accessToken(query, headerOf(head.left(head.indexOf("\r\n\r\n")), "authorization"));
    // An empty token never matches script_.token, even if a test clears that.
    const bool authorised = target.path().endsWith(QLatin1String("/rtc")) &&
                            ((!token.empty() && token == script_.token) || script_.identities.count(token) > 0);
    if (!authorised) {
      ++refused_;
      socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
      return;
    }
    ws_->handleConnection(socket);
    // The request is already buffered, so no new data would announce it.
    emit socket->readyRead();
  };
  QObject::connect(socket, &QTcpSocket::readyRead, this, check);
  // Data that came in before the connect has already had its signal, so it is checked directly.
  if (socket->bytesAvailable() > 0) check();
}

void FakeMediaServer::accepted(QWebSocket* client) {
  clients_.push_back(client);
  QObject::connect(client, &QWebSocket::binaryMessageReceived, this,
                   [this, client](const QByteArray& bytes) { received(client, bytes); });
  QObject::connect(client, &QWebSocket::disconnected, this, [this, client] {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
    if (script_.media) mediaLeft(client);
    // Deferred because the handler runs inside a signal of this very object.
    client->deleteLater();
  });
  // Without a join the client stays connected, and its requests are still recorded and handled.
  if (!script_.sendJoin) return;
  sig::SignalResponse response;
  auto* join = response.mutable_join();
  join->mutable_room()->set_sid("RM_test");
  join->mutable_room()->set_name("call");
  join->mutable_participant()->set_sid(script_.selfSid);
  join->mutable_participant()->set_identity(script_.selfIdentity);
  join->mutable_participant()->set_state(sig::ParticipantInfo::JOINED);
  for (const auto& other : script_.others) *join->add_other_participants() = other;
  join->set_ping_interval(script_.pingInterval);
  join->set_ping_timeout(script_.pingTimeout);
  join->mutable_server_info()->set_protocol(9);
  if (script_.media) {
    // Read the same way as at the upgrade, so it is the token that was let in. One without an
    // entry in identities joins as selfIdentity, and one that admit() never saw gets the empty
    // room name. The join is passed by reference before it is sent, so the media side can still
    // change it.
    const std::string token =
        accessToken(QUrlQuery(client->requestUrl().query()), client->request().rawHeader("Authorization"));
    const auto named = script_.identities.find(token);
    const auto room = roomOfToken_.find(token);
    mediaJoined(client, named == script_.identities.end() ? script_.selfIdentity : named->second,
                room == roomOfToken_.end() ? std::string() : room->second, *join);
  }
  sendTo(client, response);
  for (const auto& behind : script_.behindJoin) sendTo(client, behind);
}

void FakeMediaServer::received(QWebSocket* client, const QByteArray& bytes) {
  raw_.push_back(bytes);
  sig::SignalRequest request;
  if (!request.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) {
    // An empty request stands in for bytes that do not parse, so that requests_ and raw_ keep the
    // same index for the same message.
    requests_.emplace_back();
    return;
  }
  requests_.push_back(request);
  sig::SignalResponse response;
  switch (request.message_case()) {
    case sig::SignalRequest::kAddTrack: {
      // The request is already recorded; the publisher just gets no answer, and the media side
      // does not hear of the track.
      if (!script_.acceptTracks) return;
      const auto& add = request.add_track();
      auto* published = response.mutable_track_published();
      // The client's own id goes back to it, which lets it match the answer to its local track.
      published->set_cid(add.cid());
      auto* track = published->mutable_track();
      // One counter serves every client, so track sids (TR_1, TR_2, ...) are unique across the
      // server.
      track->set_sid("TR_" + std::to_string(nextTrack_++));
      track->set_type(add.type());
      track->set_source(add.source());
      track->set_muted(add.muted());
      track->set_encryption(add.encryption());
      track->set_name(add.name());
      track->set_width(add.width());
      track->set_height(add.height());
      // A single layer is a plain stream; simulcast begins at two.
      track->set_simulcast(add.layers_size() > 1);
      *track->mutable_layers() = add.layers();
      sendTo(client, response);
      if (script_.media) mediaTrackPublished(client, *track);
      return;
    }
    case sig::SignalRequest::kPingReq:
      if (!script_.answerPings) return;
      // Returning the client's own timestamp lets it work out the round trip on its own clock.
      response.mutable_pong_resp()->set_last_ping_timestamp(request.ping_req().timestamp());
      response.mutable_pong_resp()->set_timestamp(QDateTime::currentMSecsSinceEpoch());
      sendTo(client, response);
      return;
    default:
      if (script_.media) mediaRequest(client, request);
      return;
  }
}

std::vector<sig::SignalRequest> FakeMediaServer::requestsOf(sig::SignalRequest::MessageCase kind) const {
  std::vector<sig::SignalRequest> out;
  for (const auto& request : requests_)
    if (request.message_case() == kind) out.push_back(request);
  return out;
}

void FakeMediaServer::admit(const std::string& token, const std::string& identity, const std::string& room) {
  // Call before the client connects: the token is looked up at the upgrade and, with media, once
  // more for the join. Admitting a token again replaces its identity and room for later
  // connections.
  script_.identities[token] = identity;
  roomOfToken_[token] = room;
}

void FakeMediaServer::push(const sig::SignalResponse& response) {
  for (QWebSocket* client : clients_) sendTo(client, response);
}

void FakeMediaServer::dropClients() {
  // Walks a copy, since abort() can emit disconnected at once and its handler erases the client
  // from clients_.
  for (QWebSocket* client : std::vector<QWebSocket*>(clients_)) client->abort();
}

void FakeMediaServer::sendTo(QWebSocket* client, const sig::SignalResponse& response) {
  const std::string bytes = response.SerializeAsString();
  // The size is passed along because serialized messages may contain zero bytes, at which a plain
  // C string would end.
  client->sendBinaryMessage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace plimo::test
