#pragma once

// The loaded messages of one thread, oldest first, as views see them. Lookups
// by message id and by client message id go through an index, so merging a
// message into a long history costs no scan; the index follows appends and
// replacements as they happen and is rebuilt once after changes that shift
// positions (older pages put in front, removals, reordering). Only the
// application state writes it.

#include "PlimoMac/State/RowListModel.h"
#include "PlimoModels/ChatModels.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace plimo {

class MessageListModel final : public RowListModel<ChatMessage> {
 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    ThreadIdRole,
    SenderIdRole,
    IsMineRole,
    KindRole,  // raw value of MessageKind
    BodyRole,
    SentAtRole,  // QDateTime in UTC
    StateRole,   // raw value of DeliveryState
    ClientMessageIdRole,
    ReplyToIdRole,
    ReplyPreviewRole,
    EditedRole,
    PlayedRole,
    AlbumIdRole,
    HasMediaRole,
    MediaMimeRole,
    MediaFileNameRole,
    MediaByteSizeRole,
    MediaDurationMsRole,
    HasPollRole,
  };

  using RowListModel::RowListModel;

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The first message with this id, or with this client message id.
  std::optional<std::size_t> indexOfId(const MessageID& id);
  std::optional<std::size_t> indexOfClientID(const std::string& clientMessageID);

  void replaceAll(std::vector<ChatMessage> messages);
  void append(ChatMessage message);
  void replace(std::size_t at, ChatMessage message);
  // Puts older messages in front of the list.
  void prepend(std::vector<ChatMessage> older);
  // Removes every message with the id; returns how many there were.
  std::size_t removeAll(const MessageID& id);

  // Orders by sent time, oldest first, messages of equal time keeping their
  // order; cheap when the list is in order already.
  void sortBySentAt();

 private:
  void rebuildIndex();
  void indexRow(std::size_t at);
  void unindexRow(std::size_t at);

  std::unordered_map<std::string, std::size_t> byId_;
  std::unordered_map<std::string, std::size_t> byClientID_;
  bool indexStale_ = false;
  // Two rows share an id or a client message id: removing one key from the
  // index may uncover another row, so the index is rebuilt instead.
  bool sharedKeys_ = false;
  // Known to be in sent-time order.
  bool ordered_ = true;
};

}  // namespace plimo
