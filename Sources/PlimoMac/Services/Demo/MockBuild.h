#pragma once

// Small helpers shared by the demo builders' sources.

#include "PlimoMac/Services/Demo/MockPeople.h"

#include "PlimoModels/Bytes.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoModels/Json.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace plimo::mock {

// A message from `sender`, or the user's own (no sender) when it is empty.
inline ChatMessage message(std::string_view id, std::string_view thread, std::string_view sender, MessageKind kind,
                           std::string body, Date sentAt, DeliveryState state) {
  ChatMessage m;
  m.id = MessageID(id);
  m.threadID = ThreadID(thread);
  if (!sender.empty()) m.senderID = UserID(sender);
  m.isMine = sender.empty();
  m.kind = kind;
  m.body = std::move(body);
  m.sentAt = sentAt;
  m.state = state;
  return m;
}

inline ChatMessage own(std::string_view id, std::string_view thread, MessageKind kind, std::string body, Date sentAt,
                       DeliveryState state) {
  return message(id, thread, {}, kind, std::move(body), sentAt, state);
}

// A media reference with empty key and IV, as every demo blob has.
inline MediaRef media(std::string_view blobID, std::string_view mime, std::int64_t byteSize = 0) {
  MediaRef ref;
  ref.blobID = blobID;
  ref.mime = mime;
  ref.byteSize = byteSize;
  return ref;
}

// The record a server reply would give: the object is written out as JSON
// text and read back through the transfer type's own decoder. Nothing when
// that fails, as with a reply that does not decode.
template <class T>
std::optional<T> decode(const Json& object) {
  try {
    return T::fromJson(json::parse(json::dump(object)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// JSON null for an empty text, as the demo records leave unset values.
inline Json textOrNull(std::string_view text) { return text.empty() ? Json(nullptr) : Json(std::string(text)); }

inline std::string mainChat() { return MockPeople::lead.chat(); }

// Whether a file with content is there; an empty file counts as missing, as
// a write cut short would leave it.
bool hasContent(const QString& path);
// Writes the data atomically: the file holds all of it or is left as it was.
// Nothing is written for empty data. False when the write failed.
bool writeWhole(const QString& path, const Bytes& data);

}  // namespace plimo::mock
