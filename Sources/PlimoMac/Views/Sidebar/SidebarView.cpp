/*
 * Turns the application state into what the sidebar shows, and turns its clicks into changes of
 * that state. State signals do no work themselves: they set bits in a mask, and one queued call
 * later rebuilds or patches the cached rows, hands the result to the list model and emits changed.
 * A row's values are made when the model first reads them; after that a refresh compares what they
 * were made from and reports the rows that now look different. Footer, search field and entry
 * values have no cache and are computed from the state when asked.
 */
#include "PlimoMac/Views/Sidebar/SidebarView.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/Views/Calls/CallViewRules.h"
#include "PlimoMac/Views/Pairing/SignOutQuestion.h"
#include "PlimoModels/ShownText.h"
#include "PlimoModels/UnicodeText.h"

#include <QKeySequence>
#include <QMetaEnum>

#include <algorithm>

namespace plimo {

namespace sidebar {

// A query of blanks gives an empty key, so the list is filtered as if there were no search, even
// though searching() looks at the raw text and is already true.
std::string searchKey(const std::string& query) { return lowercased(trimmed(query, TrimSet::whitespaces)); }

std::vector<const ChatThread*> filteredRows(const AppState& state, const std::string& query) {
  const std::string q = searchKey(query);
  std::vector<const ChatThread*> listed = state.chatList()->listedThreadRows();
  std::vector<const ChatThread*> chats;
  if (q.empty()) {
    // Without a search the selected folder narrows the list. With no folder selected the whole
    // local vector is handed over, and listed is not used again.
    chats = state.folders()->selectedFolderID() ? state.folders()->inSelectedFolder(listed) : std::move(listed);
  } else {
    // A search ignores the selected folder and matches anywhere in the title, with both sides
    // lower-cased: the query " Ann " becomes "ann" and finds "Joanna".
    for (const ChatThread* thread : listed)
      if (lowercased(thread->title).find(q) != std::string::npos) chats.push_back(thread);
  }
  // The partition has to be stable so that both groups keep the order the chat list gave them: a,
  // B, c, D with B and D pinned becomes B, D, a, c.
  std::stable_partition(chats.begin(), chats.end(), [](const ChatThread* thread) { return thread->isPinned; });
  return chats;
}

bool showsRequests(const AppState& state) {
  if (!state.folders()->selectedFolderID()) return true;
  const auto folder = state.folders()->selectedFolder();
  // An id may be selected while selectedFolder() gives no folder for it; that counts as no folder,
  // and the entry shows.
  return !folder || folder->nonContacts;
}

// The gap between the two limits keeps the strip from flickering: a pull to 40 opens it, springing
// back to 0 leaves it open, and scrolling to -25 closes it. Exactly 36 or -24 changes nothing.
std::optional<bool> storiesStripAfterScroll(double y, bool expanded, bool hasPeople) {
  if (y > 36 && !expanded && hasPeople) return true;
  // Closing does not ask for people, so a strip whose last person has gone can still be closed.
  if (y < -24 && expanded) return false;
  return std::nullopt;
}

// The titles name what a click will do, not the present state: a pinned chat gets the title for
// unpinning.
RowMenu rowMenu(const AppState& state, const ChatThread& thread) {
  RowMenu menu;
  menu.pinTitle = thread.isPinned ? "Открепить" : "Закрепить";
  menu.muteTitle = thread.isMuted ? "Включить уведомления" : "Без звука";
  menu.markRead = thread.unreadCount >= 1;
  menu.folderItems = state.folders()->selectedFolderID().has_value();
  if (menu.folderItems) {
    const auto folder = state.folders()->selectedFolder();
    // A folder keeps its own list of pinned chats as raw ids, separate from thread.isPinned, so a
    // chat can be pinned in one and not in the other.
    const bool pinned =
        folder && std::find(folder->pinned.begin(), folder->pinned.end(), thread.id.rawValue()) != folder->pinned.end();
    menu.folderPinTitle = pinned ? "Открепить в папке" : "Закрепить в папке";
    // Offered only for a chat the folder holds: for any other chat (listed
    // by a search) the toggle would add it to the folder instead.
    menu.removeFromFolder = folder && state.folders()->folderTakes(*folder, thread);
  }
  // The toggles cover the selected folder too. Their marks come from the same folderTakes test as
  // removeFromFolder, so the two agree within one menu.
  for (const ChatFolder& folder : state.folders()->folders())
    menu.addToFolder.push_back({folder.id, folder.label(), state.folders()->folderTakes(folder, thread)});
  return menu;
}

// catchingUp matters only while online, and changes the text but not the dot: with 0 left the line
// reads as online, with 1 or more as loading messages.
ConnectionLine connectionLine(ConnectionState connection, std::int64_t catchingUp) {
  switch (connection) {
    case ConnectionState::signedOut: return {QStringLiteral("не выполнен вход"), Theme::Role::textTertiary};
    case ConnectionState::connecting: return {QStringLiteral("подключение…"), Theme::Role::warning};
    case ConnectionState::online:
      return {catchingUp >= 1 ? QStringLiteral("загружаю сообщения…") : QStringLiteral("в сети"), Theme::Role::online};
    case ConnectionState::offline: return {QStringLiteral("нет соединения"), Theme::Role::textTertiary};
  }
  // The four states above have all returned by now. A value outside them gives an empty text and
  // the role numbered 0.
  return {};
}

// When there is an engine its answer is final; "me" stands in only while there is none, not when
// the engine has no id to give.
std::optional<std::string> ownUserID(const SessionEngine* sync, bool isPaired) {
  if (sync) return sync->selfUserID();
  if (isPaired) return std::string("me");
  return std::nullopt;
}

bool ownVerified(const AppState& state) {
  const auto own = ownUserID(state.sync(), state.session()->isPaired());
  // Verified marks are looked up under a prefixed, lower-cased id: an own id of "Ab12" is searched
  // as "peer:ab12".
  return own && state.names()->verified().count("peer:" + lowercased(*own)) != 0;
}

}  // namespace sidebar

namespace {

// These are the keys makeRow fills, in the same order. A value added to or taken from one of the
// two has to change in the other as well.
const QList<QByteArray> kRowRoles = {
    "id",          "kind",          "title",        "timeText",   "unreadCount", "isOnline",    "isMuted",
    "isPinned",    "selected",      "typing",       "verified",   "badgeLeading", "previewIcon", "previewAuthor",
    "previewText", "tick",          "storyRing",    "hasRing",    "liveCall",    "callPreview", "callPill",
};

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

// The model is given a way to read rows instead of their values: it calls rowValues with a row's
// id. The reference it gets points into the row cache, so it must not be kept across a refresh.
SidebarLogic::SidebarLogic(QObject* parent)
    : StateView(parent), rows_(kRowRoles, [this](const QString& id) -> const QVariantMap& { return rowValues(id); }) {}

void SidebarLogic::watch(AppState& state) {
  // Every published member a row, the entry, the search field or the
  // footer reads, by what it may change. What a cached row is compared by
  // (its chat, its last message and sender's name, typing, selection, the
  // day) is checked row by row; the rest may change any row.
  for (auto signal : {&SessionState::connectionChanged, &SessionState::catchingUpChanged,
                      &SessionState::isPairedChanged, &SessionState::selfDisplayNameChanged})
    follow(state.session(), signal, [this] { schedule(kFooter); });
  // Stories people and expansion touch only values computed on demand, so the lightest kind of
  // work is enough: it leaves the rows alone and still emits changed.
  for (auto signal : {&StoriesState::storyPeopleChanged, &StoriesState::storiesExpandedChanged})
    follow(state.stories(), signal, [this] { schedule(kFooter); });
  // An open library or requests pane hides the selection in the list, so these two flags count as
  // selection changes just like the selected id.
  for (auto signal : {&NavigationState::selectedThreadIDChanged, &NavigationState::showingLibraryChanged,
                      &NavigationState::showingRequestsChanged})
    follow(state.navigation(), signal, [this] { schedule(kSelection); });
  follow(state.chatList(), &ChatListState::threadsChanged, [this] { schedule(kRows); });
  follow(state.messageState(), &MessagesState::messagesByThreadChanged, [this] { schedule(kRows); });
  for (auto signal : {&NamesState::knownNamesChanged, &NamesState::contactAliasesChanged})
    follow(state.names(), signal, [this] { schedule(kRows); });
  for (auto signal : {&DirectoryState::requestsChanged, &DirectoryState::contactIDsChanged,
                      &DirectoryState::rosterLoadedChanged})
    follow(state.directory(), signal, [this] { schedule(kRows); });
  follow(state.chats(), &ChatsState::typingThreadsChanged, [this] { schedule(kRows); });
  follow(state.channels(), &ChannelsState::channelThreadsChanged, [this] { schedule(kRows); });
  for (auto signal : {&FoldersState::foldersChanged, &FoldersState::selectedFolderIDChanged})
    follow(state.folders(), signal, [this] { schedule(kRows); });
  // From here on the signals concern values that refreshRows does not compare, such as verified
  // marks and story rings. With kRows a row already read would be taken as unchanged and keep its
  // old look.
  follow(state.names(), &NamesState::verifiedChanged, [this] { schedule(kAllRows); });
  follow(state.callState(), &CallsState::groupCallsChanged, [this] { schedule(kAllRows); });
  for (auto signal : {&ChannelsState::channelInfoChanged, &ChannelsState::channelDetailsChanged})
    follow(state.channels(), signal, [this] { schedule(kAllRows); });
  follow(state.stories(), &StoriesState::storyItemsChanged, [this] { schedule(kAllRows); });
  follow(state.callState(), &CallsState::callsChanged, &SidebarLogic::followCalls);
  // The thread model announces its own edits through the standard model signals. All of them lead
  // to the same gathered pass, so a burst of row changes costs one refresh.
  QAbstractItemModel* threads = state.chatList()->threadsModel();
  const auto onThreads = [this] { schedule(kRows); };
  follow(threads, &QAbstractItemModel::dataChanged, onThreads);
  follow(threads, &QAbstractItemModel::rowsInserted, onThreads);
  follow(threads, &QAbstractItemModel::rowsRemoved, onThreads);
  follow(threads, &QAbstractItemModel::rowsMoved, onThreads);
  follow(threads, &QAbstractItemModel::modelReset, onThreads);
}

// The cache is emptied first, because its rows were made from the state followed before.
void SidebarLogic::refresh() {
  rowCache_.clear();
  selectedRow_.reset();
  // Has to come before doGatheredWork: it schedules kAllRows, which makes sure there is work to
  // do. The call it queues finds the mask already empty later and does nothing, unless more work
  // has arrived by then.
  followCalls();
  doGatheredWork();
}

// Runs on a new state and again whenever the call manager is replaced, so the old manager's
// connection is dropped first. Disconnecting an empty connection does no harm.
void SidebarLogic::followCalls() {
  disconnect(callsConnection_);
  CallManager* calls = state_ ? state_->callState()->calls() : nullptr;
  const auto joined = [](const CallManager* m) -> std::optional<std::string> {
    // The call id counts only during a group call. Outside one the result is none, whatever id the
    // manager holds.
    return m && m->inGroupCall() ? m->callID() : std::nullopt;
  };
  // Stored before connecting, so the first change signal already has something to be compared
  // with.
  joinedCallID_ = joined(calls);
  if (calls)
    callsConnection_ = connect(calls, &CallManager::changed, this, [this, calls, joined] {
      // The manager's signal also fires for changes that leave the user in the same group call, or
      // in none; those must not cost a pass over all rows.
      if (joined(calls) == joinedCallID_) return;
      joinedCallID_ = joined(calls);
      schedule(kAllRows);
    });
  // The call pill's label is made with the manager itself, so a different manager may change it
  // even if the joined call is the same.
  schedule(kAllRows);
}

void SidebarLogic::setQuery(const QString& query) {
  if (query_ == query) return;
  query_ = query;
  emit queryChanged();
  // Besides filtering the list, this brings the changed signal that trailing, the folder tabs and
  // the requests entry are announced with; queryChanged does not cover them.
  schedule(kRows);
}

// If work was waiting, changed is emitted before this returns, so listeners run inside the call.
const ChatRowsModel& SidebarLogic::rowsModel() {
  flush();
  return rows_;
}

// Requests add up in the mask while one call is queued: kFooter and then kRows give 1 | 4 = 5 and
// a single flush. As the call is queued on this object, Qt drops it if the object is destroyed
// first.
void SidebarLogic::schedule(unsigned work) {
  pending_ |= work;
  if (flushPosted_) return;
  flushPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the flush, so that work scheduled by a listener of changed queues a new
        // call instead of waiting for one that has already run.
        flushPosted_ = false;
        flush();
      },
      Qt::QueuedConnection);
}

