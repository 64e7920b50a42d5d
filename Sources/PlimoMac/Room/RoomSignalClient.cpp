/*
 * Runs one WebSocket connection to the media server from opening to its end. The connect coroutine
 * opens the socket and sleeps on a shared pending state until the join, a socket failure or the
 * deadline settles it. Messages arriving before the caller has the join are held and replayed on a
 * later turn of the event loop. A joined connection, however it finishes, goes through one
 * function that stops the timers, drops the socket and reports the reason once.
 */
#include "PlimoMac/Room/RoomSignalClient.h"

#include <algorithm>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <coroutine>

namespace plimo::room {

namespace {

Q_LOGGING_CATEGORY(roomSignalLog, "plimo.room.signal")

bool isLoopbackHost(const QString& host) {
  // A host name that is not an IP address gives a null QHostAddress, which is not loopback, so no
  // name but localhost passes.
  return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

}  // namespace

// A fixed name for each kind, so an error can be logged without showing the address or token.
const char* SignalError::what() const noexcept {
  switch (kind_) {
    case Kind::badUrl: return "SignalError.badUrl";
    case Kind::refused: return "SignalError.refused";
    case Kind::closed: return "SignalError.closed";
    case Kind::timedOut: return "SignalError.timedOut";
    case Kind::notConnected: return "SignalError.notConnected";
  }
  return "SignalError";
}

std::optional<std::string> signalUrl(const std::string& serverUrl, const std::string& token,
                                     const SignalClientInfo& info) {
  QUrl url(QString::fromStdString(serverUrl), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !url.query().isEmpty() || !url.fragment().isEmpty())
    return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) {
    url.setScheme(QStringLiteral("wss"));
  } else if ((scheme == QLatin1String("http") || scheme == QLatin1String("ws")) && isLoopbackHost(url.host())) {
    url.setScheme(QStringLiteral("ws"));
  } else {
    return std::nullopt;
  }
  QString path = url.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path + QStringLiteral("/rtc"));
  // Every value is encoded whole, so a token cannot add parameters.
  const auto encoded = [](const std::string& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(value)));
  };
  url.setQuery(QStringLiteral("access_token=") + encoded(token) + QStringLiteral("&auto_subscribe=1&sdk=") +
                   encoded(info.sdk) + QStringLiteral("&version=") + encoded(info.version) +
                   QStringLiteral("&protocol=") + QString::number(info.protocol),
               QUrl::StrictMode);
  return url.toString(QUrl::FullyEncoded).toStdString();
}

// ---- the connection --------------------------------------------------------------

struct RoomSignalClient::PendingJoin {
  // Shared by the waiting coroutine and the callbacks that settle it. Either join or failure is
  // filled in before settle() is called.
  std::optional<signal::JoinResponse> join;
  std::optional<SignalError::Kind> failure;
  std::coroutine_handle<> waiter;
  std::optional<Clock::TimerId> deadline;

  void settle() {
    // Taking the handle out means a second settle() resumes nothing. The resume is posted, so the
    // coroutine never continues inside the socket signal or timer that settled it.
    if (auto h = std::exchange(waiter, nullptr)) postToEventLoop([h] { h.resume(); });
  }
};

namespace {
struct JoinWait {
  std::shared_ptr<RoomSignalClient::PendingJoin> pending;
  // True when the outcome came before the wait began, for example if opening failed at once; the
  // coroutine then goes on without suspending.
  bool await_ready() const noexcept { return pending->join || pending->failure; }
  void await_suspend(std::coroutine_handle<> h) const { pending->waiter = h; }
  void await_resume() const noexcept {}
};
}  // namespace

RoomSignalClient::RoomSignalClient(Clock& clock) : RoomSignalClient(clock, Options{}) {}

RoomSignalClient::RoomSignalClient(Clock& clock, Options options)
    : clock_(clock), options_(std::move(options)), context_(std::make_unique<QObject>()) {}

RoomSignalClient::~RoomSignalClient() {
  // Cleared before leaving, so the owner is not called back while the client is being destroyed.
  onResponse = nullptr;
  onEnded = nullptr;
  leave();
  stopTimers();
  if (pending_ && pending_->deadline) clock_.cancelTimer(*pending_->deadline);
  if (socket_) {
    // Leaving has already released a joined socket; this one was still connecting. Its signals are
    // cut first because abort() can emit disconnected at once.
    socket_->disconnect(context_.get());
    socket_->abort();
    socket_->deleteLater();
  }
}

