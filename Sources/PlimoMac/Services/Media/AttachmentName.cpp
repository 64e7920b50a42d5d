/*
 * Picks the file name for an attachment that leaves the chat. A sender's name that passes
 * safeFileName wins for both callers; they differ in the fallback, which attachmentName builds
 * from the message kind and MIME type, while fileBubbleSaveName uses one fixed word.
 */
#include "PlimoMac/Services/Media/AttachmentName.h"

#include "PlimoMac/Services/Bubbles/MediaRules.h"
#include "PlimoMac/Services/Media/MimeTypes.h"

namespace plimo {

std::string defaultSaveName(MessageKind kind, const std::string& mime) {
  if (kind == MessageKind::voice) return "Голосовое.m4a";
  if (kind == MessageKind::videoCircle) return "Видеосообщение.mp4";
  std::string extension = mimeTail(mime).value_or("bin");
  if (kind == MessageKind::image) {
    // A tail of "jpeg" gives "Фото.jpg"; others, such as "png", stay as they are.
    if (extension == "jpeg") extension = "jpg";
    return "Фото." + extension;
  }
  return "Файл." + extension;
}

namespace {

// The name the sender gave the file, when it is one safe name.
std::optional<std::string> safeGivenName(const ChatMessage& message) {
  const auto given = bubbles::givenFileName(message);
  return given ? bubbles::safeFileName(*given) : std::nullopt;
}

}  // namespace

std::string attachmentName(const ChatMessage& message) {
  if (auto safe = safeGivenName(message)) return *safe;
  return defaultSaveName(message.kind, message.media ? message.media->mime : std::string());
}

std::string fileBubbleSaveName(const ChatMessage& message) { return safeGivenName(message).value_or("Файл"); }

}  // namespace plimo
