/*
 * Decides which kind of bubble a message is drawn as, and answers related questions about it, such
 * as whether it stands without a bubble or can be sent again. The message kind settles most cases;
 * a plain text is then tested for an invite link, a music link, a sticker and large emoji, in that
 * order. contentKind and isStandalone share the same helpers and must keep the same precedence, or
 * a message could be laid out as one thing and framed as another. Text classification comes from
 * the cached BodyShape, so repeated calls for one body are cheap while it stays cached.
 */
#include "PlimoMac/Services/Bubbles/MessageContent.h"

#include "PlimoMac/Shell/Theme.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoModels/PlimoLink.h"
#include "PlimoModels/UnicodeText.h"

#include <algorithm>

namespace plimo::bubbles {

namespace {

// Only group and channel invites count; another kind of link that parses is left to the later
// checks.
bool holdsInvite(const ChatMessage& m) {
  if (m.kind != MessageKind::text) return false;
  const auto link = PlimoLink::invite(m.body);
  return link && (link->kind() == PlimoLink::Kind::groupInvite || link->kind() == PlimoLink::Kind::channelInvite);
}

std::optional<MusicLink> musicOf(const ChatMessage& m) {
  if (m.kind != MessageKind::text || m.poll) return std::nullopt;
  return MusicLink::parse(m.body);
}

}  // namespace

bool isLocal(const MessageID& id) { return id.rawValue().starts_with("local-"); }

// Null means the message has no text to classify, so callers test the pointer before using it.
// This also keeps polls and media captions out of the shape cache.
std::shared_ptr<const BodyShape> shapeOf(const ChatMessage& message) {
  if (message.kind != MessageKind::text || message.poll) return nullptr;
  return BodyShape::of(message.body);
}

bool isVideoAttachment(const ChatMessage& message) {
  if (message.kind != MessageKind::file || !message.media) return false;
  // The MIME type is enough by itself. Otherwise the lower-cased name decides, so "CLIP.MOV" sent
  // with a general type still counts as video.
  if (message.media->mime.starts_with("video/")) return true;
  static constexpr std::array<std::string_view, 6> kVideoExtensions{".mp4", ".mov", ".m4v", ".webm", ".mkv", ".avi"};
  const std::string name = lowercased(message.media->fileName.value_or(message.body));
  return std::any_of(kVideoExtensions.begin(), kVideoExtensions.end(),
                     [&](std::string_view extension) { return name.ends_with(extension); });
}

ContentKind contentKind(const ChatMessage& message, std::size_t albumCount) {
  switch (message.kind) {
    case MessageKind::image: return albumCount >= 2 ? ContentKind::album : ContentKind::image;
    case MessageKind::file: return isVideoAttachment(message) ? ContentKind::videoAttachment : ContentKind::file;
    case MessageKind::voice:
    case MessageKind::audioTrack: return ContentKind::voice;
    // Without its media a round video cannot play; its text stands for it.
    case MessageKind::videoCircle: return message.media ? ContentKind::videoCircle : ContentKind::text;
    case MessageKind::playlistCard: return ContentKind::playlistMessage;
    case MessageKind::text:
    case MessageKind::system: break;
  }
  // A system message also reaches this point, but each helper below accepts only the text kind, so
  // it ends as plain text.
  if (holdsInvite(message)) return ContentKind::invite;
  if (const auto music = musicOf(message))
    return music->kind() == MusicLink::Kind::track ? ContentKind::trackCard : ContentKind::playlistCard;
  const auto shape = shapeOf(message);
  if (shape && shape->sticker()) return ContentKind::sticker;
  // A reply keeps its quote, so emoji that answer something stay in a bubble.
  if (shape && shape->bigEmoji() && !message.replyPreview) return ContentKind::bigEmoji;
  return ContentKind::text;
}

// No kind check is needed, since shapeOf gives null for anything but plain text. The sticker test
// precedes the reply test on purpose: a sticker sent as a reply still stands alone, while large
// emoji in a reply do not.
bool isStandalone(const ChatMessage& message) {
  if (holdsInvite(message) || musicOf(message)) return false;
  const auto shape = shapeOf(message);
  if (shape && shape->sticker()) return true;
  if (message.replyPreview) return false;
  return shape && shape->bigEmoji();
}

// A missing sender is looked up as an empty id, so the caller still gets an index.
std::size_t paletteIndex(const std::optional<UserID>& senderID) {
  return Theme::paletteIndex(senderID ? std::string_view(senderID->rawValue()) : std::string_view(),
                             Theme::kSenderPaletteCount);
}

bool canRetry(const ChatMessage& message) {
  return message.isMine && message.kind == MessageKind::text && message.state == DeliveryState::failed;
}

}  // namespace plimo::bubbles
