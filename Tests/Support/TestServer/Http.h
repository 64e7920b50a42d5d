#pragma once

// One HTTP call as the route handlers see it, and the reply they give.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testserver {

using Json = nlohmann::json;

struct Device;

struct Call {
  QByteArray method;
  QString rawPath;     // as received, still percent-encoded
  QString rawQuery;    // as received
  QStringList segments;  // decoded path segments below /v1
  std::map<QByteArray, QByteArray> headers;  // lower-case names
  QByteArray body;
  std::map<QString, QString> params;  // captured by the route pattern
  Device* device = nullptr;           // the caller, for authenticated routes
  Json json;                          // the body of JSON routes, checked

  QByteArray header(const QByteArray& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? QByteArray() : it->second;
  }
  QString param(const QString& name) const {
    const auto it = params.find(name);
    return it == params.end() ? QString() : it->second;
  }
  QUrlQuery query() const { return QUrlQuery(rawQuery); }
};

struct Reply {
  int status = 200;
  QByteArray body;
  QByteArray contentType;
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  bool drop = false;  // cut the connection without answering
  int delayMs = 0;    // answer this much later (a slow server)

  static Reply json(int status, const Json& body) {
    return Reply{status, QByteArray::fromStdString(body.dump()), "application/json", {}, false};
  }
  // Error bodies are {"detail": text}, which the client shows after the
  // status. A refusal a user can meet (a block, a closed comment thread, a
  // used-up invite) is worded in Russian, as the real server words it; the
  // codes the client reads ("device_mismatch", "key_epoch_stale", the call
  // refusals) and the complaints about malformed requests stay as they are.
  static Reply error(int status, const std::string& detail) { return json(status, Json{{"detail", detail}}); }
  static Reply noContent() { return Reply{204, {}, {}, {}, false}; }
  static Reply bytes(QByteArray body, QByteArray contentType = "application/octet-stream") {
    return Reply{200, std::move(body), std::move(contentType), {}, false};
  }
};

}  // namespace testserver