void SidebarLogic::flush() {
  // Footer work alone also gets here with true, since its getters read the state afresh and need
  // nothing more than the signal.
  if (doGatheredWork()) emit changed();
}

bool SidebarLogic::doGatheredWork() {
  // The mask is taken and cleared before the work runs, so anything scheduled meanwhile stays for
  // the next pass.
  const unsigned work = std::exchange(pending_, 0u);
  if (!work) return false;
  // A new generation makes the stamps of all cached rows out of date, and refreshRows then makes
  // the read ones again even if their compared parts are equal.
  if (work & kAllRows) ++generation_;
  // A pass over the rows works out the selection as well, so kSelection needs its own step only
  // when no row work is pending.
  if (work & (kRows | kAllRows))
    refreshRows();
  else if (work & kSelection)
    refreshSelection();
  return true;
}

// The cheap path for switching chats: going from A to B makes at most those two rows again,
// without filtering the list or looking at the other rows.
void SidebarLogic::refreshSelection() {
  QSet<QString> remade;
  std::optional<std::string> selected;
  if (state_ && !state_->navigation()->showingLibrary() && !state_->navigation()->showingRequests() &&
      state_->navigation()->selectedThreadID())
    selected = state_->navigation()->selectedThreadID()->rawValue();
  if (selected == selectedRow_) return;
  // Only the row that showed as selected and the one that does now can
  // differ; the rest of the list stays as it is.
  for (const auto& id : {selectedRow_, selected}) {
    if (!id) continue;
    const auto cached = rowCache_.find(*id);
    if (cached == rowCache_.end()) continue;
    CachedRow& row = cached->second;
    // A row not read yet has nothing to correct; rowValues will take the selection from the state
    // when it makes the values.
    if (!row.shown) continue;
    row.shown->selected = id == selected;
    // makeRow reads the selection from the state, not from the flag set above. The flag records
    // what these values were made with, for the comparison in refreshRows.
    QVariantMap values = makeRow(row.shown->thread, row.today);
    if (values == row.shown->values) continue;
    row.shown->values = std::move(values);
    remade.insert(row.key);
  }
  // A selected chat that the list does not hold, say because a search leaves it out, is not
  // remembered, as no row shows it.
  selectedRow_ = selected && rowCache_.count(*selected) ? selected : std::nullopt;
  rows_.changeRows(remade);
}

