#pragma once

// The chat list as views see it: one row per ChatThread, in the order the
// application state keeps (latest activity first after every merge). Only the
// application state writes it. Finding a chat's row goes through an index
// from id to row, kept with the rows through every change: the state and the
// sidebar look chats up many times per change, in lists of many thousands.

#include "PlimoMac/State/RowListModel.h"
#include "PlimoModels/ChatModels.h"

#include <optional>
#include <unordered_map>
#include <vector>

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

  // The first row with the id; right also while the change signals run.
  std::optional<std::size_t> indexOf(const ThreadID& id) const;

  void replaceAll(std::vector<ChatThread> threads) { resetRows(std::move(threads)); }
  void append(ChatThread thread) { appendRow(std::move(thread)); }
  void insert(std::size_t at, ChatThread thread);
  void update(std::size_t at, ChatThread thread) { replaceRow(at, std::move(thread)); }
  void remove(std::size_t at) { removeRowAt(at); }

  // Orders by last activity, newest first; rows of equal activity keep their
  // order.
  void sortByActivity();

 private:
  using Entry = std::pair<const ThreadID, std::size_t>;

  void rowsLeaving(std::size_t first, std::size_t end) override;
  void rowsPlaced(std::size_t first, std::size_t end) override;
  void rowMoved(std::size_t from, std::size_t to) override;

  // The first row of each id.
  std::unordered_map<ThreadID, std::size_t> rowOf_;
  // Each row's entry in rowOf_ (entries stay where they are in memory as
  // the map grows), so a row that moves costs no lookup.
  std::vector<Entry*> entryAt_;
  // The entries rowsLeaving marked, for rowsPlaced to settle.
  std::vector<Entry*> leaving_;
  bool allLeaving_ = false;
};

}  // namespace plimo
