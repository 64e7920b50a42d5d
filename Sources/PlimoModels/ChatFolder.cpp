/*
 * Decides which chats belong to a folder, edits its chat lists and turns it into JSON and back.
 * Matching weighs the four kind switches against the per-chat lists: an exclusion beats
 * everything, then the chat must be included, pinned or of a chosen kind, and the muted and read
 * filters can still drop it. The editing methods leave the folder untouched and return a changed
 * copy, which the caller has to keep.
 */
#include "PlimoModels/ChatFolder.h"

#include "PlimoModels/UnicodeText.h"

#include <algorithm>
#include <chrono>

namespace plimo {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& chat) {
  return std::find(list.begin(), list.end(), chat) != list.end();
}

// Takes out every copy, which matters because a pinned list read from JSON may name a chat twice.
void removeAll(std::vector<std::string>& list, const std::string& chat) {
  list.erase(std::remove(list.begin(), list.end(), chat), list.end());
}

// A missing key or a value of another type reads as false, so a folder without some switches still
// loads.
bool boolOrFalse(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// The text entries of a list member, in order; anything else gives none.
std::vector<std::string> texts(const Json& obj, const char* key) {
  std::vector<std::string> out;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) return out;
  for (const auto& entry : *it)
    if (entry.is_string()) out.push_back(entry.get<std::string>());
  return out;
}

}  // namespace

ChatFolder::ChatFolder(std::string id, std::string name, std::optional<std::string> emoji)
    : id(std::move(id)), name(std::move(name)), emoji(std::move(emoji)) {}

// Exclusions and the two filters don't count here, since they only narrow what a folder shows.
bool ChatFolder::hasInclusions() const {
  return contacts || nonContacts || groups || channels || !include.empty() || !pinned.empty();
}

bool ChatFolder::isValid() const { return !trimmed(name, TrimSet::whitespaces).empty() && hasInclusions(); }

std::string ChatFolder::label() const { return emoji ? *emoji + " " + name : name; }

bool ChatFolder::matches(const std::string& chat, ChatKind kind, bool muted, std::int64_t unread) const {
  if (exclude.contains(chat)) return false;
  const bool byKind = (kind == ChatKind::contact && contacts) || (kind == ChatKind::nonContact && nonContacts) ||
                      (kind == ChatKind::group && groups) || (kind == ChatKind::channel && channels);
  if (!include.contains(chat) && !contains(pinned, chat) && !byKind) return false;
  if (excludeMuted && muted) return false;
  // Both filters also hold for included and pinned chats: a pinned chat with 0 unread drops out
  // while excludeRead is on.
  if (excludeRead && unread <= 0) return false;
  return true;
}

ChatFolder ChatFolder::with(const std::string& chat) const {
  ChatFolder copy = *this;
  copy.include.insert(chat);
  // Without this an earlier exclusion would still win over the new inclusion.
  copy.exclude.erase(chat);
  return copy;
}

ChatFolder ChatFolder::without(const std::string& chat, ChatKind kind, bool muted, std::int64_t unread) const {
  ChatFolder copy = *this;
  copy.include.erase(chat);
  removeAll(copy.pinned, chat);
  // Asked after the removals, so it tells whether the chat would still show by its kind. With
  // `groups` on, a group still matches and has to be excluded; with `groups` off, leaving the
  // lists was enough.
  if (copy.matches(chat, kind, muted, unread)) copy.exclude.insert(chat);
  return copy;
}

ChatFolder ChatFolder::togglingPin(const std::string& chat) const {
  ChatFolder copy = *this;
  if (contains(copy.pinned, chat)) {
    removeAll(copy.pinned, chat);
  } else {
    // The newest pin goes first: pinning b while a is pinned gives b, a.
    copy.pinned.insert(copy.pinned.begin(), chat);
    copy.exclude.erase(chat);
  }
  return copy;
}

Json ChatFolder::json() const {
  Json o = Json::object();
  o["id"] = id;
  o["name"] = name;
  if (emoji) o["emoji"] = *emoji;
  o["contacts"] = contacts;
  o["nonContacts"] = nonContacts;
  o["groups"] = groups;
  o["channels"] = channels;
  o["excludeMuted"] = excludeMuted;
  o["excludeRead"] = excludeRead;
  o["include"] = std::vector<std::string>(include.begin(), include.end());
  o["exclude"] = std::vector<std::string>(exclude.begin(), exclude.end());
  o["pinned"] = pinned;
  return o;
}

std::optional<ChatFolder> ChatFolder::fromJson(const Json& dictionary) {
  if (!dictionary.is_object()) return std::nullopt;
  const auto id = dictionary.find("id");
  const auto name = dictionary.find("name");
  // The id must be a non-empty text, while an empty name is accepted here and only isValid() turns
  // it down.
  if (id == dictionary.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
  if (name == dictionary.end() || !name->is_string()) return std::nullopt;

  ChatFolder folder(id->get<std::string>(), name->get<std::string>());
  if (const auto emoji = dictionary.find("emoji"); emoji != dictionary.end() && emoji->is_string())
    folder.emoji = emoji->get<std::string>();
  // The system always writes booleans; numbers such as 0 and 1 are not taken.
  folder.contacts = boolOrFalse(dictionary, "contacts");
  folder.nonContacts = boolOrFalse(dictionary, "nonContacts");
  folder.groups = boolOrFalse(dictionary, "groups");
  folder.channels = boolOrFalse(dictionary, "channels");
  folder.excludeMuted = boolOrFalse(dictionary, "excludeMuted");
  folder.excludeRead = boolOrFalse(dictionary, "excludeRead");
  for (auto& chat : texts(dictionary, "include")) folder.include.insert(std::move(chat));
  for (auto& chat : texts(dictionary, "exclude")) folder.exclude.insert(std::move(chat));
  folder.pinned = texts(dictionary, "pinned");
  return folder;
}

// These ids are fixed, so each call gives folders with the same ids, unlike newID().
std::vector<ChatFolder> ChatFolder::defaults() {
  ChatFolder direct("direct", "Личные");
  direct.contacts = true;
  direct.nonContacts = true;
  ChatFolder groups("groups", "Группы");
  groups.groups = true;
  ChatFolder channels("channels", "Каналы");
  channels.channels = true;
  return {direct, groups, channels};
}

std::string ChatFolder::newID() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Two seconds after the clock's epoch this gives "f2000000".
  return "f" + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

}  // namespace plimo