QCoro::Task<signal::JoinResponse> RoomSignalClient::connect(std::string serverUrl, std::string token) {
  const auto url = signalUrl(serverUrl, token, options_.info);
  if (!url) throw SignalError(SignalError::Kind::badUrl);
  // One connection at a time: an attempt under way occupies socket_, and an ended or failed one
  // frees it again.
  if (socket_ || joined_) throw SignalError(SignalError::Kind::closed);
  host_ = QUrl(QString::fromStdString(*url)).host().toStdString();

  auto pending = std::make_shared<PendingJoin>();
  pending_ = pending;
  auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, context_.get());
  socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(options_.maxIncomingSize));
  socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(options_.maxIncomingSize));
  // Set before open(), because every handler below ignores signals from a socket that is not the
  // current one.
  socket_ = socket;
  socketOpened_ = false;
  auto* context = context_.get();
  QObject::connect(socket, &QWebSocket::connected, context, [this, socket] {
    if (socket == socket_) socketOpened_ = true;
  });
  QObject::connect(socket, &QWebSocket::binaryMessageReceived, context,
                   [this, socket](const QByteArray& bytes) {
                     if (socket == socket_) received(bytes);
                   });
  // One failure can raise both disconnected and error. The second finds the pending state already
  // taken or the flag already set and changes nothing.
  QObject::connect(socket, &QWebSocket::disconnected, context, [this, socket] {
    if (socket == socket_) socketGone();
  });
  QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), context, [this, socket](QAbstractSocket::SocketError) {
    // Qt's error text may quote the URL with its token: it is never passed on.
    if (socket == socket_) socketGone();
  });
  // The timer holds only the pending state, not the client. It records the failure and wakes
  // connect, which then disposes of the socket.
  pending->deadline = clock_.startTimer(options_.joinTimeout, [pending] {
    pending->deadline.reset();
    if (pending->join || pending->failure) return;
    pending->failure = SignalError::Kind::timedOut;
    pending->settle();
  });
  qCInfo(roomSignalLog, "connecting to the media server at %s", host_.c_str());
  socket->open(QUrl(QString::fromStdString(*url)));

  JoinWait wait{pending};
  co_await wait;
  // A deadline that fired has cleared its own id, so only one still running is cancelled.
  if (pending->deadline) clock_.cancelTimer(*std::exchange(pending->deadline, std::nullopt));
  if (pending_ == pending) pending_.reset();
  if (pending->failure) {
    qCInfo(roomSignalLog, "joining the room at %s failed (%s)", host_.c_str(), SignalError(*pending->failure).what());
    if (socket_ == socket) {
      socket_ = nullptr;
      socket->disconnect(context);
      socket->abort();
      socket->deleteLater();
    }
    throw SignalError(*pending->failure);
  }
  // Until this point send() throws notConnected, even though the join has already been received.
  joined_ = true;
  const signal::JoinResponse join = std::move(*pending->join);
  startPings(join.ping_interval(), join.ping_timeout());
  // The caller takes the join in the step that follows; what came behind it
  // is handed on on the next turn, after that.
  postToEventLoop([this, guard = QPointer<QObject>(context_.get())] {
    // The context object dies with the client, so a null guard means the client is gone and must
    // not be touched.
    if (guard) releaseHeld();
  });
  co_return join;
}

void RoomSignalClient::releaseHeld() {
  // Must be cleared before the replay, or received() would put the messages back into the held
  // list.
  holding_ = false;
  const std::vector<QByteArray> held = std::exchange(held_, {});
  for (const QByteArray& bytes : held) received(bytes);
  // The loss is reported after the held messages, keeping arrival order, and not at all if one of
  // them was a leave that already ended the connection.
  if (std::exchange(goneWhileHolding_, false) && joined_) end(SignalEnd::connectionLost);
}

void RoomSignalClient::received(const QByteArray& bytes) {
  signal::SignalResponse response;
  if (!response.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) {
    // An unreadable message does not end the connection.
    qCWarning(roomSignalLog, "a message of the media server could not be read; skipped");
    return;
  }
  if (pending_) {
    // Only the join opens the room; nothing comes before it.
    if (response.message_case() != signal::SignalResponse::kJoin) return;
    // Taking the pending state and raising holding_ together sends whatever follows the join to
    // the held list, since connect resumes only on a later turn.
    auto pending = std::exchange(pending_, nullptr);
    pending->join = std::move(*response.mutable_join());
    holding_ = true;
    pending->settle();
    return;
  }
  if (holding_) {
    // A server sends the room's state right behind the join (who speaks,
    // the first offer); none of it may be lost.
    held_.push_back(bytes);
    return;
  }
  if (!joined_) return;
  switch (response.message_case()) {
    case signal::SignalResponse::kPongResp:
    case signal::SignalResponse::kPong:
      if (response.has_pong_resp()) {
        const std::int64_t sent = response.pong_resp().last_ping_timestamp();
        const std::int64_t now = clock_.wallNow().toMSecsSinceEpoch();
        // A ping stamped 1000 and answered at 1045 gives 45 ms, reported with the next ping. A
        // missing stamp, or a wall clock set back meanwhile, leaves the last figure in place.
        if (sent > 0 && now >= sent) lastRttMs_ = now - sent;
      }
      // Either form of pong clears the deadline, whichever ping it answers.
      if (pongDeadline_) clock_.cancelTimer(*std::exchange(pongDeadline_, std::nullopt));
      return;
    case signal::SignalResponse::kLeave:
      end(SignalEnd::serverLeave);
      return;
    default:
      if (onResponse) onResponse(response);
      return;
  }
}