// Walks the filtered chats once, stamps their cache entries with the number of this pass, brings
// the rows already read up to date, and then drops the entries without the stamp.
void SidebarLogic::refreshRows() {
  QStringList ids;
  QSet<QString> remade;
  // Counted up before use, so the first pass is 1 and a new entry, whose listedIn is 0, is not
  // mistaken for one already listed.
  const std::uint64_t pass = ++refreshes_;
  selectedRow_.reset();
  if (state_) {
    const AppState& state = *state_;
    const QDate today = Format::currentDay();
    const bool covered = state.navigation()->showingLibrary() || state.navigation()->showingRequests();
    const auto selected = state.navigation()->selectedThreadID();
    const std::vector<const ChatThread*> chats = sidebar::filteredRows(state, query_.toStdString());
    ids.reserve(static_cast<qsizetype>(chats.size()));
    for (const ChatThread* listed : chats) {
      const ChatThread& thread = *listed;
      const bool isSelected = !covered && selected == thread.id;
      if (isSelected) selectedRow_ = thread.id.rawValue();

      // An existing entry is kept with its values; only a chat new to the list gets an empty one.
      auto [cached, added] = rowCache_.try_emplace(thread.id.rawValue());
      CachedRow& row = cached->second;
      if (added) row.key = text(thread.id.rawValue());
      if (row.listedIn == pass) continue;  // a chat listed twice keeps its first row, and only it
      row.listedIn = pass;
      ids.push_back(row.key);
      // An unread row costs no more than its stamps. They record the day and generation its values
      // will belong to if a view reads it before the next refresh.
      if (!row.shown) {
        row.today = today;
        row.generation = generation_;
        continue;
      }
      // A row a view has read is made again when what it is made from
      // changed, and reported only when what it shows differs.
      ShownRow& shown = *row.shown;
      const bool sameThread = shown.thread == thread;
      if (!sameThread) shown.thread = thread;
      const ChatMessage* last = state.messageState()->lastMessage(thread.id);
      std::optional<std::string> author = previewAuthor(thread, last);
      const bool typing = state.chats()->typingThreads().count(thread.id) != 0;
      const bool sameLast = last ? shown.last && *shown.last == *last : !shown.last;
      // All of these must match for the old values to stand. The day is among them because the
      // time text depends on it, so after midnight the next refresh makes the read rows again.
      if (row.generation == generation_ && row.today == today && sameThread && sameLast && shown.author == author &&
          shown.typing == typing && shown.selected == isSelected)
        continue;
      if (!sameLast) shown.last = last ? std::optional<ChatMessage>(*last) : std::nullopt;
      shown.author = std::move(author);
      shown.typing = typing;
      shown.selected = isSelected;
      row.today = today;
      row.generation = generation_;
      QVariantMap values = makeRow(thread, today);
      // Compared before the new values move in. A chat can change in ways its row does not show,
      // and such a row is not reported.
      if (values != shown.values) remade.insert(row.key);
      shown.values = std::move(values);
    }
  }
  // Rows that left the list are forgotten: a chat that comes back is made again.
  std::erase_if(rowCache_, [pass](const auto& entry) { return entry.second.listedIn != pass; });
  // Comes last because the model reads values back through rowValues, which needs the cache to
  // match the new ids.
  rows_.setRows(ids, remade);
}

