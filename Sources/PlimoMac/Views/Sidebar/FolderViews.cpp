/*
 * Builds the rows and texts of the folder tabs, the chat picker and the folder editor from the
 * application state, and writes confirmed folder changes back to it. Tabs and editor meet only in
 * that state: a tab action sets the folder to edit, the editor follows that signal and starts on a
 * copy, and saving hands the whole folder list back. The picker never writes to the state; its
 * result is a list of ids that applyPick() takes in. Row lists are rebuilt in full and given to
 * keyed models. Without a state, lookups find nothing and saving does nothing.
 */
#include "PlimoMac/Views/Sidebar/FolderViews.h"

#include "PlimoModels/UnicodeText.h"

#include <algorithm>

namespace plimo {

namespace {

// Duplicates collapse and the ids come out sorted, which the set difference in applyPick() needs.
std::set<std::string> idSet(const QStringList& ids) {
  std::set<std::string> set;
  for (const QString& id : ids) set.insert(id.toStdString());
  return set;
}

QStringList idList(const std::set<std::string>& ids) {
  QStringList list;
  for (const std::string& id : ids) list << QString::fromStdString(id);
  return list;
}

// Ids that are not pinned are ignored, so callers can pass a whole set without checking it first.
void dropFromPinned(ChatFolder& folder, const std::set<std::string>& ids) {
  std::erase_if(folder.pinned, [&](const std::string& id) { return ids.count(id) != 0; });
}

}  // namespace

QString folderBadgeText(std::int64_t unread) {
  if (unread < 1) return {};
  return unread < 100 ? QString::number(unread) : QStringLiteral("99+");
}

// ======== FolderTabsLogic ========

FolderTabsLogic::FolderTabsLogic(QObject* parent)
    : StateView(parent), pills_({"id", "label", "unread", "badge", "selected"}) {}

void FolderTabsLogic::watch(AppState& state) {
  // A braced list can hold signals of one class only if they share one pointer type, so each state
  // object has its own loop or call.
  follow(state.chatList(), &ChatListState::threadsChanged);
  for (auto signal : {&DirectoryState::requestsChanged, &DirectoryState::contactIDsChanged,
                      &DirectoryState::rosterLoadedChanged})
    follow(state.directory(), signal);
  follow(state.channels(), &ChannelsState::channelThreadsChanged);
  for (auto signal : {&FoldersState::foldersChanged, &FoldersState::selectedFolderIDChanged})
    follow(state.folders(), signal);
}

void FolderTabsLogic::refresh() {
  QList<QVariantMap> pills;
  if (state_) {
    // If the selected id matches no folder in the list, no pill is marked, not even the all-chats
    // one, as that needs an empty selection.
    const auto& selected = state_->folders()->selectedFolderID();
    const auto pill = [&](const QString& id, const QString& label, std::int64_t unread, bool isSelected) {
      pills.push_back({{QStringLiteral("id"), id},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("unread"), static_cast<qint64>(unread)},
                       {QStringLiteral("badge"), folderBadgeText(unread)},
                       {QStringLiteral("selected"), isSelected}});
    };
    pill(QString(), QStringLiteral("Все чаты"), state_->folders()->folderUnread(std::nullopt), !selected);
    for (const ChatFolder& folder : state_->folders()->folders())
      pill(QString::fromStdString(folder.id), QString::fromStdString(folder.label()),
           state_->folders()->folderUnread(folder), selected && *selected == folder.id);
  }
  pills_.setRows(pills);
}

// Differs from the pill's own id for all chats, which is an empty string: here it is "all".
QString FolderTabsLogic::selectedKey() const {
  if (!state_ || !state_->folders()->selectedFolderID()) return QStringLiteral("all");
  return QString::fromStdString(*state_->folders()->selectedFolderID());
}

// Reads the copy taken by askDelete(), so the title stays the same even if the folder list changes
// while the question is up.
QString FolderTabsLogic::deleteTitle() const {
  return deleting_ ? QStringLiteral("Удалить папку «") + QString::fromStdString(deleting_->name) + QStringLiteral("»?") : QString();
}

void FolderTabsLogic::select(const QString& folderID) {
  if (!state_) return;
  state_->folders()->setSelectedFolderID(folderID.isEmpty() ? std::nullopt : std::optional(folderID.toStdString()));
}

// A found index implies that state_ is set, so callers use state_ without a check of their own.
// The index holds only until the folder list changes.
std::optional<std::size_t> FolderTabsLogic::indexOf(const QString& folderID) const {
  if (!state_) return std::nullopt;
  const auto& folders = state_->folders()->folders();
  for (std::size_t i = 0; i < folders.size(); ++i)
    if (folders[i].id == folderID.toStdString()) return i;
  return std::nullopt;
}

