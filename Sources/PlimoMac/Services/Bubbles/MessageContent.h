#pragma once

// What a message row shows, decided from the message alone: which view
// stands for the message (a media bubble, a card, a sticker or big emoji
// without a bubble, or the text bubble), whether it is drawn without a
// bubble, the colour of its sender's name, and whether its row offers the
// retry of a failed text. The message list turns these into roles; the views
// only place what they are told.

#include "PlimoMac/Services/Bubbles/BodyShape.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoModels/RawValue.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plimo {

// The content views of a row, one per line of the dispatch table.
enum class ContentKind {
  image,            // a single photo
  album,            // two or more photos in one row
  videoAttachment,  // a video sent as a file
  file,
  voice,            // voice messages and audio tracks
  videoCircle,      // a round video with its media
  playlistMessage,  // a shared playlist message
  invite,           // a text holding a group or channel invite
  trackCard,        // a text holding a music track link
  playlistCard,     // a text holding a music playlist link
  sticker,          // a sticker link, without a bubble
  bigEmoji,         // one to three emoji, without a bubble
  text,             // the text bubble
};

template <>
struct RawValues<ContentKind> {
  static constexpr std::array<std::string_view, 13> texts{
      "image", "album", "videoAttachment", "file",    "voice",   "videoCircle", "playlistMessage",
      "invite", "trackCard", "playlistCard", "sticker", "bigEmoji", "text"};
};

namespace bubbles {

// Whether an id is an optimistic message the server has not confirmed yet.
bool isLocal(const MessageID& id);

// The text classification a row uses: only a text message without a poll
// has one; every other message is drawn without looking at its text.
std::shared_ptr<const BodyShape> shapeOf(const ChatMessage& message);

// A file message that is really a video: a video media type, else a file
// name (the media's, else the body) ending in a video extension.
bool isVideoAttachment(const ChatMessage& message);

// The view of the row's content. `albumCount` is how many messages the
// row's album holds (1 for a row of its own).
ContentKind contentKind(const ChatMessage& message, std::size_t albumCount = 1);

// Drawn without a bubble: a sticker, or big emoji that are not a reply. A
// text holding an invite or a music link is never drawn bare.
bool isStandalone(const ChatMessage& message);

// The sender-name colour of a user id in the four-colour sender palette:
// the 32-bit FNV-1a hash of the id's UTF-8 bytes modulo 4 (the empty text
// when there is no id).
std::size_t paletteIndex(const std::optional<UserID>& senderID);

// The row offers "Повторить": the user's own text message whose send failed.
bool canRetry(const ChatMessage& message);

}  // namespace bubbles

}  // namespace plimo
