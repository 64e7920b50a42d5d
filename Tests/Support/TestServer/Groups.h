#pragma once

// A group as the server keeps it: members with their roles, and the key store
// of its encrypted messages (the current key epoch, who authored each epoch's
// key and the sealed shares per recipient device). Shares are opaque texts.

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace testserver {

struct GroupMember {
  QString userId;
  QString role;  // "owner", "admin" or "member"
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
  std::vector<GroupMember> members;  // in the order they joined

  bool historyVisible = false;
  std::int64_t keyEpoch = 1;
  // Open until some device authors the current epoch's key.
  bool epochOpen = true;
  std::map<std::int64_t, QString> authors;  // epoch -> authoring device
  std::vector<KeyShare> shares;             // in upload order

  const GroupMember* member(const QString& userId) const {
    for (const auto& m : members) {
      if (m.userId == userId) return &m;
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
