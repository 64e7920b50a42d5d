#include "PlimoMac/State/ChatListModel.h"

#include <QDateTime>
#include <QString>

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
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return i;
  return std::nullopt;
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
