#pragma once

// The one name an attachment goes by once it leaves the app: offered by the
// save panel, given to the copy that a drag or the clipboard carries, and to
// the copy opened with the desktop's application. It is the attachment's own
// file name when it has one, and otherwise what the chat calls it, so the
// user finds under that name what the chat showed.

#include "PlimoModels/ChatModels.h"

#include <string>

namespace plimo {

// The name for an attachment without a file name of its own: "Голосовое.m4a",
// "Видеосообщение.mp4", "Фото." or "Файл." followed by the type's last part
// ("bin" for none; a photo's "jpeg" is written "jpg").
std::string defaultSaveName(MessageKind kind, const std::string& mime);

// The message's attachment name: the name its sender gave it (its own file
// name, or a file's text) made one safe name; else defaultSaveName.
std::string attachmentName(const ChatMessage& message);

// The name the file bubble's save button offers: the name the bubble shows,
// made one safe name, or "Файл" as the bubble calls a file without one.
std::string fileBubbleSaveName(const ChatMessage& message);

}  // namespace plimo
