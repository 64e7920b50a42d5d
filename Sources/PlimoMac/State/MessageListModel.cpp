/*
 * Answers a message list's views with one value per role from its rows, and keeps the rows and a
 * lookup by message id and client message id in step as messages arrive, change and go. Reads go
 * from data to rowData, which draws on the message itself, on the bubble rules, and on a context
 * that may be null for names, titles and the viewer. Changes note whether the rows are still in
 * time order, change them, bring the index up to date or mark it stale, and where quotes may be
 * affected signal the replies that quote a changed message. The index is rebuilt lazily, at the
 * next lookup that finds it stale or wrong.
 */
#include "PlimoMac/State/MessageListModel.h"

#include "PlimoMac/Services/Bubbles/MediaRules.h"
#include "PlimoMac/Services/Bubbles/MessageContent.h"
#include "PlimoMac/Services/Bubbles/MessageTexts.h"
#include "PlimoMac/Services/Bubbles/Reactions.h"
#include "PlimoModels/UnicodeText.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <numeric>

namespace plimo {

namespace {

template <RawRepresentable E>
QString rawText(E value) {
  // The view carries no promise of a terminating zero, so the length is passed along with the
  // pointer.
  const std::string_view text = rawValue(value);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Equal times count as sorted, and so does an empty list; only a message earlier than the one
// before it breaks the order.
bool isSorted(const std::vector<ChatMessage>& messages) {
  return std::is_sorted(messages.begin(), messages.end(),
                        [](const ChatMessage& a, const ChatMessage& b) { return a.sentAt < b.sentAt; });
}

QString text(const std::string& value) { return QString::fromStdString(value); }

// The roles that name people, re-read when the names change.
const QList<int> kContextRoles{MessageListModel::SenderNameRole,     MessageListModel::SenderVerifiedRole,
                               MessageListModel::MemberTitleRole,    MessageListModel::ReplyAuthorRole,
                               MessageListModel::ReactionsRole,      MessageListModel::ViewerReactionRole};
// The roles that follow the quoted message.
const QList<int> kQuoteRoles{MessageListModel::ReplyAuthorRole, MessageListModel::ReplyIconRole};

}  // namespace

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
  // Besides foreign indexes this catches a row number that outlived a removal; the answer is then
  // an invalid QVariant.
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
  return rowData(rows_[static_cast<std::size_t>(index.row())], role);
}

// A missing value comes back as an invalid QVariant in some roles and as an empty string, false or
// 0.0 in others. Delegates see that difference, so keep the kind of empty answer when changing a
// case.
QVariant MessageListModel::rowData(const ChatMessage& m, int role) const {
  switch (role) {
    case Qt::DisplayRole:
    case BodyRole: return QString::fromStdString(m.body);
    case IdRole: return QString::fromStdString(m.id.rawValue());
    case ThreadIdRole: return QString::fromStdString(m.threadID.rawValue());
    case SenderIdRole: return m.senderID ? QVariant(QString::fromStdString(m.senderID->rawValue())) : QVariant();
    case IsMineRole: return m.isMine;
    case KindRole: return rawText(m.kind);
    // The time goes out in UTC; the ready text for display is TimeTextRole.
    case SentAtRole: return QDateTime::fromMSecsSinceEpoch(m.sentAt.unixMilliseconds(), Qt::UTC);
    case StateRole: return rawText(m.state);
    case ClientMessageIdRole: return optionalTextRole(m.clientMessageID);
    case ReplyToIdRole: return optionalTextRole(m.replyToID);
    case ReplyPreviewRole: return optionalTextRole(m.replyPreview);
    case EditedRole: return m.edited.value_or(false);
    case PlayedRole: return m.played.value_or(false);
    case AlbumIdRole: return optionalTextRole(m.albumID);
    case HasMediaRole: return m.media.has_value();
    case MediaMimeRole: return m.media ? QVariant(QString::fromStdString(m.media->mime)) : QVariant();
    case MediaFileNameRole: return m.media ? optionalTextRole(m.media->fileName) : QVariant();
    case MediaByteSizeRole: return m.media ? QVariant::fromValue<qint64>(m.media->byteSize) : QVariant();
    case MediaDurationMsRole:
      return m.media && m.media->durationMs ? QVariant::fromValue<qint64>(*m.media->durationMs) : QVariant();
    case HasPollRole: return m.poll.has_value();
    case MediaViewRole: return m.media ? QVariant(bubbles::mediaView(m)) : QVariant();
    case ContentKindRole: return rawText(bubbles::contentKind(m));
    case StandaloneRole: return bubbles::isStandalone(m);
    // 0.0 means that the body is not shown as big emoji.
    case BigEmojiSizeRole: {
      const auto shape = bubbles::shapeOf(m);
      return shape && shape->bigEmoji() ? *shape->bigEmoji() : 0.0;
    }
    case StickerRole: {
      const auto shape = bubbles::shapeOf(m);
      if (!shape || !shape->sticker()) return {};
      const StickerRef& sticker = *shape->sticker();
      return QVariantMap{{QStringLiteral("stickerId"), text(sticker.stickerID)},
                         {QStringLiteral("packId"), text(sticker.packID.value_or(""))},
                         {QStringLiteral("isEmoji"), sticker.isEmoji}};
    }
    case SenderNameRole:
      return text(bubbles::senderName(context_ ? context_->displayName(m.senderID) : std::nullopt));
    case SenderPaletteRole: return static_cast<int>(bubbles::paletteIndex(m.senderID));
    // The id is lowercased so that spellings differing only in case share one key: "AB12" gives
    // "peer:ab12".
    case SenderAvatarKeyRole: return m.senderID ? text("peer:" + lowercased(m.senderID->rawValue())) : QString();
    // The order of the tests matters: the sender is dereferenced and the context called only once
    // both are known to exist.
    case SenderVerifiedRole: return m.senderID && context_ && context_->isVerifiedUser(*m.senderID);
    case MemberTitleRole: {
      if (!context_) return QString();
      const auto sender = m.senderID ? std::optional<std::string>(m.senderID->rawValue()) : std::nullopt;
      return text(context_->memberTitle(m.threadID, sender).value_or(""));
    }
    case TimeTextRole: return bubbles::timeText(m.sentAt);
    case MetaReserveRole: return text(bubbles::inlineReserve(m.edited.value_or(false), m.isMine));
    case IsLocalRole: return bubbles::isLocal(m.id);
    case CanRetryRole: return bubbles::canRetry(m);
    // A reply is recognised by its preview, not by its target id. The quoted message may be absent
    // from the rows, in which case quoted is null and replyAuthor has to work from the thread
    // title.
    case ReplyAuthorRole: {
      if (!m.replyPreview) return {};
      const ChatMessage* quoted = m.replyToID ? findTarget(*m.replyToID) : nullptr;
      const auto names = [this](const std::optional<UserID>& user) {
        return context_ ? context_->displayName(user) : std::nullopt;
      };
      return text(bubbles::replyAuthor(quoted, names, context_ ? context_->threadTitle(m.threadID) : std::nullopt));
    }
    // The quote's text comes from the reply's own preview, so it doesn't change with the quoted
    // row and is not among kQuoteRoles.
    case ReplyTextRole: return m.replyPreview ? QVariant(text(bubbles::quoteText(*m.replyPreview))) : QVariant();
    case ReplyIconRole: {
      if (!m.replyPreview) return QString();
      const ChatMessage* quoted = m.replyToID ? findTarget(*m.replyToID) : nullptr;
      return text(bubbles::replyIcon(quoted, *m.replyPreview).value_or(""));
    }
    case ReactionsRole: {
      // Without a viewer's reaction mine is empty, and an empty optional equals no emoji, so no
      // chip is marked as the viewer's own.
      const auto mine = bubbles::viewerReaction(m.reactionByUser, context_ ? context_->viewerID() : std::nullopt);
      QVariantList chips;
      for (const auto& [emoji, count] : bubbles::reactionCounts(m.reactionByUser))
        chips.push_back(QVariantMap{{"emoji", text(emoji)}, {"count", count}, {"mine", mine == emoji}});
      return chips;
    }
    case ViewerReactionRole:
      return text(bubbles::viewerReaction(m.reactionByUser, context_ ? context_->viewerID() : std::nullopt)
                      .value_or(""));
    case ReactionsRowRole:
      return !m.reactionByUser.empty() &&
             bubbles::showsReactionsRow(rawValue(bubbles::contentKind(m)), bubbles::isStandalone(m));
    // Polls are ruled out first, and the body is measured only for messages shown as text.
    case BodyCutRole:
      return !m.poll && bubbles::contentKind(m) == ContentKind::text && BodyShape::of(m.body)->cut();
    // Carries the question, the mode and the options; votes are not part of this value.
    case PollRole: {
      if (!m.poll) return {};
      QVariantList options;
      for (const auto& o : m.poll->options) options.append(QVariantMap{{"id", text(o.id)}, {"label", text(o.label)}});
      return QVariantMap{{"pollId", text(m.poll->pollID)},
                         {"question", text(m.poll->question)},
                         {"mode", text(m.poll->mode)},
                         {"options", options}};
    }
    default: return {};
  }
}

// These names are what delegates bind to, and some differ from their role: StateRole is
// "deliveryState", IdRole is "messageId" and MediaViewRole is "media". The list replaces Qt's
// default one, so Qt::DisplayRole has no name here though rowData answers it.
QHash<int, QByteArray> MessageListModel::roleNames() const {
  return {{IdRole, "messageId"},
          {ThreadIdRole, "threadId"},
          {SenderIdRole, "senderId"},
          {IsMineRole, "isMine"},
          {KindRole, "kind"},
          {BodyRole, "body"},
          {SentAtRole, "sentAt"},
          {StateRole, "deliveryState"},
          {ClientMessageIdRole, "clientMessageId"},
          {ReplyToIdRole, "replyToId"},
          {ReplyPreviewRole, "replyPreview"},
          {EditedRole, "edited"},
          {PlayedRole, "played"},
          {AlbumIdRole, "albumId"},
          {HasMediaRole, "hasMedia"},
          {MediaMimeRole, "mediaMime"},
          {MediaFileNameRole, "mediaFileName"},
          {MediaByteSizeRole, "mediaByteSize"},
          {MediaDurationMsRole, "mediaDurationMs"},
          {HasPollRole, "hasPoll"},
          {MediaViewRole, "media"},
          {ContentKindRole, "contentKind"},
          {StandaloneRole, "standalone"},
          {BigEmojiSizeRole, "bigEmojiSize"},
          {StickerRole, "sticker"},
          {SenderNameRole, "senderName"},
          {SenderPaletteRole, "senderPalette"},
          {SenderAvatarKeyRole, "senderAvatarKey"},
          {SenderVerifiedRole, "senderVerified"},
          {MemberTitleRole, "memberTitle"},
          {TimeTextRole, "timeText"},
          {MetaReserveRole, "metaReserve"},
          {IsLocalRole, "isLocal"},
          {CanRetryRole, "canRetry"},
          {ReplyAuthorRole, "replyAuthor"},
          {ReplyTextRole, "replyText"},
          {ReplyIconRole, "replyIcon"},
          {ReactionsRole, "reactions"},
          {ViewerReactionRole, "viewerReaction"},
          {ReactionsRowRole, "reactionsRow"},
          {PollRole, "poll"},
          {BodyCutRole, "bodyCut"}};
}

// Call when names, titles, verification or the viewer may have changed. The rows themselves stay
// as they are, so one signal over the whole range is enough.
void MessageListModel::contextChanged() {
  // With no rows the last index would be row -1, which is not a valid range to signal.
  if (rows_.empty()) return;
  emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), kContextRoles);
}

