/*
 * Runs the sheet that starts a group call: whom to ring, with or without video, and a searchable
 * list of the group's members. The manager's startSheet request enters through refresh and adopt;
 * a new one resets the choices and, if needed, loads the members. The setters and member picks
 * change local fields and emit changed, which also rebuilds the visible rows, so a new setter must
 * emit it to keep the list in step. start copies the choices, closes the sheet through the manager
 * and then places the call.
 */
#include "PlimoMac/Views/Calls/GroupCallStartSheet.h"

#include "PlimoMac/Services/Calls/CallText.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Calls/NameSearch.h"
#include "PlimoTransport/Async.h"

#include <algorithm>

namespace plimo {

namespace GroupCallStart {

// These words serve both the sheet's ring property and startGroupCall, and ringFromRaw must accept
// the same three, or a value read from the property could not be set back.
const char* rawValue(Ring ring) {
  switch (ring) {
    case Ring::selected: return "selected";
    case Ring::none: return "none";
    case Ring::all: break;
  }
  return "all";
}

std::optional<Ring> ringFromRaw(std::string_view raw) {
  if (raw == "all") return Ring::all;
  if (raw == "selected") return Ring::selected;
  if (raw == "none") return Ring::none;
  return std::nullopt;
}

// The user is left out, so the list and the count in allSubtitle cover only the others: a group of
// five that includes the user gives four.
std::vector<GroupMemberDTO> members(const std::vector<GroupMemberDTO>& group, const std::string& selfUserID) {
  std::vector<GroupMemberDTO> out;
  for (const auto& m : group)
    if (m.id() != selfUserID) out.push_back(m);
  return out;
}

std::vector<GroupMemberDTO> visible(const std::vector<GroupMemberDTO>& members, const QString& query) {
  const QString needle = NameSearch::needle(query);
  // An empty needle keeps the whole list, members without a display name included; once there is a
  // needle, those nameless members drop out.
  if (needle.isEmpty()) return members;
  std::vector<GroupMemberDTO> out;
  for (const auto& m : members)
    if (m.display_name && NameSearch::holds(*m.display_name, needle)) out.push_back(m);
  return out;
}

// The result follows the order of picking, not that of the group. Ids not found among the members
// are skipped, so before the members have loaded the result is empty.
std::vector<GroupMemberDTO> chosen(const std::vector<GroupMemberDTO>& members, const std::vector<std::string>& picked) {
  std::vector<GroupMemberDTO> out;
  for (const auto& id : picked) {
    const auto found = std::find_if(members.begin(), members.end(), [&](const GroupMemberDTO& m) { return m.id() == id; });
    if (found != members.end()) out.push_back(*found);
  }
  return out;
}

double listHeight(std::size_t visibleCount) {
  // Each row takes 46, at least one row is reserved and the height stops at 230, which is five
  // rows: 0 members give 46, 3 give 138, and 7 would give 322 but are held to 230.
  return std::min<double>(static_cast<double>(std::max<std::size_t>(visibleCount, 1)) * 46, 230);
}

std::string startTitle(Ring ring, std::size_t picked) {
  switch (ring) {
    case Ring::selected: return "Позвонить · " + std::to_string(picked);
    case Ring::none: return "Начать звонок";
    case Ring::all: break;
  }
  return "Позвонить всем";
}

}  // namespace GroupCallStart

namespace {
QString sheetText(const std::string& value) { return QString::fromStdString(value); }
}  // namespace

GroupCallStartSheetLogic::GroupCallStartSheetLogic(QObject* parent)
    : StateView(parent),
      visibleMembers_({"id", "title", "name", "avatarKey", "online", "status", "picked"}) {
  // The rows are rebuilt on every changed signal, whatever caused it. updateMembers must therefore
  // not emit changed itself, or the two would call each other without end.
  connect(this, &GroupCallStartSheetLogic::changed, this, &GroupCallStartSheetLogic::updateMembers);
}

void GroupCallStartSheetLogic::watch(AppState& state) {
  follow(state.callState(), &CallsState::callsChanged);
  // Members loaded by ensureMembers reach the list through this signal; it and the last-seen one
  // below leave the request alone and go straight to changed.
  follow(state.directory(), &DirectoryState::groupMembersChanged, &GroupCallStartSheetLogic::changed);
  follow(state.chats(), &ChatsState::lastSeenByUserChanged, &GroupCallStartSheetLogic::changed);
}

void GroupCallStartSheetLogic::refresh() {
  CallManager* now = state_ ? state_->callState()->calls() : nullptr;
  // The connection is renewed only when the manager differs, so adopt stays connected once; it
  // still runs below, to take in a request made before this sheet began to follow the manager.
  if (calls_ != now) {
    disconnect(callsConnection_);
    calls_ = now;
    if (calls_) callsConnection_ = connect(calls_, &CallManager::changed, this, &GroupCallStartSheetLogic::adopt);
  }
  adopt();
}

void GroupCallStartSheetLogic::adopt() {
  const auto& request = calls_ ? calls_->startSheet() : std::optional<GroupCallRequest>();
  // Must be worked out before request_ is overwritten, since it compares the old id with the new
  // one. The same request seen again keeps the user's picks, search and ring choice.
  const bool fresh = request && (!request_ || request_->id != request->id);
  request_ = request;
  if (fresh) {
    video_ = request->video;
    picked_ = request->preselected;
    // Members preselected by the request mean that only they are to be rung; without them the
    // sheet starts with everyone.
    ring_ = picked_.empty() ? GroupCallStart::Ring::all : GroupCallStart::Ring::selected;
    query_.clear();
    // Comes after request_ is set, because the group to load is read from there.
    ensureMembers();
  }
  emit changed();
}

void GroupCallStartSheetLogic::ensureMembers() {
  // A group that already has an entry is not loaded again, even if its list is empty. Loading also
  // needs the group's chat among the state's threads, found by its "group:" id; without it nothing
  // is requested.
  if (!state_ || !request_ || state_->directory()->groupMembers().contains(request_->groupID)) return;
  const ThreadID chat("group:" + request_->groupID);
  for (const ChatThread& thread : state_->threads())
    if (thread.id == chat) {
      // The task may outlive this function and the state, so it holds a guarded pointer, tested
      // before use, and its own copy of the thread instead of the loop's reference.
      QPointer<AppState> state = state_;
      spawn(this, [state, thread](CancelToken) -> QCoro::Task<> {
        if (state) co_await state->directory()->loadGroupMembers(thread);
      });
      return;
    }
}

CallManager* GroupCallStartSheetLogic::calls() const { return calls_; }

bool GroupCallStartSheetLogic::shown() const { return request_.has_value(); }

void GroupCallStartSheetLogic::setVideo(bool video) {
  if (video_ == video) return;
  video_ = video;
  emit changed();
}

QString GroupCallStartSheetLogic::ring() const { return QString::fromLatin1(GroupCallStart::rawValue(ring_)); }

void GroupCallStartSheetLogic::setRing(const QString& ring) {
  const auto parsed = GroupCallStart::ringFromRaw(ring.toStdString());
  // An unknown word leaves the current choice as it is and emits nothing.
  if (!parsed || *parsed == ring_) return;
  ring_ = *parsed;
  emit changed();
}

void GroupCallStartSheetLogic::setQuery(const QString& query) {
  if (query_ == query) return;
  query_ = query;
  emit changed();
}

// Empty until there is a state, a manager, a request and a loaded member list; the manager is
// needed for the user's own id.
std::vector<GroupMemberDTO> GroupCallStartSheetLogic::members() const {
  if (!state_ || !calls_ || !request_) return {};
  const auto& all = state_->directory()->groupMembers();
  const auto found = all.find(request_->groupID);
  return found == all.end() ? std::vector<GroupMemberDTO>() : GroupCallStart::members(found->second, calls_->selfUserID());
}

QString GroupCallStartSheetLogic::allSubtitle() const {
  return QStringLiteral("Позвоним всем %1, кроме тех, кто выключил уведомления").arg(members().size());
}

QVariantMap GroupCallStartSheetLogic::memberMap(const GroupMemberDTO& member) const {
  const std::string id = member.id();
  const bool online = member.is_online.value_or(false);
  std::optional<Date> seen;
  if (state_)
    if (const auto found = state_->chats()->lastSeenByUser().find(id); found != state_->chats()->lastSeenByUser().end())
      seen = found->second;
  // A missing display name shows as "?" in title and firstName but as "Участник" in name. An unset
  // online flag counts as offline.
  const std::string title = member.display_name.value_or("?");
  return {{QStringLiteral("id"), sheetText(id)},
          {QStringLiteral("title"), sheetText(title)},
          {QStringLiteral("name"), sheetText(member.display_name.value_or("Участник"))},
          {QStringLiteral("firstName"), sheetText(CallText::firstName(title))},
          {QStringLiteral("avatarKey"), sheetText("peer:" + id)},
          {QStringLiteral("online"), online},
          {QStringLiteral("status"), sheetText(ChatsState::lastSeenText(online, seen))},
          {QStringLiteral("picked"), std::find(picked_.begin(), picked_.end(), id) != picked_.end()}};
}

void GroupCallStartSheetLogic::updateMembers() {
  QList<QVariantMap> rows;
  for (const auto& m : GroupCallStart::visible(members(), query_)) rows.push_back(memberMap(m));
  visibleMembers_.setRows(rows);
}

QVariantList GroupCallStartSheetLogic::chips() const {
  QVariantList list;
  for (const auto& m : GroupCallStart::chosen(members(), picked_)) list.push_back(memberMap(m));
  return list;
}

double GroupCallStartSheetLogic::listHeight() const {
  // Filters exactly as updateMembers does, so the height matches the rows shown for the current
  // search.
  return GroupCallStart::listHeight(GroupCallStart::visible(members(), query_).size());
}

QString GroupCallStartSheetLogic::startTitle() const { return sheetText(GroupCallStart::startTitle(ring_, picked_.size())); }

// Only the "selected" choice needs someone picked. Ringing nobody is a valid start: with "none"
// and no picks this is true, with "selected" and no picks it is false.
bool GroupCallStartSheetLogic::canStart() const { return ring_ != GroupCallStart::Ring::selected || !picked_.empty(); }

void GroupCallStartSheetLogic::toggle(const QString& userID) {
  const std::string id = userID.toStdString();
  if (std::find(picked_.begin(), picked_.end(), id) != picked_.end()) {
    unpick(userID);
    return;
  }
  // Reached only when the id is not picked yet, so toggling never adds it twice; appending at the
  // end sets the order of the chips.
  picked_.push_back(id);
  emit changed();
}

void GroupCallStartSheetLogic::unpick(const QString& userID) {
  std::erase(picked_, userID.toStdString());
  emit changed();
}

void GroupCallStartSheetLogic::start() {
  if (!calls_ || !request_ || !canStart()) return;
  const GroupCallRequest request = *request_;
  // Picks made before switching to "all" or "none" stay in the sheet but are not passed on: the
  // call then gets an empty invitee list.
  const auto invitees = ring_ == GroupCallStart::Ring::selected ? picked_ : std::vector<std::string>();
  const std::string ring = GroupCallStart::rawValue(ring_);
  const bool video = video_;
  // As with the copies above, the manager is held separately because dismiss can trigger adopt and
  // clear request_; the guard covers a manager that is gone by the time the call is placed.
  QPointer<CallManager> calls = calls_;
  dismiss();
  if (calls) calls->startGroupCall(request.groupID, request.name, video, ring, invitees);
}

void GroupCallStartSheetLogic::dismiss() {
  // Clears only the manager's request, and only if there is one, so closing twice does nothing
  // more. The sheet's own copy goes when adopt next runs.
  if (calls_ && calls_->startSheet()) calls_->setStartSheet(std::nullopt);
}

}  // namespace plimo
