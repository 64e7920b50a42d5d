#pragma once

#include "PlimoModels/Json.h"

#include <functional>
#include <string>
#include <string_view>

namespace plimo {

// A text identifier. The tag keeps the kinds apart: a ThreadID and a UserID
// with the same text are different types. Any text is accepted unchanged.
template <class Tag>
class Identifier {
 public:
  Identifier() = default;
  explicit Identifier(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  explicit Identifier(std::string_view rawValue) : rawValue_(rawValue) {}
  explicit Identifier(const char* rawValue) : rawValue_(rawValue) {}

  const std::string& rawValue() const noexcept { return rawValue_; }

  friend bool operator==(const Identifier&, const Identifier&) = default;

  // Ordering only so identifiers can key sorted containers; it is the byte
  // order of the text and carries no meaning.
  friend bool operator<(const Identifier& a, const Identifier& b) { return a.rawValue_ < b.rawValue_; }

  Json toJson() const { return Json(rawValue_); }
  static Identifier fromJson(const Json& j) { return Identifier(json::as<std::string>(j, Tag::name)); }

 private:
  std::string rawValue_;
};

struct MessageIDTag { static constexpr const char* name = "MessageID"; };
struct UserIDTag { static constexpr const char* name = "UserID"; };
struct PlaylistIDTag { static constexpr const char* name = "PlaylistID"; };
struct ThreadIDTag { static constexpr const char* name = "ThreadID"; };

using MessageID = Identifier<MessageIDTag>;
using UserID = Identifier<UserIDTag>;
using PlaylistID = Identifier<PlaylistIDTag>;

// One chat thread: "notes:self", "peer:<user>", "group:<group>" or
// "channel:<channel>". The prefixes are composed and stripped by the callers.
class ThreadID : public Identifier<ThreadIDTag> {
 public:
  using Identifier::Identifier;
  ThreadID() = default;

  static const ThreadID notes;
  static constexpr std::string_view kPeerPrefix = "peer:";
  static constexpr std::string_view kGroupPrefix = "group:";

  bool isNotes() const { return rawValue() == "notes:self"; }
  bool isPeer() const { return rawValue().starts_with(kPeerPrefix); }
  bool isGroup() const { return rawValue().starts_with(kGroupPrefix); }

  static ThreadID fromJson(const Json& j) { return ThreadID(json::as<std::string>(j, "ThreadID")); }
};

}  // namespace plimo

template <class Tag>
struct std::hash<plimo::Identifier<Tag>> {
  std::size_t operator()(const plimo::Identifier<Tag>& id) const noexcept {
    return std::hash<std::string>{}(id.rawValue());
  }
};

template <>
struct std::hash<plimo::ThreadID> {
  std::size_t operator()(const plimo::ThreadID& id) const noexcept { return std::hash<std::string>{}(id.rawValue()); }
};