// Makes a row's values on the first read and returns the stored ones after that. An unknown id, or
// no state, gives a shared empty map, so there is always something to refer to.
const QVariantMap& SidebarLogic::rowValues(const QString& id) {
  static const QVariantMap none;
  const auto cached = rowCache_.find(id.toStdString());
  if (cached == rowCache_.end() || !state_) return none;
  CachedRow& row = cached->second;
  if (!row.shown) {
    const AppState& state = *state_;
    const ChatThread* listed = listedThread(ThreadID(cached->first));
    // The chat may have left the state since the last refresh. Nothing is stored then, so a later
    // read tries again.
    if (!listed) return none;
    const ChatThread& thread = *listed;
    auto shown = std::make_unique<ShownRow>();
    shown->thread = thread;
    const ChatMessage* last = state.messageState()->lastMessage(thread.id);
    // The last message, author, typing and selection are stored next to the values as the baseline
    // the next refresh compares with.
    if (last) shown->last = *last;
    shown->author = previewAuthor(thread, last);
    shown->typing = state.chats()->typingThreads().count(thread.id) != 0;
    shown->selected = !state.navigation()->showingLibrary() && !state.navigation()->showingRequests() &&
                      state.navigation()->selectedThreadID() == thread.id;
    // Uses the day of the last refresh instead of asking the clock, so that row.today stays true
    // of these values and the change of day is noticed.
    shown->values = makeRow(thread, row.today);
    row.shown = std::move(shown);
  }
  return row.shown->values;
}

