/*
 * Computes what the chat inspector shows and carries its clicks back into the application state.
 * In each page object, watch() names the signals to follow, and refresh() rebuilds the cached
 * fields or list rows from state_, which may be null. Click handlers leave those fields alone:
 * they call into navigation, the directory, the chat list or the calls, and the new values come in
 * with a later refresh. The objects hold no data in common; those that depend on the chat each
 * resolve the selected thread again and derive the peer or group id from it. Pages are named to
 * QML by strings, which the mode helpers convert both ways.
 */
#include "PlimoMac/Views/Inspector/InspectorPages.h"

#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoMac/Views/Conversation/ConversationRules.h"
#include "PlimoMac/Views/Inspector/InspectorRules.h"
#include "PlimoModels/UnicodeText.h"

#include <algorithm>

namespace plimo {

namespace {

QString pageText(const std::string& text) { return QString::fromStdString(text); }

// Scans the whole list on each call, so the three counts in ChatInfoLogic::refresh() cost three
// passes over the chat's messages.
int countOfKind(const std::vector<ChatMessage>& messages, MessageKind kind) {
  return static_cast<int>(
      std::count_if(messages.begin(), messages.end(), [kind](const ChatMessage& m) { return m.kind == kind; }));
}

// No key, a key without an entry and an entry with an empty list all give 0, so a caller cannot
// tell them apart. The key is tested first because dereferencing an empty optional is undefined.
template <class Map>
int listSizeAt(const Map& map, const std::optional<std::string>& key) {
  if (!key) return 0;
  const auto it = map.find(*key);
  return it == map.end() ? 0 : static_cast<int>(it->second.size());
}

// The group of the selected chat, or the empty text that finds nothing.
std::string selectedGroupID(const AppState& state) { return chatIDs::groupID(state.selectedThread()).value_or(""); }

}  // namespace

// ======== InspectorLogic ========

namespace {

// Indexed by the numeric value of InspectorMode, so the order here must match the enum's. The mode
// with value 4, for instance, is "participants". Both conversions below rely on this, and
// operator[] does no range check: a new mode needs its name here at the same position, and the
// array size raised.
constexpr std::array<const char*, 8> kInspectorCaseNames{"info",         "media",      "files",
                                                         "music",        "participants", "nowPlaying",
                                                         "joinRequests", "groupReports"};

QString modeCaseName(InspectorMode mode) {
  return QString::fromLatin1(kInspectorCaseNames[static_cast<std::size_t>(mode)]);
}

// The length is passed along because a string_view need not end in a null character.
QString modeTitle(InspectorMode mode) {
  const std::string_view title = rawValue(mode);
  return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

// The inverse of modeCaseName(): the position of the matching name becomes the enum value. The
// match is exact and case-sensitive, and an unknown name gives nullopt, which callers treat as "do
// nothing".
std::optional<InspectorMode> modeFromCaseName(const QString& page) {
  for (std::size_t i = 0; i < kInspectorCaseNames.size(); ++i)
    if (page == QLatin1String(kInspectorCaseNames[i])) return static_cast<InspectorMode>(i);
  return std::nullopt;
}

}  // namespace

// Refreshing here fills the page name, title and tabs before there is a state, so the pane can be
// drawn at once. The call runs this class's own refresh(), as virtual calls in a constructor do
// not reach a derived class.
InspectorLogic::InspectorLogic(QObject* parent)
    : StateView(parent) {
  refresh();
}

void InspectorLogic::watch(AppState& state) {
  // The braced list needs pointers of one type, so signals can share a loop only when they belong
  // to the same class and have the same signature.
  for (auto signal : {&NavigationState::inspectorModeChanged, &NavigationState::inspectorVisibleChanged})
    follow(state.navigation(), signal);
}

// Without a state the info mode stands in, so the tabs and title are filled even then.
void InspectorLogic::refresh() {
  const InspectorMode mode = state_ ? state_->navigation()->inspectorMode() : InspectorMode::info;
  page_ = modeCaseName(mode);
  subpage_ = plimo::isSubpage(mode);
  title_ = modeTitle(mode);
  // The loop below appends, so without this each refresh would add another set of tabs.
  tabs_.clear();
  for (InspectorMode tab : inspector::tabModes())
    tabs_.push_back(QVariantMap{{QStringLiteral("page"), modeCaseName(tab)},
                                {QStringLiteral("title"), modeTitle(tab)},
                                {QStringLiteral("selected"), tab == mode}});
}

// Unknown names and subpages are ignored, so a tab click cannot lead to a page that has no tab.
// ChatInfoLogic::openPage() is the way in for subpages.
void InspectorLogic::selectTab(const QString& page) {
  const auto mode = modeFromCaseName(page);
  if (state_ && mode && !plimo::isSubpage(*mode)) state_->navigation()->setInspectorMode(*mode);
}

void InspectorLogic::back() {
  if (state_) state_->navigation()->setInspectorMode(InspectorMode::info);
}

void InspectorLogic::close() {
  if (state_) state_->navigation()->setInspectorVisible(false);
}

// ======== ChatInfoLogic ========


ChatInfoLogic::ChatInfoLogic(QObject* parent)
    : StateView(parent) {}

QString ChatInfoLogic::chatID() const { return chat_ ? pageText(chat_->id.rawValue()) : QString(); }
QString ChatInfoLogic::title() const { return chat_ ? pageText(chat_->title) : QString(); }

// The peer is tested before the group. A chat with neither id gets an empty string, which hides
// the moderation card.
QString ChatInfoLogic::moderation() const {
  if (peerID_) return QStringLiteral("peer");
  if (groupID_) return QStringLiteral("group");
  return {};
}

// Must cover what refresh() reads: a value whose signal is not followed here stays stale until
// some other followed signal fires.
void ChatInfoLogic::watch(AppState& state) {
  follow(state.navigation(), &NavigationState::selectedThreadIDChanged);
  follow(state.chatList(), &ChatListState::threadsChanged);
  follow(state.messageState(), &MessagesState::messagesByThreadChanged);
  follow(state.names(), &NamesState::verifiedChanged);
  for (auto signal : {&DirectoryState::blockedIDsChanged, &DirectoryState::requestsChanged,
                      &DirectoryState::outgoingIDsChanged, &DirectoryState::groupMembersChanged,
                      &DirectoryState::groupDetailsChanged, &DirectoryState::joinRequestsChanged,
                      &DirectoryState::groupReportsChanged, &DirectoryState::contactsChanged})
    follow(state.directory(), signal);
  for (auto signal :
       {&ChatsState::typingThreadsChanged, &ChatsState::lastSeenByUserChanged, &ChatsState::presenceByUserChanged})
    follow(state.chats(), signal);
  follow(state.channels(), &ChannelsState::channelThreadsChanged);
}

void ChatInfoLogic::refresh() {
  chat_ = state_ ? state_->selectedThread() : std::nullopt;
  // Both ids are derived before the early return, so moderation() and isGroup() follow the loss of
  // a chat. The fields set after the return keep the values of the last chat, so they mean
  // something only while hasChat() is true.
  peerID_ = chatIDs::peerID(chat_);
  groupID_ = chatIDs::groupID(chat_);
  if (!chat_) return;
  const AppState& s = *state_;
  const ChatThread& chat = *chat_;
  verified_ = s.names()->isVerified(chat);
  typing_ = s.chats()->typingThreads().count(chat.id) != 0;
  blocked_ = s.directory()->isBlocked(chat);
  // The call buttons are dimmed only for a blocked chat or a request the
  // user has not answered (a blocked chat is not asked about requests). A
  // request the user sent keeps them, unlike the conversation header; so do
  // the notes and channels, where a press calls nothing.
  canCall_ = !blocked_ && !s.directory()->isRequest(chat);
  // The test of groupID_ comes first because it guards the dereference after it.
  admin_ = groupID_ && s.directory()->isGroupAdmin(*groupID_);
  members_ = listSizeAt(s.directory()->groupMembers(), groupID_);
  joinRequests_ = listSizeAt(s.directory()->joinRequests(), groupID_);
  reports_ = listSizeAt(s.directory()->groupReports(), groupID_);
  // The photo, file and music counts cover the messages held in the state for this chat.
  const auto& messages = s.messageState()->messages(chat.id);
  photos_ = countOfKind(messages, MessageKind::image);
  files_ = countOfKind(messages, MessageKind::file);
  music_ = countOfKind(messages, MessageKind::audioTrack);

  inspector::StatusInputs in;
  in.handle = s.directory()->handle(chat);
  in.typing = typing_;
  in.blocked = blocked_;
  in.isGroup = chat.kind == ThreadKind::group;
  if (groupID_) {
    // A group whose details are absent, or whose is_public is unset, is not marked as public.
    const auto details = s.directory()->groupDetails().find(*groupID_);
    in.isPublicGroup = details != s.directory()->groupDetails().end() && details->second.is_public.value_or(false);
  }
  in.memberCountText = s.directory()->memberCountText(chat);
  in.online = chat.isOnline;
  // The last-seen map is keyed by lower-cased ids; the chat id's case may differ.
  const std::string& raw = chat.id.rawValue();
  // Drops a five-character prefix such as "peer:". For "peer:AB12", substr(5) gives "AB12" and the
  // lookup uses "ab12". The size check rules out ids with nothing after the prefix, and shorter
  // ones, for which substr(5) could throw. An id that is not in the map leaves lastSeen unset.
  if (raw.size() > 5) {
    const auto seen = s.chats()->lastSeenByUser().find(lowercased(raw.substr(5)));
    if (seen != s.chats()->lastSeenByUser().end()) in.lastSeen = seen->second;
  }
  status_ = inspector::statusLine(in);
}

// Tests canCall_ again, so a call is refused here even if the button was pressed while dimmed. A
// chat for which callTarget() finds nothing ends quietly, and the target's group flag picks
// between a group call and a direct one.
void ChatInfoLogic::call(bool video) {
  if (!state_ || !chat_ || !canCall_ || !state_->callState()->calls()) return;
  const auto target = conversation::callTarget(chat_->id);
  if (!target) return;
  if (target->group) state_->callState()->calls()->openGroupCall(target->id, chat_->title, video);
  else state_->callState()->calls()->call(target->id, chat_->title, video);
}

// Negates the flag in the copy of the chat taken at the last refresh; chat_ itself is not changed
// here.
void ChatInfoLogic::toggleSound() {
  if (state_ && chat_) state_->chatList()->setMuted(chat_->id, !chat_->isMuted);
}

// The switch is the opposite of the stored flag: on = true writes muted = false.
void ChatInfoLogic::setNotifications(bool on) {
  if (state_ && chat_) state_->chatList()->setMuted(chat_->id, !on);
}

void ChatInfoLogic::search() {
  if (state_) state_->navigation()->setSearchingInChat(true);
}

// Accepts any known page, subpages included, unlike InspectorLogic::selectTab(). It sets the mode
// only and does not make the pane visible.
void ChatInfoLogic::openPage(const QString& page) {
  if (const auto mode = modeFromCaseName(page); mode && state_) state_->navigation()->setInspectorMode(*mode);
}

void ChatInfoLogic::reportUser() {
  if (state_ && chat_ && peerID_) state_->directory()->setReportTarget(ReportTarget::person(*peerID_, chat_->title));
}

void ChatInfoLogic::block() {
  if (state_ && chat_ && peerID_) state_->directory()->setBlockConfirm(ReportTarget::person(*peerID_, chat_->title));
}

// Acts on the directory directly, while block() only publishes a target to be confirmed.
void ChatInfoLogic::unblock() {
  if (state_ && peerID_) state_->directory()->unblock(*peerID_);
}

void ChatInfoLogic::reportGroup() {
  if (state_ && chat_ && groupID_) state_->directory()->setReportTarget(ReportTarget::group(*groupID_, chat_->title));
}

// Publishes the whole thread, not just the group id that the guard tests.
void ChatInfoLogic::leave() {
  if (state_ && chat_ && groupID_) state_->directory()->setLeaveConfirm(*chat_);
}

// ======== ParticipantsLogic ========

ParticipantsLogic::ParticipantsLogic(QObject* parent)
    : StateView(parent),
      members_({"id", "name", "subtitle", "highlight", "avatarKey", "verified"}) {}

// Needs a non-null state_, which it does not check. refresh() calls it only with a chat at hand,
// and a chat implies a state. The sync engine's id wins over the demonstration name, and nullopt
// means the user's own id is unknown.
std::optional<std::string> ParticipantsLogic::ownID() const {
  if (state_->sync()) return state_->sync()->selfUserID();
  // Demonstration content names the user "me".
  if (state_->session()->isPaired()) return std::string("me");
  return std::nullopt;
}

void ParticipantsLogic::watch(AppState& state) {
  follow(state.navigation(), &NavigationState::selectedThreadIDChanged);
  follow(state.chatList(), &ChatListState::threadsChanged);
  follow(state.names(), &NamesState::verifiedChanged);
  for (auto signal : {&DirectoryState::groupMembersChanged, &DirectoryState::groupDetailsChanged})
    follow(state.directory(), signal);
  for (auto signal : {&ChatsState::presenceByUserChanged, &ChatsState::lastSeenByUserChanged})
    follow(state.chats(), signal);
  follow(state.channels(), &ChannelsState::channelThreadsChanged);
  // ownID() depends on the pairing, so the row marked as the user's own can change with it.
  follow(state.session(), &SessionState::isPairedChanged);
}

// Which fields count depends on form_: the caption and canInvite_ are set only for a group,
// verified_ only for a single chat. The others keep earlier values, so a reader should look at the
// form first.
void ParticipantsLogic::refresh() {
  chat_ = state_ ? state_->selectedThread() : std::nullopt;
  groupID_ = chatIDs::groupID(chat_);
  QList<QVariantMap> rows;
  if (!chat_) {
    form_ = QStringLiteral("none");
  } else if (groupID_) {
    form_ = QStringLiteral("group");
    const AppState& s = *state_;
    const auto list = s.directory()->groupMembers().find(*groupID_);
    // Gives the reference below an empty list to bind to when the group has no entry, so the
    // caption is then built for zero members. It must live as long as members is used.
    const std::vector<GroupMemberDTO> none;
    const auto& members = list == s.directory()->groupMembers().end() ? none : list->second;
    caption_ = inspector::membersCaption(static_cast<std::int64_t>(members.size()));
    canInvite_ = s.directory()->isGroupAdmin(*groupID_);
    const auto self = ownID();
    for (const GroupMemberDTO& member : members) {
      // Presence, last-seen and verified lookups use the lower-cased id, while the row's id keeps
      // the case received. A user_id of "AB12" gives the row id "AB12" and the avatar key
      // "peer:ab12".
      const std::string id = lowercased(member.user_id);
      const bool isMe = inspector::isOwnMember(self, member.user_id);
      const auto presence = s.chats()->presenceByUser().find(UserID(id));
      // A missing presence entry is passed as nullopt rather than false, so memberOnline() can
      // tell "not known" from "offline" and weigh the member's own is_online field.
      const bool online = inspector::memberOnline(
          presence == s.chats()->presenceByUser().end() ? std::nullopt : std::optional<bool>(presence->second),
          member.is_online);
      const auto seen = s.chats()->lastSeenByUser().find(id);
      const std::optional<Date> lastSeen = seen == s.chats()->lastSeenByUser().end()
                                               ? std::nullopt
                                               : std::optional<Date>(seen->second);
      rows.push_back({{QStringLiteral("id"), pageText(member.user_id)},
                      {QStringLiteral("name"), inspector::memberName(member)},
                      {QStringLiteral("subtitle"), inspector::memberSubtitle(isMe, member.role, online, lastSeen)},
                      {QStringLiteral("highlight"), online && !isMe},
                      {QStringLiteral("avatarKey"), pageText("peer:" + id)},
                      {QStringLiteral("verified"), s.names()->verified().count("peer:" + id) != 0}});
    }
  } else {
    form_ = QStringLiteral("single");
    verified_ = state_->names()->isVerified(*chat_);
  }
  // Runs for every form, so moving from a group to a single chat or to no chat empties the list.
  members_.setRows(rows);
}

void ParticipantsLogic::invite() {
  if (state_ && groupID_) state_->mediaCopies()->copyGroupInvite(*groupID_);
}

// ======== JoinRequestsLogic ========

JoinRequestsLogic::JoinRequestsLogic(QObject* parent)
    : StateView(parent),
      requests_({"id", "name", "avatarKey", "time", "message"}) {}

// Setting the same id again returns before update(), so a repeated assignment causes no extra
// work.
void JoinRequestsLogic::setGroupID(const QString& id) {
  if (fixedGroup_ == id.toStdString()) return;
  fixedGroup_ = id.toStdString();
  update();
}

// A group set through setGroupID() wins over the selected chat; with neither, the result is empty.
// The rows, the banner and both decisions resolve the group here, at the moment of each call, so
// they follow the same rule.
std::string JoinRequestsLogic::group() const {
  if (!fixedGroup_.empty()) return fixedGroup_;
  return state_ ? selectedGroupID(*state_) : std::string();
}

void JoinRequestsLogic::watch(AppState& state) {
  // The selection matters only while no group is fixed, but group() can fall back to it, so it is
  // followed in either case.
  follow(state.navigation(), &NavigationState::selectedThreadIDChanged);
  follow(state.chatList(), &ChatListState::threadsChanged);
  for (auto signal : {&DirectoryState::joinRequestsChanged, &DirectoryState::groupDetailsChanged})
    follow(state.directory(), signal);
}

void JoinRequestsLogic::refresh() {
  QList<QVariantMap> rows;
  if (state_) {
    const auto list = state_->directory()->joinRequests().find(group());
    if (list != state_->directory()->joinRequests().end()) {
      for (const JoinRequestDTO& request : list->second) {
        const std::string id = lowercased(request.user_id);
        // A missing and an empty message are treated alike, which avoids showing an empty pair of
        // quotes. "Привет" becomes "«Привет»".
        const bool quoted = request.message && !request.message->empty();
        rows.push_back(
            {{QStringLiteral("id"), pageText(id)},
             {QStringLiteral("name"), inspector::joinRequestName(request)},
             {QStringLiteral("avatarKey"), pageText("peer:" + id)},
             {QStringLiteral("time"), Format::ago(SyncEngine::parseISO(request.created_at))},
             {QStringLiteral("message"),
              quoted ? QStringLiteral("«") + pageText(*request.message) + QStringLiteral("»") : QString()}});
      }
    }
  }
  requests_.setRows(rows);
  // Only the group's administrators see the banner.
  const bool admin = state_ && state_->directory()->isGroupAdmin(group());
  // The count comes from rows after setRows(), so rows must not be moved into the model. Only the
  // banner depends on the administrator check; the request rows are filled regardless.
  bannerText_ = rows.isEmpty() || !admin ? QString() : inspector::joinBannerText(rows.size());
}

void JoinRequestsLogic::showAll() {
  if (!state_) return;
  // The mode is set before the pane is shown, so it does not open on the page it had before.
  state_->navigation()->setInspectorMode(InspectorMode::joinRequests);
  state_->navigation()->setInspectorVisible(true);
}

// Lower-cases the id as refresh() does for the rows, so an id in another case still names the same
// user.
void JoinRequestsLogic::decide(const QString& userID, bool approve) {
  if (state_) state_->directory()->decideJoin(group(), lowercased(userID.toStdString()), approve);
}

// Passes nullopt where decide() passes a user, so the decision is not tied to one request.
void JoinRequestsLogic::decideAll(bool approve) {
  if (state_) state_->directory()->decideJoin(group(), std::nullopt, approve);
}

// ======== GroupReportsLogic ========

GroupReportsLogic::GroupReportsLogic(QObject* parent)
    : StateView(parent),
      reports_({"id", "title", "time", "reporter", "hasCard", "cardName", "cardPreview", "target", "comment"}) {}

// Names and messages are followed along with the reports because the rows contain display names
// and a preview of the reported message.
void GroupReportsLogic::watch(AppState& state) {
  follow(state.navigation(), &NavigationState::selectedThreadIDChanged);
  follow(state.chatList(), &ChatListState::threadsChanged);
  follow(state.messageState(), &MessagesState::messagesByThreadChanged);
  for (auto signal : {&NamesState::knownNamesChanged, &NamesState::contactAliasesChanged})
    follow(state.names(), signal);
  follow(state.directory(), &DirectoryState::groupReportsChanged);
}

// A row takes one of two shapes. If the reported message is found in the selected chat, it carries
// a card with the sender and preview; otherwise it falls back to the target and comment texts.
void GroupReportsLogic::refresh() {
  QList<QVariantMap> rows;
  if (state_) {
    const AppState& s = *state_;
    const auto selected = s.navigation()->selectedThreadID();
    const auto list = s.directory()->groupReports().find(selectedGroupID(s));
    if (list != s.directory()->groupReports().end()) {
      for (const GroupReportDTO& report : list->second) {
        std::optional<ChatMessage> message;
        // The search covers only the messages the state holds for the selected chat. A report
        // without a message key, or whose message is not among them, keeps message empty and so
        // has no card.
        if (report.message_key && selected) {
          const auto& messages = s.messageState()->messages(*selected);
          const auto it = std::find_if(messages.begin(), messages.end(), [&](const ChatMessage& m) {
            return m.id.rawValue() == *report.message_key;
          });
          if (it != messages.end()) message = *it;
        }
        const auto nameOf = [&s](const std::string& id) { return s.names()->displayName(UserID(lowercased(id))); };
        QString reporter;
        // Without a reporter id the text stays empty. An id with no known name gives "от
        // участника".
        if (report.reporter_id)
          reporter = QStringLiteral("от ") + pageText(nameOf(*report.reporter_id).value_or("участника"));
        QString target;
        // Left empty when there is a card, since the card already names the message's sender.
        if (!message && report.target_user_id)
          target = QStringLiteral("Жалоба на участника ") + pageText(nameOf(*report.target_user_id).value_or(""));
        QString comment;
        if (!message && report.comment) comment = pageText(*report.comment);
        rows.push_back(
            {{QStringLiteral("id"), pageText(report.id)},
             {QStringLiteral("title"), inspector::reasonTitle(report.reason)},
             {QStringLiteral("time"), Format::ago(SyncEngine::parseISO(report.created_at))},
             {QStringLiteral("reporter"), reporter},
             {QStringLiteral("hasCard"), message.has_value()},
             {QStringLiteral("cardName"),
              message ? pageText(s.names()->displayName(message->senderID).value_or("Участник")) : QString()},
             {QStringLiteral("cardPreview"), message ? pageText(texts::preview(*message)) : QString()},
             {QStringLiteral("target"), target},
             {QStringLiteral("comment"), comment}});
      }
    }
  }
  reports_.setRows(rows);
}

// The group is taken from the selection at the time of the click, as refresh() does for the rows.
// With no group selected, the group id passed on is empty.
void GroupReportsLogic::resolve(const QString& reportID) {
  if (state_) state_->directory()->resolveReport(selectedGroupID(*state_), reportID.toStdString());
}

}  // namespace plimo
