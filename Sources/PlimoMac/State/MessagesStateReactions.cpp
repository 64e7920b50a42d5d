// The user's reactions on messages: changed here first, so every row showing
// the message redraws at once, then queued for the live connection, which
// sends them in order once it is up (OutboxState.cpp).

#include "PlimoMac/State/MessagesState.h"

#include "PlimoMac/Services/Bubbles/MessageContent.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Uuid.h"

namespace plimo {

namespace {

std::string serverIDOf(const MessageID& id) {
  std::string out = id.rawValue();
  for (auto at = out.find("srv:"); at != std::string::npos; at = out.find("srv:", at)) out.erase(at, 4);
  return out;
}

}  // namespace

std::optional<std::string> MessagesState::viewerID() const {
  if (app_.sync()) return app_.sync()->selfUserID();
  if (app_.session()->isPaired()) return std::string("me");
  return std::nullopt;
}

void MessagesState::react(const ChatMessage& message, const std::string& emoji, const std::vector<ChatMessage>& album) {
  if (!app_.sync() || bubbles::isLocal(message.id)) return;
  const std::string me = app_.sync()->selfUserID();
  const bool isAlbum = album.size() >= 2;
  // An album row shows the reactions of all its pictures on its head.
  const ChatMessage shown = isAlbum ? ChatMessage::albumHead(album).value_or(message) : message;
  const auto current = shown.reactionByUser.find(me);
  const std::optional<std::string> next =
      current != shown.reactionByUser.end() && current->second == emoji ? std::nullopt : std::optional(emoji);

  const auto apply = [&](const ChatMessage& target, const std::optional<std::string>& value) {
    const std::string serverID = serverIDOf(target.id);
    updateMessage(serverID, target.threadID, [&](ChatMessage& m) {
      if (value) m.reactionByUser[me] = *value;
      else m.reactionByUser.erase(me);
    });
    OutboxItem item;
    item.id = "reaction-" + Uuid::random().lowercased();
    item.thread = target.threadID;
    item.op = OutboxItem::Op::reaction;
    item.serverID = serverID;
    item.emoji = value;
    app_.outbox()->enqueueOutgoing(std::move(item));
  };

  // The user's reaction may sit on another picture of the album (set from
  // the phone): it is taken back there, or the user would end up with two.
  const ChatMessage* holder = nullptr;
  if (isAlbum)
    for (const ChatMessage& item : album)
      if (item.reactionByUser.count(me) != 0) holder = &item;
  if (holder && holder->id != message.id) {
    apply(*holder, std::nullopt);
    if (next) apply(message, next);
    return;
  }
  apply(message, next);
}

}  // namespace plimo
