#pragma once

// The inspector's pages over the chat's content: the pictures by month
// (MediaGridLogic), the files with their search and opening (FilesLogic), the
// chat's recent audio with the library's playlists (ChatMusicLogic), and what
// plays with the queue (NowPlayingLogic).

#include "PlimoMac/Views/Base/FileOpener.h"
#include "PlimoMac/Views/Inspector/InspectorPages.h"
#include "PlimoModels/MusicModels.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace plimo {

// ---- media ----

class MediaGridLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(MediaGridLogic)
  // Rows of the page: {id, kind ("month" or "tiles"), header, tiles}, where
  // tiles is a list of up to three {threadId, messageId, blobId}.
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)

 public:
  explicit MediaGridLogic(QObject* parent = nullptr);

  KeyedListModel* rows() { return &rows_; }
  bool empty() const { return rows_.count() == 0; }
  // A click on a tile: the viewer shows that picture.
  Q_INVOKABLE void openViewer(const QString& messageID);

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  KeyedListModel rows_;
};

// ---- files ----

class FilesLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(FilesLogic)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  // {id, name, detail, last}
  Q_PROPERTY(QAbstractItemModel* files READ files CONSTANT)
  // The empty state's text; empty while files are listed.
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  Q_PROPERTY(QString opening READ opening NOTIFY changed)

 public:
  explicit FilesLogic(QObject* parent = nullptr);

  QString query() const { return query_; }
  void setQuery(const QString& query);
  KeyedListModel* files() { return &files_; }
  QString emptyText() const { return emptyText_; }
  QString opening() const;
  FileOpener& opener() { return opener_; }

  Q_INVOKABLE void open(const QString& messageID);

 signals:
  void queryChanged();

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  QString query_;
  KeyedListModel files_;
  QString emptyText_;
  FileOpener opener_;
};

// ---- music ----

class ChatMusicLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(ChatMusicLogic)
  // {id, title, duration, playing}
  Q_PROPERTY(QAbstractItemModel* recent READ recent CONSTANT)
  // The music library's playlists in its order: {id, title, count, duration}.
  Q_PROPERTY(QAbstractItemModel* playlists READ playlists CONSTANT)

 public:
  explicit ChatMusicLogic(QObject* parent = nullptr);

  KeyedListModel* recent() { return &recent_; }
  KeyedListModel* playlists() { return &playlists_; }

  Q_INVOKABLE void play(const QString& messageID);
  Q_INVOKABLE void openPlaylist(const QString& playlistID);

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  KeyedListModel recent_;
  KeyedListModel playlists_;
};

class NowPlayingLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(NowPlayingLogic)
  Q_PROPERTY(bool hasItem READ hasItem NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString artist READ artist NOTIFY changed)
  // The audio whose artwork is the cover.
  Q_PROPERTY(QString coverId READ coverId NOTIFY changed)
  Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY changed)
  Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
  Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY positionChanged)
  Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
  // {id, title, subtitle, duration, playing}
  Q_PROPERTY(QAbstractItemModel* queue READ queue CONSTANT)

 public:
  explicit NowPlayingLogic(QObject* parent = nullptr);

  bool hasItem() const { return item_.has_value(); }
  QString title() const { return item_ ? QString::fromStdString(item_->title) : QString(); }
  QString artist() const { return item_ && item_->artist ? QString::fromStdString(*item_->artist) : QString(); }
  QString coverId() const { return item_ ? QString::fromStdString(item_->audioMediaID) : QString(); }
  qint64 durationMs() const { return item_ ? std::max<std::int64_t>(item_->durationMs, 0) : 0; }
  QString totalText() const;
  QString elapsedText() const;
  bool isPlaying() const { return state_ && state_->player()->isPlaying(); }
  KeyedListModel* queue() { return &queue_; }

  // The player's own previous and next (shuffle, repeat, the restart of a
  // track past its first seconds); nothing without a player.
  Q_INVOKABLE void previous();
  Q_INVOKABLE void togglePlayPause();
  Q_INVOKABLE void next();
  Q_INVOKABLE void playItem(const QString& itemID);

 signals:
  void positionChanged();

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  std::optional<PlaybackItem> item_;
  KeyedListModel queue_;
};

}  // namespace plimo
