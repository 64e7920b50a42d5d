// Group administration: a group's members, details, join requests and
// reports, the texts derived from them, the administrators' decisions and the
// user's leaving of a group. Decisions show at once and reach the server in
// the background; server failures are silent. Leaving waits for the server,
// and leaves the group's call first.

#include "PlimoMac/State/DirectoryState.h"

#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoTransport/Async.h"
#include "PlimoModels/UnicodeText.h"

#include <algorithm>

namespace plimo {

namespace {

// How long leaving a group waits for the server to hear that its call was left.
constexpr std::chrono::seconds kCallLeaveBound{3};

}  // namespace

QCoro::Task<> DirectoryState::loadGroupMembers(ChatThread thread) {
  const auto group = chatIDs::groupID(thread);
  const std::shared_ptr<APIClient> api = app_.api();
  if (!group || !api) co_return;
  QPointer<DirectoryState> self(this);

  auto membersLoad = orNone(api->groupMembers(*group));
  auto detailsLoad = orNone(api->groupDetails(*group));
  const auto members = co_await std::move(membersLoad);
  const auto details = co_await std::move(detailsLoad);
  if (!self) co_return;

  std::map<std::string, bool> flags;
  if (members) {
    groupMembers_[*group] = *members;
    emit groupMembersChanged();
    std::map<std::string, std::string> names = app_.names()->knownNames();
    for (const GroupMemberDTO& member : *members) {
      const std::string id = lowercased(member.user_id);
      if (member.display_name && !member.display_name->empty()) names[id] = *member.display_name;
      app_.environment().avatars->registerHash("peer:" + id, member.avatar_hash);
      if (member.is_verified) flags["peer:" + id] = *member.is_verified;
    }
    app_.names()->setKnownNames(std::move(names));
  }
  if (details) {
    groupDetails_[*group] = *details;
    emit groupDetailsChanged();
    if (details->is_verified) flags["group:" + *group] = *details->is_verified;
  }
  app_.names()->noteVerified(flags);

  if (!isGroupAdmin(*group)) co_return;
  auto requestsLoad = orNone(api->joinRequests(*group));
  auto reportsLoad = orNone(api->groupReports(*group));
  const auto requests = co_await std::move(requestsLoad);
  const auto reports = co_await std::move(reportsLoad);
  if (!self) co_return;
  if (requests) {
    joinRequests_[*group] = *requests;
    emit joinRequestsChanged();
    for (const JoinRequestDTO& request : *requests)
      app_.environment().avatars->registerHash("peer:" + lowercased(request.user_id), request.avatar_hash);
  }
  if (reports) {
    groupReports_[*group] = *reports;
    emit groupReportsChanged();
  }
}

bool DirectoryState::isGroupAdmin(const std::string& groupID) const {
  const auto it = groupDetails_.find(groupID);
  return it != groupDetails_.end() && (it->second.role == "owner" || it->second.role == "admin");
}

std::optional<std::string> DirectoryState::memberTitle(const ThreadID& thread,
                                                 const std::optional<std::string>& userID) const {
  if (!userID || !thread.rawValue().starts_with("group:")) return std::nullopt;
  const auto list = groupMembers_.find(thread.rawValue().substr(6));
  if (list == groupMembers_.end()) return std::nullopt;
  const std::string user = lowercased(*userID);
  const auto member = std::find_if(list->second.begin(), list->second.end(),
                                   [&user](const GroupMemberDTO& m) { return lowercased(m.user_id) == user; });
  if (member == list->second.end()) return std::nullopt;
  if (member->badge) {
    const std::string badge = trimmed(*member->badge, TrimSet::spacesAndTabs);
    if (!badge.empty()) return badge;
  }
  if (member->role == "owner") return std::string("владелец");
  if (member->role == "admin") return std::string("админ");
  return std::nullopt;
}

std::optional<std::string> DirectoryState::memberCountText(const ChatThread& thread) const {
  const auto list = groupMembers_.find(chatIDs::groupID(thread).value_or(""));
  if (list == groupMembers_.end()) return std::nullopt;
  const auto n = static_cast<std::int64_t>(list->second.size());
  return std::to_string(n) + " " +
         Format::plural(n, QStringLiteral("участник"), QStringLiteral("участника"), QStringLiteral("участников"))
             .toStdString();
}

std::optional<std::string> DirectoryState::groupStatusText(const ChatThread& thread) const {
  auto text = memberCountText(thread);
  if (!text) return std::nullopt;
  const auto& members = groupMembers_.at(chatIDs::groupID(thread).value_or(""));
  const auto online = std::count_if(members.begin(), members.end(),
                                    [](const GroupMemberDTO& m) { return m.is_online.value_or(false); });
  if (online > 0) *text += ", " + std::to_string(online) + " в сети";
  return text;
}

void DirectoryState::decideJoin(const std::string& groupID, const std::optional<std::string>& userID, bool approve) {
  if (userID) {
    if (const auto it = joinRequests_.find(groupID); it != joinRequests_.end()) {
      std::erase_if(it->second, [&userID](const JoinRequestDTO& r) { return lowercased(r.user_id) == *userID; });
      emit joinRequestsChanged();
    }
  } else {
    joinRequests_[groupID] = {};
    emit joinRequestsChanged();
  }
  spawn(this, [this, api = app_.api(), groupID, userID, approve](CancelToken) -> QCoro::Task<> {
    QPointer<DirectoryState> self(this);
    if (api) {
      try {
        co_await api->decideJoinRequest(groupID, userID, approve);
      } catch (const std::exception&) {
      }
    }
    if (!self || !approve) co_return;
    // The new members and the remaining requests come from the server.
    const ChatListModel& threads = *app_.chatList()->threadsModel();
    if (const auto row = threads.indexOf(ThreadID("group:" + groupID))) co_await loadGroupMembers(threads.at(*row));
  });
}

void DirectoryState::resolveReport(std::string groupID, std::string reportID) {
  if (const auto it = groupReports_.find(groupID); it != groupReports_.end()) {
    std::erase_if(it->second, [&reportID](const GroupReportDTO& r) { return r.id == reportID; });
    emit groupReportsChanged();
  }
  spawn(this, [api = app_.api(), groupID, reportID](CancelToken) -> QCoro::Task<> {
    if (!api) co_return;
    try {
      co_await api->resolveGroupReport(groupID, reportID);
    } catch (const std::exception&) {
    }
  });
}

void DirectoryState::leaveGroup(const ChatThread& thread) {
  const auto group = chatIDs::groupID(thread);
  if (!group) return;
  // Without a server (demonstration content) there is nobody to ask.
  if (!app_.api()) {
    app_.chatList()->dropThread(thread.id);
    app_.navigation()->setInspectorVisible(false);
    return;
  }
  // The group's call goes first, while the user may still leave it as a
  // member: the microphone must not stay in a call of a group the user left.
  // A slow answer holds the leave back for a moment only.
  Completion callLeft;
  if (CallManager* calls = app_.callState()->calls()) callLeft = calls->leaveGroup(*group);
  // The chat goes only once the server has let the user go: a refused leave
  // would otherwise hide a group the user is still a member of.
  Clock* clock = app_.environment().clock;
  spawn(this, [this, api = app_.api(), thread, group = *group, callLeft, clock](CancelToken) -> QCoro::Task<> {
    QPointer<DirectoryState> self(this);
    co_await callLeft.wait(kCallLeaveBound, *clock);
    if (!self) co_return;
    std::optional<std::string> failure;
    try {
      co_await api->leaveGroup(group);
    } catch (const std::exception& error) {
      failure = texts::describe(error);
    }
    if (!self) co_return;
    if (failure) {
      app_.navigation()->showToast(Toast{.title = "Не удалось покинуть группу", .subtitle = failure, .problem = true});
      co_return;
    }
    app_.chatList()->dropThread(thread.id);
    app_.navigation()->setInspectorVisible(false);
    app_.links()->reloadGroupInvites(group);
  });
}

}  // namespace plimo
