#pragma once

// The chat list as views see it: one row per ChatThread, in the order the
// application state keeps (latest activity first after every merge). Only the
// application state writes it.

#include "PlimoMac/State/RowListModel.h"
#include "PlimoModels/ChatModels.h"

#include <optional>

namespace plimo {

class ChatListModel final : public RowListModel<ChatThread> {
 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    KindRole,  // raw value: "notes", "peer", "group", "channel"
    TitleRole,
    HandleRole,
    AvatarHashRole,
    LastMessagePreviewRole,
    LastActivityRole,  // QDateTime in UTC
    UnreadCountRole,
    IsOnlineRole,
    IsMutedRole,
    IsPinnedRole,
  };

  using RowListModel::RowListModel;

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The first row with the id (the list is short: a scan).
  std::optional<std::size_t> indexOf(const ThreadID& id) const;

  void replaceAll(std::vector<ChatThread> threads) { resetRows(std::move(threads)); }
  void append(ChatThread thread) { appendRow(std::move(thread)); }
  void insert(std::size_t at, ChatThread thread);
  void update(std::size_t at, ChatThread thread) { replaceRow(at, std::move(thread)); }
  void remove(std::size_t at) { removeRowAt(at); }

  // Orders by last activity, newest first; rows of equal activity keep their
  // order.
  void sortByActivity();
};

}  // namespace plimo