bool FolderTabsLogic::canMoveLeft(const QString& folderID) const {
  const auto at = indexOf(folderID);
  return at && *at >= 1;
}

bool FolderTabsLogic::canMoveRight(const QString& folderID) const {
  const auto at = indexOf(folderID);
  // With three folders, index 1 can move (2 < 3) and index 2 cannot (3 < 3 is false).
  return at && *at + 1 < state_->folders()->folders().size();
}

void FolderTabsLogic::move(const QString& folderID, int by) {
  const auto at = indexOf(folderID);
  if (!at) return;
  std::vector<ChatFolder> folders = state_->folders()->folders();
  // Signed on purpose: index 0 moved by -1 must give -1 and be refused below, where an unsigned
  // index would wrap to a huge number.
  const auto other = static_cast<std::ptrdiff_t>(*at) + by;
  if (other < 0 || other >= static_cast<std::ptrdiff_t>(folders.size())) return;
  // A swap equals a move only between neighbours, so `by` has to be -1 or +1 to keep the order of
  // the other folders.
  std::swap(folders[*at], folders[static_cast<std::size_t>(other)]);
  state_->folders()->saveFolders(std::move(folders));
}

void FolderTabsLogic::moveLeft(const QString& folderID) { move(folderID, -1); }
void FolderTabsLogic::moveRight(const QString& folderID) { move(folderID, +1); }

// Only posts the request; the editor starts when it hears that the state's folder to edit has
// changed.
void FolderTabsLogic::edit(const QString& folderID) {
  if (const auto at = indexOf(folderID)) state_->folders()->setFolderEditor(state_->folders()->folders()[*at]);
}

// The new folder is not in the list yet, which is how the editor's isNew() tells it apart. It gets
// there only through save().
void FolderTabsLogic::add() {
  if (state_) state_->folders()->setFolderEditor(ChatFolder(ChatFolder::newID(), ""));
}

void FolderTabsLogic::askDelete(const QString& folderID) {
  if (const auto at = indexOf(folderID)) {
    // A copy, not an index, so the question still means the same folder if the list is reordered
    // meanwhile.
    deleting_ = state_->folders()->folders()[*at];
    emit deletingChanged();
  }
}

// Takes the current list and removes by id, so other changes made since the question was asked are
// kept. The pending folder stays set until endDelete() clears it.
void FolderTabsLogic::confirmDelete() {
  if (!state_ || !deleting_) return;
  std::vector<ChatFolder> folders = state_->folders()->folders();
  std::erase_if(folders, [&](const ChatFolder& folder) { return folder.id == deleting_->id; });
  state_->folders()->saveFolders(std::move(folders));
}

void FolderTabsLogic::endDelete() {
  deleting_.reset();
  emit deletingChanged();
}

// ======== ChatPickerLogic ========

ChatPickerLogic::ChatPickerLogic(QObject* parent) : StateView(parent), offered_({"id", "title", "ticked"}) {}

void ChatPickerLogic::watch(AppState& state) { follow(state.chatList(), &ChatListState::threadsChanged); }

void ChatPickerLogic::setTitle(const QString& title) {
  if (title_ == title) return;
  title_ = title;
  emit titleChanged();
}

void ChatPickerLogic::setQuery(const QString& query) {
  if (query_ == query) return;
  query_ = query;
  emit queryChanged();
  refresh();
}

// Turning it off empties the offered rows but leaves the picked set alone, so result() still works
// after the sheet is down.
void ChatPickerLogic::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  emit activeChanged();
  refresh();
}

void ChatPickerLogic::begin(const QStringList& picked) {
  picked_ = idSet(picked);
  query_.clear();
  emit queryChanged();
  emit pickedChanged();
  // setActive(true) returns early when the picker is already active, so the rows must then be
  // rebuilt here to show the new set.
  if (active_) refresh();
  else setActive(true);
}

void ChatPickerLogic::toggle(const QString& threadID) {
  const std::string id = threadID.toStdString();
  // erase() returns the number removed: 0 means the id was not picked, so it is added.
  if (!picked_.erase(id)) picked_.insert(id);
  emit pickedChanged();
  refresh();
}

QStringList ChatPickerLogic::result() const { return idList(picked_); }