// Needs a state; rowValues checks for one first. The pointer leads into the state's own storage,
// so it is for immediate use and not for keeping.
const ChatThread* SidebarLogic::listedThread(const ThreadID& id) const {
  // A channel's row is the channels slice's, as the list takes it.
  if (ChannelsState::channelOf(id)) {
    for (const ChatThread& channel : state_->channels()->channelThreads())
      if (channel.id == id) return &channel;
    return nullptr;
  }
  // The test asks whether there is an index at all, so a chat at index 0 is found like any other.
  if (const auto row = state_->chatList()->threadsModel()->indexOf(id)) return &state_->chatList()->threadsModel()->at(*row);
  return nullptr;
}

// The result serves to notice a renamed sender; the name that is displayed comes from rowPreview
// in makeRow. Own messages and chats that are not groups have no author here.
std::optional<std::string> SidebarLogic::previewAuthor(const ChatThread& thread, const ChatMessage* last) const {
  if (last && !last->isMine && thread.kind == ThreadKind::group) return state_->names()->displayName(last->senderID);
  return std::nullopt;
}

// Goes past the cache and takes the current day, so it needs a state but not a listed chat.
QVariantMap SidebarLogic::rowFor(const ChatThread& thread) const { return makeRow(thread, Format::currentDay()); }