// A reply may name its target by message id or by client message id, so both are looked up and the
// earlier row wins. A miss counts as rows_.size(), which loses to any hit: with 10 rows, a miss by
// id and a client hit at 4 give min(10, 4) = 4. The pointer leads into rows_ and must not be kept
// across a change of the rows.
const ChatMessage* MessageListModel::findTarget(const std::string& target) const {
  const auto byId = indexOfId(MessageID(target));
  const auto byClient = indexOfClientID(target);
  if (!byId && !byClient) return nullptr;
  return &rows_[std::min(byId.value_or(rows_.size()), byClient.value_or(rows_.size()))];
}

// Collects both names under which a reply can refer to the message, matching the two lookups of
// findTarget.
void MessageListModel::addKeys(std::set<std::string>& keys, const ChatMessage& m) {
  keys.insert(m.id.rawValue());
  if (m.clientMessageID) keys.insert(*m.clientMessageID);
}

// Call after the rows have changed, because views answer the signal by asking for the quote again
// and must find the new state. Matching rows may lie far apart, so each gets its own signal.
void MessageListModel::refreshRepliesTo(const std::set<std::string>& targets) {
  if (targets.empty()) return;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const auto& target = rows_[i].replyToID;
    if (!target || !targets.count(*target)) continue;
    const QModelIndex changed = index(static_cast<int>(i));
    emit dataChanged(changed, changed, kQuoteRoles);
  }
}

