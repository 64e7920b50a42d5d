#pragma once

#include "PlimoModels/ChatModels.h"

#include <optional>
#include <string>
#include <variant>

namespace plimo {

// What one opened one-to-one message means for the chats.
struct DirectInbound {
  // A new message, for the chat with `peerUserId` or for the notes thread.
  struct Message {
    ChatMessage message;
    std::string peerUserId;
    std::optional<std::string> senderDisplayName;
    std::optional<std::string> senderAvatarHash;
  };
  // The message with client message id `cid` in the chat with the peer now
  // reads `body`. `byMe`: made by the user on one of their own devices (not
  // relayed), so it may change only the user's own messages; otherwise made
  // by the peer, who may change only the peer's messages.
  struct Edit {
    std::string peerUserId;
    std::string cid;
    std::string body;
    bool byMe = false;
  };
  // The message with client message id `cid` is deleted for everyone; `byMe`
  // as for Edit.
  struct Revoke {
    std::string peerUserId;
    std::string cid;
    bool byMe = false;
  };
  // A notes-thread message was edited (new body) or deleted (no body) on
  // another of the user's devices.
  struct NoteChange {
    std::string cid;
    std::optional<std::string> body;
  };

  std::variant<Message, Edit, Revoke, NoteChange> value;

  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
};

}  // namespace plimo