QVariantMap SidebarLogic::makeRow(const ChatThread& thread, const QDate& today) const {
  const AppState& state = *state_;
  const QString id = text(thread.id.rawValue());
  const RowPreview preview = state.chatList()->rowPreview(thread);
  // Three outcomes: no ring at all, or a ring whose flag is true or false. They become -1, 1 and 0
  // in storyRing below.
  const std::optional<bool> ring = state.stories()->storyRing(thread);
  const auto group = chatIDs::groupID(thread);
  const auto& live = state.callState()->groupCalls().live;
  // A chat that is not a group takes the end iterator, so one comparison covers both "no group"
  // and "no live call". The iterator is read below only when liveCall is true.
  const auto call = group ? live.find(*group) : live.end();
  const bool liveCall = call != live.end();
  const bool typing = state.chats()->typingThreads().count(thread.id) != 0;
  const bool covered = state.navigation()->showingLibrary() || state.navigation()->showingRequests();
  // Missing parts become empty strings, not absent keys, so a row has the same keys whatever it
  // shows. An author "Anna" becomes "Anna:", and a live call gives hasRing even without stories.
  return {
      {QStringLiteral("id"), id},
      {QStringLiteral("kind"), text(std::string(rawValue(thread.kind)))},
      {QStringLiteral("title"), text(shown::name(thread.title))},
      {QStringLiteral("timeText"), Format::rowTime(thread.lastActivity, today)},
      {QStringLiteral("unreadCount"), static_cast<qint64>(thread.unreadCount)},
      {QStringLiteral("isOnline"), thread.isOnline},
      {QStringLiteral("isMuted"), thread.isMuted},
      {QStringLiteral("isPinned"), thread.isPinned},
      {QStringLiteral("selected"), !covered && state.navigation()->selectedThreadID() == thread.id},
      {QStringLiteral("typing"), typing},
      {QStringLiteral("verified"), state.names()->isVerified(thread)},
      {QStringLiteral("badgeLeading"), thread.kind != ThreadKind::peer},
      {QStringLiteral("previewIcon"), preview.icon ? text(*preview.icon) : QString()},
      {QStringLiteral("previewAuthor"), preview.author ? text(*preview.author) + QLatin1Char(':') : QString()},
      // An empty preview keeps the line's height.
      {QStringLiteral("previewText"), preview.text.empty() ? QStringLiteral(" ") : text(preview.text)},
      // No ticks while somebody types: the line shows the typing text.
      {QStringLiteral("tick"), preview.tick && !typing ? text(std::string(rawValue(*preview.tick))) : QString()},
      {QStringLiteral("storyRing"), ring ? (*ring ? 1 : 0) : -1},
      {QStringLiteral("hasRing"), ring.has_value() || liveCall},
      {QStringLiteral("liveCall"), liveCall},
      {QStringLiteral("callPreview"), liveCall ? text(CallViewRules::livePreview(call->second.count)) : QString()},
      {QStringLiteral("callPill"),
       liveCall ? text(CallViewRules::pillLabel(state.callState()->calls(), call->second)) : QString()},
  };
}

// Looks at the raw text, so a single blank typed into the field already hides the entry.
bool SidebarLogic::requestsEntry() const {
  return state_ && !state_->directory()->requests().empty() && query_.isEmpty() && sidebar::showsRequests(*state_);
}

