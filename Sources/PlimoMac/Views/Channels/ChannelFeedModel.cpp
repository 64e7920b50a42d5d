/*
 * Gives a list view the rows of a channel's posts, making them on demand. setPosts() compares the
 * new ids with the old ones to choose which change to report, installs the new state between the
 * begin and end calls, and then forgetChangedRows() drops kept rows that no longer match. data()
 * and get() go through row(), which fills made_ from the caller's posts. posts_, ids_ and
 * indexById_ describe the same list, so they are replaced together.
 */
#include "PlimoMac/Views/Channels/ChannelFeedModel.h"

#include <algorithm>

namespace plimo {

ChannelFeedModel::ChannelFeedModel(QList<QByteArray> roles, RowMaker makeRow, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)), makeRow_(std::move(makeRow)) {}

const ChannelPostDTO* ChannelFeedModel::previousOf(int index) const {
  return index > 0 ? &(*posts_)[static_cast<std::size_t>(index - 1)] : nullptr;
}

void ChannelFeedModel::setPosts(const std::vector<ChannelPostDTO>* posts) {
  std::vector<std::string> ids;
  if (posts) {
    ids.reserve(posts->size());
    // A post keeps its id across pages, so each is lower-cased only once.
    for (const ChannelPostDTO& post : *posts) {
      auto known = idOfPostID_.find(post.post_id);
      if (known == idOfPostID_.end()) known = idOfPostID_.emplace(post.post_id, post.id()).first;
      ids.push_back(known->second);
    }
  }
  const std::vector<std::string> old = std::move(ids_);
  const int oldCount = static_cast<int>(old.size());
  const int newCount = static_cast<int>(ids.size());

  const auto install = [&] {
    // Moves ids away, so the comparisons by sameRun must come before this call.
    posts_ = posts;
    ids_ = std::move(ids);
    indexById_.clear();
    for (int i = 0; i < static_cast<int>(ids_.size()); ++i) indexById_.emplace(ids_[static_cast<std::size_t>(i)], i);
  };
  const auto sameRun = [&](int oldFrom, int newFrom, int length) {
    return std::equal(old.begin() + oldFrom, old.begin() + oldFrom + length, ids.begin() + newFrom);
  };

  // Old c, d and new a, b, c, d: the last two new ids equal the old list, so rows 0 to 1 are
  // inserted. An empty old list matches too, so a first load is an insertion.
  if (newCount >= oldCount && sameRun(0, newCount - oldCount, oldCount) && newCount > oldCount) {
    // Older posts put in front.
    const int added = newCount - oldCount;
    beginInsertRows({}, 0, added - 1);
    install();
    endInsertRows();
  } else if (newCount > oldCount && sameRun(0, 0, oldCount)) {
    // Newer posts at the end.
    beginInsertRows({}, oldCount, newCount - 1);
    install();
    endInsertRows();
  } else if (newCount == oldCount - 1 && newCount >= 0) {
    // One post gone (or the list changed in another way).
    int at = 0;
    while (at < newCount && old[static_cast<std::size_t>(at)] == ids[static_cast<std::size_t>(at)]) ++at;
    // Old a, b, c and new a, c first differ at 1; what follows b in the old list equals the new
    // list from 1, so b alone went. When the last post went, the compared run is empty and
    // matches.
    if (sameRun(at + 1, at, newCount - at)) {
      beginRemoveRows({}, at, at);
      made_.erase(old[static_cast<std::size_t>(at)]);
      install();
      endRemoveRows();
    } else {
      beginResetModel();
      made_.clear();
      install();
      endResetModel();
    }
  } else if (old != ids) {
    beginResetModel();
    made_.clear();
    install();
    endResetModel();
  } else {
    // The ids are the same, but the posts may lie in another vector or have new content, so the
    // pointer is still replaced.
    install();
  }
  if (newCount != oldCount) emit countChanged();
  // Also catches a neighbour's change: after older posts are put in front, the former first row
  // has a previous post and must be made again.
  forgetChangedRows();
}

void ChannelFeedModel::forgetChangedRows() {
  // Only rows already made can be out of date; the others are made from the
  // posts when they are first asked for.
  std::vector<int> changed;
  for (auto it = made_.begin(); it != made_.end();) {
    const auto at = indexById_.find(it->first);
    if (at == indexById_.end()) {
      it = made_.erase(it);
      continue;
    }
    const int index = at->second;
    const ChannelPostDTO* previous = previousOf(index);
    const std::optional<std::string> previousCreatedAt =
        previous ? std::optional(previous->created_at) : std::nullopt;
    // Of the previous post only created_at is compared, so a row maker that used another field of
    // it would leave stale rows.
    if (it->second.previousCreatedAt != previousCreatedAt || !(it->second.post == (*posts_)[static_cast<std::size_t>(index)])) {
      changed.push_back(index);
      it = made_.erase(it);
    } else {
      ++it;
    }
  }
  // Sent after the loop, because a view may answer by asking for row(), which inserts into made_
  // and could spoil the iterator.
  for (const int index : changed) emit dataChanged(this->index(index), this->index(index));
}

void ChannelFeedModel::remakeAll() {
  made_.clear();
  // An empty list has no first or last index to report.
  if (!ids_.empty()) emit dataChanged(index(0), index(count() - 1));
}

QVariantMap ChannelFeedModel::row(int index) const {
  if (!posts_ || index < 0 || index >= count()) return {};
  const std::string& id = ids_[static_cast<std::size_t>(index)];
  if (const auto it = made_.find(id); it != made_.end()) return it->second.row;
  const ChannelPostDTO& post = (*posts_)[static_cast<std::size_t>(index)];
  const ChannelPostDTO* previous = previousOf(index);
  // Keeps a copy of the post, not a pointer, so a later comparison sees what the row was made from
  // even if the caller's vector has changed.
  Made made{post, previous ? std::optional(previous->created_at) : std::nullopt, makeRow_(post, previous)};
  return made_.insert_or_assign(id, std::move(made)).first->second.row;
}

QVariant ChannelFeedModel::get(int index, const QString& key) const { return row(index).value(key); }

int ChannelFeedModel::indexOf(const QString& id) const {
  const auto it = indexById_.find(id.toStdString());
  return it == indexById_.end() ? -1 : it->second;
}

int ChannelFeedModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ChannelFeedModel::data(const QModelIndex& index, int role) const {
  // Roles start just after Qt::UserRole, as roleNames() numbers them: Qt::UserRole + 3 is the key
  // at position 2.
  const int key = role - Qt::UserRole - 1;
  if (!index.isValid() || key < 0 || key >= roles_.size()) return {};
  return row(index.row()).value(QString::fromLatin1(roles_[key]));
}

QHash<int, QByteArray> ChannelFeedModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + 1 + i, roles_[i]);
  return names;
}

}  // namespace plimo
