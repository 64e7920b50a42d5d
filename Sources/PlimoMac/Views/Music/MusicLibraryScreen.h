#pragma once

// The music library screen: the user's playlists as cover cards in three
// sections, filtered by a search text, or the opened playlist in their
// place; creating, playing, editing and sharing playlists from it; audio
// files dropped on a card or on the opened playlist; and, while the screen
// is shown, a refresh of the library every 20 seconds that also loads the
// opened playlist.

#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Music/MusicLibraryChanges.h"
#include "PlimoTransport/Async.h"

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

namespace LibraryRules {

// The search text reduced for matching: spaces and tabs (not line breaks)
// trimmed from both ends, then lower-cased without regard to the locale.
QString needle(const QString& query);
// Whether a title is kept under the needle (an empty needle keeps all).
bool matches(const std::string& title, const QString& needle);

struct Sections {
  std::vector<Playlist> mine;           // role owner
  std::vector<Playlist> collaborative;  // role editor
  std::vector<Playlist> shared;         // role viewer, or none
};
// The playlists the needle keeps, in library order, by section.
Sections sections(const std::vector<Playlist>& playlists, const QString& needle);

// "12 треков".
QString countText(std::int64_t count);
// The symbol before the count: "globe" for a public playlist,
// "person.2.fill" for a shared one, none otherwise.
QString visibilitySymbol(const Playlist& playlist);
// "Загрузка 1 из 3" for the upload in progress.
QString uploadBadge(const MusicLibrary::Upload& upload);
// The empty library's explanation, by whether this computer may create.
QString emptyText(bool canCreate);

}  // namespace LibraryRules

class MusicLibraryLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(MusicLibraryLogic)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  // The card under a drag ("" when none; "open" over the opened playlist).
  Q_PROPERTY(QString dropTarget READ dropTarget WRITE setDropTarget NOTIFY dropTargetChanged)
  // The opened playlist's id when the library lists it, else "".
  Q_PROPERTY(QString openedId READ openedId NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  Q_PROPERTY(bool nothingFound READ nothingFound NOTIFY changed)
  // Cards: {id, title, countText, visibilitySymbol, badge, canEdit}.
  Q_PROPERTY(QAbstractItemModel* mine READ mine CONSTANT)
  Q_PROPERTY(QAbstractItemModel* collaborative READ collaborative CONSTANT)
  Q_PROPERTY(QAbstractItemModel* shared READ shared CONSTANT)

 public:
  static constexpr std::chrono::milliseconds kRefreshInterval{20'000};

  explicit MusicLibraryLogic(QObject* parent = nullptr);
  ~MusicLibraryLogic() override;

  QString query() const { return query_; }
  void setQuery(const QString& query);
  QString dropTarget() const { return dropTarget_; }
  void setDropTarget(const QString& target);
  QString openedId() const { return openedId_; }
  QString title() const { return title_; }
  bool showsEmptyState() const { return showsEmptyState_; }
  QString emptyText() const;
  bool nothingFound() const { return nothingFound_; }
  KeyedListModel* mine() { return &mine_; }
  KeyedListModel* collaborative() { return &collaborative_; }
  KeyedListModel* shared() { return &shared_; }

  Q_INVOKABLE void open(const QString& playlistID);
  Q_INVOKABLE void back();
  Q_INVOKABLE void newPlaylist();
  Q_INVOKABLE void play(const QString& playlistID);
  Q_INVOKABLE void edit(const QString& playlistID);
  Q_INVOKABLE void sendToChat(const QString& playlistID);
  // A drop of files on a card ("open": on the opened playlist); false when
  // the playlist cannot take them.
  Q_INVOKABLE bool drop(const QString& target, const QList<QUrl>& urls);

 signals:
  void queryChanged();
  void dropTargetChanged();

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  void restartRefreshLoop();
  std::optional<Playlist> target(const QString& target) const;

  QString query_;
  QString dropTarget_;
  QString openedId_;
  QString title_ = QStringLiteral("Музыка");
  bool showsEmptyState_ = true;
  bool nothingFound_ = false;
  KeyedListModel mine_;
  KeyedListModel collaborative_;
  KeyedListModel shared_;
  std::optional<std::string> loopFor_;
  bool loopStarted_ = false;
  Job loop_;
};

}  // namespace plimo