// Views ask while the rows change (in the model's change signals), before the
// index has caught up: a hit that names another row (or none at all, after a
// removal) sends the lookup through a fresh index.
std::optional<std::size_t> MessageListModel::indexOfId(const MessageID& id) const {
  if (indexStale_) rebuildIndex();
  const auto it = byId_.find(id.rawValue());
  // A miss is final when the index is not marked stale, so a change that adds a key must either
  // index the row or mark the index.
  if (it == byId_.end()) return std::nullopt;
  if (it->second < rows_.size() && rows_[it->second].id == id) return it->second;
  rebuildIndex();
  const auto again = byId_.find(id.rawValue());
  return again == byId_.end() ? std::nullopt : std::optional<std::size_t>(again->second);
}

// Works as indexOfId does, over the client ids. Rows without one are not in this map, and an unset
// id doesn't equal the text in the check below.
std::optional<std::size_t> MessageListModel::indexOfClientID(const std::string& clientMessageID) const {
  if (indexStale_) rebuildIndex();
  const auto it = byClientID_.find(clientMessageID);
  if (it == byClientID_.end()) return std::nullopt;
  if (it->second < rows_.size() && rows_[it->second].clientMessageID == clientMessageID) return it->second;
  rebuildIndex();
  const auto again = byClientID_.find(clientMessageID);
  return again == byClientID_.end() ? std::nullopt : std::optional<std::size_t>(again->second);
}