void ChatPickerLogic::refresh() {
  QList<QVariantMap> rows;
  // Nothing while the sheet is down: the whole chat list is no work to redo
  // on every change of it while nobody looks.
  if (state_ && active_) {
    // Not trimmed: spaces at either end are part of what is searched.
    const std::string q = lowercased(query_.toStdString());
    for (const ChatThread& thread : state_->chatList()->threadRows()) {
      // The match ignores case and may sit anywhere in the title: "ann" keeps both "Anna" and
      // "Joanna". Ticked chats are filtered too, but stay in the picked set.
      if (!q.empty() && lowercased(thread.title).find(q) == std::string::npos) continue;
      rows.push_back({{QStringLiteral("id"), QString::fromStdString(thread.id.rawValue())},
                      {QStringLiteral("title"), QString::fromStdString(thread.title)},
                      {QStringLiteral("ticked"), picked_.count(thread.id.rawValue()) != 0}});
    }
  }
  offered_.setRows(rows);
}

// ======== FolderEditorLogic ========

const std::vector<std::string>& FolderEditorLogic::iconChoices() {
  // Built once, on the first call, so the returned reference stays valid. U+FE0F is part of the
  // choices that carry it, and isChosen() compares whole strings.
  static const std::vector<std::string> choices = {
      "\U0001F4C1", "\U0001F4AC", "\U0001F464", "\U0001F465", "\U0001F4E2", "\u2B50",     "\u2764\uFE0F",
      "\U0001F3E0", "\U0001F4BC", "\U0001F3AE", "\U0001F393", "\U0001F3B5", "\U0001F4DA", "\u2708\uFE0F",
      "\u26BD",     "\U0001F6D2", "\U0001F4B0", "\U0001F916", "\U0001F525", "\U0001F389",
  };
  return choices;
}

FolderEditorLogic::FolderEditorLogic(QObject* parent)
    : StateView(parent), folder_("", ""), included_({"id", "title"}), excluded_({"id", "title"}) {}

void FolderEditorLogic::watch(AppState& state) {
  // Only the edit request is followed: a change of the folder list or the chats does not disturb
  // the copy being edited.
  follow(state.folders(), &FoldersState::folderEditorChanged, &FolderEditorLogic::requestMoved);
}

void FolderEditorLogic::requestMoved() {
  // The copy is made before the signal, so a sheet that opens on `requested` already finds its
  // folder. When the request is cleared, the copy stays as it was.
  beginFromState();
  emit requestedChanged();
}

void FolderEditorLogic::refresh() {
  requestMoved();
  // Needed even though begin() also shows the folder: with no request begin() is not run, yet the
  // titles must be looked up in the new state.
  showFolder();
}

void FolderEditorLogic::begin(const ChatFolder& folder) {
  folder_ = folder;
  error_.reset();
  emit errorChanged();
  showFolder();
}

void FolderEditorLogic::beginFromState() {
  if (state_ && state_->folders()->folderEditor()) begin(*state_->folders()->folderEditor());
}

bool FolderEditorLogic::isNew() const {
  if (!state_) return true;
  return std::none_of(state_->folders()->folders().begin(), state_->folders()->folders().end(),
                      [&](const ChatFolder& folder) { return folder.id == folder_.id; });
}

bool FolderEditorLogic::synced() const { return state_ && state_->folders()->foldersSynced(); }

void FolderEditorLogic::showFolder() {
  included_.setRows(chatRows(folder_.include));
  excluded_.setRows(chatRows(folder_.exclude));
  emit folderChanged();
}

QList<QVariantMap> FolderEditorLogic::chatRows(const std::set<std::string>& ids) const {
  // std::set keeps the ids in ascending order, as the lists show them.
  QList<QVariantMap> rows;
  for (const std::string& id : ids) {
    // The fallback title for an id with no loaded chat; its row still appears, so it can be
    // removed.
    QString title = QStringLiteral("Чат");
    if (state_)
      for (const ChatThread& thread : state_->chatList()->threadRows())
        if (thread.id.rawValue() == id) {
          title = QString::fromStdString(thread.title);
          break;
        }
    rows.push_back({{QStringLiteral("id"), QString::fromStdString(id)}, {QStringLiteral("title"), title}});
  }
  return rows;
}

void FolderEditorLogic::setName(const QString& name) {
  if (name.toStdString() == folder_.name) return;
  folder_.name = name.toStdString();
  emit folderChanged();
}

// Each flag setter returns early on an equal value, so a control writing back what it was just
// told causes no further signal.
#define PLIMO_EDITOR_FLAG(setter, field) \
  void FolderEditorLogic::setter(bool on) {   \
    if (folder_.field == on) return;     \
    folder_.field = on;                  \
    emit folderChanged();                \
  }
PLIMO_EDITOR_FLAG(setContacts, contacts)
PLIMO_EDITOR_FLAG(setNonContacts, nonContacts)
PLIMO_EDITOR_FLAG(setGroups, groups)
PLIMO_EDITOR_FLAG(setChannels, channels)
PLIMO_EDITOR_FLAG(setExcludeMuted, excludeMuted)
PLIMO_EDITOR_FLAG(setExcludeRead, excludeRead)
#undef PLIMO_EDITOR_FLAG

