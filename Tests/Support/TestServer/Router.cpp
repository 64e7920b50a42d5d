/*
 * Picks the route for a call and checks the call against what the route declares, in the order
 * authentication, query keys, body. The first failed check answers at once, so a handler runs only
 * with its params, device and parsed JSON already filled in as its route asks.
 */
#include "Router.h"

#include "World.h"

namespace testserver {

namespace {

// Compares segment by segment, with no wildcard for a longer rest: "users/{userId}/devices"
// against users, 42, devices captures userId = 42. The captures reach params only on a full match.
bool matchPattern(const QString& pattern, const QStringList& segments, std::map<QString, QString>& params) {
  const QStringList parts = pattern.split(QLatin1Char('/'));
  if (parts.size() != segments.size()) return false;
  std::map<QString, QString> captured;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString& part = parts[i];
    if (part.startsWith(QLatin1Char('{')) && part.endsWith(QLatin1Char('}'))) {
      captured[part.mid(1, part.size() - 2)] = segments[i];
    } else if (part != segments[i]) {
      return false;
    }
  }
  params = std::move(captured);
  return true;
}

// Drops parameters and case, so "Application/JSON; charset=utf-8" compares as "application/json".
QByteArray mediaType(const QByteArray& contentType) {
  const auto semicolon = contentType.indexOf(';');
  return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

}  // namespace

void Router::add(Route route) { routes_.push_back(std::move(route)); }

Reply Router::dispatch(Call& call) {
  Route* found = nullptr;
  bool pathKnown = false;
  for (auto& route : routes_) {
    std::map<QString, QString> params;
    if (!matchPattern(route.pattern, call.segments, params)) continue;
    // Remembered even when the method differs, to tell 405 from 404. The search goes on, as a
    // later route may share the path with another method.
    pathKnown = true;
    if (route.method != call.method) continue;
    found = &route;
    call.params = std::move(params);
    break;
  }
  if (!found) return pathKnown ? Reply::error(405, "method not allowed") : Reply::error(404, "no such endpoint");
  const Route& route = *found;

  const QByteArray authorization = call.header("authorization");
  if (route.auth == Route::Auth::device) {
    if (!authorization.startsWith("Bearer ")) return Reply::error(401, "unauthorized");
    // Skips the seven characters of "Bearer ", whose case and single space must match exactly.
    call.device = world_.deviceForToken(QString::fromUtf8(authorization.mid(7)));
    if (!call.device) return Reply::error(401, "unauthorized");
  } else if (!authorization.isEmpty()) {
    return Reply::error(400, "this endpoint takes no Authorization header");
  }

  // Keys are compared after percent-decoding; values are left to the handler.
  for (const auto& [key, value] : call.query().queryItems(QUrl::FullyDecoded)) {
    if (!route.queryKeys.contains(key)) return Reply::error(400, "unknown query key " + key.toStdString());
  }

  switch (route.body) {
    case Route::Body::none:
      if (!call.body.isEmpty()) return Reply::error(400, "this endpoint takes no body");
      break;
    case Route::Body::raw:
      if (!route.rawContentType.isEmpty() && mediaType(call.header("content-type")) != route.rawContentType)
        return Reply::error(415, "expected Content-Type " + route.rawContentType.toStdString());
      break;
    case Route::Body::json: {
      if (mediaType(call.header("content-type")) != "application/json")
        return Reply::error(415, "expected Content-Type application/json");
      try {
        call.json = Json::parse(call.body.constBegin(), call.body.constEnd());
      } catch (const Json::exception& e) {
        return Reply::error(400, std::string("body is not JSON: ") + e.what());
      }
      // A JSON route needs its shape set when it is added, since it is dereferenced here.
      if (auto problem = route.shape->check(call.json)) return Reply::error(400, *problem);
      break;
    }
  }
  // Set only after every check has passed, so a refused call does not count as activity of the
  // device.
  if (call.device) call.device->lastActiveAt = World::timestamp();
  return route.handler(call);
}

}  // namespace testserver
