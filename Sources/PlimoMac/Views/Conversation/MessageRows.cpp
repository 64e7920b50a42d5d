/*
 * Presents a chat's messages to a list view with the newest in row 0, though the source keeps the
 * oldest first, and adds roles for runs, day separators, albums and search hits. Signals from the
 * source are mirrored into reversed rows. Around a change, beforeChange keeps the places and ids,
 * and afterChange compares them with fresh ones and reports the rows whose place differs. Places
 * are computed for the whole list at once and reused until dirty_ is set, so a change of the
 * messages must set it before views are told.
 */
#include "PlimoMac/Views/Conversation/MessageRows.h"

#include "PlimoMac/Shell/Format.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace plimo {

using conversation::RowPlace;

namespace {

// A change of place can alter any of these roles, so they are reported together; the search hit is
// among them because a head row answers for its whole album.
const QList<int> kPlaceRoles{MessageRows::RunFirstRole,    MessageRows::RunLastRole,   MessageRows::DaySeparatorRole,
                             MessageRows::AlbumFoldedRole, MessageRows::AlbumSizeRole, MessageRows::AlbumIdsRole,
                             MessageRows::SearchHitRole};

const RowPlace kNoPlace{};

// Each message id's position, for finding rows again after a reorder (the
// model's own index may not have caught up while it reports the change).
std::unordered_map<std::string_view, std::size_t> positionsById(const std::vector<ChatMessage>& messages) {
  std::unordered_map<std::string_view, std::size_t> positions;
  positions.reserve(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) positions.emplace(messages[i].id.rawValue(), i);
  return positions;
}

}  // namespace

MessageRows::MessageRows(QObject* parent) : QAbstractListModel(parent) {
  // Fixed, so a view that first meets the model without a chat still knows
  // every role once one is shown.
  MessageListModel probe;
  roleNames_ = probe.roleNames();
  roleNames_.insert(RunFirstRole, "runFirst");
  roleNames_.insert(RunLastRole, "runLast");
  roleNames_.insert(DaySeparatorRole, "daySeparator");
  roleNames_.insert(AlbumFoldedRole, "albumFolded");
  roleNames_.insert(AlbumSizeRole, "albumSize");
  roleNames_.insert(AlbumIdsRole, "albumIds");
  roleNames_.insert(SearchHitRole, "searchHit");
}

// Another chat takes the rows over in place: the rows both chats have are
// reported changed and the rest come or go at the far (oldest) end. The list
// then fills the row items it has with the new messages; a reset would make
// it build every visible row again, which is most of a chat switch. The rows
// read the new chat from the moment it is set: the list asks for them only
// when it lays out, after the change is reported.
void MessageRows::setMessages(MessageListModel* messages) {
  if (messages == messages_ && messages) return;
  // The old model must stop reporting before messages_ changes, or its signals would move rows
  // that now belong to another chat.
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  before_.reset();
  const int shown = rowCount();
  const int coming = messages ? static_cast<int>(messages->size()) : 0;
  // Going from 50 messages to 30 removes rows 30 to 49, and from 30 to 50 inserts the same span.
  // messages_ is switched between the begin and end calls, so that rowCount gives the old number
  // before and the new one after.
  if (coming < shown) beginRemoveRows({}, coming, shown - 1);
  if (coming > shown) beginInsertRows({}, shown, coming - 1);
  messages_ = messages;
  dirty_ = true;
  if (coming < shown) endRemoveRows();
  if (coming > shown) endInsertRows();
  watch(messages);
  if (const int common = std::min(shown, coming); common > 0) emit dataChanged(index(0), index(common - 1));
  emit countChanged();
}