QStringList FolderEditorLogic::emojis() const {
  QStringList list;
  for (const std::string& emoji : iconChoices()) list << QString::fromStdString(emoji);
  return list;
}

void FolderEditorLogic::chooseEmoji(const QString& emoji) {
  folder_.emoji = emoji.isEmpty() ? std::nullopt : std::optional(emoji.toStdString());
  emit folderChanged();
}

bool FolderEditorLogic::isChosen(const QString& emoji, bool noIcon) const {
  // For the no-icon cell the emoji argument is ignored.
  if (noIcon) return !folder_.emoji.has_value();
  return folder_.emoji && *folder_.emoji == emoji.toStdString();
}

void FolderEditorLogic::removeIncluded(const QString& threadID) {
  const std::string id = threadID.toStdString();
  folder_.include.erase(id);
  // A pin goes with its inclusion, or the folder would keep a pin for a chat taken out of it.
  dropFromPinned(folder_, {id});
  showFolder();
}

void FolderEditorLogic::removeExcluded(const QString& threadID) {
  folder_.exclude.erase(threadID.toStdString());
  showFolder();
}

QString FolderEditorLogic::pickerTitle(const QString& mode) const {
  return mode == QStringLiteral("exclude") ? QStringLiteral("Исключить чаты") : QStringLiteral("Добавить чаты");
}

QStringList FolderEditorLogic::pickerStart(const QString& mode) const {
  return idList(mode == QStringLiteral("exclude") ? folder_.exclude : folder_.include);
}

// The picked set replaces the old one, and the latest choice wins: a chat picked for one list
// leaves the other. Any mode but "exclude" counts as include.
void FolderEditorLogic::applyPick(const QString& mode, const QStringList& picked) {
  const std::set<std::string> chosen = idSet(picked);
  if (mode == QStringLiteral("exclude")) {
    folder_.exclude = chosen;
    for (const std::string& id : chosen) folder_.include.erase(id);
    dropFromPinned(folder_, chosen);
  } else {
    // Only chats that were included and no longer are lose their pins. With {a, b, c} included and
    // {b, d} picked, a and c are unpinned, while b keeps its pin, as does a pinned chat that was
    // never in the include set.
    std::set<std::string> dropped;
    std::set_difference(folder_.include.begin(), folder_.include.end(), chosen.begin(), chosen.end(),
                        std::inserter(dropped, dropped.end()));
    folder_.include = chosen;
    for (const std::string& id : chosen) folder_.exclude.erase(id);
    dropFromPinned(folder_, dropped);
  }
  showFolder();
}

bool FolderEditorLogic::save() {
  // Trimmed before the check, so a name of spaces counts as empty. The trimmed name stays in the
  // field even if saving fails.
  folder_.name = trimmed(folder_.name, TrimSet::whitespaces);
  emit folderChanged();
  if (folder_.name.empty())
    error_ = QStringLiteral("Введите название папки");
  else if (!folder_.hasInclusions())
    error_ = QStringLiteral("Добавьте хотя бы один чат или тип чатов");
  else
    error_.reset();
  // Sent on success too, so that an earlier message disappears.
  emit errorChanged();
  if (error_ || !state_) return false;
  std::vector<ChatFolder> folders = state_->folders()->folders();
  // An existing folder is replaced in its place and keeps its tab position; a new one goes to the
  // end.
  const auto same = std::find_if(folders.begin(), folders.end(), [&](const ChatFolder& f) { return f.id == folder_.id; });
  if (same != folders.end())
    *same = folder_;
  else
    folders.push_back(folder_);
  state_->folders()->saveFolders(std::move(folders));
  // Selected after the list is stored, so the id already has its folder there.
  state_->folders()->setSelectedFolderID(folder_.id);
  close();
  return true;
}

void FolderEditorLogic::deleteFolder() {
  // A folder that was never saved has nothing to remove, and the sheet stays open.
  if (!state_ || isNew()) return;
  std::vector<ChatFolder> folders = state_->folders()->folders();
  std::erase_if(folders, [&](const ChatFolder& folder) { return folder.id == folder_.id; });
  state_->folders()->saveFolders(std::move(folders));
  close();
}

void FolderEditorLogic::close() {
  // The check makes a second call harmless: save() closes the request, and the sheet's own closing
  // may call this again.
  if (state_ && state_->folders()->folderEditor()) state_->folders()->setFolderEditor(std::nullopt);
}

}  // namespace plimo
