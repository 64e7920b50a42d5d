/*
 * Turns one playlist of the shared music library into the texts, flags and track rows that a QML
 * screen binds to. The PlaylistRules functions are pure and derive wording and permissions from a
 * Playlist value. MusicPlaylistLogic keeps a snapshot: refresh() copies the playlist out of the
 * library and recomputes the loading, empty, banner and row state from it. User actions read that
 * snapshot, check the role again where it matters, and pass copied ids to PlaylistActions, the
 * library or the player. They do not edit the snapshot themselves; new values arrive through a
 * later refresh().
 */
#include "PlimoMac/Views/Music/MusicPlaylistScreen.h"

#include "PlimoMac/Services/Music/MusicNames.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Music/MusicCovers.h"
#include "PlimoMac/Views/Music/MusicLibraryScreen.h"
#include "PlimoMac/Views/Music/MusicPlaylistActions.h"
#include "PlimoModels/ShownText.h"

#include <QStringList>

namespace plimo {

namespace PlaylistRules {

// A visibility other than "public" or "shared" adds no word, so such a playlist seen by its owner
// reads just "ПЛЕЙЛИСТ".
QString kindLine(const Playlist& playlist) {
  QStringList words{QStringLiteral("ПЛЕЙЛИСТ")};
  if (playlist.visibility == "public") words.append(QStringLiteral("ПУБЛИЧНЫЙ"));
  else if (playlist.visibility == "shared") words.append(QStringLiteral("СОВМЕСТНЫЙ"));
  if (playlist.role == PlaylistRole::viewer) words.append(QStringLiteral("ТОЛЬКО ПРОСМОТР"));
  return words.join(QStringLiteral(" · "));
}

// Integer division drops the remainder: 5,400,000 ms is 90 minutes and reads "1 ч 30 мин", while
// 3,600,000 ms reads "1 ч 0 мин". Below 60,000 ms the duration is left out and the count stands
// alone.
QString summary(const Playlist& playlist) {
  QString text = LibraryRules::countText(playlist.trackCount);
  const std::int64_t total = playlist.totalDurationMs;
  const std::int64_t minutes = total / 60000;
  if (total >= 3'600'000)
    text += QStringLiteral(" · ") + QString::number(minutes / 60) + QStringLiteral(" ч ") +
            QString::number(minutes % 60) + QStringLiteral(" мин");
  else if (total >= 60'000)
    text += QStringLiteral(" · ") + QString::number(minutes) + QStringLiteral(" мин");
  return text;
}

QString uploadBanner(const MusicLibrary::Upload& upload) {
  return LibraryRules::uploadBadge(upload) + QStringLiteral(" · ") + shownName(upload.name);
}

QString keyBanner(bool canCreate) {
  return canCreate ? QStringLiteral("Нет ключа плейлиста: откройте его на телефоне, и ключ появится здесь.")
                   : QStringLiteral("Нет ключа музыки: войдите на этом компьютере заново с телефона.");
}

// Two permissions decide everything: canEdit() opens the content controls, and isOwner opens those
// that affect other people's access. Resetting a cover also needs an image cover with a media id,
// because otherwise there is nothing to reset.
Controls controls(const Playlist& playlist) {
  const bool editable = playlist.canEdit();
  const bool owner = playlist.isOwner;
  return Controls{.coverClick = editable,
                  .addTracks = editable,
                  .invite = owner,
                  .visibility = owner,
                  .editItems = editable,
                  .resetCover = editable && playlist.coverKind == "image" && playlist.coverMediaID.has_value(),
                  .deleteItem = owner};
}

// Branches on isOwner, the same flag remove() uses to choose between deleting and leaving, so the
// two must change together or the alert would announce the wrong action.
Alert removeAlert(const Playlist& playlist) {
  const QString title = QString::fromStdString(shown::isolated(shown::name(playlist.title)));
  if (playlist.isOwner)
    return {QStringLiteral("Удалить плейлист?"),
            QStringLiteral("«") + title + QStringLiteral("» и его треки исчезнут у всех, у кого он есть."),
            QStringLiteral("Удалить")};
  return {QStringLiteral("Выйти из плейлиста?"),
          QStringLiteral("Вы больше не увидите «") + title + QStringLiteral("» в библиотеке."), QStringLiteral("Выйти")};
}

}  // namespace PlaylistRules

// These role names must match the keys of the row maps built in refresh().
MusicPlaylistLogic::MusicPlaylistLogic(QObject* parent)
    : StateView(parent), tracks_({"id", "index", "last"}) {}

void MusicPlaylistLogic::watch(AppState& state) {
  for (auto signal : kLibraryChanges) follow(&MusicLibrary::shared(), signal);
}

// playlistIdChanged goes out before update(), so a directly connected handler sees the new id
// together with the previous playlist's other values.
void MusicPlaylistLogic::setPlaylistId(const QString& id) {
  if (playlistId_ == id) return;
  playlistId_ = id;
  emit playlistIdChanged();
  update();
}

QString MusicPlaylistLogic::title() const { return playlist_ ? shownName(playlist_->title) : QString(); }
QString MusicPlaylistLogic::kindText() const { return playlist_ ? PlaylistRules::kindLine(*playlist_) : QString(); }
QString MusicPlaylistLogic::summary() const { return playlist_ ? PlaylistRules::summary(*playlist_) : QString(); }

// Uses the first gradient colour at 28% opacity; without a playlist the result is an invalid
// QColor.
QColor MusicPlaylistLogic::shadowColor() const {
  if (!playlist_) return {};
  QColor color = MusicCover::gradientColors(QString::fromStdString(playlist_->effectiveCoverSeed())).first;
  color.setAlphaF(0.28f);
  return color;
}

QString MusicPlaylistLogic::emptyTitle() const {
  return canEdit() ? QStringLiteral("Пусто. Добавьте первый трек.") : QStringLiteral("В плейлисте пока нет треков.");
}

QString MusicPlaylistLogic::emptyHint() const {
  return canEdit() ? QStringLiteral("Нажмите «Добавить треки» или перетащите сюда аудиофайлы.") : QString();
}

QString MusicPlaylistLogic::alertTitle() const {
  return playlist_ ? PlaylistRules::removeAlert(*playlist_).title : QString();
}
QString MusicPlaylistLogic::alertMessage() const {
  return playlist_ ? PlaylistRules::removeAlert(*playlist_).message : QString();
}
QString MusicPlaylistLogic::alertButton() const {
  return playlist_ ? PlaylistRules::removeAlert(*playlist_).button : QString();
}

void MusicPlaylistLogic::refresh() {
  const MusicLibrary& lib = MusicLibrary::shared();
  playlist_ = lib.playlist(playlistId_.toStdString());
  // The track map is keyed by the lower-cased id, whereas the playlist, upload and key lookups
  // take the id as it was set.
  const auto entry = lib.tracks().find(playlistId_.toLower().toStdString());
  // An entry with an empty list counts as loaded; a missing entry means the tracks have not
  // arrived. That difference separates the empty state from the loading indicator.
  const bool loaded = playlist_ && entry != lib.tracks().end();
  loading_ = !loaded;
  // The entry may be dereferenced only after `loaded` has been tested, since it can be the end
  // iterator.
  showsEmpty_ = loaded && entry->second.empty();
  const auto upload = lib.uploads().find(playlistId_.toStdString());
  // This text also acts as a flag: addEnabled() is false while it is non-empty, so adding is off
  // while the library lists an upload for this playlist.
  uploadBanner_ = playlist_ && upload != lib.uploads().end() ? PlaylistRules::uploadBanner(upload->second) : QString();
  // An empty playlist gets no missing-key banner, as it has no tracks that would need the key.
  keyBanner_ = loaded && !entry->second.empty() && !lib.hasKey(playlistId_.toStdString())
                   ? PlaylistRules::keyBanner(lib.canCreate())
                   : QString();
  // Stays empty when nothing is loaded, so setRows() clears the previous playlist's rows. Three
  // tracks give indexes 0 to 2, with `last` true on index 2 only.
  QList<QVariantMap> rows;
  if (loaded) {
    const auto& list = entry->second;
    for (std::size_t i = 0; i < list.size(); ++i)
      rows.append({{"id", QString::fromStdString(list[i].id)},
                   {"index", static_cast<int>(i)},
                   {"last", i + 1 == list.size()}});
  }
  tracks_.setRows(rows);
}

void MusicPlaylistLogic::play(bool shuffled) {
  // Like the rest of the action row, it waits for the tracks' first load;
  // an empty list then plays nothing and says nothing.
  if (!state_ || !playlist_ || loading_) return;
  QPointer<AppState> guard(state_);
  // The id is copied because refresh() may replace playlist_ before the coroutine reads it.
  spawn(state_, [guard, id = playlist_->id.rawValue(), shuffled](CancelToken) -> QCoro::Task<> {
    if (guard) co_await guard->player()->playPlaylist(id, 0, shuffled);
  });
}

// addEnabled() covers both the edit right and a running upload, so the call does nothing in either
// case, whatever the button shows.
void MusicPlaylistLogic::addTracks() {
  if (playlist_ && addEnabled()) PlaylistActions::pickAudio(*playlist_);
}

void MusicPlaylistLogic::sendToChat() {
  if (playlist_) PlaylistActions::send(*playlist_, false, state_);
}

void MusicPlaylistLogic::invite() {
  if (playlist_ && playlist_->isOwner) PlaylistActions::send(*playlist_, true, state_);
}

void MusicPlaylistLogic::copyLink() {
  if (playlist_) PlaylistActions::copyLink(*playlist_, state_);
}

void MusicPlaylistLogic::toggleVisibility() {
  if (!playlist_ || !playlist_->isOwner) return;
  // Read once and captured, so the requested value and the notice agree even if a refresh changes
  // playlist_ meanwhile. A public playlist gives setPublic(id, false) and then "Плейлист снова
  // приватный".
  const bool wasPublic = playlist_->isPublic();
  QPointer<AppState> guard(state_);
  PlaylistActions::run(state_, "Не удалось изменить доступ",
                       [id = playlist_->id.rawValue(), wasPublic, guard]() -> QCoro::Task<> {
                         co_await MusicLibrary::shared().setPublic(id, !wasPublic);
                         if (guard)
                           guard->navigation()->showToast(
                               Toast{.title = wasPublic ? "Плейлист снова приватный" : "Плейлист теперь публичный"});
                       });
}

void MusicPlaylistLogic::edit() {
  if (!playlist_ || !playlist_->canEdit()) return;
  // The sheet receives its own copy of the playlist, so later refreshes here do not alter what it
  // was opened with.
  MusicLibrary::shared().setSheet(MusicSheet{.kind = MusicSheet::Kind::editPlaylist, .playlist = playlist_});
}

void MusicPlaylistLogic::pickCover() {
  if (playlist_ && playlist_->canEdit()) PlaylistActions::pickCover(*playlist_, state_);
}

void MusicPlaylistLogic::resetCover() {
  // canResetCover() is false without a playlist, which is what permits the dereference below.
  if (!canResetCover()) return;
  PlaylistActions::run(state_, "Не удалось обновить обложку", [id = playlist_->id.rawValue()]() -> QCoro::Task<> {
    co_await MusicLibrary::shared().clearCover(id);
  });
}

void MusicPlaylistLogic::remove() {
  if (!playlist_) return;
  // Captured up front, so the failure title and the request follow the same role.
  const bool owner = playlist_->isOwner;
  QPointer<AppState> guard(state_);
  PlaylistActions::run(state_, owner ? "Не удалось удалить плейлист" : "Не удалось выйти",
                       [id = playlist_->id.rawValue(), owner, guard]() -> QCoro::Task<> {
                         if (owner) co_await MusicLibrary::shared().deletePlaylist(id);
                         else co_await MusicLibrary::shared().leave(id);
                         // Runs after the request has succeeded; a failure throws past it and
                         // leaves the opened playlist as it was.
                         if (guard) guard->player()->setOpenedPlaylistID(std::nullopt);
                       });
}

}  // namespace plimo
