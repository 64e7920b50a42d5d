// The subjects of the report sheet and the last-message line of a chat-list
// row.

#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoModels/ShownText.h"
#include "PlimoModels/UnicodeText.h"

#include <sstream>

namespace plimo {

// ---- report targets ------------------------------------------------------------------------

ReportTarget ReportTarget::person(const std::string& userID, const std::string& name) {
  return ReportTarget{.userID = lowercased(userID), .name = name};
}

ReportTarget ReportTarget::blockingAndReporting(const ReportTarget& confirmation) {
  return ReportTarget{.userID = confirmation.userID, .name = confirmation.name, .blockByDefault = true};
}

ReportTarget ReportTarget::group(const std::string& groupID, const std::string& title) {
  return ReportTarget{.userID = "", .name = title, .groupID = groupID, .groupName = title};
}

ReportTarget ReportTarget::ofMessage(const ChatMessage& message, const ChatThread& chat,
                                     const std::optional<std::string>& senderName) {
  ReportTarget target;
  if (message.senderID) target.userID = lowercased(message.senderID->rawValue());
  else if (const auto peer = AppState::peerID(chat)) target.userID = *peer;
  target.message = message;
  if (chat.kind == ThreadKind::group) {
    target.name = senderName.value_or("Участник");
    target.groupID = AppState::groupID(chat);
    target.groupName = chat.title;
  } else {
    target.name = chat.title;
  }
  return target;
}

// ---- the last-message line of a chat row ---------------------------------------------------

namespace {

std::optional<std::string> iconFor(MessageKind kind) {
  switch (kind) {
    case MessageKind::voice: return "mic";
    case MessageKind::image: return "photo";
    case MessageKind::file: return "doc";
    case MessageKind::videoCircle: return "video.circle";
    case MessageKind::audioTrack: return "music.note";
    case MessageKind::playlistCard: return "music.note.list";
    case MessageKind::text:
    case MessageKind::system: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> firstWord(const std::string& name) {
  std::size_t start = 0;
  while (start < name.size()) {
    const std::size_t end = name.find(' ', start);
    const std::string piece = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) return piece;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

RowPreview AppState::rowPreview(const ChatThread& thread) const {
  const ChatMessage* newest = messageState_->lastMessage(thread.id);
  // A preview stored by an older version may be any length.
  if (!newest) return RowPreview{.text = shown::text(thread.lastMessagePreview.value_or(""), shown::kPreview).text};
  const ChatMessage& last = *newest;
  RowPreview row{.icon = iconFor(last.kind), .text = texts::preview(last)};
  const bool timed = last.kind == MessageKind::voice || last.kind == MessageKind::videoCircle;
  if (timed && last.media && last.media->durationMs && *last.media->durationMs > 0)
    row.text += " · " + Format::duration(*last.media->durationMs).toStdString();
  if (thread.kind == ThreadKind::group) {
    if (last.isMine) row.author = "Вы";
    else if (const auto name = displayName(last.senderID)) row.author = firstWord(shown::name(*name));
  }
  if (last.isMine) row.tick = last.state;
  return row;
}

}  // namespace plimo