bool SidebarLogic::nothingFound() const {
  // Goes by the trimmed key, so blanks alone are not a search. The count is that of the last
  // refresh, which is why the property is announced with changed, after the rows are done.
  return !sidebar::searchKey(query_.toStdString()).empty() && rows_.count() == 0;
}

QString SidebarLogic::trailing() const {
  // Typed text wins over stories, so the field can be cleared whether or not there are any.
  if (!query_.isEmpty()) return QStringLiteral("clear");
  if (state_ && state_->stories()->hasAnyStories()) return QStringLiteral("stories");
  return QStringLiteral("shortcut");
}

QString SidebarLogic::shortcutHint() const {
  // Qt supplies the platform's own Find shortcut in its native notation, which is ⌘F on macOS.
  return QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText);
}

bool SidebarLogic::storiesStripAllowed() const {
  return state_ && query_.isEmpty() && !state_->stories()->storyPeople().empty();
}

bool SidebarLogic::showsFolderTabs() const {
  return state_ && !state_->folders()->folders().empty() && query_.isEmpty();
}

int SidebarLogic::requestCount() const { return state_ ? static_cast<int>(state_->directory()->requests().size()) : 0; }

// Picks the display name, else the handle, else the user id, for each request, and joins the
// results in the order of the requests.
QString SidebarLogic::requestNames() const {
  QStringList names;
  if (state_)
    for (const RosterEntryDTO& entry : state_->directory()->requests())
      names << text(shown::name(entry.display_name.value_or(entry.handle.value_or(entry.peer_user_id))));
  return names.join(QStringLiteral(", "));
}

QString SidebarLogic::selfName() const { return state_ ? text(state_->session()->selfDisplayName()) : QString(); }

bool SidebarLogic::selfOnline() const { return state_ && state_->session()->connection() == ConnectionState::online; }

bool SidebarLogic::selfVerified() const { return state_ && sidebar::ownVerified(*state_); }

QString SidebarLogic::connectionLabel() const {
  return state_ ? sidebar::connectionLine(state_->session()->connection(), state_->session()->catchingUp()).text : QString();
}

QString SidebarLogic::statusRole() const {
  // Without a state the dot takes the same role as when signed out.
  const auto role = state_ ? sidebar::connectionLine(state_->session()->connection(), state_->session()->catchingUp()).dot
                           : Theme::Role::textTertiary;
  // The enum value's name is passed on as text, so renaming a role in Theme also changes what QML
  // receives here.
  return QString::fromLatin1(QMetaEnum::fromType<Theme::Role>().valueToKey(static_cast<int>(role)));
}

// Searches all listed chats, not just those the query or folder lets through. It returns a copy,
// so callers can change the state while still using it. A result also proves that there is a
// state, and callers rely on that instead of checking again.
std::optional<ChatThread> SidebarLogic::find(const QString& threadID) const {
  if (!state_) return std::nullopt;
  const ThreadID id(threadID.toStdString());
  for (const ChatThread* thread : state_->chatList()->listedThreadRows())
    if (thread->id == id) return *thread;
  return std::nullopt;
}

// The library and requests panes are closed too, since the list shows no selection while either is
// open. The signals this sets off are gathered into one refresh.
void SidebarLogic::select(const QString& threadID) {
  if (!state_) return;
  state_->navigation()->setSelectedThreadID(ThreadID(threadID.toStdString()));
  state_->navigation()->setShowingLibrary(false);
  state_->navigation()->setShowingRequests(false);
}

// The library and the requests pane exclude each other, here and in openRequests. The selected
// chat is left alone, so its row shows as selected again once the pane closes.
void SidebarLogic::toggleLibrary() {
  if (!state_) return;
  state_->navigation()->setShowingLibrary(!state_->navigation()->showingLibrary());
  state_->navigation()->setShowingRequests(false);
}

void SidebarLogic::newChat() {
  if (state_) state_->navigation()->setShowingNewChat(true);
}

void SidebarLogic::openRequests() {
  if (!state_) return;
  state_->navigation()->setShowingRequests(true);
  state_->navigation()->setShowingLibrary(false);
}

