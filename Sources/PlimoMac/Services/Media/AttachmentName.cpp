#include "PlimoMac/Services/Media/AttachmentName.h"

#include "PlimoMac/Services/Bubbles/MediaRules.h"
#include "PlimoMac/Services/Media/MimeTypes.h"
#include "PlimoModels/UnicodeText.h"

namespace plimo {

namespace {

// A name that says something: not blank, and something of it left once safe.
std::optional<std::string> usableName(const std::string& given) {
  if (trimmed(given, TrimSet::whitespacesAndNewlines).empty()) return std::nullopt;
  return bubbles::safeFileName(given);
}

}  // namespace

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
  if (message.media && message.media->fileName)
    if (auto own = usableName(*message.media->fileName)) return *own;
  // A file's text is its name in the chat; a photo's text is its caption.
  if (message.kind == MessageKind::file)
    if (auto shown = usableName(message.body)) return *shown;
  return defaultSaveName(message.kind, mime);
}

}  // namespace plimo
