#pragma once

// Small helpers shared by the content route families (channels, polls,
// stickers, music, stories, announcements).

#include "Http.h"
#include "World.h"
#include "WsHub.h"

#include <QRegularExpression>

#include <optional>
#include <string>

namespace testserver::content {

inline std::string text(const QString& s) { return s.toStdString(); }

inline std::string caller(const Call& call) { return call.device->userId.toStdString(); }

inline std::string param(const Call& call, const char* name) { return call.param(QString::fromLatin1(name)).toStdString(); }

inline std::optional<std::string> optText(const Json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

// The user's display name, when the account has one.
inline std::optional<std::string> displayName(World& world, const std::string& userId) {
  const User* user = world.user(QString::fromStdString(userId));
  if (!user || !user->displayName) return std::nullopt;
  return user->displayName->toStdString();
}

inline void putOpt(Json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

// A query value as sent: a plain decimal within the bounds.
inline std::optional<std::int64_t> decimalItem(const Call& call, const QString& key, std::int64_t min,
                                               std::int64_t max) {
  static const QRegularExpression decimal(QStringLiteral("^(0|[1-9][0-9]{0,17})$"));
  const QString value = call.query().queryItemValue(key, QUrl::FullyDecoded);
  if (!decimal.match(value).hasMatch()) return std::nullopt;
  const std::int64_t n = value.toLongLong();
  if (n < min || n > max) return std::nullopt;
  return n;
}

// Standard base64 with "=" padding, decoding to exactly `bytes` bytes.
inline bool isBase64Of(const std::string& value, int bytes) {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$"));
  if (!pattern.match(QString::fromStdString(value)).hasMatch()) return false;
  return QByteArray::fromBase64(QByteArray::fromStdString(value)).size() == bytes;
}

// Sends a frame to every signed-in device of the user.
inline void tellUser(World& world, WsHub& hub, const std::string& userId, const Json& frame) {
  for (Device* d : world.devicesOf(QString::fromStdString(userId))) hub.push(d->id, frame);
}

}  // namespace testserver::content
