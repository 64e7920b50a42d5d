#include "PlimoTransport/WebSocketClient.h"

#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <utility>

namespace plimo {

namespace {
// How long a closed socket may take for the closing handshake before it is cut.
constexpr int kCloseGraceMs = 5000;
}  // namespace

WebSocketClient::WebSocketClient(ServerConfig config, Clock& clock) : config(std::move(config)), clock_(clock) {}

WebSocketClient::~WebSocketClient() {
  stopLivenessTimer();
  if (task) retire(task);
}

void WebSocketClient::heard() {
  // One timer for the socket, not one per frame: a burst of frames only
  // moves the time last heard, and the timer, when it fires early, waits out
  // the rest of the quiet from there.
  lastHeard_ = clock_.monotonicNow();
  if (!liveness_) armLivenessTimer(kPingAfter);
}

void WebSocketClient::armLivenessTimer(std::chrono::milliseconds delay) {
  liveness_ = clock_.startTimer(delay, [this] {
    liveness_.reset();
    checkLiveness();
  });
}

void WebSocketClient::checkLiveness() {
  if (!task) return;
  const auto quiet = clock_.monotonicNow() - lastHeard_;
  if (quiet < kPingAfter) {
    armLivenessTimer(kPingAfter - quiet);
    return;
  }
  if (quiet < kSilenceTimeout) {
    // An opening socket cannot carry a ping yet; its silence is timed all
    // the same.
    if (state_ == WSState::connected) task->ping();
    armLivenessTimer(std::min(kPingAfter, kSilenceTimeout - quiet));
    return;
  }
  QWebSocket* socket = task;
  task = nullptr;
  QObject::disconnect(socket, nullptr, &context, nullptr);
  // No closing handshake: the server would not answer it either.
  socket->abort();
  socket->deleteLater();
  setState(WSState::disconnected);
}

void WebSocketClient::stopLivenessTimer() {
  if (liveness_) clock_.cancelTimer(*std::exchange(liveness_, std::nullopt));
}

FrameStream& WebSocketClient::frames() {
  if (!stream) stream = std::make_unique<FrameStream>();
  return *stream;
}

void WebSocketClient::setState(WSState state) {
  state_ = state;
  if (onStateChange) onStateChange(state);
}

void WebSocketClient::connect(const std::string& token, bool idle) {
  if (task) return;

  // Any query of the configured URL is replaced. The token is encoded as a
  // query value in full, so no character of it can end the item.
  QUrl url = config.wsURL;
  QString query = QStringLiteral("token=") +
                  QString::fromLatin1(QUrl::toPercentEncoding(QByteArray::fromStdString(token)));
  if (idle) query += QStringLiteral("&idle=1");
  url.setQuery(query, QUrl::StrictMode);
  if (!url.isValid()) return;

  auto* socket = new QWebSocket();
  task = socket;
  QObject::connect(socket, &QWebSocket::connected, &context, [this, socket] {
    if (socket != task) return;
    heard();
    setState(WSState::connected);
  });
  QObject::connect(socket, &QWebSocket::stateChanged, &context, [this, socket](QAbstractSocket::SocketState s) {
    if (s == QAbstractSocket::UnconnectedState) socketGone(socket);
  });
  QObject::connect(socket, &QWebSocket::disconnected, &context, [this, socket] { socketGone(socket); });
  QObject::connect(socket, &QWebSocket::textMessageReceived, &context,
                   [this, socket](const QString& message) { received(socket, message.toUtf8()); });
  QObject::connect(socket, &QWebSocket::binaryMessageReceived, &context,
                   [this, socket](const QByteArray& message) { received(socket, message); });
  // The answer to our ping (or any pong): the server is there.
  QObject::connect(socket, &QWebSocket::pong, &context, [this, socket] {
    if (socket == task) heard();
  });

  setState(WSState::connecting);
  // The owner may have disconnected from inside the callback.
  if (socket != task) return;
  heard();
  socket->open(url);
}

void WebSocketClient::socketGone(QWebSocket* socket) {
  if (socket != task) return;
  stopLivenessTimer();
  task = nullptr;
  QObject::disconnect(socket, nullptr, &context, nullptr);
  socket->deleteLater();
  setState(WSState::disconnected);
}

void WebSocketClient::received(QWebSocket* socket, const QByteArray& bytes) {
  if (socket != task) return;
  // Anything at all from the server, usable or not, shows it is there.
  heard();
  auto object = json::tryParse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (!object || !object->is_object()) return;
  if (stream) stream->push(std::move(*object));
}

void WebSocketClient::retire(QWebSocket* socket) {
  QObject::disconnect(socket, nullptr, &context, nullptr);
  QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(kCloseGraceMs, socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
  socket->close(QWebSocketProtocol::CloseCodeGoingAway);
}

QCoro::Task<> WebSocketClient::send(Json object) {
  if (!task) co_return;
  const QString text = QString::fromStdString(json::dump(object));
  if (task->state() != QAbstractSocket::ConnectedState) throw WebSocketError(WebSocketError::Kind::sendFailed);
  if (task->sendTextMessage(text) <= 0) throw WebSocketError(WebSocketError::Kind::sendFailed);
}

void WebSocketClient::disconnect() {
  stopLivenessTimer();
  if (task) {
    QWebSocket* socket = task;
    task = nullptr;
    retire(socket);
  }
  setState(WSState::disconnected);
}

}  // namespace plimo
