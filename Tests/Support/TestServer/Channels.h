#pragma once

// A channel: what an invite preview shows, who subscribes, who asked to join
// where approval is needed, and what broadcasting needs (the owner who posts,
// the public handle, mutes). Posts and comments are kept in Content.

#include <QString>

#include <optional>
#include <set>
#include <string>
#include <vector>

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

  std::optional<QString> ownerId;  // a subscriber too; the only one who posts
  std::optional<QString> handle;
  bool isPublic = true;
  bool commentsEnabled = true;
  std::optional<std::vector<std::string>> reactionEmojis;
  std::set<QString> muted;
  QString createdAt;
};

}  // namespace testserver
