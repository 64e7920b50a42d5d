#pragma once

// Blocking one user, as the block endpoint and reports that ask for it do,
// and what a block refuses: a blocked person can neither write to nor call
// the one who blocked them.

#include "World.h"

#include <algorithm>

namespace testserver {

// `user` blocks `peer`: the pending requests between the two end, and the
// peer joins the user's blocked list once. Unknown users and oneself are
// left alone.
inline void blockUser(World& world, const QString& user, const QString& peer) {
  if (user == peer || !world.user(peer)) return;
  const auto drop = [](std::vector<Relation>& list, const QString& id) {
    std::erase_if(list, [&](const Relation& r) { return r.peerUserId == id; });
  };
  Directory& mine = world.directories[user];
  Directory& theirs = world.directories[peer];
  drop(mine.incoming, peer);
  drop(mine.outgoing, peer);
  drop(theirs.incoming, user);
  drop(theirs.outgoing, user);
  if (std::none_of(mine.blocked.begin(), mine.blocked.end(), [&](const Relation& r) { return r.peerUserId == peer; }))
    mine.blocked.push_back({peer, World::timestamp()});
}

// Whether `user` has blocked `peer`.
inline bool hasBlocked(const World& world, const QString& user, const QString& peer) {
  const auto found = world.directories.find(user);
  if (found == world.directories.end()) return false;
  const std::vector<Relation>& blocked = found->second.blocked;
  return std::any_of(blocked.begin(), blocked.end(), [&](const Relation& r) { return r.peerUserId == peer; });
}

}  // namespace testserver
