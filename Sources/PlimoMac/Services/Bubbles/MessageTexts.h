#pragma once

// The small texts around a message: the room kept free for the time at the
// end of a text, the time itself, the sender's name, and the reply quote
// (which message is quoted, whose name stands above it, its one line of text
// and the symbol of its kind).

#include "PlimoModels/ChatModels.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo::bubbles {

// Texts drawn as they stand.
inline constexpr std::string_view kEditedMark = "изменено";
inline constexpr std::string_view kUnknownMember = "Участник";
inline constexpr std::string_view kReplyFallbackAuthor = "Ответ";
inline constexpr std::string_view kOwnAuthor = "Вы";

// The invisible tail appended to a text so that the time line fits after its
// last line: "изменено " when edited, "00:00" (every time is as wide: the
// digits are of equal width), then " ✓✓ " where the ticks of the user's own
// messages go, or a single space for others' messages.
std::string inlineReserve(bool edited, bool isMine);

// The send time as "HH:mm" in the app's time zone.
QString timeText(Date sentAt);

// The name above a group member's messages and beside their avatar, as
// names are drawn (shown::name).
std::string senderName(const std::optional<std::string>& displayName);

// The name above a quote: "Вы" for the user's own message, the author's
// display name, else the chat's title, else "Ответ" (also when the quoted
// message is not loaded).
using DisplayNameLookup = std::function<std::optional<std::string>(const std::optional<UserID>&)>;
std::string replyAuthor(const ChatMessage* quoted, const DisplayNameLookup& displayName,
                        const std::optional<std::string>& chatTitle);

// The quote's one line: "Стикер" for a sticker, otherwise the stored preview
// with custom pack emoji reduced to their visible emoji, drawn as a preview
// (shown::kPreview).
std::string quoteText(std::string_view preview);

// The symbol of the quoted message's kind; without the message, the symbol
// its stored preview starts with ("Голосовое", "Фото", "Видеосообщение").
std::optional<std::string> replyIcon(const ChatMessage* quoted, std::string_view preview);

}  // namespace plimo::bubbles
