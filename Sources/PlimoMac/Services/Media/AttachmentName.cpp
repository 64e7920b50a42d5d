#include "PlimoMac/Services/Media/AttachmentName.h"

#include "PlimoMac/Services/Bubbles/MediaRules.h"
#include "PlimoMac/Services/Media/MimeTypes.h"

namespace plimo {

std::string defaultSaveName(MessageKind kind, const std::string& mime) {
  if (kind == MessageKind::voice) return "Голосовое.m4a";
  if (kind == MessageKind::videoCircle) return "Видеосообщение.mp4";
  std::string extension = mimeTail(mime).value_or("bin");
  if (kind == MessageKind::image) {
    if (extension == "jpeg") extension = "jpg";
    return "Фото." + extension;
  }
  return "Файл." + extension;
}

std::string attachmentName(const ChatMessage& message) {
  const std::string mime = message.media ? message.media->mime : std::string();
  if (auto given = bubbles::givenFileName(message))
    if (auto safe = bubbles::safeFileName(*given)) return *safe;
  return defaultSaveName(message.kind, mime);
}

std::string fileBubbleSaveName(const ChatMessage& message) {
  if (auto given = bubbles::givenFileName(message))
    if (auto safe = bubbles::safeFileName(*given)) return *safe;
  return "Файл";
}

}  // namespace plimo
