/*
 * Holds the central logic of the conversation pane: it follows the app state's signals, turns them
 * into the pane's own notifications and answers the header's questions about the selected chat.
 * Most answers go through thread(), which yields nothing for a channel or a missing state. A
 * change of selection attaches the new message list, marks the chat read and ends the reply, edit,
 * search and recording of the previous one. The remembered shownThread_ and inView_ separate real
 * changes from repeated announcements. Escape peels off one open layer per press and closes the
 * chat last.
 */
#include "PlimoMac/Views/Conversation/ChatThreadView.h"

#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Views/Conversation/ConversationRules.h"
#include "PlimoModels/ShownText.h"

#include <QKeySequence>
#include <QQuickWindow>

namespace plimo {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

ChatThreadViewLogic::ChatThreadViewLogic(QObject* parent) : StateView(parent), rows_(this) {
  // Whether Escape reaches the pane follows a recording's coming and going,
  // not its every tick.
  connect(&recording_, &ComposerRecording::changed, this, [this] {
    if (recording_.active() == recordingActive_) return;
    recordingActive_ = recording_.active();
    emit changed();
  });
}

ChatThreadViewLogic::~ChatThreadViewLogic() = default;

// Brings the view in line with state_, which may be null. The remembered chat and edit target are
// dropped first, so nothing from a previous state is compared with the new one.
void ChatThreadViewLogic::refresh() {
  recording_.setState(state_);
  shownThread_.reset();
  lastEditTarget_.reset();
  if (state_) {
    shownThread_ = state_->navigation()->selectedThreadID();
    // The check for a chat comes first because two empty optionals compare equal: without it, no
    // selection and nothing in view would count as in view.
    inView_ = shownThread_ && state_->chatInView() == shownThread_;
    // Seeding the edit target keeps editTargetChanged from treating an edit already under way as
    // newly chosen and overwriting the draft set below.
    lastEditTarget_ = state_->navigation()->editTarget();
    // The composer starts with the draft of the scene, in any mode.
    const std::string scene = state_->scene();
    // Assigned directly, not through setDraft, so a prepared draft sends no typing signal. That is
    // why the cached notice is reset by hand and draftChanged is emitted at the end.
    draft_ = QString::fromStdString(MockData::sceneDraft(scene.empty() ? std::nullopt : std::optional<std::string>(scene)));
    draftNotice_.reset();
    stickersOpen_ = scene == "sticker-panel";
  }
  // The rows are attached before the search runs, since updateSearch marks its target in rows_ and
  // scrolls to the row that holds it.
  attachMessages();
  updateSearch();
  emit draftChanged();
  emit stickersOpenChanged();
}

// Connects the state's signals to the pane. Most only ask the bindings to read again through
// changed; those that must also update remembered values or scroll go to a method of their own.
// Some signals do both: showingPlayerChanged reaches changed, for answers such as escapeRouted,
// and coverMoved, for inView_.
void ChatThreadViewLogic::watch(AppState& state) {
  follow(state.chatList(), &ChatListState::threadsChanged, &ChatThreadViewLogic::changed);
  for (auto signal : {&CallsState::groupCallsChanged, &CallsState::callsChanged})
    follow(state.callState(), signal, &ChatThreadViewLogic::changed);
  follow(state.navigation(), &NavigationState::viewerMessageChanged, &ChatThreadViewLogic::changed);
  for (auto signal : {&NamesState::verifiedChanged, &NamesState::knownNamesChanged, &NamesState::contactAliasesChanged})
    follow(state.names(), signal, &ChatThreadViewLogic::changed);
  for (auto signal : {&BackupState::restoringHistoryChanged, &BackupState::restoreProgressChanged})
    follow(state.backup(), signal, &ChatThreadViewLogic::changed);
  for (auto signal : {&DirectoryState::groupMembersChanged, &DirectoryState::groupDetailsChanged,
                      &DirectoryState::requestsChanged, &DirectoryState::outgoingIDsChanged,
                      &DirectoryState::blockedIDsChanged})
    follow(state.directory(), signal, &ChatThreadViewLogic::changed);
  for (auto signal : {&ChatsState::typingThreadsChanged, &ChatsState::lastSeenByUserChanged})
    follow(state.chats(), signal, &ChatThreadViewLogic::changed);
  follow(state.stories(), &StoriesState::storiesViewerUserIDChanged, &ChatThreadViewLogic::changed);
  for (auto signal : {&SessionState::connectionChanged, &SessionState::catchingUpChanged})
    follow(state.session(), signal, &ChatThreadViewLogic::changed);
  for (auto signal : {&NavigationState::replyTargetChanged, &NavigationState::inspectorVisibleChanged})
    follow(state.navigation(), signal, &ChatThreadViewLogic::changed);
  follow(state.navigation(), &NavigationState::searchingInChatChanged, &ChatThreadViewLogic::searchMoved);
  follow(state.navigation(), &NavigationState::selectedThreadIDChanged, &ChatThreadViewLogic::selectionChanged);
  follow(state.navigation(), &NavigationState::editTargetChanged, &ChatThreadViewLogic::editTargetChanged);
  follow(state.messageState(), &MessagesState::messagesByThreadChanged, &ChatThreadViewLogic::messagesChanged);
  // Cheap to call often: attachMessages returns at once when the model is the one already
  // attached, so its connections are not rebuilt.
  follow(state.chatList(), &ChatListState::threadsChanged, &ChatThreadViewLogic::attachMessages);
  follow(state.player(), &PlayerState::showingPlayerChanged, &ChatThreadViewLogic::changed);
  // The screens that may lie over the pane.
  for (auto signal : {&PlayerState::showingPlayerChanged, &PlayerState::nowPlayingChanged})
    follow(state.player(), signal, &ChatThreadViewLogic::coverMoved);
  follow(state.navigation(), &NavigationState::viewerMessageChanged, &ChatThreadViewLogic::coverMoved);
  follow(state.stories(), &StoriesState::storiesViewerUserIDChanged, &ChatThreadViewLogic::coverMoved);
  follow(state.player(), &PlayerState::activeCircleIDChanged, &ChatThreadViewLogic::activeCircleChanged);
  follow(state.player(), &PlayerState::circleCollapsedChanged, &ChatThreadViewLogic::circleCollapseMoved);
}

void ChatThreadViewLogic::searchMoved() {
  updateSearch();
  emit changed();
}

// Scrolls only when the circle expands again: a collapsed one, or no active circle, returns early.
// tapListBackground is what collapses it from the list.
void ChatThreadViewLogic::circleCollapseMoved() {
  if (!state_ || state_->player()->circleCollapsed() || !state_->player()->activeCircleID()) return;
  scrollToMessage(*state_->player()->activeCircleID(), QStringLiteral("center"), 300, QStringLiteral("easeInOut"));
}

// The gate for nearly everything that needs the open chat. A value here proves that state_ is set,
// which is why callers that have checked the result use state_ without a test of its own.
std::optional<ChatThread> ChatThreadViewLogic::thread() const {
  if (!state_) return std::nullopt;
  auto thread = state_->selectedThread();
  // A channel has a pane of its own.
  if (thread && thread->kind == ThreadKind::channel) return std::nullopt;
  return thread;
}

// ---- selection ------------------------------------------------------------------------------

void ChatThreadViewLogic::selectionChanged() {
  if (!state_) return;
  const std::optional<ThreadID> now = state_->navigation()->selectedThreadID();
  // The state announces equal writes too; only another chat counts.
  if (now == shownThread_) {
    emit changed();
    return;
  }
  // Updated before the calls below, so a repeated announcement of the same chat takes the early
  // return above.
  shownThread_ = now;
  inView_ = now && state_->chatInView() == now;
  // Done before the return for an empty selection, so closing a chat also detaches its messages
  // and disconnects their signals.
  attachMessages();
  if (!now) {
    emit changed();
    return;
  }
  // Read now because the edit target is cleared a few lines down, and the draft may be emptied
  // only if it belonged to an edit.
  const bool wasEditing = state_->navigation()->editTarget().has_value();
  refreshShown(*now);
  state_->navigation()->setReplyTarget(std::nullopt);
  state_->navigation()->setEditTarget(std::nullopt);
  // The text of a message being edited never carries over into another chat
  // as a new message: it goes with the edit, as Escape and the cross do.
  if (wasEditing) setDraft(QString());
  state_->navigation()->setSearchingInChat(false);
  searchQuery_.clear();
  updateSearch();
  // A recording belongs to the chat it was started in.
  recording_.cancelAll();
  setStickersOpen(false);
  // Paging waits for the new chat; its newest message is another, and that
  // scroll brings it into view.
  armPaging();
  newestMessageChanged();
  emit changed();
}

// What a chat needs when it comes on screen, shared by selectionChanged and appear. Both check
// state_ first, and the helpers called here rely on that.
void ChatThreadViewLogic::refreshShown(const ThreadID& thread) {
  state_->messageState()->markRead(thread);
  refreshGroupCall(thread);
  loadMembers(thread);
}

// Marks the chat read only at the moment it comes back into view. With 3 unread, inView_ going
// from true to false does nothing, going back to true marks them read, and a further signal finds
// inView_ already true and stops.
void ChatThreadViewLogic::coverMoved() {
  const bool inView = state_ && shownThread_ && state_->chatInView() == shownThread_;
  const bool cameBack = inView && !inView_;
  inView_ = inView;
  if (!cameBack) return;
  if (const auto shown = thread(); shown && shown->unreadCount > 0) state_->messageState()->markRead(shown->id);
}

void ChatThreadViewLogic::refreshGroupCall(const ThreadID& thread) {
  const auto target = conversation::callTarget(thread);
  // Only a group has a call to refresh here, and calls() can be null, so both are checked before
  // use.
  if (!target || !target->group || !state_->callState()->calls()) return;
  state_->callState()->calls()->refreshGroupCall(target->id);
  state_->callState()->calls()->refreshHistory();
}

// Finds the chat's row by id and starts the load that suits its kind: members for a group, the
// peer's verification otherwise. An id missing from the list loads nothing.
void ChatThreadViewLogic::loadMembers(const ThreadID& id) {
  const auto& threads = state_->chatList()->threadRows();
  const auto found = std::find_if(threads.begin(), threads.end(), [&](const ChatThread& t) { return t.id == id; });
  if (found == threads.end()) return;
  QPointer<AppState> state = state_;
  // The row is copied into the task because the list it came from may change before the task ends.
  // The task uses the guarded state pointer and not the view.
  spawn(this, [state, thread = *found](CancelToken) -> QCoro::Task<> {
    if (!state) co_return;
    if (chatIDs::groupID(thread)) co_await state->directory()->loadGroupMembers(thread);
    else co_await state->names()->refreshPeerVerified(thread);
  });
}

void ChatThreadViewLogic::appear(QObject* window, QQuickItem* pane) {
  installMonitors(window, pane);
  // The monitors are installed even with no chat open, but the refresh needs thread() as well as
  // an id, so a selected channel is not marked read from here.
  if (const auto id = state_ ? state_->navigation()->selectedThreadID() : std::nullopt; id && thread()) refreshShown(*id);
}

void ChatThreadViewLogic::installMonitors(QObject* window, QQuickItem* pane) {
  installPasteMonitor(window, pane);
  installSwipeMonitor(window);
}

// Undoes installMonitors. It may run when nothing is installed: resetting an empty monitor does
// nothing and noteMonitor ignores a state it already has.
void ChatThreadViewLogic::disappear() {
  removePasteMonitor();
  removeSwipeMonitor();
}

void ChatThreadViewLogic::noteMonitor(const QString& name, bool installed) {
  // Keeps each name in the list at most once. Noting "paste" as installed twice adds it and emits
  // the signal only the first time.
  if (installed == monitors_.contains(name)) return;
  if (installed)
    monitors_.append(name);
  else
    monitors_.removeAll(name);
  emit monitorsChanged();
}

// ---- header ---------------------------------------------------------------------------------

QString ChatThreadViewLogic::threadID() const {
  const auto t = thread();
  return t ? text(t->id.rawValue()) : QString();
}

QString ChatThreadViewLogic::title() const {
  const auto t = thread();
  return t ? text(shown::name(t->title)) : QString();
}

bool ChatThreadViewLogic::online() const {
  const auto t = thread();
  return t && t->isOnline;
}

bool ChatThreadViewLogic::isGroup() const {
  const auto t = thread();
  return t && chatIDs::groupID(t).has_value();
}

QString ChatThreadViewLogic::status() const {
  const auto t = thread();
  return t ? text(conversation::statusLine(*state_, *t).text) : QString();
}

bool ChatThreadViewLogic::statusTyping() const {
  const auto t = thread();
  return t && conversation::statusLine(*state_, *t).typing;
}

// The verified mark of a group; verifiedAfter is the same mark for a chat that is not a group. The
// two conditions exclude each other, so at most one mark shows.
bool ChatThreadViewLogic::verifiedBefore() const {
  const auto t = thread();
  return t && chatIDs::groupID(t) && state_->names()->isVerified(*t);
}

bool ChatThreadViewLogic::verifiedAfter() const {
  const auto t = thread();
  return t && !chatIDs::groupID(t) && state_->names()->isVerified(*t);
}

bool ChatThreadViewLogic::callsEnabled() const {
  const auto t = thread();
  return t && conversation::callsEnabled(*state_, *t);
}

bool ChatThreadViewLogic::liveCall() const {
  const auto t = thread();
  return t && conversation::liveCall(*state_, *t);
}

bool ChatThreadViewLogic::isRequest() const {
  const auto t = thread();
  return t && state_->directory()->isRequest(*t);
}

bool ChatThreadViewLogic::isBlocked() const {
  const auto t = thread();
  return t && state_->directory()->isBlocked(*t);
}

// The gate for whatever sends into the chat: text, stickers, picked files, drops and pastes. A
// blocked chat gives nothing, as does no chat at all, so callers need one check for both.
std::optional<ChatThread> ChatThreadViewLogic::writableThread() const {
  auto t = thread();
  if (t && state_->directory()->isBlocked(*t)) return std::nullopt;
  return t;
}

bool ChatThreadViewLogic::isOutgoingRequest() const {
  const auto t = thread();
  return t && state_->directory()->isOutgoingRequest(*t);
}

// A request shows the list even before it has messages; another chat needs a list that is present
// and not empty.
bool ChatThreadViewLogic::showsList() const {
  const auto t = thread();
  if (!t) return false;
  return (state_->messageState()->hasMessageList(t->id) && !state_->messageState()->messages(t->id).empty()) || state_->directory()->isRequest(*t);
}

bool ChatThreadViewLogic::searching() const { return state_ && state_->navigation()->searchingInChat(); }

// The platform's own notation for the Find shortcut, for example ⌘F on macOS.
QString ChatThreadViewLogic::findHint() const {
  return QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText);
}

