#pragma once

// The texts the window makes of messages and errors: a message's one-line
// preview, the quote a reply carries, the Russian phrase of any error the
// user may see, and the key that tells two copies of a message apart.
// Free functions without state (MessageTexts.cpp).

#include "PlimoCrypto/MessagePayload.h"
#include "PlimoModels/ChatModels.h"

#include <cstddef>
#include <exception>
#include <string>

namespace plimo::texts {

// Reply quotes keep this many characters of the quoted message's preview.
inline constexpr std::size_t kReplyPreviewLength = 120;

// Every error the user may see, as one Russian phrase that continues "Не
// удалось отправить: " (or a notice's title).
std::string describe(const std::exception& error);
// A message's one line, as a chat row or a notification shows it.
std::string preview(const ChatMessage& message);
// The quote a reply to the message carries.
ReplyPayload replyPayload(const ChatMessage& message);
// Mine or not, the sender, the kind and the second it was sent: the gap
// fill takes two messages of one shape for the same when either lacks a
// client id.
std::string shape(const ChatMessage& message);

}  // namespace plimo::texts