void MessageListModel::replaceAll(std::vector<ChatMessage> messages) {
  // Must be worked out before the messages are moved away.
  ordered_ = isSorted(messages);
  indexStale_ = true;
  resetRows(std::move(messages));
  // A view that asks during the reset may rebuild the index from the old rows and clear the mark,
  // so it is set again once the change is done. The same pair stands in the other bulk changes.
  indexStale_ = true;
}

void MessageListModel::append(ChatMessage message) {
  // Appending can break the order but not restore it; an equal time keeps it.
  if (!rows_.empty() && message.sentAt < rows_.back().sentAt) ordered_ = false;
  std::set<std::string> keys;
  // The keys are taken before the message is moved into the rows.
  addKeys(keys, message);
  appendRow(std::move(message));
  // The other rows keep their places, so adding this one is enough; a stale index will pick it up
  // when it is rebuilt.
  if (!indexStale_) indexRow(rows_.size() - 1);
  refreshRepliesTo(keys);
}

// `at` must name an existing row. The new message is compared with its neighbours only, which is
// enough to tell whether a sorted list stays sorted.
void MessageListModel::replace(std::size_t at, ChatMessage message) {
  if ((at > 0 && message.sentAt < rows_[at - 1].sentAt) ||
      (at + 1 < rows_.size() && rows_[at + 1].sentAt < message.sentAt))
    ordered_ = false;
  std::set<std::string> keys;
  // Both the old and the new keys are refreshed: when id "b" takes the place of "a", replies to
  // "a" lose their target and replies to "b" gain one.
  addKeys(keys, rows_.at(at));
  addKeys(keys, message);
  // Has to run before the row is replaced, since it reads the old message's keys from the row. It
  // may mark the index stale, so the flag is tested again below.
  if (!indexStale_) unindexRow(at);
  replaceRow(at, std::move(message));
  if (!indexStale_) indexRow(at);
  refreshRepliesTo(keys);
}

