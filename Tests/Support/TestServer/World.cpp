#include "World.h"

#include <QDateTime>

#include <algorithm>

namespace testserver {

QString World::newId(const char* prefix) { return QString::fromLatin1(prefix) + QString::number(++counter_); }

QString World::timestamp() {
  // Qt keeps milliseconds; the last three of the six digits are zero.
  return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z"));
}

User& World::addUser(std::optional<QString> id, std::optional<QString> displayName,
                     std::optional<QString> avatarHash) {
  const QString userId = id ? *id : newId("u");
  User& user = users_[userId];
  user = User{userId, std::move(displayName), std::move(avatarHash)};
  return user;
}

Device& World::addDevice(const QString& userId, bool isCompanion, std::optional<QString> kind,
                         std::optional<QString> label, std::optional<QString> token) {
  const QString id = newId("d");
  Device& device = devices_[id];
  device.id = id;
  device.userId = userId;
  device.token = token ? *token : QStringLiteral("tok-") + id + QStringLiteral("-") + QString::number(counter_ * 7919);
  device.isCompanion = isCompanion;
  device.kind = std::move(kind);
  device.label = std::move(label);
  device.createdAt = timestamp();
  if (isCompanion) device.linkedAt = device.createdAt;
  device.lastActiveAt = device.createdAt;
  deviceOrder_.push_back(id);
  return device;
}

void World::removeDevice(const QString& deviceId) {
  devices_.erase(deviceId);
  deviceOrder_.erase(std::remove(deviceOrder_.begin(), deviceOrder_.end(), deviceId), deviceOrder_.end());
}

User* World::user(const QString& id) {
  const auto it = users_.find(id);
  return it == users_.end() ? nullptr : &it->second;
}

Device* World::device(const QString& id) {
  const auto it = devices_.find(id);
  return it == devices_.end() ? nullptr : &it->second;
}

Device* World::deviceForToken(const QString& token) {
  for (auto& [id, device] : devices_) {
    if (device.token == token) return &device;
  }
  return nullptr;
}

std::vector<Device*> World::devicesOf(const QString& userId) {
  std::vector<Device*> out;
  for (const auto& id : deviceOrder_) {
    Device& d = devices_.at(id);
    if (d.userId == userId) out.push_back(&d);
  }
  return out;
}

}  // namespace testserver
