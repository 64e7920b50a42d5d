/*
 * Decides whether an edit or deletion received in a message may touch its target, and applies it
 * if so. applyDirectChange turns each kind of change into a thread, a client message id and an
 * author; applyAuthorisedEdit looks the target up, asks mayEdit and then changes or logs. A
 * missing body stands for a deletion throughout.
 */
#include "PlimoMac/Engine/EditAuthority.h"

namespace plimo {

bool mayEdit(const ChatMessage& target, const EditAuthor& author) {
  if (author.isMe) return target.isMine;
  // A message without a recorded sender cannot be changed by a peer.
  return !target.isMine && target.senderID && target.senderID->rawValue() == author.userId;
}

bool applyAuthorisedEdit(AppStateHooks& app, const QDateTime& now, const ThreadID& thread, const std::string& cid,
                         const std::optional<std::string>& newBody, const EditAuthor& author) {
  const auto target = app.findMessage(thread, cid);
  // An unknown target is not logged as a refusal, since nobody's right was judged.
  if (!target) return false;
  if (!mayEdit(*target, author)) {
    app.appendLog(sendLogTime(now) + " refused " + (newBody ? "an edit" : "a deletion") + " of " + cid + " in " +
                  thread.rawValue() + " by " + (author.isMe ? "own device" : author.userId) + "\n");
    return false;
  }
  app.applyEdit(thread, cid, newBody);
  return true;
}

bool applyDirectChange(AppStateHooks& app, const QDateTime& now, const DirectInbound& inbound,
                       const std::string& selfUserId) {
  const auto authorOf = [&](bool byMe, const std::string& peer) {
    return byMe ? EditAuthor{true, selfUserId} : EditAuthor{false, peer};
  };
  if (const auto* edit = inbound.as<DirectInbound::Edit>())
    return applyAuthorisedEdit(app, now, ThreadID("peer:" + edit->peerUserId), edit->cid, edit->body,
                               authorOf(edit->byMe, edit->peerUserId));
  if (const auto* revoke = inbound.as<DirectInbound::Revoke>())
    return applyAuthorisedEdit(app, now, ThreadID("peer:" + revoke->peerUserId), revoke->cid, std::nullopt,
                               authorOf(revoke->byMe, revoke->peerUserId));
  // Notes carry no author of their own: interpret yields them only for the user's own devices.
  if (const auto* note = inbound.as<DirectInbound::NoteChange>())
    return applyAuthorisedEdit(app, now, ThreadID::notes, note->cid, note->body, EditAuthor{true, selfUserId});
  return false;
}

}  // namespace plimo