void RoomSignalClient::socketGone() {
  // Checked first: the join has succeeded but joined_ may not be set yet, so the loss is only
  // noted for releaseHeld().
  if (holding_) {
    goneWhileHolding_ = true;
    return;
  }
  if (auto pending = pending_) {
    pending_.reset();
    // A socket that never opened was refused at the upgrade (or never
    // reached the server); one that opened closed before the join.
    pending->failure = socketOpened_ ? SignalError::Kind::closed : SignalError::Kind::refused;
    pending->settle();
    return;
  }
  if (joined_) end(SignalEnd::connectionLost);
}

void RoomSignalClient::send(const signal::SignalRequest& request) {
  if (!joined_ || !socket_ || socket_->state() != QAbstractSocket::ConnectedState)
    throw SignalError(SignalError::Kind::notConnected);
  const std::string bytes = request.SerializeAsString();
  socket_->sendBinaryMessage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void RoomSignalClient::leave() {
  if (!joined_) return;
  signal::SignalRequest request;
  auto* leave = request.mutable_leave();
  leave->set_can_reconnect(false);
  leave->set_reason(signal::CLIENT_INITIATED);
  leave->set_action(signal::LeaveRequest::DISCONNECT);
  try {
    send(request);
  } catch (const SignalError&) {
    // The socket is already gone; leaving is then only local.
  }
  // Pushes the leave request towards the network before end() closes the socket.
  if (socket_) socket_->flush();
  end(SignalEnd::left);
}

void RoomSignalClient::end(SignalEnd how) {
  if (!joined_) return;
  // Cleared first, so a nested or later call returns above and onEnded runs once per joined
  // connection.
  joined_ = false;
  stopTimers();
  if (auto* socket = socket_.data()) {
    socket_ = nullptr;
    // Cut before closing, so this client's own close is not taken for a lost connection.
    socket->disconnect(context_.get());
    socket->close(QWebSocketProtocol::CloseCodeNormal);
    socket->deleteLater();
  }
  // Indexed by the value of SignalEnd; the order here must follow the enum.
  static const char* const names[] = {"left", "asked to leave", "connection lost", "no answer to pings"};
  qCInfo(roomSignalLog, "left the room at %s: %s", host_.c_str(), names[static_cast<int>(how)]);
  if (onEnded) onEnded(how);
}

void RoomSignalClient::startPings(int intervalSeconds, int timeoutSeconds) {
  // Without an interval no pings are sent, so no pong deadline runs either and only the socket can
  // reveal a loss.
  if (intervalSeconds <= 0) return;
  // The server's figures are bounded: a connection pings at least every
  // minute and gives up on silence after at most two, whatever the join says
  // (and twice the interval is computed on a value that cannot overflow).
  constexpr int kMaxIntervalSeconds = 60;
  const int interval = std::min(intervalSeconds, kMaxIntervalSeconds);
  pingInterval_ = std::chrono::seconds(interval);
  // An interval of 10 with no timeout gives 20 seconds; 300 and 900 are cut to 60 and 120.
  pingTimeout_ = std::chrono::seconds(timeoutSeconds > 0 ? std::min(timeoutSeconds, 2 * kMaxIntervalSeconds)
                                                         : 2 * interval);
  pingTimer_ = clock_.startTimer(pingInterval_, [this] {
    pingTimer_.reset();
    ping();
  });
}

void RoomSignalClient::ping() {
  if (!joined_) return;
  signal::SignalRequest request;
  request.mutable_ping_req()->set_timestamp(clock_.wallNow().toMSecsSinceEpoch());
  request.mutable_ping_req()->set_rtt(lastRttMs_);
  try {
    send(request);
  } catch (const SignalError&) {
    // Neither timer is started again here; the end of a closed socket is reported through its own
    // signals.
    return;
  }
  // The deadline runs from the first unanswered ping.
  if (!pongDeadline_) {
    // Later pings do not extend it. With a 10 second interval and a 20 second timeout, a first
    // ping at 10 left unanswered ends the connection at 30, despite the ping sent at 20.
    pongDeadline_ = clock_.startTimer(pingTimeout_, [this] {
      pongDeadline_.reset();
      end(SignalEnd::pingTimeout);
    });
  }
  // Each timer fires once, so every ping has to arm the next.
  pingTimer_ = clock_.startTimer(pingInterval_, [this] {
    pingTimer_.reset();
    ping();
  });
}

void RoomSignalClient::stopTimers() {
  // The ids are emptied as they are cancelled, so calling this again, as the destructor does after
  // leaving, is harmless.
  if (pingTimer_) clock_.cancelTimer(*std::exchange(pingTimer_, std::nullopt));
  if (pongDeadline_) clock_.cancelTimer(*std::exchange(pongDeadline_, std::nullopt));
}

}  // namespace plimo::room