void MessageListModel::prepend(std::vector<ChatMessage> older) {
  if (older.empty()) return;
  // The older messages must be sorted themselves and end no later than the present first row.
  if (!isSorted(older) || (!rows_.empty() && rows_.front().sentAt < older.back().sentAt)) ordered_ = false;
  std::set<std::string> keys;
  for (const ChatMessage& m : older) addKeys(keys, m);
  // Every present row moves down by older.size(), so with 50 older messages row 0 becomes row 50
  // and no entry of the index holds.
  indexStale_ = true;
  insertRows(0, std::move(older));
  indexStale_ = true;
  refreshRepliesTo(keys);
}

// Takes the id by value, so an id read from one of the rows survives that row's removal. Returns
// how many rows went; zero leaves keys empty and sends no signal.
std::size_t MessageListModel::removeAll(MessageID id) {
  std::size_t removed = 0;
  std::set<std::string> keys;
  // Goes from the end so that a removal doesn't shift the rows still to be visited: of rows 1 and
  // 3, row 3 goes first and row 1 keeps its number.
  for (std::size_t i = rows_.size(); i-- > 0;) {
    if (rows_[i].id != id) continue;
    addKeys(keys, rows_[i]);
    // Marked before each removal, as a lookup made during the previous one may have rebuilt the
    // index and cleared the mark.
    indexStale_ = true;
    removeRowAt(i);
    ++removed;
  }
  if (removed) indexStale_ = true;
  refreshRepliesTo(keys);
  return removed;
}

void MessageListModel::sortBySentAt() {
  // ordered_ may be false for rows that happen to be sorted, which costs one needless sort, but
  // true means that they are sorted.
  if (ordered_) return;
  // Row numbers are sorted instead of messages: entry i names the row that belongs at place i.
  // Times 30, 10, 20 give 1, 2, 0. The sort is stable, so messages of the same time keep their
  // order.
  std::vector<std::size_t> order(rows_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [this](std::size_t a, std::size_t b) { return rows_[a].sentAt < rows_[b].sentAt; });
  indexStale_ = true;
  reorder(order);
  ordered_ = true;
  indexStale_ = true;
}

// Const because lookups call it; it changes the index and its flags, not the rows. Going over the
// rows from the first makes the first holder of a key its entry.
void MessageListModel::rebuildIndex() const {
  byId_.clear();
  byClientID_.clear();
  sharedKeys_ = false;
  for (std::size_t i = 0; i < rows_.size(); ++i) indexRow(i);
  indexStale_ = false;
}

void MessageListModel::indexRow(std::size_t at) const {
  // The index names the first row of each key; a later duplicate is only
  // noted, an earlier one takes its place.
  const auto note = [&](std::unordered_map<std::string, std::size_t>& map, const std::string& key) {
    const auto [it, inserted] = map.try_emplace(key, at);
    if (inserted) return;
    // Stays set until the next rebuild, and tells unindexRow that a dropped key may live on in
    // another row.
    sharedKeys_ = true;
    // Matters when a row is replaced: if the entry says 7 and row 3 takes the same key, the entry
    // becomes 3.
    if (it->second > at) it->second = at;
  };
  const ChatMessage& m = rows_[at];
  note(byId_, m.id.rawValue());
  if (m.clientMessageID) note(byClientID_, *m.clientMessageID);
}

void MessageListModel::unindexRow(std::size_t at) {
  const auto drop = [&](std::unordered_map<std::string, std::size_t>& map, const std::string& key) {
    const auto it = map.find(key);
    // An entry that names another row belongs to that row and stays.
    if (it == map.end() || it->second != at) return;
    map.erase(it);
    // With rows 2 and 5 sharing a key, dropping row 2 leaves row 5 without an entry. Finding it
    // takes a pass over the rows, so that is left to the next rebuild.
    if (sharedKeys_) indexStale_ = true;
  };
  const ChatMessage& m = rows_[at];
  drop(byId_, m.id.rawValue());
  if (m.clientMessageID) drop(byClientID_, *m.clientMessageID);
}

}  // namespace plimo
