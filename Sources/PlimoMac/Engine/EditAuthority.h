#pragma once

// Edits and deletions that arrive inside encrypted messages name their target
// only by client message id. They are applied only where their author may
// change the target: a peer only their own messages, the user's own devices
// only the user's messages. (A deletion the server itself announces is
// authorised by the server and does not pass through here.)

#include "PlimoMac/Engine/AppStateHooks.h"
#include "PlimoMac/Engine/DirectInbound.h"

#include <QDateTime>

#include <optional>
#include <string>

namespace plimo {

// Who made an edit or deletion.
struct EditAuthor {
  bool isMe = false;   // the user, on one of their own devices
  std::string userId;  // the author's user id (the user's own id when isMe)
};

// True when `author` may change `target`: the user's own messages for the
// user, otherwise only messages that are not the user's and were sent by the
// author.
bool mayEdit(const ChatMessage& target, const EditAuthor& author);

// Applies the change through AppStateHooks::applyEdit when the author may;
// otherwise changes nothing and writes one line to the send log. Returns
// whether the change was applied (false also when no such message is held).
bool applyAuthorisedEdit(AppStateHooks& app, const QDateTime& now, const ThreadID& thread, const std::string& cid,
                         const std::optional<std::string>& newBody, const EditAuthor& author);

// Applies an opened one-to-one edit, deletion or notes-thread change with the
// author rule above; false for a new message, which is not a change.
bool applyDirectChange(AppStateHooks& app, const QDateTime& now, const DirectInbound& inbound,
                       const std::string& selfUserId);

}  // namespace plimo
