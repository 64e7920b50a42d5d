#pragma once

// What becomes of a group's live call when others change the group: a user
// removed from it is no longer in its call, and a group deleted takes its
// call with it. (A user who leaves a group leaves its call first.)

#include "WsHub.h"
#include "World.h"

namespace testserver {

// `userId`, no longer a member of `g`, is taken out of its live call (and
// its invitations): their devices hear that the call is over for them, the
// members that the call changed, or ended once nobody is left in it.
void leaveGroupCall(World& world, WsHub& hub, const Group& g, const QString& userId);

// The live call of `g` ends for everyone, as the group goes.
void endGroupCall(World& world, WsHub& hub, const Group& g);

}  // namespace testserver