bool ChatThreadViewLogic::inspectorVisible() const { return state_ && state_->navigation()->inspectorVisible(); }

void ChatThreadViewLogic::toggleSearch() {
  if (state_) state_->navigation()->setSearchingInChat(!state_->navigation()->searchingInChat());
}

void ChatThreadViewLogic::toggleInspector() {
  if (state_) state_->navigation()->toggleInspector(InspectorMode::info);
}

void ChatThreadViewLogic::startCall(bool video) {
  const auto t = thread();
  // The call service can be absent even while a chat is open, and then the button does nothing.
  if (!t || !state_->callState()->calls()) return;
  const auto target = conversation::callTarget(t->id);
  if (!target) return;
  // Joins a running group call or opens the start sheet.
  if (target->group) state_->callState()->calls()->openGroupCall(target->id, t->title, video);
  else state_->callState()->calls()->call(target->id, t->title, video);
}

// ---- Escape ---------------------------------------------------------------------------------

bool ChatThreadViewLogic::escapeRouted() const {
  // The voice bar takes Escape itself; the round video panel ignores it. The
  // photo and story viewers over the window take it too: one Escape key
  // at a time, or neither would fire.
  return state_ && state_->navigation()->selectedThreadID().has_value() && !state_->player()->showingPlayer() &&
         !recording_.active() && !state_->navigation()->viewerMessage() && !state_->stories()->storiesViewerUserID();
}

