#pragma once

// The loaded messages of one thread, oldest first, as views see them. Lookups
// by message id and by client message id go through an index, so merging a
// message into a long history costs no scan; the index follows appends and
// replacements as they happen and is rebuilt once after changes that shift
// positions (older pages put in front, removals, reordering). Only the
// application state writes it.
//
// Besides the message's own fields, each row carries what its message row
// shows that follows from the message alone (its content view, meta texts,
// sender name, reply quote): computed when read, so a changed message
// changes them with it. Names come from a context the state supplies; when
// names change the state calls contextChanged(). A reply's quote names the
// quoted message's author and kind, so rows whose quoted message arrives,
// changes or leaves are reported changed too.

#include "PlimoMac/State/RowListModel.h"
#include "PlimoModels/ChatModels.h"

#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace plimo {

// What the rows of a thread need to know beyond the messages themselves.
class MessageRowContext {
 public:
  virtual ~MessageRowContext() = default;
  // The name shown for a user (alias, known name, direct chat title).
  virtual std::optional<std::string> displayName(const std::optional<UserID>& userID) const = 0;
  // A group member's title or role word; none outside groups.
  virtual std::optional<std::string> memberTitle(const ThreadID& thread,
                                                 const std::optional<std::string>& userID) const = 0;
  // The user's identity was verified.
  virtual bool isVerifiedUser(const UserID& userID) const = 0;
  virtual std::optional<std::string> threadTitle(const ThreadID& thread) const = 0;
  // The user whose reactions count as the viewer's own; none when nobody
  // is signed in.
  virtual std::optional<std::string> viewerID() const { return std::nullopt; }
};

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
    MediaViewRole,  // what the media bubbles show (bubbles::mediaView); null without media
    // ---- what the message row shows (see MessageContent.h, MessageTexts.h) ----
    ContentKindRole,    // raw value of ContentKind for a row of its own
    StandaloneRole,     // drawn without a bubble
    BigEmojiSizeRole,   // 72, 56 or 46; 0 when not big emoji
    StickerRole,        // {stickerId, packId, isEmoji} of a sticker message; null otherwise
    SenderNameRole,     // display name, else "Участник"
    SenderPaletteRole,  // index into the sender palette
    SenderAvatarKeyRole,  // "peer:" + lower-cased sender id; empty without one
    SenderVerifiedRole,
    MemberTitleRole,    // empty when none
    TimeTextRole,       // "HH:mm"
    MetaReserveRole,    // the invisible tail that keeps room for the time
    IsLocalRole,        // not yet confirmed by the server
    CanRetryRole,       // a failed own text: "Повторить"
    ReplyAuthorRole,    // null without a reply
    ReplyTextRole,
    ReplyIconRole,      // symbol name; empty for none
    ReactionsRole,      // [{emoji, count, mine}], the most chosen first
    ViewerReactionRole,  // the viewer's own emoji; empty for none
    ReactionsRowRole,   // the reactions hang under the content (it draws none itself)
    PollRole,           // {pollId, question, mode, options: [{id, label}]}; null without a poll
    BodyCutRole,        // a text bubble shows only the start of the text (BodyShape::cut)
  };

  using RowListModel::RowListModel;

  // The context must outlive the model; null shows every sender as unnamed.
  void setContext(const MessageRowContext* context) { context_ = context; }
  // Names, titles or verification changed: the rows' name roles are re-read.
  void contextChanged();

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The first message with this id, or with this client message id.
  std::optional<std::size_t> indexOfId(const MessageID& id) const;
  std::optional<std::size_t> indexOfClientID(const std::string& clientMessageID) const;
  // The first message whose id or client message id is `target` (a reply's
  // target).
  const ChatMessage* findTarget(const std::string& target) const;

  // A role of a message that is not (or not as such) in the list: the head of
  // an album row, which carries the reactions of the whole album.
  QVariant dataOf(const ChatMessage& message, int role) const { return rowData(message, role); }

  void replaceAll(std::vector<ChatMessage> messages);
  void append(ChatMessage message);
  void replace(std::size_t at, ChatMessage message);
  // Puts older messages in front of the list.
  void prepend(std::vector<ChatMessage> older);
  // Removes every message with the id; returns how many there were. The id
  // is taken by value: it may be a row's own.
  std::size_t removeAll(MessageID id);

  // Orders by sent time, oldest first, messages of equal time keeping their
  // order; cheap when the list is in order already.
  void sortBySentAt();

 private:
  void rebuildIndex() const;
  void indexRow(std::size_t at) const;
  void unindexRow(std::size_t at);
  QVariant rowData(const ChatMessage& m, int role) const;
  // Reports the quote roles of rows replying to any of `targets` as changed.
  void refreshRepliesTo(const std::set<std::string>& targets);
  static void addKeys(std::set<std::string>& keys, const ChatMessage& m);

  const MessageRowContext* context_ = nullptr;
  // The index is rebuilt lazily, also from const lookups.
  mutable std::unordered_map<std::string, std::size_t> byId_;
  mutable std::unordered_map<std::string, std::size_t> byClientID_;
  mutable bool indexStale_ = false;
  // Two rows share an id or a client message id: removing one key from the
  // index may uncover another row, so the index is rebuilt instead.
  mutable bool sharedKeys_ = false;
  // Known to be in sent-time order.
  bool ordered_ = true;
};

}  // namespace plimo
