#pragma once

// One piece of work the user gave the window that has to reach the server:
// a message (text, poll or attachment), an edit, a deletion for everyone, a
// reaction or a read mark. The application state keeps each in the store
// until the server took it and sends them one at a time per chat, in the
// order given, holding them back while the server cannot be reached.

#include "PlimoCrypto/MessagePayload.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoModels/Json.h"

#include <exception>
#include <optional>
#include <string>

namespace plimo {

struct OutboxItem {
  enum class Op { message, edit, revoke, reaction, readMark };

  // A message's local id ("local-..."); "read:" and the chat for a read mark,
  // of which only the newest counts; a fresh id for the others.
  std::string id;
  ThreadID thread;
  Op op = Op::message;

  // message and edit: what goes out. While `upload` is set, the payload's
  // media only describes the attachment, whose bytes wait in the media cache
  // under the message's local id to be encrypted and uploaded.
  std::optional<MessagePayload> payload;
  std::optional<std::string> contentType;
  bool silent = false;
  bool upload = false;
  // revoke: the message deleted for everyone.
  std::optional<ChatMessage> target;
  // reaction: the message (its server id without "srv:") and the emoji, none
  // to take the reaction back.
  std::string serverID;
  std::optional<std::string> emoji;

  Json toJson() const;
  // Throws JsonError for content this version cannot read.
  static OutboxItem fromJson(const std::string& id, const ThreadID& thread, const Json& json);

  // A read mark's id for the chat.
  static std::string readMarkID(const ThreadID& thread) { return "read:" + thread.rawValue(); }
};

// Whether a failed attempt may succeed later unchanged: no connection, the
// server busy or failing (408, 429, 5xx), an answer that did not read, a
// device or key not ready yet. Every other refusal is final.
bool worthRetrying(const std::exception& error);

// An attachment whose bytes are gone from the media cache (the app ended
// before they were written): it cannot be sent.
class AttachmentMissing : public std::exception {
 public:
  const char* what() const noexcept override { return "the attachment's bytes are missing"; }
};

}  // namespace plimo
