#pragma once

// What every file of /test/ hooks needs: the route of a hook (no
// authentication, a JSON body when it has a shape) and the strings of a body
// the shape has already checked.

#include "Router.h"

#include <QString>

#include <functional>
#include <optional>

namespace testserver {

inline Route hook(QByteArray method, QString pattern, std::optional<Shape> shape,
                  std::function<Reply(Call&)> handler) {
  return Route{std::move(method),
               std::move(pattern),
               Route::Auth::none,
               shape ? Route::Body::json : Route::Body::none,
               std::move(shape),
               {},
               {},
               std::move(handler)};
}

inline QString hookText(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

inline std::optional<QString> hookOptText(const Json& body, const char* key) {
  if (!body.contains(key)) return std::nullopt;
  return hookText(body[key]);
}

}  // namespace testserver
