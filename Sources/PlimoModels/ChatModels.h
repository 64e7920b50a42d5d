#pragma once

// The system's own picture of its chats: chat-list rows, messages, media
// references, and the grouping of album images into display rows. The local
// store keeps threads and messages in the JSON forms written here, so member
// names and value forms must stay as they are.

#include "PlimoModels/Dates.h"
#include "PlimoModels/HeapOptional.h"
#include "PlimoModels/Identifiers.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/Poll.h"
#include "PlimoModels/RawValue.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

enum class ThreadKind { notes, peer, group, channel };
enum class DeliveryState { sending, sent, delivered, read, failed };
enum class MessageKind { text, voice, image, file, videoCircle, audioTrack, playlistCard, system };

template <>
struct RawValues<ThreadKind> {
  static constexpr std::array<std::string_view, 4> texts{"notes", "peer", "group", "channel"};
};
template <>
struct RawValues<DeliveryState> {
  static constexpr std::array<std::string_view, 5> texts{"sending", "sent", "delivered", "read", "failed"};
};
template <>
struct RawValues<MessageKind> {
  static constexpr std::array<std::string_view, 8> texts{"text",       "voice",      "image",        "file",
                                                         "videoCircle", "audioTrack", "playlistCard", "system"};
};

// One row of the chat list. `id` never changes once set.
struct ChatThread {
  ThreadID id;
  ThreadKind kind = ThreadKind::peer;
  std::string title{};
  std::optional<std::string> handle{};
  std::optional<std::string> avatarHash{};
  std::optional<std::string> lastMessagePreview{};
  Date lastActivity{};
  std::int64_t unreadCount = 0;
  bool isOnline = false;
  bool isMuted = false;
  bool isPinned = false;

  friend bool operator==(const ChatThread&, const ChatThread&) = default;

  Json toJson() const;
  static ChatThread fromJson(const Json& j);
};

// An encrypted media blob on the server with what is needed to open and show it.
struct MediaRef {
  std::string blobID{};
  std::string keyB64{};
  std::string ivB64{};
  std::string mime{};
  std::int64_t byteSize = 0;
  std::optional<std::int64_t> durationMs{};
  std::optional<std::int64_t> width{};
  std::optional<std::int64_t> height{};
  std::optional<std::string> fileName{};
  std::optional<std::vector<double>> waveform{};  // an empty list is not the same as none

  friend bool operator==(const MediaRef&, const MediaRef&) = default;

  Json toJson() const;
  static MediaRef fromJson(const Json& j);
};

// One message as shown and cached. `id` never changes once set. An absent
// optional differs from an empty or false one (absent `edited` != false).
// Media and polls sit on the heap: most messages carry neither, and the
// newest message of each of thousands of chats stays in memory.
struct ChatMessage {
  MessageID id;
  ThreadID threadID;
  std::optional<UserID> senderID{};
  bool isMine = false;
  MessageKind kind = MessageKind::text;
  std::string body;
  HeapOptional<MediaRef> media{};
  Date sentAt;
  DeliveryState state = DeliveryState::sending;
  std::map<std::string, std::string> reactionByUser{};  // user id -> reaction emoji
  std::optional<std::string> clientMessageID{};
  std::optional<std::string> replyToID{};
  std::optional<std::string> replyPreview{};
  std::optional<bool> edited{};
  std::optional<bool> played{};
  std::optional<std::string> albumID{};  // shared by every image of one album
  HeapOptional<ChatPoll> poll{};

  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;

  Json toJson() const;
  static ChatMessage fromJson(const Json& j);

  // Splits messages in display order into rows: a run of consecutive images
  // of one album, from one author on one side, shares a row; every other
  // message is a row of its own. Concatenating the rows gives the input.
  static std::vector<std::vector<ChatMessage>> albumRows(const std::vector<ChatMessage>& messages);
  // The same rows as their lengths, without copying the messages.
  static std::vector<std::size_t> albumRowSizes(const std::vector<ChatMessage>& messages);

  // The message that stands for a row: its first message carrying the
  // reactions of the whole row (later messages win per user). Nothing for an
  // empty row, which albumRows never produces.
  static std::optional<ChatMessage> albumHead(const std::vector<ChatMessage>& row);
};

}  // namespace plimo
