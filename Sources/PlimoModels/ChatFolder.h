#pragma once

// A user-defined filter over the chat list. Folders travel to the user's other
// devices in their dictionary form (json()/fromJson()), so that form is shared
// with peers and must stay as it is.

#include "PlimoModels/Json.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plimo {

struct ChatFolder {
  // A chat's kind as folders see it; the caller works it out (one-to-one chats
  // are contact or nonContact by the caller's contact list).
  enum class ChatKind { contact, nonContact, group, channel, notes };

  // Chats are named by the text of their ThreadID. std::set orders by bytes,
  // which is code-point order for UTF-8: the order the dictionary form needs.
  std::string id;
  std::string name;
  std::optional<std::string> emoji;
  bool contacts = false;
  bool nonContacts = false;
  bool groups = false;
  bool channels = false;
  bool excludeMuted = false;
  bool excludeRead = false;
  std::set<std::string> include;
  std::set<std::string> exclude;
  std::vector<std::string> pinned;  // first shown first

  ChatFolder(std::string id, std::string name, std::optional<std::string> emoji = std::nullopt);

  friend bool operator==(const ChatFolder&, const ChatFolder&) = default;

  // A kind flag, a chat added by hand or a pinned chat; exclusions and the
  // two hiding flags do not count.
  bool hasInclusions() const;
  // A name that is not only blanks and tabs, and something included.
  bool isValid() const;
  // "emoji name" when an emoji is set (even an empty one), else the name.
  std::string label() const;

  // Exclusion beats everything (pinning too); then the chat must be included,
  // pinned or of a flagged kind; then the hiding flags apply to every chat.
  bool matches(const std::string& chat, ChatKind kind, bool muted, std::int64_t unread) const;

  // Edited copies; the receiver is unchanged.
  ChatFolder with(const std::string& chat) const;
  // Takes the chat out, recording an exclusion only when its kind would still
  // bring it in.
  ChatFolder without(const std::string& chat, ChatKind kind, bool muted, std::int64_t unread) const;
  // Unpins (every occurrence), or pins at the front and lifts an exclusion.
  ChatFolder togglingPin(const std::string& chat) const;

  // The dictionary form: "include" and "exclude" sorted, "emoji" only when set.
  Json json() const;
  // Nothing unless "id" is non-empty text and "name" is text. Every other key
  // is lenient: wrong types give the default; non-text list entries are skipped.
  static std::optional<ChatFolder> fromJson(const Json& dictionary);

  // The starting folders: "Личные", "Группы", "Каналы".
  static std::vector<ChatFolder> defaults();
  // "f" followed by the current time in whole microseconds since 1970.
  static std::string newID();
};

}  // namespace plimo
