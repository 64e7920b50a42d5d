#pragma once

// The route table of the API under /v1. Each route says what a client must
// send (authentication, query keys, body) and the router refuses anything
// else before the handler runs.

#include "Http.h"
#include "Schema.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace testserver {

class World;

struct Route {
  enum class Auth { device, none };
  enum class Body { none, json, raw };

  QByteArray method;
  QString pattern;  // e.g. "users/{userId}/devices"
  Auth auth = Auth::device;
  Body body = Body::none;
  std::optional<Shape> shape;  // for Body::json
  QByteArray rawContentType;   // for Body::raw; empty accepts any
  QStringList queryKeys;       // the only query keys allowed
  std::function<Reply(Call&)> handler;
};

class Router {
 public:
  explicit Router(World& world) : world_(world) {}

  void add(Route route);
  // Runs the matching route, or answers 404/405/400/401/415 itself.
  Reply dispatch(Call& call);

 private:
  World& world_;
  std::vector<Route> routes_;
};

}  // namespace testserver
