// The one-line text of a message, the quote of a reply, the Russian phrase of
// a send or server error, and the comparison key of a message.

#include "PlimoMac/Bubbles/BodyShape.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoModels/PlimoLink.h"
#include "PlimoModels/ShownText.h"
#include "PlimoModels/UnicodeText.h"

#include <cmath>

namespace plimo {

std::string AppState::describe(const std::exception& error) { return plimo::describe(error); }

std::string AppState::preview(const ChatMessage& message) {
  switch (message.kind) {
    case MessageKind::text: {
      if (message.poll) {
        const std::string question = trimmed(message.poll->question, TrimSet::whitespacesAndNewlines);
        return question.empty() ? "Опрос" : shown::text(question, shown::kPreview).text;
      }
      if (const auto invite = PlimoLink::invite(message.body)) {
        if (invite->channelInvite()) return "Приглашение в канал";
        if (invite->groupInvite()) return "Приглашение в группу";
      }
      if (const auto music = MusicLink::parse(message.body)) return music->listPreview();
      return BodyShape::of(message.body)->preview();
    }
    case MessageKind::voice: return "Голосовое сообщение";
    case MessageKind::image:
      return message.body.empty() ? std::string("Фото") : BodyShape::of(message.body)->preview();
    case MessageKind::file:
      return message.media && message.media->fileName ? shown::name(*message.media->fileName) : std::string("Файл");
    case MessageKind::videoCircle: return "Видеосообщение";
    case MessageKind::audioTrack:
    case MessageKind::playlistCard:
    case MessageKind::system: break;
  }
  return shown::text(message.body, shown::kPreview).text;
}

ReplyPayload AppState::replyPayload(const ChatMessage& message) {
  ReplyPayload reply;
  reply.toMessageId = message.id.rawValue();
  const auto characters = graphemes(preview(message));
  const std::size_t kept = std::min(characters.size(), kReplyPreviewLength);
  for (std::size_t i = 0; i < kept; ++i) reply.previewBody += characters[i];
  reply.previewKind = message.poll ? std::string("poll") : std::string(rawValue(message.kind));
  reply.authorIsSenderOfThisMessage = message.isMine;
  return reply;
}

std::string AppState::shape(const ChatMessage& message) {
  const auto seconds = static_cast<long long>(std::trunc(message.sentAt.timeIntervalSince1970()));
  return std::string(message.isMine ? "true" : "false") + "|" +
         (message.senderID ? lowercased(message.senderID->rawValue()) : std::string()) + "|" +
         std::string(rawValue(message.kind)) + "|" + std::to_string(seconds);
}

}  // namespace plimo