void SidebarLogic::setStories(bool expanded) {
  if (state_) state_->stories()->setStoriesExpanded(expanded);
}

void SidebarLogic::toggleStories() {
  if (state_) setStories(!state_->stories()->storiesExpanded());
}

void SidebarLogic::listScrolled(double y) {
  if (!state_) return;
  const StoriesState& stories = *state_->stories();
  // No value means the strip stays as it is, so most scroll steps do not touch the state.
  if (const auto next = sidebar::storiesStripAfterScroll(y, stories.storiesExpanded(), !stories.storyPeople().empty()))
    setStories(*next);
}

void SidebarLogic::openStories(const QString& threadID) {
  if (!state_) return;
  const ChatThread thread{.id = ThreadID(threadID.toStdString())};
  if (const auto peer = chatIDs::peerID(thread)) state_->stories()->openStories(*peer);
}

void SidebarLogic::joinCall(const QString& threadID) {
  const auto thread = find(threadID);
  const auto group = thread ? chatIDs::groupID(*thread) : std::nullopt;
  // A group can be set only if find succeeded, so state_ is known to be there when the second half
  // is evaluated.
  if (!group || !state_->callState()->calls()) return;
  state_->callState()->calls()->enterGroupCall(*group, thread->title);
}

QVariantMap SidebarLogic::contextMenu(const QString& threadID) const {
  const auto thread = find(threadID);
  if (!thread) return {};
  const sidebar::RowMenu menu = sidebar::rowMenu(*state_, *thread);
  QVariantList folders;
  for (const auto& toggle : menu.addToFolder)
    folders.push_back(QVariantMap{{QStringLiteral("id"), text(toggle.id)},
                                  {QStringLiteral("label"), text(toggle.label)},
                                  {QStringLiteral("on"), toggle.on}});
  return {
      {QStringLiteral("pinTitle"), text(menu.pinTitle)},
      {QStringLiteral("muteTitle"), text(menu.muteTitle)},
      {QStringLiteral("markRead"), menu.markRead},
      {QStringLiteral("folderItems"), menu.folderItems},
      {QStringLiteral("folderPinTitle"), text(menu.folderPinTitle)},
      {QStringLiteral("removeFromFolder"), menu.removeFromFolder},
      {QStringLiteral("folders"), folders},
  };
}

void SidebarLogic::togglePinned(const QString& threadID) {
  // The new value is the opposite of what the state holds at the click, not of what the menu
  // showed when it was opened.
  if (const auto thread = find(threadID)) state_->chatList()->setPinned(thread->id, !thread->isPinned);
}

void SidebarLogic::toggleMuted(const QString& threadID) {
  if (const auto thread = find(threadID)) state_->chatList()->setMuted(thread->id, !thread->isMuted);
}

void SidebarLogic::markRead(const QString& threadID) {
  if (const auto thread = find(threadID)) state_->messageState()->markRead(thread->id);
}

void SidebarLogic::togglePinInFolder(const QString& threadID) {
  if (const auto thread = find(threadID)) state_->folders()->togglePinInSelectedFolder(*thread);
}

void SidebarLogic::removeFromFolder(const QString& threadID) {
  const auto thread = find(threadID);
  if (!thread) return;
  const auto folder = state_->folders()->selectedFolder();
  // The folder is tested again at the click, because the selection or its chats may have changed
  // since the menu was built and toggleChat would then add the chat.
  if (folder && state_->folders()->folderTakes(*folder, *thread)) state_->folders()->toggleChat(*thread, folder->id);
}

void SidebarLogic::toggleInFolder(const QString& threadID, const QString& folderID) {
  if (const auto thread = find(threadID)) state_->folders()->toggleChat(*thread, folderID.toStdString());
}

void SidebarLogic::showDevices() {
  if (state_) state_->navigation()->setShowingDevices(true);
}

void SidebarLogic::newFolder() {
  // Hands the editor a draft with a new id and an empty name; the list of folders is not touched
  // here.
  if (state_) state_->folders()->setFolderEditor(ChatFolder(ChatFolder::newID(), ""));
}

void SidebarLogic::unlink() {
  if (state_) signout::request(*state_);
}

}  // namespace plimo
