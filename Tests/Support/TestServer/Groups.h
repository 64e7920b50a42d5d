#pragma once

// A group as the server keeps it: members with their roles, its administration
// (join requests, reports, invite links), and the key store of its encrypted
// messages (the current key epoch, who authored each epoch's key and the
// sealed shares per recipient device). Shares are opaque texts.

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace testserver {

struct GroupMember {
  QString userId;
  QString role;  // "owner", "admin" or "member"
  std::optional<QString> badge;

  bool isAdmin() const { return role == QLatin1String("owner") || role == QLatin1String("admin"); }
};

struct JoinRequest {
  QString userId;
  std::optional<QString> message;
  QString createdAt;
};

struct GroupReport {
  QString id;
  QString reporterId;
  std::optional<QString> targetUserId;
  std::optional<QString> messageKey;
  QString reason;
  std::optional<QString> comment;
  bool notifyAdmins = false;
  QString createdAt;
  QString status;  // "open" or "resolved"
};

struct GroupInvite {
  std::int64_t maxUses = 0;
  std::int64_t uses = 0;
};

struct KeyShare {
  std::int64_t epoch = 0;
  QString senderUserId;
  QString senderDeviceId;
  QString recipientUserId;
  QString recipientDeviceId;
  QString envelope;
};

struct Group {
  QString id;
  QString name;
  std::optional<QString> description;
  std::optional<QString> avatarHash;
  bool isPublic = false;
  bool isVerified = false;
  bool requiresApproval = false;
  std::vector<GroupMember> members;  // in the order they joined
  std::vector<JoinRequest> joinRequests;
  std::vector<GroupReport> reports;
  std::map<QString, GroupInvite> invites;  // by token

  bool historyVisible = false;
  std::int64_t keyEpoch = 1;
  // Open until some device authors the current epoch's key.
  bool epochOpen = true;
  std::map<std::int64_t, QString> authors;  // epoch -> authoring device
  std::vector<KeyShare> shares;             // in upload order
  // (epoch, device) of every share a device has been handed in a key fetch:
  // from then on the device holds that epoch's key as far as the server can
  // tell, and may hand it on.
  std::set<std::pair<std::int64_t, QString>> delivered;

  const GroupMember* member(const QString& userId) const {
    for (const auto& m : members) {
      if (m.userId == userId) return &m;
    }
    return nullptr;
  }

  const JoinRequest* joinRequest(const QString& userId) const {
    for (const auto& r : joinRequests) {
      if (r.userId == userId) return &r;
    }
    return nullptr;
  }

  // A device holds an epoch's key when it authored it or a share of it was
  // sealed to it.
  bool holds(const QString& deviceId, std::int64_t epoch) const {
    if (const auto it = authors.find(epoch); it != authors.end() && it->second == deviceId) return true;
    for (const auto& s : shares) {
      if (s.epoch == epoch && s.recipientDeviceId == deviceId) return true;
    }
    return false;
  }

  // A device may hand an epoch's key on when it authored it or was handed a
  // share of it. A share merely stored for it does not count: a device that
  // has not fetched it yet cannot hold its key, and an upload from it can
  // only be an authoring of its own.
  bool mayServe(const QString& deviceId, std::int64_t epoch) const {
    if (const auto it = authors.find(epoch); it != authors.end() && it->second == deviceId) return true;
    return delivered.count({epoch, deviceId}) != 0;
  }

  bool holdsAny(const QString& deviceId) const {
    for (const auto& [epoch, author] : authors) {
      if (author == deviceId) return true;
    }
    for (const auto& s : shares) {
      if (s.recipientDeviceId == deviceId) return true;
    }
    return false;
  }
};

}  // namespace testserver
