#pragma once

// One row of a playlist's track list: its number or playing state, cover,
// title, artist and duration; a click plays the playlist from the row or
// pauses and resumes it; the actions menu (also the context menu); and
// reordering by dragging one row onto another.

#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Music/MusicLibraryChanges.h"
#include "PlimoModels/MusicModels.h"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace plimo {

namespace TrackRowRules {

// The player item id of a playlist's track: "pl:<playlist>:<track>".
bool isCurrent(const std::optional<PlaybackItem>& nowPlaying, const std::string& playlistID,
               const std::string& trackID);
// The number cell: a symbol name ("waveform", "pause.fill", "play.fill"),
// or "" when the number shows.
QString numberSymbol(bool current, bool playing, bool hover);
// The playlists a track may be saved into: editable ones other than its own,
// none at all when the playlist forbids saving and the user does not own it.
std::vector<Playlist> saveTargets(const Playlist& playlist, const std::vector<Playlist>& library);

}  // namespace TrackRowRules

class MusicTrackRowLogic : public plimo::StateView {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString playlistId READ playlistId WRITE setPlaylistId NOTIFY inputChanged)
  Q_PROPERTY(QString trackId READ trackId WRITE setTrackId NOTIFY inputChanged)
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY inputChanged)
  // The pointer is over the row.
  Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY inputChanged)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool hasArtist READ hasArtist NOTIFY changed)
  Q_PROPERTY(QString artist READ artist NOTIFY changed)
  Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
  Q_PROPERTY(QString mediaId READ mediaId NOTIFY changed)
  Q_PROPERTY(QString numberText READ numberText NOTIFY changed)
  Q_PROPERTY(bool current READ current NOTIFY changed)
  Q_PROPERTY(bool playing READ playing NOTIFY changed)
  // The number cell's symbol, or "" while the number shows; it follows the
  // player, so only the row of what plays now shows its state.
  Q_PROPERTY(QString numberSymbol READ numberSymbol NOTIFY changed)
  Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
  // {id, title} of the playlists "Добавить в плейлист" offers; empty: no submenu.
  Q_PROPERTY(QVariantList saveTargets READ saveTargets NOTIFY changed)

 public:
  explicit MusicTrackRowLogic(QObject* parent = nullptr);

  QString playlistId() const { return playlistId_; }
  void setPlaylistId(const QString& id);
  QString trackId() const { return trackId_; }
  void setTrackId(const QString& id);
  int index() const { return index_; }
  void setIndex(int index);
  bool hovered() const { return hovered_; }
  void setHovered(bool hovered);

  QString title() const;
  bool hasArtist() const { return track_ && track_->artist.has_value(); }
  QString artist() const;
  QString durationText() const;
  QString mediaId() const;
  QString numberText() const { return QString::number(index_ + 1); }
  bool current() const { return current_; }
  bool playing() const;
  bool canEdit() const { return playlist_ && playlist_->canEdit(); }
  QVariantList saveTargets() const;

  QString numberSymbol() const;
  Q_INVOKABLE void click();
  // Whether a drag over the row shows the drop line.
  Q_INVOKABLE bool acceptsDrop() const { return canEdit(); }
  // A dropped text: the id of the track to move before this one.
  Q_INVOKABLE bool drop(const QString& text);
  Q_INVOKABLE void edit();
  Q_INVOKABLE void sendToChat();
  Q_INVOKABLE void copyLink();
  Q_INVOKABLE void saveTo(const QString& playlistID);
  Q_INVOKABLE void remove();

 signals:
  void inputChanged();

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  QString playlistId_;
  QString trackId_;
  int index_ = 0;
  bool hovered_ = false;
  std::optional<Playlist> playlist_;
  std::optional<PlaylistTrack> track_;
  bool current_ = false;
};

}  // namespace plimo
