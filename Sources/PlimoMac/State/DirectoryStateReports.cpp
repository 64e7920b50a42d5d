// Reports of people, messages and groups, to the service's moderators or to a
// group's administrators, with an optional block; and the report sheet's
// subjects.

#include "PlimoMac/State/DirectoryState.h"

#include "PlimoMac/State/AppState.h"
#include "PlimoModels/UnicodeText.h"

namespace plimo {

QCoro::Task<bool> DirectoryState::sendReport(ReportTarget target, ReportReason reason, std::string comment, bool block,
                                             bool notifyAdmins) {
  // The moderators read the reported message quoted before the comment.
  std::string details = comment;
  if (target.message && !target.message->body.empty()) {
    details = "«" + target.message->body + "»";
    if (!comment.empty()) details += "\n\n" + comment;
  }
  // A group report leaves out an empty target user (the whole group); the
  // service's report names the target's user id as the target holds it.
  const std::optional<std::string> groupTargetUser =
      target.userID.empty() ? std::nullopt : std::optional<std::string>(target.userID);
  const std::optional<std::string> messageID =
      target.message ? std::optional<std::string>(target.message->id.rawValue()) : std::nullopt;

  if (const std::shared_ptr<APIClient> api = app_.api()) {
    QPointer<DirectoryState> self(this);
    try {
      if (target.groupID) {
        co_await api->reportGroup(*target.groupID, reason, details, groupTargetUser, messageID, notifyAdmins, block);
      } else {
        const std::string kind = target.message ? "message" : "user";
        co_await api->report(kind, messageID, target.userID, reason, details, block);
      }
    } catch (const std::exception&) {
      co_return false;
    }
    if (!self) co_return false;
  }

  // Only a report about a person can block anyone; the notice says "blocked"
  // only when somebody was.
  const bool blocked = block && !target.userID.empty();
  if (blocked) {
    std::set<std::string> ids = blockedIDs_;
    ids.insert(target.userID);
    setBlockedIDs(std::move(ids));
    std::vector<RosterEntryDTO> remaining = requests_;
    std::erase_if(remaining,
                  [&target](const RosterEntryDTO& e) { return lowercased(e.peer_user_id) == target.userID; });
    setRequests(std::move(remaining));
  }
  std::optional<std::string> subtitle;
  if (blocked) subtitle = "Пользователь заблокирован";
  else if (notifyAdmins) subtitle = "Админы группы тоже получат её";
  app_.navigation()->showToast(Toast{.title = "Жалоба отправлена", .subtitle = subtitle});
  co_return true;
}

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
