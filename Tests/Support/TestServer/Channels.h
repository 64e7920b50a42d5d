#pragma once

// A channel as far as its invite links go: what the preview shows, who
// subscribes, and who asked to join where approval is needed.

#include <QString>

#include <optional>
#include <set>

namespace testserver {

struct Channel {
  QString id;
  QString name;
  std::optional<QString> description;
  std::optional<QString> avatarHash;
  bool isVerified = false;
  bool requiresApproval = false;
  std::set<QString> subscribers;
  std::set<QString> pendingRequests;
  std::set<QString> inviteTokens;
};

}  // namespace testserver