// Moves the focus to keeper only if it sits on the hidden item or inside it. Focus elsewhere in
// the window, or none, is left as it is.
void ChatThreadViewLogic::letKeyboardGo(QQuickItem* hidden, QQuickItem* keeper) const {
  if (!hidden || !keeper || !hidden->window()) return;
  QQuickItem* focused = hidden->window()->activeFocusItem();
  if (focused && (focused == hidden || hidden->isAncestorOf(focused))) keeper->forceActiveFocus();
}

void ChatThreadViewLogic::routeEscape() {
  // Asked again at the time of the key press, so a press that arrives when the pane should not
  // have it changes nothing.
  if (!escapeRouted()) return;
  // An open reaction picker closes first; while the search bar shows,
  // Escape is its close button's.
  if (state_->navigation()->searchingInChat() && !(openPicker_ && openPicker_->reactionsOpen())) {
    closeSearch();
    return;
  }
  escape();
}

// Remembers the picker opened last. If A opens, then B, and A reports its closing afterwards, the
// comparison keeps B as the open one.
void ChatThreadViewLogic::pickerChanged(QObject* machine, bool open) {
  auto* typed = qobject_cast<HoverMachine*>(machine);
  if (open) openPicker_ = typed;
  else if (openPicker_ == typed) openPicker_ = nullptr;
}

// Closes the topmost open layer and stops: reaction picker, sticker panel, search, edit or reply,
// then the chat. With stickers open over a reply, the first press closes the panel, the second
// drops the reply and the third closes the chat.
void ChatThreadViewLogic::escape() {
  if (!state_) return;
  if (openPicker_ && openPicker_->reactionsOpen()) {
    openPicker_->setReactionsOpen(false);
    openPicker_ = nullptr;
    return;
  }
  if (stickersOpen_) {
    setStickersOpen(false);
    return;
  }
  if (state_->navigation()->searchingInChat()) {
    closeSearch();
    return;
  }
  if (state_->navigation()->editTarget() || state_->navigation()->replyTarget()) {
    // Only an edit empties the composer; text typed as a reply stays as a plain draft. This runs
    // while the edit target is still set, so setDraft sends no typing signal for it.
    if (state_->navigation()->editTarget()) setDraft(QString());
    state_->navigation()->setEditTarget(std::nullopt);
    state_->navigation()->setReplyTarget(std::nullopt);
    return;
  }
  // Nothing is left open over the chat, so the selection is cleared; selectionChanged then
  // detaches the list.
  state_->navigation()->setSelectedThreadID(std::nullopt);
}

}  // namespace plimo
