#include "PlimoMac/State/ChatListModel.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <limits>

namespace plimo {

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
  const ChatThread& t = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return QString::fromStdString(t.title);
    case IdRole: return QString::fromStdString(t.id.rawValue());
    case KindRole: return QString::fromUtf8(rawValue(t.kind).data(), static_cast<qsizetype>(rawValue(t.kind).size()));
    case HandleRole: return optionalTextRole(t.handle);
    case AvatarHashRole: return optionalTextRole(t.avatarHash);
    case LastMessagePreviewRole: return optionalTextRole(t.lastMessagePreview);
    case LastActivityRole: return QDateTime::fromMSecsSinceEpoch(t.lastActivity.unixMilliseconds(), Qt::UTC);
    case UnreadCountRole: return QVariant::fromValue<qint64>(t.unreadCount);
    case IsOnlineRole: return t.isOnline;
    case IsMutedRole: return t.isMuted;
    case IsPinnedRole: return t.isPinned;
    default: return {};
  }
}

QHash<int, QByteArray> ChatListModel::roleNames() const {
  return {{IdRole, "threadId"},
          {KindRole, "kind"},
          {TitleRole, "title"},
          {HandleRole, "handle"},
          {AvatarHashRole, "avatarHash"},
          {LastMessagePreviewRole, "lastMessagePreview"},
          {LastActivityRole, "lastActivity"},
          {UnreadCountRole, "unreadCount"},
          {IsOnlineRole, "isOnline"},
          {IsMutedRole, "isMuted"},
          {IsPinnedRole, "isPinned"}};
}

std::optional<std::size_t> ChatListModel::indexOf(const ThreadID& id) const {
  if (const auto found = rowOf_.find(id); found != rowOf_.end()) return found->second;
  return std::nullopt;
}

namespace {

// The row of an entry whose row left and has not been placed yet.
constexpr std::size_t kLeft = std::numeric_limits<std::size_t>::max();

}  // namespace

// Only the rows in [first, end) change places. An id whose first row lies
// before `first` keeps its entry (the rows before stay); any other id met
// there has its first row in the range, and its entry is marked until the
// rows are placed. Entries are marked, not erased, so a row that only moves
// costs no allocation.
void ChatListModel::rowsLeaving(std::size_t first, std::size_t end) {
  if (first == 0 && end == rows_.size()) {
    for (auto& entry : rowOf_) entry.second = kLeft;
    allLeaving_ = true;
    return;
  }
  for (std::size_t i = first; i < end; ++i) {
    Entry* entry = entryAt_[i];
    if (entry->second < first || entry->second == kLeft) continue;
    entry->second = kLeft;
    leaving_.push_back(entry);
  }
}

void ChatListModel::rowsPlaced(std::size_t first, std::size_t end) {
  entryAt_.resize(rows_.size());
  for (std::size_t i = first; i < end; ++i) {
    // An entry of a later row (of the same id) or a marked one takes this row.
    const auto [entry, added] = rowOf_.try_emplace(rows_[i].id, i);
    if (!added && entry->second > i) entry->second = i;
    entryAt_[i] = &*entry;
  }
  if (allLeaving_) {
    std::erase_if(rowOf_, [](const auto& entry) { return entry.second == kLeft; });
    allLeaving_ = false;
    return;
  }
  // An id that left the range (its row removed, or given another id) may
  // still have a later row; otherwise it is gone.
  for (auto* entry : leaving_) {
    if (entry->second != kLeft) continue;
    const ThreadID& id = entry->first;
    const auto later = std::find_if(rows_.begin() + static_cast<std::ptrdiff_t>(end), rows_.end(),
                                    [&](const ChatThread& row) { return row.id == id; });
    if (later != rows_.end())
      entry->second = static_cast<std::size_t>(later - rows_.begin());
    else
      rowOf_.erase(rowOf_.find(id));  // by position: `id` lives in the entry
  }
  leaving_.clear();
}

// The rows between `from` and `to` keep their ids and only shift, so their
// entries are found through entryAt_: the entries of rows in the range are
// marked, then each takes the first row in the range that has it (a row of
// the id before the range would have kept its entry).
void ChatListModel::rowMoved(std::size_t from, std::size_t to) {
  moveItem(entryAt_, from, to);
  const std::size_t first = std::min(from, to);
  const std::size_t last = std::max(from, to);
  for (std::size_t i = first; i <= last; ++i)
    if (entryAt_[i]->second >= first) entryAt_[i]->second = kLeft;
  for (std::size_t i = first; i <= last; ++i)
    if (entryAt_[i]->second == kLeft) entryAt_[i]->second = i;
}

void ChatListModel::insert(std::size_t at, ChatThread thread) {
  std::vector<ChatThread> one;
  one.push_back(std::move(thread));
  insertRows(at, std::move(one));
}

void ChatListModel::sortByActivity() {
  std::vector<std::size_t> order(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [this](std::size_t a, std::size_t b) { return rows_[a].lastActivity > rows_[b].lastActivity; });
  reorder(order);
}

}  // namespace plimo
