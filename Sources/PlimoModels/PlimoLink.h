#pragma once

// Links with the "plimo" scheme that point into the messenger: a channel by
// id or public handle (optionally one post), and invitations into groups and
// channels. Only reading: code that shares a link composes its text itself.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace plimo {

class PlimoLink {
 public:
  struct Channel {
    std::string id;
    std::optional<std::string> postID;
    friend bool operator==(const Channel&, const Channel&) = default;
  };
  struct ChannelInvite {
    std::string token;
    friend bool operator==(const ChannelInvite&, const ChannelInvite&) = default;
  };
  struct GroupInvite {
    std::string token;
    std::string key;  // empty when the link carries none
    friend bool operator==(const GroupInvite&, const GroupInvite&) = default;
  };
  struct ChannelHandle {
    std::string handle;
    std::optional<std::string> postID;
    friend bool operator==(const ChannelHandle&, const ChannelHandle&) = default;
  };

  enum class Kind { channel, channelInvite, groupInvite, channelHandle };

  PlimoLink(Channel v) : value_(std::move(v)) {}
  PlimoLink(ChannelInvite v) : value_(std::move(v)) {}
  PlimoLink(GroupInvite v) : value_(std::move(v)) {}
  PlimoLink(ChannelHandle v) : value_(std::move(v)) {}

  Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  const Channel* channel() const noexcept { return std::get_if<Channel>(&value_); }
  const ChannelInvite* channelInvite() const noexcept { return std::get_if<ChannelInvite>(&value_); }
  const GroupInvite* groupInvite() const noexcept { return std::get_if<GroupInvite>(&value_); }
  const ChannelHandle* channelHandle() const noexcept { return std::get_if<ChannelHandle>(&value_); }

  // The token of an invitation; nothing for the channel forms.
  std::optional<std::string> token() const;

  friend bool operator==(const PlimoLink&, const PlimoLink&) = default;

  // Reads a whole link text (surrounding white space is ignored). A text that
  // contains an invite link anywhere is read as that invitation.
  static std::optional<PlimoLink> parse(std::string_view text);

  // The first group invitation in a message text, else the first channel
  // invitation; nothing when the first such link has an invalid token.
  static std::optional<PlimoLink> invite(std::string_view inMessage);

 private:
  // Alternatives in the order of Kind.
  std::variant<Channel, ChannelInvite, GroupInvite, ChannelHandle> value_;
};

}  // namespace plimo
