// The subjects of the report sheet.

#include "PlimoMac/State/AppState.h"
#include "PlimoModels/UnicodeText.h"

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
  else if (const auto peer = chatIDs::peerID(chat)) target.userID = *peer;
  target.message = message;
  if (chat.kind == ThreadKind::group) {
    target.name = senderName.value_or("Участник");
    target.groupID = chatIDs::groupID(chat);
    target.groupName = chat.title;
  } else {
    target.name = chat.title;
  }
  return target;
}

}  // namespace plimo
