#pragma once

// A group as the server keeps it: members with their roles, its administration
// (join requests, reports, invite links), and the key store of its encrypted
// messages (the current key epoch, who authored each epoch's key and the
// sealed shares per recipient device). Shares are opaque texts.

#include <QString>

#include <cstddef>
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

// Members and key shares are kept behind lookups, so that the routes a large
// group calls for every device do not scan every member or share each time.
struct Group {
  QString id;
  QString name;
  std::optional<QString> description;
  std::optional<QString> avatarHash;
  bool isPublic = false;
  bool isVerified = false;
  bool requiresApproval = false;
  std::vector<JoinRequest> joinRequests;
  std::vector<GroupReport> reports;
  std::map<QString, GroupInvite> invites;  // by token

  bool historyVisible = false;
  std::int64_t keyEpoch = 1;
  // Open until some device authors the current epoch's key.
  bool epochOpen = true;
  std::map<std::int64_t, QString> authors;  // epoch -> authoring device
  // (epoch, device) of every share a device has been handed in a key fetch:
  // from then on the device holds that epoch's key as far as the server can
  // tell, and may hand it on.
  std::set<std::pair<std::int64_t, QString>> delivered;

  // ---- members, in the order they joined ----
  const std::vector<GroupMember>& members() const { return members_; }
  const GroupMember* member(const QString& userId) const {
    const auto it = memberIndex_.find(userId);
    return it == memberIndex_.end() ? nullptr : &members_[it->second];
  }
  void addMember(GroupMember m) {
    memberIndex_[m.userId] = members_.size();
    members_.push_back(std::move(m));
  }
  // False when the user is no member.
  bool removeMember(const QString& userId) {
    const auto it = memberIndex_.find(userId);
    if (it == memberIndex_.end()) return false;
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(it->second));
    memberIndex_.clear();
    for (std::size_t i = 0; i < members_.size(); ++i) memberIndex_[members_[i].userId] = i;
    return true;
  }

  const JoinRequest* joinRequest(const QString& userId) const {
    for (const auto& r : joinRequests) {
      if (r.userId == userId) return &r;
    }
    return nullptr;
  }

  // ---- key shares, in upload order ----
  const std::vector<KeyShare>& shares() const { return shares_; }
  // The positions in shares() of the shares sealed to the device.
  const std::vector<std::size_t>& sharesTo(const QString& deviceId) const {
    static const std::vector<std::size_t> none;
    const auto it = sharesByRecipient_.find(deviceId);
    return it == sharesByRecipient_.end() ? none : it->second;
  }
  // Stores a share as it comes, beside any other.
  void addShare(KeyShare share) {
    sharesByRecipient_[share.recipientDeviceId].push_back(shares_.size());
    shares_.push_back(std::move(share));
  }
  // Keeps one share per device and epoch: a sender sealing to the same
  // device again replaces its earlier share, while a share of another sender
  // for a device already served is not kept (several holders serving one new
  // device at once). Returns whether the share was kept.
  bool storeShare(KeyShare share) {
    for (const std::size_t i : sharesTo(share.recipientDeviceId)) {
      KeyShare& held = shares_[i];
      if (held.epoch != share.epoch) continue;
      if (held.senderDeviceId != share.senderDeviceId) return false;
      held = std::move(share);
      return true;
    }
    addShare(std::move(share));
    return true;
  }

  // A device holds an epoch's key when it authored it or a share of it was
  // sealed to it.
  bool holds(const QString& deviceId, std::int64_t epoch) const {
    if (const auto it = authors.find(epoch); it != authors.end() && it->second == deviceId) return true;
    for (const std::size_t i : sharesTo(deviceId)) {
      if (shares_[i].epoch == epoch) return true;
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
    return !sharesTo(deviceId).empty();
  }

 private:
  std::vector<GroupMember> members_;
  std::map<QString, std::size_t> memberIndex_;  // user id -> position in members_
  std::vector<KeyShare> shares_;
  std::map<QString, std::vector<std::size_t>> sharesByRecipient_;
};

}  // namespace testserver
