#pragma once

// The directory slice of the application state: the user's contacts, the
// incoming and outgoing contact requests, the people blocked, the groups'
// members, details, join requests and reports, and the sheets that confirm
// a block, a report or leaving a group. The operations are defined by topic:
//   DirectoryState.cpp         the refresh from the server, requests, blocks
//   DirectoryStateGroups.cpp   group administration and leaving a group
//   DirectoryStateReports.cpp  reports of people, messages and groups
// User ids are compared lower-cased: every set here holds lower-cased ids and
// the operations take them already lower-cased. Published properties follow
// AppState's rule: a change signal after every write, also of an equal value.
// Main thread only.

#include "PlimoMac/State/AppStateTypes.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoTransport/ContactsAPI.h"
#include "PlimoTransport/GroupAdminAPI.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plimo {

class AppState;

class DirectoryState : public QObject {
  Q_OBJECT

 public:
  // `app` owns the slice.
  explicit DirectoryState(AppState& app);

  // ======== published properties ========
  const std::set<std::string>& contactIDs() const { return contactIDs_; }
  void setContactIDs(std::set<std::string> value);
  const std::vector<RosterEntryDTO>& contacts() const { return contacts_; }
  void setContacts(std::vector<RosterEntryDTO> value);
  const std::vector<RosterEntryDTO>& requests() const { return requests_; }
  void setRequests(std::vector<RosterEntryDTO> value);
  const std::set<std::string>& outgoingIDs() const { return outgoingIDs_; }
  void setOutgoingIDs(std::set<std::string> value);
  const std::set<std::string>& blockedIDs() const { return blockedIDs_; }
  void setBlockedIDs(std::set<std::string> value);
  bool rosterLoaded() const { return rosterLoaded_; }
  void setRosterLoaded(bool value);
  const std::optional<ReportTarget>& reportTarget() const { return reportTarget_; }
  void setReportTarget(std::optional<ReportTarget> value);
  const std::optional<ReportTarget>& blockConfirm() const { return blockConfirm_; }
  void setBlockConfirm(std::optional<ReportTarget> value);
  const std::map<std::string, std::vector<GroupMemberDTO>>& groupMembers() const { return groupMembers_; }
  void setGroupMembers(std::map<std::string, std::vector<GroupMemberDTO>> value);
  const std::map<std::string, GroupDetailsDTO>& groupDetails() const { return groupDetails_; }
  void setGroupDetails(std::map<std::string, GroupDetailsDTO> value);
  const std::map<std::string, std::vector<JoinRequestDTO>>& joinRequests() const { return joinRequests_; }
  void setJoinRequests(std::map<std::string, std::vector<JoinRequestDTO>> value);
  const std::map<std::string, std::vector<GroupReportDTO>>& groupReports() const { return groupReports_; }
  void setGroupReports(std::map<std::string, std::vector<GroupReportDTO>> value);
  const std::optional<ChatThread>& leaveConfirm() const { return leaveConfirm_; }
  void setLeaveConfirm(std::optional<ChatThread> value);

  // ======== plain (unpublished) state ========
  // Request chats the user has read: their read marks wait for the acceptance.
  std::set<std::string>& heldReadMarks() { return heldReadMarks_; }

  // ======== contacts, requests, blocks (DirectoryState.cpp) ========
  QCoro::Task<> refreshDirectory();
  std::string contactName(const RosterEntryDTO& entry) const;
  std::optional<std::string> handle(const ChatThread& thread) const;
  bool isRequest(const ChatThread& thread) const;
  bool isOutgoingRequest(const ChatThread& thread) const;
  bool isBlocked(const ChatThread& thread) const;
  // These take the id by value: it may be one held in the lists they change.
  void acceptRequest(std::string userID);
  void declineRequest(std::string userID);
  void cancelOutgoingRequest(std::string userID);
  void block(std::string userID);
  void unblock(std::string userID);

  // ======== group administration (DirectoryStateGroups.cpp) ========
  QCoro::Task<> loadGroupMembers(ChatThread thread);
  bool isGroupAdmin(const std::string& groupID) const;
  std::optional<std::string> memberTitle(const ThreadID& thread, const std::optional<std::string>& userID) const;
  std::optional<std::string> memberCountText(const ChatThread& thread) const;
  std::optional<std::string> groupStatusText(const ChatThread& thread) const;
  void decideJoin(const std::string& groupID, const std::optional<std::string>& userID, bool approve);
  // By value: the ids may be the report's own, which this removes.
  void resolveReport(std::string groupID, std::string reportID);
  void leaveGroup(const ChatThread& thread);

  // ======== reports (DirectoryStateReports.cpp) ========
  QCoro::Task<bool> sendReport(ReportTarget target, ReportReason reason, std::string comment, bool block,
                               bool notifyAdmins);

 signals:
  void contactIDsChanged();
  void contactsChanged();
  void requestsChanged();
  void outgoingIDsChanged();
  void blockedIDsChanged();
  void rosterLoadedChanged();
  void reportTargetChanged();
  void blockConfirmChanged();
  void groupMembersChanged();
  void groupDetailsChanged();
  void joinRequestsChanged();
  void groupReportsChanged();
  void leaveConfirmChanged();

 private:
  template <class T, class V>
  void publish(T& field, V&& value, void (DirectoryState::*changed)()) {
    field = std::forward<V>(value);
    emit(this->*changed)();
  }

  AppState& app_;
  std::set<std::string> contactIDs_;
  std::vector<RosterEntryDTO> contacts_;
  std::vector<RosterEntryDTO> requests_;
  std::set<std::string> outgoingIDs_;
  std::set<std::string> heldReadMarks_;
  std::set<std::string> blockedIDs_;
  bool rosterLoaded_ = false;
  std::optional<ReportTarget> reportTarget_;
  std::optional<ReportTarget> blockConfirm_;
  std::map<std::string, std::vector<GroupMemberDTO>> groupMembers_;
  std::map<std::string, GroupDetailsDTO> groupDetails_;
  std::map<std::string, std::vector<JoinRequestDTO>> joinRequests_;
  std::map<std::string, std::vector<GroupReportDTO>> groupReports_;
  std::optional<ChatThread> leaveConfirm_;
};

}  // namespace plimo
