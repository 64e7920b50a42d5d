/*
 * Turns queued work into JSON for the store and back, and sorts send failures into those to retry
 * and those that are final. The id and the chat are not part of the JSON; the caller hands them to
 * fromJson() from the store's entry. What fromJson() accepts, the sending code in OutboxState
 * relies on without checking again.
 */
#include "PlimoMac/State/OutboxItem.h"

#include "PlimoMac/Engine/DirectMessengerError.h"
#include "PlimoMac/Engine/GroupMessenger.h"
#include "PlimoStore/Keychain.h"
#include "PlimoTransport/APIError.h"
#include "PlimoTransport/WebSocketClient.h"

#include <array>

namespace plimo {

namespace {

// Indexed by the value of OutboxItem::Op, so both lists must keep the same order: Op::reaction is
// 3 and gives "reaction". These words are what the store holds, so changing one makes entries
// already written unreadable.
constexpr std::array<const char*, 5> kOps{"message", "edit", "revoke", "reaction", "read"};

const char* opName(OutboxItem::Op op) { return kOps[static_cast<std::size_t>(op)]; }

OutboxItem::Op opNamed(const std::string& name) {
  for (std::size_t i = 0; i < kOps.size(); ++i)
    if (name == kOps[i]) return static_cast<OutboxItem::Op>(i);
  throw JsonError(JsonError::Kind::dataCorrupted, "unknown outbox operation " + name);
}

template <class T>
std::optional<T> optionalMember(const Json& json, const char* key) {
  // A missing key and an explicit null both count as no value; a value of the wrong type makes
  // get() throw, which fromJson() translates.
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::nullopt;
  return it->get<T>();
}

}  // namespace

Json OutboxItem::toJson() const {
  Json json = Json::object();
  json["op"] = opName(op);
  // The payload travels in its own byte form, which every version reads.
  if (payload) json["payload"] = toString(payload->encode());
  if (contentType) json["contentType"] = *contentType;
  json["silent"] = silent;
  json["upload"] = upload;
  if (target) json["target"] = target->toJson();
  // A null emoji is written out for a reaction taken back, and reads back as none.
  if (op == Op::reaction) {
    json["serverID"] = serverID;
    json["emoji"] = emoji ? Json(*emoji) : Json(nullptr);
  }
  return json;
}

OutboxItem OutboxItem::fromJson(const std::string& id, const ThreadID& thread, const Json& json) {
  try {
    OutboxItem item;
    item.id = id;
    item.thread = thread;
    item.op = opNamed(json.at("op").get<std::string>());
    if (const auto payload = optionalMember<std::string>(json, "payload"))
      item.payload = MessagePayload::decode(toBytes(*payload));
    item.contentType = optionalMember<std::string>(json, "contentType");
    item.silent = json.value("silent", false);
    item.upload = json.value("upload", false);
    if (const auto it = json.find("target"); it != json.end() && !it->is_null()) item.target = ChatMessage::fromJson(*it);
    item.serverID = json.value("serverID", std::string());
    item.emoji = optionalMember<std::string>(json, "emoji");
    // The sender dereferences the payload of a message or edit, and the target of a revoke,
    // unchecked, so an entry without them must fail here.
    if ((item.op == Op::message || item.op == Op::edit) && !item.payload)
      throw JsonError(JsonError::Kind::keyNotFound, "payload");
    if (item.op == Op::revoke && !item.target) throw JsonError(JsonError::Kind::keyNotFound, "target");
    return item;
  } catch (const nlohmann::json::exception& e) {
    // loadOutbox() skips a single entry on JsonError; an untranslated library exception would end
    // the loading of all the others.
    throw JsonError(JsonError::Kind::typeMismatch, e.what());
  }
}

// Each cast matches one family of errors; an error of no listed type, such as AttachmentMissing,
// falls through to false and ends the item.
bool worthRetrying(const std::exception& error) {
  if (const auto* api = dynamic_cast<const APIError*>(&error)) {
    switch (api->kind()) {
      case APIError::Kind::transport:
      case APIError::Kind::decoding: return true;
      case APIError::Kind::notAuthenticated: return false;
      case APIError::Kind::badStatus: {
        const int status = api->status();
        // Of the 4xx answers only 408 and 429 are tried again: 404 gives false, 503 gives true,
        // and a status below 400 reported as an error is retried too.
        return status == 408 || status == 429 || status >= 500 || status < 400;
      }
    }
  }
  // The session's step could not be saved (a full disk): nothing went out.
  if (const auto* secrets = dynamic_cast<const KeychainError*>(&error))
    return secrets->kind() == KeychainError::Kind::ioFailure;
  if (const auto* direct = dynamic_cast<const DirectMessengerError*>(&error))
    return direct->kind() == DirectMessengerError::Kind::notRegistered;
  if (const auto* group = dynamic_cast<const GroupMessenger::Failure*>(&error))
    return group->kind() == GroupMessenger::Failure::Kind::notRegistered ||
           group->kind() == GroupMessenger::Failure::Kind::keyMissing;
  return dynamic_cast<const WebSocketError*>(&error) || dynamic_cast<const GroupMessenger::Stopped*>(&error);
}

}  // namespace plimo
