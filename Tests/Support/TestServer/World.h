#pragma once

// Everything the server knows: accounts, their signed-in devices with keys and
// queues, directories, groups, channels, calls, backups, pairing slots and
// blobs. One owner, changed only by the route handlers and hooks on the main
// thread.

#include "Calls.h"
#include "Channels.h"
#include "Content.h"
#include "Groups.h"
#include "Http.h"
#include "People.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace testserver {

struct User {
  QString id;
  std::optional<QString> displayName;
  std::optional<QString> avatarHash;
  std::optional<QString> handle{};
  bool isVerified = false;
};

// The keys a device registered; absent until it registers.
struct DeviceKeys {
  QString identityKeyPub;
  QString signedPrekeyPub;
  QString signedPrekeySig;
  std::int64_t signedPrekeyId = 0;
  std::int64_t protocol = 0;
  // One-time prekeys not handed out yet, in upload order.
  std::vector<std::pair<std::int64_t, QString>> oneTimePrekeys;
};

// A signed-in device: one token, one device id.
struct Device {
  QString id;
  QString userId;
  QString token;
  bool isCompanion = true;
  std::optional<QString> kind;
  std::optional<QString> label;
  QString createdAt;
  std::optional<QString> linkedAt;
  QString lastActiveAt;
  std::optional<DeviceKeys> keys;
  // Messages addressed to this device and not acknowledged, in arrival order.
  std::deque<Json> pending;
  // Messages it acknowledged, so a test can offer one again as if the
  // acknowledgement had been lost.
  std::deque<Json> acknowledged;

  bool isCapable() const { return keys && keys->protocol >= 2; }
};

struct Backup {
  QString id;
  QString createdAt;
  std::int64_t totalSize = 0;
  bool includesMedia = false;
  QString manifest;
  std::optional<QString> phraseWrap;
  std::vector<QByteArray> chunks;
};

class World {
 public:
  User& addUser(std::optional<QString> id, std::optional<QString> displayName, std::optional<QString> avatarHash);
  Device& addDevice(const QString& userId, bool isCompanion, std::optional<QString> kind,
                    std::optional<QString> label, std::optional<QString> token);
  void removeDevice(const QString& deviceId);

  User* user(const QString& id);
  Device* device(const QString& id);
  Device* deviceForToken(const QString& token);
  // The user's devices in the order they signed in.
  std::vector<Device*> devicesOf(const QString& userId);

  QString newId(const char* prefix);
  // The server's timestamp text: RFC 3339 in UTC with six fraction digits.
  static QString timestamp();

  std::map<QString, Backup> backups;        // by user id
  std::map<QString, QString> pairingSlots;  // pairing id -> sealed answer
  std::map<QString, QByteArray> blobs;      // attachment id -> bytes
  std::map<QString, int> throttled;         // user id -> sends still to refuse with 429
  std::map<QString, Group> groups;          // by group id
  std::map<QString, Directory> directories; // by user id
  std::vector<ModeratorReport> moderatorReports;
  std::map<QString, SealedPrefs> sealedPrefs;  // by user id
  std::map<QString, Channel> channels;      // by channel id
  std::map<QString, CallRecord> calls;      // by call id
  std::vector<QString> callOrder;           // call ids, oldest first
  std::map<QString, std::vector<QString>> callTransports;  // device id -> media transports
  Content content;                          // channels, polls, stickers, music, stories, announcements
  std::map<QString, QByteArray> avatars;    // avatar hash -> picture bytes
  std::optional<Json> updateFeed;           // the desktop update feed's record
  std::set<QString> delivered;              // message ids whose sender was told of a first acknowledgement

 private:
  std::map<QString, User> users_;
  std::map<QString, Device> devices_;
  // Looked up for every request and every member of a group: kept apart so
  // that a large group costs no scan of every device.
  std::map<QString, std::vector<QString>> devicesByUser_;  // device ids in sign-in order
  std::map<QString, QString> deviceByToken_;
  std::uint64_t counter_ = 0;
};

}  // namespace testserver
