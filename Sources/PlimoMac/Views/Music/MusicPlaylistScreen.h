#pragma once

// The screen of one opened playlist: its header (cover, kind line, title,
// count and duration, the action row), the upload and missing-key banners,
// and its tracks, an empty state or the loading indicator; the share and
// "more" menus and the delete-or-leave alert. What the user may do follows
// from the role: owners and editors edit, only owners share as co-author,
// switch the link access and delete; everyone else leaves.

#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Music/MusicLibraryChanges.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace plimo {

namespace PlaylistRules {

// "ПЛЕЙЛИСТ · ПУБЛИЧНЫЙ · ТОЛЬКО ПРОСМОТР".
QString kindLine(const Playlist& playlist);
// "12 треков · 47 мин", "3 трека · 1 ч 30 мин"; whole minutes only.
QString summary(const Playlist& playlist);
// "Загрузка 1 из 3 · a.mp3".
QString uploadBanner(const MusicLibrary::Upload& upload);
// The missing-key banner, by whether this computer holds the wrap key.
QString keyBanner(bool canCreate);

// What the user sees and may use on the screen.
struct Controls {
  bool coverClick = false;    // choosing a cover (and the hover overlay)
  bool addTracks = false;
  bool invite = false;        // "Пригласить соавтора…"
  bool visibility = false;    // the public/private switch
  bool editItems = false;     // "Изменить…", "Выбрать обложку…"
  bool resetCover = false;    // "Сбросить обложку"
  bool deleteItem = false;    // "Удалить плейлист"; otherwise "Выйти из плейлиста"
};
Controls controls(const Playlist& playlist);

struct Alert {
  QString title;
  QString message;
  QString button;
};
Alert removeAlert(const Playlist& playlist);

}  // namespace PlaylistRules

class MusicPlaylistLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(MusicPlaylistLogic)
  Q_PROPERTY(QString playlistId READ playlistId WRITE setPlaylistId NOTIFY playlistIdChanged)
  Q_PROPERTY(bool exists READ exists NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString kindText READ kindText NOTIFY changed)
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  // The first colour of the cover's gradient, for the shadow.
  Q_PROPERTY(QColor shadowColor READ shadowColor NOTIFY changed)
  // Tracks not loaded yet: the loading indicator, and the action row is off.
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool showsEmpty READ showsEmpty NOTIFY changed)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
  Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY changed)
  Q_PROPERTY(QString uploadBanner READ uploadBanner NOTIFY changed)
  Q_PROPERTY(QString keyBanner READ keyBanner NOTIFY changed)
  Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
  Q_PROPERTY(bool isOwner READ isOwner NOTIFY changed)
  Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY changed)
  Q_PROPERTY(bool canResetCover READ canResetCover NOTIFY changed)
  Q_PROPERTY(bool isPublic READ isPublic NOTIFY changed)
  Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY changed)
  Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY changed)
  Q_PROPERTY(QString alertButton READ alertButton NOTIFY changed)
  // Rows: {id, index, last}.
  Q_PROPERTY(QAbstractItemModel* tracks READ tracks CONSTANT)

 public:
  explicit MusicPlaylistLogic(QObject* parent = nullptr);

  QString playlistId() const { return playlistId_; }
  void setPlaylistId(const QString& id);
  bool exists() const { return playlist_.has_value(); }
  QString title() const;
  QString kindText() const;
  QString summary() const;
  QColor shadowColor() const;
  bool loading() const { return loading_; }
  bool showsEmpty() const { return showsEmpty_; }
  QString emptyTitle() const;
  QString emptyHint() const;
  QString uploadBanner() const { return uploadBanner_; }
  QString keyBanner() const { return keyBanner_; }
  bool canEdit() const { return playlist_ && playlist_->canEdit(); }
  bool isOwner() const { return playlist_ && playlist_->isOwner; }
  bool addEnabled() const { return canEdit() && uploadBanner_.isEmpty(); }
  bool canResetCover() const { return playlist_ && PlaylistRules::controls(*playlist_).resetCover; }
  bool isPublic() const { return playlist_ && playlist_->isPublic(); }
  QString alertTitle() const;
  QString alertMessage() const;
  QString alertButton() const;
  KeyedListModel* tracks() { return &tracks_; }

  Q_INVOKABLE void play(bool shuffled);
  Q_INVOKABLE void addTracks();
  Q_INVOKABLE void sendToChat();
  Q_INVOKABLE void invite();
  Q_INVOKABLE void copyLink();
  Q_INVOKABLE void toggleVisibility();
  Q_INVOKABLE void edit();
  Q_INVOKABLE void pickCover();
  Q_INVOKABLE void resetCover();
  // The alert's destructive button: delete for the owner, leave otherwise.
  Q_INVOKABLE void remove();

 signals:
  void playlistIdChanged();

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  QString playlistId_;
  std::optional<Playlist> playlist_;
  bool loading_ = true;
  bool showsEmpty_ = false;
  QString uploadBanner_;
  QString keyBanner_;
  KeyedListModel tracks_;
};

}  // namespace plimo
