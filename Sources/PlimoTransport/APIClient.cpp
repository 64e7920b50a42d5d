#include "PlimoTransport/APIClient.h"

#include "PlimoTransport/Async.h"
#include "PlimoTransport/LowDelayConnections.h"

#include "PlimoModels/UnicodeText.h"
#include "PlimoModels/Uuid.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QHostAddress>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>
#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <memory>

#ifndef PLIMO_API_HOST
#error "PLIMO_API_HOST names the production API host; it is set by the module's CMake file"
#endif

namespace plimo {

// ---- configuration --------------------------------------------------------

bool ServerConfig::isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

std::optional<ServerConfig> ServerConfig::fromOrigin(const QString& origin) {
  const QUrl url(origin, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  // The device token travels in every request: in the clear only to this
  // machine itself.
  if (scheme == QLatin1String("http") && !isLoopbackHost(url.host())) return std::nullopt;
  if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
  if (!url.path().isEmpty() && url.path() != QLatin1String("/")) return std::nullopt;

  QUrl api;
  api.setScheme(scheme);
  api.setHost(url.host());
  api.setPort(url.port());
  api.setPath(QStringLiteral("/v1"));
  QUrl ws = api;
  ws.setScheme(scheme == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
  ws.setPath(QStringLiteral("/v1/ws"));
  return ServerConfig(api, ws);
}

const ServerConfig& ServerConfig::production() {
  static const ServerConfig config = [] {
    const QString override = qEnvironmentVariable("PLIMO_SERVER");
    if (!override.isEmpty()) {
      if (auto local = fromOrigin(override)) return *local;
      const QUrl url(override, QUrl::StrictMode);
      if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty() &&
          !isLoopbackHost(url.host()))
        qFatal("PLIMO_SERVER: plain http:// is allowed only for this computer (127.0.0.1, ::1 or localhost); "
               "use https:// for %s",
               qPrintable(url.host()));
      qFatal("PLIMO_SERVER must be an http:// or https:// origin (scheme, host and optional port only)");
    }
    auto built = fromOrigin(QStringLiteral("https://" PLIMO_API_HOST));
    Q_ASSERT(built);
    return *built;
  }();
  return config;
}

QNetworkAccessManager* sharedNetworkSession() {
  static QPointer<QNetworkAccessManager> shared;
  if (!shared) shared = new QNetworkAccessManager(QCoreApplication::instance());
  return shared;
}

APIClient::APIClient(ServerConfig config, QNetworkAccessManager* session)
    : config(std::move(config)), session(session ? session : sharedNetworkSession()) {
  // Qt's HTTP client cannot be told to; see LowDelayConnections.h.
  enableLowDelayConnections();
}

// ---- URL building ---------------------------------------------------------

namespace {

int hexDigit(QChar c) {
  const char l = c.toLatin1();
  if (l >= '0' && l <= '9') return l - '0';
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  if (l >= 'A' && l <= 'F') return l - 'A' + 10;
  return -1;
}

bool isUnreserved(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The text with escaped unreserved characters decoded and the hex digits of
// the other escapes in upper case: equal for equivalent URL components.
QString normalizedEscapes(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('%') && i + 2 < text.size()) {
      const int high = hexDigit(text[i + 1]);
      const int low = hexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        const int value = high * 16 + low;
        if (isUnreserved(value)) {
          out += QChar(value);
        } else {
          out += QLatin1Char('%') + text.mid(i + 1, 2).toUpper();
        }
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

QUrl APIClient::url(std::string_view path) const {
  // Split once at "?", dropping empty pieces: leading "?" characters end only
  // empty pieces, and a trailing "?" leaves no query.
  std::string_view rest = path;
  while (!rest.empty() && rest.front() == '?') rest.remove_prefix(1);
  std::string_view pathPiece = rest;
  std::optional<std::string_view> queryPiece;
  if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
    pathPiece = rest.substr(0, mark);
    if (mark + 1 < rest.size()) queryPiece = rest.substr(mark + 1);
  }

  QUrl result = config.apiBase;
  if (!pathPiece.empty()) {
    QString base = result.path(QUrl::FullyEncoded);
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    // Tolerant mode keeps the escapes of pathSegment() and encodes what a path
    // may not hold (a space becomes %20).
    result.setPath(base + QLatin1Char('/') + QString::fromUtf8(pathPiece.data(), static_cast<qsizetype>(pathPiece.size())),
                   QUrl::TolerantMode);
  }
  if (!result.isValid()) throw APIError::transport("invalid request URL");
  if (queryPiece) {
    const QString query = QString::fromUtf8(queryPiece->data(), static_cast<qsizetype>(queryPiece->size()));
    result.setQuery(query, QUrl::StrictMode);
    // Sending the request without its query, or with a rewritten one, would
    // be a different request: refuse instead. QUrl writes escaped unreserved
    // characters ("%2D") as the characters themselves, which RFC 3986 makes
    // the same URL; that alone is no rewrite.
    if (!result.isValid() || normalizedEscapes(result.query(QUrl::FullyEncoded)) != normalizedEscapes(query))
      throw APIError::transport("request URL query cannot be kept as given");
  }
  return result;
}

std::string APIClient::pathSegment(std::string_view identifier) {
  if (identifier.empty() || identifier == "." || identifier == "..")
    throw APIError::transport("identifier cannot name a request path segment");
  const QByteArray encoded =
      QUrl::toPercentEncoding(QByteArray(identifier.data(), static_cast<qsizetype>(identifier.size())));
  return encoded.toStdString();
}

// ---- requests -------------------------------------------------------------

QNetworkRequest APIClient::makeRequest(const QUrl& url, std::chrono::milliseconds timeout) const {
  QNetworkRequest request(url);
  request.setTransferTimeout(static_cast<int>(timeout.count()));
  // The bearer token must never reach another origin through a redirect.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  return request;
}

void APIClient::authorize(QNetworkRequest& request) const {
  if (!deviceToken) throw APIError::notAuthenticated();
  request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(*deviceToken));
}

namespace {

struct DeleteLater {
  void operator()(QNetworkReply* reply) const {
    if (reply) reply->deleteLater();
  }
};

// Qt reports HTTP error statuses as reply errors too; these are the ones that
// mean the exchange itself failed (connection, time-out, cancellation, TLS,
// redirect refused, a broken answer).
bool exchangeFailed(QNetworkReply::NetworkError error, bool hasStatus) {
  if (error == QNetworkReply::NoError) return false;
  if (!hasStatus) return true;
  return error < QNetworkReply::ProxyConnectionRefusedError || error == QNetworkReply::ProtocolFailure;
}

QByteArray toQByteArray(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

Bytes bytesOf(const QByteArray& bytes) { return Bytes(bytes.begin(), bytes.end()); }

// The reply record of a blob upload.
struct Uploaded {
  std::string id;
  static Uploaded fromJson(const Json& j) { return {json::req<std::string>(j, "id")}; }
};

// Inside a quoted header parameter a double quote, CR or LF would end the
// parameter or the header and let a name inject parts; they are written
// percent-encoded, as browsers do. Other names are unchanged.
std::string dispositionParameter(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

QCoro::Task<APIClient::Answer> APIClient::exchange(QNetworkAccessManager* session, QNetworkRequest request,
                                                   QByteArray method, std::optional<QByteArray> body) {
  // GET goes through get(), which also serves URLs that are not HTTP; other
  // methods go out exactly as given (Qt's post() would add a form
  // Content-Type to a POST without a body).
  std::unique_ptr<QNetworkReply, DeleteLater> reply(
      body                ? session->sendCustomRequest(request, method, *body)
      : method == "GET"   ? session->get(request)
                          : session->sendCustomRequest(request, method, static_cast<QIODevice*>(nullptr)));
  co_await qCoro(reply.get()).waitForFinished();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (exchangeFailed(reply->error(), status.isValid()))
    throw APIError::transport(reply->errorString().toStdString());
  if (!status.isValid()) throw APIError::transport(kNonHttpResponse);
  // A large body is copied out in slices with event-loop turns between them:
  // in one piece, a reply of tens of megabytes (a large backlog) held up the
  // window for a good part of a second. The slice is small because copying
  // into memory the process has not touched before costs far more than the
  // copy itself (a first reply of a few hundred kilobytes took over 10 ms).
  QByteArray received;
  received.reserve(reply->bytesAvailable());
  for (;;) {
    const qint64 size = received.size();
    received.resize(size + std::min(reply->bytesAvailable(), kReadSlice));
    const qint64 read = reply->read(received.data() + size, received.size() - size);
    received.resize(size + std::max<qint64>(read, 0));
    if (read <= 0 || reply->bytesAvailable() <= 0) break;
    NextTurn turn;  // named: GCC 12 destroys a braced temporary awaiter twice
    co_await turn;
  }
  co_return Answer{status.toInt(), std::move(received)};
}

QCoro::Task<> APIClient::onWorker(std::function<void()> work) {
  // The exception travels as a value: QtConcurrent alone would turn it into
  // a QUnhandledException.
  QFuture<std::exception_ptr> running = QtConcurrent::run([work = std::move(work)]() -> std::exception_ptr {
    try {
      work();
      return nullptr;
    } catch (...) {
      return std::current_exception();
    }
  });
  const std::exception_ptr error = co_await running;
  if (error) std::rethrow_exception(error);
}

APIError APIClient::badStatus(const Answer& answer) {
  const std::string_view text(answer.body.constData(), static_cast<std::size_t>(answer.body.size()));
  return APIError::badStatus(answer.status, isValidUtf8(text) ? std::string(text) : std::string());
}

QCoro::Task<QByteArray> APIClient::sendJson(std::string path, std::string method, std::optional<Bytes> body,
                                            bool authenticated) {
  std::optional<QByteArray> payload;
  if (body) payload = toQByteArray(*body);
  // Named: GCC 12 destroys a temporary argument of co_await twice.
  auto sending = sendJsonBody(std::move(path), std::move(method), std::move(payload), authenticated);
  co_return co_await std::move(sending);
}

QCoro::Task<QByteArray> APIClient::sendJsonBody(std::string path, std::string method,
                                                std::optional<QByteArray> payload, bool authenticated) {
  QNetworkRequest request = makeRequest(url(path), requestTimeout_);
  request.setRawHeader("Accept", "application/json");
  if (payload) request.setRawHeader("Content-Type", "application/json");
  if (authenticated) authorize(request);

  const Answer answer = co_await exchange(session, std::move(request), QByteArray::fromStdString(method),
                                          std::move(payload));
  if (!isSuccess(answer.status)) throw badStatus(answer);
  co_return answer.body;
}

QCoro::Task<> APIClient::postNoContent(std::string path, std::optional<Bytes> body, std::string method) {
  QNetworkRequest request = makeRequest(url(path), requestTimeout_);
  request.setRawHeader("Accept", "application/json");
  std::optional<QByteArray> payload;
  if (body) {
    payload = toQByteArray(*body);
    request.setRawHeader("Content-Type", "application/json");
  }
  authorize(request);

  const Answer answer = co_await exchange(session, std::move(request), QByteArray::fromStdString(method),
                                          std::move(payload));
  if (!isSuccess(answer.status)) throw badStatus(answer);
}

QCoro::Task<> APIClient::deleteNoContent(std::string path) {
  co_await postNoContent(std::move(path), std::nullopt, "DELETE");
}

// ---- raw transfers --------------------------------------------------------

QCoro::Task<Bytes> APIClient::download(std::string path) {
  QByteArray body = co_await downloadBody(std::move(path));
  if (body.size() <= kDecodeInPlaceUpTo) co_return bytesOf(body);
  // Copying megabytes into memory not touched before would hold the window
  // up: a large body is copied on a worker thread.
  auto bytes = std::make_shared<Bytes>();
  auto copying = onWorker([body = std::move(body), bytes] { *bytes = bytesOf(body); });
  co_await std::move(copying);
  co_return std::move(*bytes);
}

QCoro::Task<std::int64_t> APIClient::downloadToFile(std::string path, QString target, CancelToken cancel) {
  QNetworkRequest request = makeRequest(url(path), requestTimeout_);
  authorize(request);
  co_return co_await receiveToFile(session, std::move(request), std::move(target), std::move(cancel));
}

namespace {

// Resumes its coroutine once the reply has data to read or has finished,
// whichever comes first (at once when either holds already).
class ReplyProgress {
 public:
  explicit ReplyProgress(QNetworkReply* reply) : reply_(reply) {}

  bool await_ready() const noexcept { return reply_->bytesAvailable() > 0 || reply_->isFinished(); }
  void await_suspend(std::coroutine_handle<> waiter) {
    const auto wake = [this, waiter] {
      QObject::disconnect(readable_);
      QObject::disconnect(finished_);
      // Resumed from the event loop, not from inside the reply's signal.
      postToEventLoop([waiter] { waiter.resume(); });
    };
    readable_ = QObject::connect(reply_, &QIODevice::readyRead, reply_, wake);
    finished_ = QObject::connect(reply_, &QNetworkReply::finished, reply_, wake);
  }
  void await_resume() const noexcept {}

 private:
  QNetworkReply* reply_;
  QMetaObject::Connection readable_;
  QMetaObject::Connection finished_;
};

}  // namespace

QCoro::Task<std::int64_t> APIClient::receiveToFile(QNetworkAccessManager* session, QNetworkRequest request,
                                                    QString target, CancelToken cancel) {
  // Written aside and renamed over the target only by commit(): a file that
  // is not committed is removed when `file` goes, whichever way this ends.
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) throw APIError::transport("cannot write " + target.toStdString());
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

  std::unique_ptr<QNetworkReply, DeleteLater> reply(session->get(request));
  // Qt stops reading from the socket while this much waits unread, so a
  // fast server never fills the memory ahead of the disk.
  reply->setReadBufferSize(kReceiveBuffer);
  QPointer<QNetworkReply> watched(reply.get());
  const CancelCallback aborting(cancel, [watched] {
    if (watched) watched->abort();
  });

  // An error status's body is kept (only its start) for the error's text.
  QByteArray refusal;
  bool writeFailed = false;
  std::int64_t written = 0;
  QByteArray slice(kReadSlice, Qt::Uninitialized);
  for (;;) {
    ReplyProgress progress(reply.get());  // named: GCC 12 destroys a braced temporary awaiter twice
    co_await progress;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool accepted = status.isValid() && isSuccess(status.toInt());
    // One slice per turn, so a burst of data never holds the window up.
    const qint64 read = reply->read(slice.data(), slice.size());
    if (read > 0) {
      if (accepted && !writeFailed) {
        if (file.write(slice.constData(), read) == read) written += read;
        else writeFailed = true;
        // Nothing more is worth receiving for a file that cannot be written.
        if (writeFailed) reply->abort();
      } else if (!accepted && refusal.size() < kReadSlice) {
        refusal.append(slice.constData(), std::min<qint64>(read, kReadSlice - refusal.size()));
      }
      NextTurn turn;  // named: GCC 12 destroys a braced temporary awaiter twice
      co_await turn;
      continue;
    }
    if (reply->isFinished() && reply->bytesAvailable() <= 0) break;
  }

  if (writeFailed) throw APIError::transport("cannot write " + target.toStdString());
  if (cancel.isCancelled()) throw APIError::transport("download cancelled");
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (exchangeFailed(reply->error(), status.isValid()))
    throw APIError::transport(reply->errorString().toStdString());
  if (!status.isValid()) throw APIError::transport(kNonHttpResponse);
  if (!isSuccess(status.toInt())) throw badStatus(Answer{status.toInt(), std::move(refusal)});
  if (!file.commit()) throw APIError::transport("cannot write " + target.toStdString());
  co_return written;
}

QCoro::Task<QByteArray> APIClient::downloadBody(std::string path) {
  QNetworkRequest request = makeRequest(url(path), requestTimeout_);
  authorize(request);

  Answer answer = co_await exchange(session, std::move(request), "GET", std::nullopt);
  if (!isSuccess(answer.status)) throw badStatus(answer);
  co_return std::move(answer.body);
}

QCoro::Task<std::string> APIClient::uploadBlob(Bytes bytes, std::string path) {
  co_return co_await uploadBlob(toQByteArray(bytes), std::move(path));
}

QCoro::Task<std::string> APIClient::uploadBlob(QByteArray body, std::string path) {
  QNetworkRequest request = makeRequest(url(path), uploadTimeout_);
  request.setRawHeader("Content-Type", "application/octet-stream");
  request.setRawHeader("Accept", "application/json");
  authorize(request);

  const Answer answer = co_await exchange(session, std::move(request), "POST", std::move(body));
  if (!isSuccess(answer.status)) throw badStatus(answer);
  // A reply without a usable id counts as a failed transfer, not a decoding
  // error of a JSON endpoint.
  try {
    co_return decodeReply<Uploaded>(answer.body).id;
  } catch (const APIError& e) {
    throw APIError::transport(e.text());
  }
}

QCoro::Task<std::string> APIClient::uploadAttachment(Bytes bytes) {
  co_return co_await uploadBlob(std::move(bytes), "attachments");
}

QCoro::Task<std::string> APIClient::uploadAttachment(QByteArray blob) {
  co_return co_await uploadBlob(std::move(blob), "attachments");
}

QCoro::Task<> APIClient::uploadMultipart(std::string path, std::vector<std::pair<std::string, std::string>> fields,
                                         Bytes file, std::string fileField, std::string fileName, std::string mime) {
  const std::string boundary = "plimo-" + Uuid::random().uppercased();

  QByteArray body;
  const auto append = [&body](std::string_view text) {
    body.append(text.data(), static_cast<qsizetype>(text.size()));
  };
  for (const auto& [name, value] : fields) {
    append("--" + boundary + "\r\n");
    append("Content-Disposition: form-data; name=\"" + dispositionParameter(name) + "\"\r\n\r\n");
    append(value);
    append("\r\n");
  }
  append("--" + boundary + "\r\n");
  append("Content-Disposition: form-data; name=\"" + dispositionParameter(fileField) + "\"; filename=\"" +
         dispositionParameter(fileName) + "\"\r\n");
  append("Content-Type: " + mime + "\r\n\r\n");
  body.append(toQByteArray(file));
  append("\r\n--" + boundary + "--\r\n");

  QNetworkRequest request = makeRequest(url(path), uploadTimeout_);
  request.setRawHeader("Content-Type", QByteArray::fromStdString("multipart/form-data; boundary=" + boundary));
  request.setRawHeader("Accept", "application/json");
  authorize(request);

  const Answer answer = co_await exchange(session, std::move(request), "POST", std::move(body));
  if (!isSuccess(answer.status)) throw badStatus(answer);
}

}  // namespace plimo
