/*
 * Builds the short strings and the icon name around a message bubble purely from the arguments, so
 * calls may come in any order. Names and quoted texts pass through the shown functions, while the
 * fixed labels are returned as they stand. The reply functions accept a null quoted message and
 * then fall back to a fixed author label or to the stored preview.
 */
#include "PlimoMac/Services/Bubbles/MessageTexts.h"

#include "PlimoMac/Shell/Format.h"
#include "PlimoModels/ShownText.h"
#include "PlimoModels/Stickers.h"

#include <algorithm>

namespace plimo::bubbles {

// An edited own message gives "изменено 00:00 ✓✓ ", an unedited one from someone else "00:00 ".
std::string inlineReserve(bool edited, bool isMine) {
  std::string reserve;
  if (edited) reserve += std::string(kEditedMark) + " ";
  reserve += "00:00";
  reserve += isMine ? " \u2713\u2713 " : " ";
  return reserve;
}

QString timeText(Date sentAt) { return Format::clock(sentAt); }

std::string senderName(const std::optional<std::string>& displayName) {
  return displayName ? shown::name(*displayName) : std::string(kUnknownMember);
}

std::string replyAuthor(const ChatMessage* quoted, const DisplayNameLookup& displayName,
                        const std::optional<std::string>& chatTitle) {
  if (!quoted) return std::string(kReplyFallbackAuthor);
  if (quoted->isMine) return std::string(kOwnAuthor);
  // The lookup must hold a callable here: an empty std::function throws. It is not reached for a
  // missing quote or an own message.
  if (auto name = displayName(quoted->senderID)) return shown::name(*name);
  return chatTitle ? shown::name(*chatTitle) : std::string(kReplyFallbackAuthor);
}

std::string quoteText(std::string_view preview) {
  if (StickerMessage::isPreview(preview)) return std::string(StickerMessage::preview);
  // The quoted text is the other side's: drawn as any of their texts.
  return shown::text(PackEmoji::plain(preview), shown::kPreview).text;
}

std::optional<std::string> replyIcon(const ChatMessage* quoted, std::string_view preview) {
  if (quoted) {
    switch (quoted->kind) {
      case MessageKind::voice: return "mic";
      case MessageKind::image: return "photo";
      case MessageKind::file: return "doc";
      case MessageKind::videoCircle: return "video.circle";
      case MessageKind::audioTrack: return "music.note";
      case MessageKind::text:
      case MessageKind::playlistCard:
      // A poll has no kind of its own, so it is recognised by its field within these kinds.
      case MessageKind::system: return quoted->poll ? std::optional<std::string>("chart.bar") : std::nullopt;
    }
    return std::nullopt;
  }
  // The previews other clients write for voice messages, captionless photos
  // and round videos.
  if (preview.starts_with("Голосовое")) return "mic";
  if (preview.starts_with("Фото")) return "photo";
  if (preview.starts_with("Видеосообщение")) return "video.circle";
  return std::nullopt;
}

}  // namespace plimo::bubbles
