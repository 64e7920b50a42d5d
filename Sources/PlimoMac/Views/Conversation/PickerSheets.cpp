/*
 * Filters the roster and the chat list by a search text and carries out the choice made in either
 * picker sheet. A new query or a followed signal leads to refresh, which fills shown_ and the
 * visible rows in the same order. That shared order is what lets choose use a clicked row's index
 * directly in shown_, so the two must be rebuilt together. The forward sheet is also driven by the
 * forward target in the sending state: it has rows only while a target is set.
 */
#include "PlimoMac/Views/Conversation/PickerSheets.h"

#include "PlimoModels/UnicodeText.h"

namespace plimo {

namespace sheets {

// Only the ends are trimmed, so spaces between words take part in the match: "  Ann B " becomes
// "ann b".
std::string normalizedQuery(std::string_view query) {
  return lowercased(trimmed(query, TrimSet::spacesAndTabs));
}

std::vector<RosterEntryDTO> filterRoster(std::string_view query, const std::vector<RosterEntryDTO>& contacts,
                                         const ContactName& nameOf) {
  const std::string q = normalizedQuery(query);
  if (q.empty()) return contacts;
  std::vector<RosterEntryDTO> out;
  for (const RosterEntryDTO& entry : contacts) {
    // The name comes from the same contactName call that titles the row, so a search matches what
    // the user reads there.
    const bool byName = lowercased(nameOf(entry)).find(q) != std::string::npos;
    const bool byHandle = entry.handle && lowercased(*entry.handle).find(q) != std::string::npos;
    if (byName || byHandle) out.push_back(entry);
  }
  return out;
}

// The empty roster is tested first because its filtered list is empty too and would otherwise get
// the text for a failed search.
std::optional<std::string> newChatEmptyText(bool rosterEmpty, bool filteredEmpty) {
  if (rosterEmpty) return "Контакты появятся после синхронизации";
  if (filteredEmpty) return "Никого не нашли";
  return std::nullopt;
}

std::vector<ChatThread> filterThreads(std::string_view query, const std::vector<ChatThread>& threads) {
  const std::string q = normalizedQuery(query);
  if (q.empty()) return threads;
  std::vector<ChatThread> out;
  for (const ChatThread& thread : threads)
    if (lowercased(thread.title).find(q) != std::string::npos) out.push_back(thread);
  return out;
}

}  // namespace sheets

// ---- shared ---------------------------------------------------------------------------------

void PickerSheetLogic::setQuery(const QString& query) {
  // Setting the same text again does nothing, not even an update; targetMoved has to allow for
  // this.
  if (query_ == query) return;
  query_ = query;
  update();
  emit queryChanged();
}

// The text is stored before rowsChanged goes out, since that signal is also what tells readers of
// emptyText to read it again.
void PickerSheetLogic::setRows(const QList<QVariantMap>& rows, QString emptyText) {
  rows_.setRows(rows);
  emptyText_ = std::move(emptyText);
  emit rowsChanged();
}

// ---- new chat -------------------------------------------------------------------------------

void NewChatSheetLogic::watch(AppState& state) {
  // The titles and verified marks are copied into the rows, so a change of names or marks has to
  // rebuild them just as a change of the contacts does.
  follow(state.directory(), &DirectoryState::contactsChanged);
  for (auto signal : {&NamesState::verifiedChanged, &NamesState::knownNamesChanged, &NamesState::contactAliasesChanged})
    follow(state.names(), signal);
  follow(state.chatList(), &ChatListState::threadsChanged);
}

void NewChatSheetLogic::refresh() {
  shown_.clear();
  if (!state()) return setRows({}, {});
  const AppState& s = *state();
  shown_ = sheets::filterRoster(query().toStdString(), s.directory()->contacts(),
                                [&](const RosterEntryDTO& entry) { return s.directory()->contactName(entry); });
  QList<QVariantMap> rows;
  for (const RosterEntryDTO& entry : shown_) {
    // One key serves both the avatar and the lookup among the verified, and the id is lower-cased
    // for it.
    const std::string key = "peer:" + lowercased(entry.peer_user_id);
    rows.push_back(QVariantMap{
        {"id", QString::fromStdString(entry.id())},
        {"title", QString::fromStdString(s.directory()->contactName(entry))},
        // An empty handle still gets its line.
        {"subtitle", entry.handle ? QString::fromStdString("@" + *entry.handle) : QString()},
        {"hasSubtitle", entry.handle.has_value()},
        {"avatarKey", QString::fromStdString(key)},
        // Verified by the user's own list, never by the roster's flag.
        {"verified", s.names()->verified().count(key) != 0},
    });
  }
  const auto empty = sheets::newChatEmptyText(s.directory()->contacts().empty(), shown_.empty());
  setRows(rows, empty ? QString::fromStdString(*empty) : QString());
}

void NewChatSheetLogic::choose(int index) {
  if (!state() || index < 0 || static_cast<std::size_t>(index) >= shown_.size()) return;
  // Taken as a copy, so the entry stays valid even if opening the chat leads to a refresh, which
  // clears shown_.
  const RosterEntryDTO entry = shown_[static_cast<std::size_t>(index)];
  state()->chatList()->openChat(entry);
  emit done();
}

// ---- forward --------------------------------------------------------------------------------

bool ForwardSheetLogic::shown() const { return state() && state()->sending()->forwardTarget().has_value(); }

void ForwardSheetLogic::watch(AppState& state) {
  follow(state.sending(), &SendingState::forwardTargetChanged, &ForwardSheetLogic::targetMoved);
  follow(state.chatList(), &ChatListState::threadsChanged);
  follow(state.names(), &NamesState::verifiedChanged);
  follow(state.directory(), &DirectoryState::requestsChanged);
  follow(state.channels(), &ChannelsState::channelThreadsChanged);
}

// Clearing a non-empty query already updates the rows through setQuery. With an empty query
// setQuery would return early, so the other branch calls update itself.
void ForwardSheetLogic::targetMoved() {
  // Each presentation starts with an empty search; the rows are made (or
  // let go) either way.
  if (state()->sending()->forwardTarget() && !query().isEmpty())
    setQuery(QString());
  else
    update();
  emit shownChanged();
}

void ForwardSheetLogic::refresh() {
  shown_.clear();
  // Rows only while the sheet is up: the whole chat list is no work to redo
  // on every change of it while nobody looks.
  if (!shown()) return setRows({}, {});
  const AppState& s = *state();
  shown_ = sheets::filterThreads(query().toStdString(), s.chatList()->listedThreads());
  QList<QVariantMap> rows;
  for (const ChatThread& thread : shown_) {
    rows.push_back(QVariantMap{
        {"id", QString::fromStdString(thread.id.rawValue())},
        {"title", QString::fromStdString(thread.title)},
        {"subtitle", QString()},
        {"hasSubtitle", false},
        {"avatarKey", QString::fromStdString(thread.id.rawValue())},
        {"verified", s.names()->isVerified(thread)},
    });
  }
  setRows(rows, QString());
}

void ForwardSheetLogic::choose(int index) {
  if (!state() || index < 0 || static_cast<std::size_t>(index) >= shown_.size()) return;
  // The message and the chat id are both copied before anything is sent, because clearing the
  // target below ends the presentation and a refresh then empties shown_.
  const auto message = state()->sending()->forwardTarget();
  if (!message) return;
  const ThreadID target = shown_[static_cast<std::size_t>(index)].id;
  state()->sending()->forward(*message, target);
  state()->sending()->setForwardTarget(std::nullopt);
  emit done();
}

// After a choice the target is already cleared, so a dismiss that follows it changes nothing.
void ForwardSheetLogic::dismiss() {
  if (state() && state()->sending()->forwardTarget()) state()->sending()->setForwardTarget(std::nullopt);
}

}  // namespace plimo
