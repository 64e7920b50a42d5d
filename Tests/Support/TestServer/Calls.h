#pragma once

// A call as the server keeps it: one-to-one or in a group, its people and
// their state, and the sealed media keys per recipient device.

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace testserver {

struct CallInvite {
  QString userId;
  QString status;  // "ringing", "no_answer", "declined", "joined"
  QString invitedBy;
};

struct CallRecord {
  QString id;
  bool isGroup = false;
  std::optional<QString> groupId;
  QString callerId;        // the user who placed or started the call
  QString callerDeviceId;
  std::optional<QString> calleeId;  // one-to-one calls
  bool video = false;
  // "ringing", "active", "ended", "rejected" or "missed".
  QString status;
  QString createdAt;
  std::optional<QString> answeredAt;
  std::optional<QString> endedAt;
  std::vector<QString> participants;  // user ids, in the order they joined
  std::vector<CallInvite> invites;    // group calls
  // Sealed media keys: recipient device -> envelope.
  std::map<QString, QString> envelopes;

  bool isLive() const { return status == QLatin1String("ringing") || status == QLatin1String("active"); }
  bool hasParticipant(const QString& userId) const {
    for (const auto& p : participants) {
      if (p == userId) return true;
    }
    return false;
  }
};

// A group call holds at most this many people.
inline constexpr std::size_t kGroupCallCapacity = 16;

}  // namespace testserver