void MessageRows::watch(MessageListModel* model) {
  if (!model) return;
  connections_ = {
      connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
              [this](const QModelIndex&, int first, int last) {
                beforeChange();
                const int n = static_cast<int>(size());
                // With 10 messages, two appended at 10 and 11 become rows 0 and 1, and five older
                // ones put at 0 to 4 become rows 10 to 14.
                beginInsertRows({}, n - first, n - first + (last - first));
              }),
      connect(model, &QAbstractItemModel::rowsInserted, this,
              [this] {
                // Views may read rows as soon as endInsertRows reports them, so the places have to
                // be marked stale before that.
                dirty_ = true;
                endInsertRows();
                afterChange();
              }),
      connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
              [this](const QModelIndex&, int first, int last) {
                beforeChange();
                const int n = static_cast<int>(size());
                beginRemoveRows({}, n - 1 - last, n - 1 - first);
              }),
      connect(model, &QAbstractItemModel::rowsRemoved, this,
              [this] {
                dirty_ = true;
                endRemoveRows();
                afterChange();
              }),
      connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, [this] { beginReorder(); }),
      connect(model, &QAbstractItemModel::rowsMoved, this, [this] { endReorder(); }),
      connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { beginReorder(); }),
      connect(model, &QAbstractItemModel::layoutChanged, this, [this] { endReorder(); }),
      connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); }),
      connect(model, &QAbstractItemModel::modelReset, this,
              [this] {
                before_.reset();
                dirty_ = true;
                endResetModel();
                emit countChanged();
              }),
      // A message changed in place (a confirmation, a new state, an edit):
      // positions stay, so the places compare position by position.
      connect(model, &QAbstractItemModel::dataChanged, this,
              [this](const QModelIndex& top, const QModelIndex& bottom, const QList<int>& roles) {
                ensurePlaces();
                // The copy is taken before dirty_ is set, since ensurePlaces then overwrites
                // places_ with the result of the edit.
                const std::vector<RowPlace> before = places_;
                dirty_ = true;
                ensurePlaces();
                // Rows run against positions, so the bottom message gives the first row: with 10
                // messages, positions 7 to 9 are rows 0 to 2.
                emit dataChanged(index(rowOf(static_cast<std::size_t>(bottom.row()))),
                                 index(rowOf(static_cast<std::size_t>(top.row()))), roles);
                // A folded photo shows on its album's head: its reactions,
                // and its id among the album's (a confirmation renames it;
                // the tiles and the message menu act on these ids).
                const bool renamed = roles.isEmpty() || roles.contains(MessageListModel::IdRole);
                for (int at = top.row(); at <= bottom.row(); ++at) {
                  const std::size_t head = headPosition(static_cast<std::size_t>(at));
                  if (head == static_cast<std::size_t>(at)) continue;
                  QList<int> headRoles{MessageListModel::ReactionsRole, MessageListModel::ViewerReactionRole};
                  if (renamed) headRoles << AlbumIdsRole << SearchHitRole;
                  reportRow(rowOf(head), headRoles);
                }
                // The whole list is compared, not just the edited range, because a place can
                // depend on neighbouring messages.
                for (std::size_t at = 0; at < places_.size() && at < before.size(); ++at)
                  if (places_[at] != before[at]) reportRow(rowOf(at), kPlaceRoles);
              }),
      connect(model, &QObject::destroyed, this,
              [this] {
                beginResetModel();
                for (const auto& c : connections_) disconnect(c);
                connections_.clear();
                messages_ = nullptr;
                places_.clear();
                endResetModel();
                emit countChanged();
              }),
  };
}

void MessageRows::beforeChange() {
  if (before_ || !messages_) return;
  ensurePlaces();
  before_ = places_;
  beforeIds_.clear();
  beforeIds_.reserve(size());
  for (const ChatMessage& m : messages_->rows()) beforeIds_.push_back(m.id.rawValue());
}

void MessageRows::afterChange() {
  dirty_ = true;
  ensurePlaces();
  if (before_ && messages_) {
    const std::vector<RowPlace> before = std::move(*before_);
    before_.reset();
    std::unordered_map<std::string_view, std::size_t> previous;
    previous.reserve(beforeIds_.size());
    for (std::size_t i = 0; i < beforeIds_.size() && i < before.size(); ++i) previous.emplace(beforeIds_[i], i);
    const auto& messages = messages_->rows();
    // Positions shift, so rows are matched by id: the message at 0 before three older ones load is
    // at 3 afterwards and is compared with its old place at 0.
    for (std::size_t at = 0; at < messages.size() && at < places_.size(); ++at) {
      const auto found = previous.find(messages[at].id.rawValue());
      // New rows are built fresh by the views.
      if (found != previous.end() && before[found->second] != places_[at]) reportRow(rowOf(at), kPlaceRoles);
    }
  }
  // beforeChange takes no snapshot while one is held, so none may be left over here.
  before_.reset();
  emit countChanged();
}

void MessageRows::beginReorder() {
  beforeChange();
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Read after the signal, because views may save persistent indexes in answer to it. The ids are
  // noted while the source still has its old order, one for each index, with an empty one where
  // there is no message.
  reorderIndexes_ = persistentIndexList();
  reorderIds_.clear();
  for (const QModelIndex& at : reorderIndexes_)
    reorderIds_.push_back(messages_ && at.row() < static_cast<int>(size())
                              ? messages_->at(positionOf(at.row())).id.rawValue()
                              : std::string());
}

void MessageRows::endReorder() {
  dirty_ = true;
  QModelIndexList moved;
  if (messages_) {
    const auto positions = positionsById(messages_->rows());
    for (const std::string& id : reorderIds_) {
      const auto found = positions.find(id);
      moved.push_back(found == positions.end() ? QModelIndex() : index(rowOf(found->second)));
    }
  }
  while (moved.size() < reorderIndexes_.size()) moved.push_back(QModelIndex());
  // Old and new indexes are paired by their place in the lists, hence the filling with invalid
  // ones; a message that is gone, or a missing source, leaves its index invalid. This precedes
  // layoutChanged, when views look at their indexes again.
  changePersistentIndexList(reorderIndexes_, moved);
  reorderIndexes_.clear();
  reorderIds_.clear();
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  afterChange();
}

