/*
 * Keeps users and devices together with two indexes over the devices, one by user and one by
 * token. addDevice() and removeDevice() update all three device maps together, and the lookups
 * rely on that. The pointers and references handed out point into std::map nodes, so they survive
 * other insertions and removals but not the removal of their own entry.
 */
#include "World.h"

#include <QDateTime>

#include <algorithm>

namespace testserver {

// One counter serves all prefixes, so numbers are not repeated between kinds: a first user "u1" is
// followed by device "d2".
QString World::newId(const char* prefix) { return QString::fromLatin1(prefix) + QString::number(++counter_); }

QString World::timestamp() {
  // Qt keeps milliseconds; the last three of the six digits are zero.
  return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z"));
}

User& World::addUser(std::optional<QString> id, std::optional<QString> displayName,
                     std::optional<QString> avatarHash) {
  const QString userId = id ? *id : newId("u");
  User& user = users_[userId];
  // An id that already exists is overwritten whole: handle and isVerified go back to their
  // defaults, while the user's devices stay.
  user = User{userId, std::move(displayName), std::move(avatarHash)};
  return user;
}

Device& World::addDevice(const QString& userId, bool isCompanion, std::optional<QString> kind,
                         std::optional<QString> label, std::optional<QString> token) {
  const QString id = newId("d");
  Device& device = devices_[id];
  device.id = id;
  device.userId = userId;
  // newId() has just advanced the counter, so the made-up token differs per device: "d2" gets
  // "tok-d2-15838".
  device.token = token ? *token : QStringLiteral("tok-") + id + QStringLiteral("-") + QString::number(counter_ * 7919);
  device.isCompanion = isCompanion;
  device.kind = std::move(kind);
  device.label = std::move(label);
  device.createdAt = timestamp();
  if (isCompanion) device.linkedAt = device.createdAt;
  device.lastActiveAt = device.createdAt;
  devicesByUser_[userId].push_back(id);
  deviceByToken_[device.token] = id;
  return device;
}

void World::removeDevice(const QString& deviceId) {
  const auto it = devices_.find(deviceId);
  if (it == devices_.end()) return;
  auto& ofUser = devicesByUser_[it->second.userId];
  ofUser.erase(std::remove(ofUser.begin(), ofUser.end(), deviceId), ofUser.end());
  // A token given to a second device points to that later one, so removing the earlier device must
  // not take the entry away.
  if (const auto t = deviceByToken_.find(it->second.token); t != deviceByToken_.end() && t->second == deviceId)
    deviceByToken_.erase(t);
  // Erased last: the steps above read the user id and token from this entry, and deviceId may
  // itself refer to the id stored in it.
  devices_.erase(it);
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
  const auto it = deviceByToken_.find(token);
  return it == deviceByToken_.end() ? nullptr : device(it->second);
}

std::vector<Device*> World::devicesOf(const QString& userId) {
  std::vector<Device*> out;
  const auto it = devicesByUser_.find(userId);
  if (it == devicesByUser_.end()) return out;
  // at() throws if the index names a device that is gone, so the two maps must change together.
  for (const auto& id : it->second) out.push_back(&devices_.at(id));
  return out;
}

}  // namespace testserver
