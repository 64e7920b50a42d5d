#pragma once

// The rows of a channel's feed as the list view reads them. A channel may
// hold thousands of loaded posts, so a row is made only when the view asks
// for it (the rows near the visible area) and kept until its post, or the
// post before it, changes. Every update of the posts is reported as the
// smallest change the list can keep its place through: older posts put in
// front, newer ones added at the end, one post removed, or changed rows;
// anything else starts the list over.

#include "PlimoTransport/ChannelsAPI.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace plimo {

class ChannelFeedModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  // Makes the row of a post from the post and the one before it (none for
  // the first).
  using RowMaker = std::function<QVariantMap(const ChannelPostDTO& post, const ChannelPostDTO* previous)>;

  ChannelFeedModel(QList<QByteArray> roles, RowMaker makeRow, QObject* parent = nullptr);

  // The posts now shown, oldest first; the model reads them until the next
  // call, so they must stay where they are until then.
  void setPosts(const std::vector<ChannelPostDTO>* posts);
  // Every row is made again (what the rows show besides the posts changed).
  void remakeAll();

  int count() const { return static_cast<int>(ids_.size()); }
  // The row at `index`, made now if needed; empty outside the list.
  QVariantMap row(int index) const;
  Q_INVOKABLE QVariant get(int index, const QString& key) const;
  Q_INVOKABLE int indexOf(const QString& id) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();

 private:
  struct Made {
    ChannelPostDTO post;
    std::optional<std::string> previousCreatedAt;
    QVariantMap row;
  };
  const ChannelPostDTO* previousOf(int index) const;
  void forgetChangedRows();

  QList<QByteArray> roles_;
  RowMaker makeRow_;
  const std::vector<ChannelPostDTO>* posts_ = nullptr;
  std::vector<std::string> ids_;
  std::unordered_map<std::string, int> indexById_;
  std::unordered_map<std::string, std::string> idOfPostID_;
  mutable std::unordered_map<std::string, Made> made_;
};

}  // namespace plimo