void MessageRows::reportRow(int row, const QList<int>& roles) {
  if (row < 0 || row >= rowCount()) return;
  const QModelIndex at = index(row);
  emit dataChanged(at, at, roles);
}

// Works behind const readers such as data(): the first read after a change computes the places,
// later ones reuse them.
void MessageRows::ensurePlaces() const {
  if (!dirty_) return;
  dirty_ = false;
  places_ = messages_ ? conversation::rowPlaces(messages_->rows()) : std::vector<RowPlace>{};
}

const RowPlace& MessageRows::placeAt(std::size_t position) const {
  ensurePlaces();
  return position < places_.size() ? places_[position] : kNoPlace;
}

// Folded photos come after their album's head: for an album at positions 4 to 6, position 6 steps
// back over 5 to 4. A message that is not folded is its own head.
std::size_t MessageRows::headPosition(std::size_t position) const {
  while (position > 0 && placeAt(position).folded) --position;
  return position;
}

int MessageRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(size());
}

QVariant MessageRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !messages_ || index.row() < 0 || index.row() >= rowCount()) return {};
  const std::size_t at = positionOf(index.row());
  const RowPlace& place = placeAt(at);
  const auto& messages = messages_->rows();
  // An album head at position 4 with rowSize 3 covers 4 to 6, so end is 7; the minimum keeps it
  // inside the list.
  const std::size_t end = std::min(messages.size(), at + static_cast<std::size_t>(place.rowSize));
  // An album's row shows the reactions of all its photos.
  if ((role == MessageListModel::ReactionsRole || role == MessageListModel::ViewerReactionRole) && place.rowSize >= 2) {
    const std::vector<ChatMessage> album(messages.begin() + static_cast<std::ptrdiff_t>(at),
                                         messages.begin() + static_cast<std::ptrdiff_t>(end));
    if (const auto head = ChatMessage::albumHead(album)) return messages_->dataOf(*head, role);
  }
  // The roles added here must stay in one unbroken block from RunFirstRole to SearchHitRole:
  // whatever lies outside is asked of the source model.
  if (role < RunFirstRole || role > SearchHitRole) return messages_->data(messages_->index(static_cast<int>(at)), role);
  switch (role) {
    case RunFirstRole: return place.runFirst;
    case RunLastRole: return place.runLast;
    case DaySeparatorRole: return place.daySeparator ? Format::daySeparator(messages[at].sentAt) : QString();
    case AlbumFoldedRole: return place.folded;
    case AlbumSizeRole: return place.rowSize;
    case AlbumIdsRole: {
      QStringList ids;
      if (place.rowSize >= 2)
        for (std::size_t i = at; i < end; ++i) ids << QString::fromStdString(messages[i].id.rawValue());
      return ids;
    }
    case SearchHitRole:
      // A hit on a folded photo marks its head's row, since the whole span is searched.
      if (!searchTarget_) return false;
      for (std::size_t i = at; i < end; ++i)
        if (messages[i].id == *searchTarget_) return true;
      return false;
    default: return {};
  }
}

QHash<int, QByteArray> MessageRows::roleNames() const { return roleNames_; }

std::optional<int> MessageRows::headRowOf(const MessageID& id) const {
  if (!messages_) return std::nullopt;
  const auto found = messages_->indexOfId(id);
  if (!found) return std::nullopt;
  return rowOf(headPosition(*found));
}

int MessageRows::rowOfMessage(const QString& id) const {
  if (id.isEmpty()) return -1;
  return headRowOf(MessageID(id.toStdString())).value_or(-1);
}

int MessageRows::lastRow() const {
  if (size() == 0) return -1;
  // When the newest messages are an album, this is its head: with 10 messages and an album at 7 to
  // 9, row 2 instead of 0.
  return rowOf(headPosition(size() - 1));
}

QString MessageRows::messageIdAt(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return QString::fromStdString(messages_->at(positionOf(row)).id.rawValue());
}

void MessageRows::setSearchTarget(const std::optional<MessageID>& target) {
  if (target == searchTarget_) return;
  const std::optional<int> oldRow = searchTarget_ ? headRowOf(*searchTarget_) : std::nullopt;
  // Set before the reports, because views read the role in answer to them. Moving between two
  // photos of one album leaves the row the same, and it is reported once.
  searchTarget_ = target;
  const std::optional<int> newRow = target ? headRowOf(*target) : std::nullopt;
  if (oldRow) reportRow(*oldRow, {SearchHitRole});
  if (newRow && newRow != oldRow) reportRow(*newRow, {SearchHitRole});
}

}  // namespace plimo
