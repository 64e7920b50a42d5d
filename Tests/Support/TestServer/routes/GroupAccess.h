#pragma once

// Finding the group a group route names, for a caller who must be a member.

#include "Http.h"
#include "World.h"

#include <optional>

namespace testserver {

// The group of the route's {groupId} when the calling device's user is a
// member; otherwise nothing, with the refusal to answer (404 or 403).
inline Group* memberGroup(World& world, const Call& call, std::optional<Reply>& refusal) {
  const auto it = world.groups.find(call.param(QStringLiteral("groupId")));
  if (it == world.groups.end()) {
    refusal = Reply::error(404, "Группа не найдена");
    return nullptr;
  }
  if (!it->second.member(call.device->userId)) {
    refusal = Reply::error(403, "Вы не состоите в этой группе");
    return nullptr;
  }
  return &it->second;
}

}  // namespace testserver
