/*
 * Backs one track row of a playlist: what it displays, and what a click, a drop or a menu command
 * does. refresh() looks up the playlist, the track and whether it is the current one; the getters
 * and actions work from those copies. Library and player signals are followed in watch(), and a
 * new id or index calls update(). Actions that need the network copy their ids and track into a
 * coroutine first, because the row may change or vanish before it ends.
 */
#include "PlimoMac/Views/Music/MusicTrackRow.h"

#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Music/MusicNames.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Music/MusicPlaylistActions.h"

#include <QClipboard>
#include <QGuiApplication>

namespace plimo {

namespace TrackRowRules {

// Compares the full item id, for example "pl:p-205:t1" for track t1 of playlist p-205. The same
// track played from another playlist therefore does not mark this row.
bool isCurrent(const std::optional<PlaybackItem>& nowPlaying, const std::string& playlistID,
               const std::string& trackID) {
  return nowPlaying && nowPlaying->id == "pl:" + playlistID + ":" + trackID;
}

// Being current outranks hover, so the playing row keeps its symbol under the pointer. An empty
// string means that no symbol applies.
QString numberSymbol(bool current, bool playing, bool hover) {
  if (current) return playing ? QStringLiteral("waveform") : QStringLiteral("pause.fill");
  if (hover) return QStringLiteral("play.fill");
  return {};
}

// Lists the playlists a track of this one can be saved to: those the user can edit, without the
// source itself. The result is empty if the source forbids saving and is not the user's own.
std::vector<Playlist> saveTargets(const Playlist& playlist, const std::vector<Playlist>& library) {
  std::vector<Playlist> targets;
  if (!playlist.allowSaveTracks && !playlist.isOwner) return targets;
  for (const Playlist& p : library)
    if (p.canEdit() && p.id != playlist.id) targets.push_back(p);
  return targets;
}

}  // namespace TrackRowRules

MusicTrackRowLogic::MusicTrackRowLogic(QObject* parent)
    : StateView(parent) {}

// The two player signals affect current_ and the play symbol; the library signals affect the
// playlist, the track and the save targets.
void MusicTrackRowLogic::watch(AppState& state) {
  for (auto signal : {&PlayerState::nowPlayingChanged, &PlayerState::isPlayingChanged})
    follow(state.player(), signal);
  for (auto signal : kLibraryChanges) follow(&MusicLibrary::shared(), signal);
}

void MusicTrackRowLogic::setPlaylistId(const QString& id) {
  if (playlistId_ == id) return;
  playlistId_ = id;
  emit inputChanged();
  update();
}

void MusicTrackRowLogic::setTrackId(const QString& id) {
  if (trackId_ == id) return;
  trackId_ = id;
  emit inputChanged();
  update();
}

void MusicTrackRowLogic::setIndex(int index) {
  if (index_ == index) return;
  index_ = index;
  emit inputChanged();
  update();
}

void MusicTrackRowLogic::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  emit inputChanged();
  // Emits changed directly instead of calling update(): hover affects numberSymbol() but nothing
  // that refresh() looks up.
  emit changed();
}

QString MusicTrackRowLogic::title() const {
  return track_ ? shownName(track_->displayTitle()) : QString();
}

QString MusicTrackRowLogic::artist() const {
  return track_ && track_->artist ? shownName(*track_->artist) : QString();
}

QString MusicTrackRowLogic::durationText() const {
  // A duration of zero or less gives an empty text instead of a zero time.
  return track_ && track_->durationMs > 0 ? Format::duration(track_->durationMs) : QString();
}

QString MusicTrackRowLogic::mediaId() const { return track_ ? QString::fromStdString(track_->mediaID) : QString(); }

bool MusicTrackRowLogic::playing() const { return state_ && state_->player()->isPlaying(); }

QVariantList MusicTrackRowLogic::saveTargets() const {
  QVariantList list;
  if (!playlist_) return list;
  // Computed on each read from the library's present list, so it is not stored by refresh().
  for (const Playlist& p : TrackRowRules::saveTargets(*playlist_, MusicLibrary::shared().playlists()))
    list.append(QVariantMap{{"id", QString::fromStdString(p.id.rawValue())}, {"title", shownName(p.title)}});
  return list;
}

QString MusicTrackRowLogic::numberSymbol() const {
  return TrackRowRules::numberSymbol(current_, playing(), hovered_);
}

void MusicTrackRowLogic::refresh() {
  const MusicLibrary& lib = MusicLibrary::shared();
  playlist_ = lib.playlist(playlistId_.toStdString());
  // Cleared first, so a track that has left the playlist does not stay on the row; the getters
  // then return empty texts.
  track_.reset();
  // The track map is searched by the lower-cased id, while playlist() above gets the id as it was
  // set.
  const auto entry = lib.tracks().find(playlistId_.toLower().toStdString());
  if (entry != lib.tracks().end())
    for (const PlaylistTrack& t : entry->second)
      if (t.id == trackId_.toStdString()) track_ = t;
  current_ = state_ && TrackRowRules::isCurrent(state_->player()->nowPlaying(), playlistId_.toStdString(), trackId_.toStdString());
}

// On the current row it toggles play and pause; on another row it starts the playlist at this
// row's index.
void MusicTrackRowLogic::click() {
  if (!state_ || !playlist_) return;
  if (current_) {
    // With no playback controller the playing flag is flipped on the player state directly.
    if (PlaybackController* playback = state_->player()->playback()) playback->togglePlayPause();
    else state_->player()->setIsPlaying(!state_->player()->isPlaying());
    return;
  }
  QPointer<AppState> guard(state_);
  spawn(state_, [guard, id = playlist_->id.rawValue(), index = index_](CancelToken) -> QCoro::Task<> {
    if (guard) co_await guard->player()->playPlaylist(id, index, false);
  });
}

// The text is the id of the dragged track, which moves to before this row's track. True means that
// the drop was accepted; the move itself is still running. playlist_ is read without a check, so
// canEdit() has to be false while it is empty.
bool MusicTrackRowLogic::drop(const QString& text) {
  if (!canEdit() || text.isEmpty()) return false;
  spawn(&MusicLibrary::shared(), [pid = playlist_->id.rawValue(), moved = text.toStdString(),
                     before = trackId_.toStdString()](CancelToken) -> QCoro::Task<> {
    co_await MusicLibrary::shared().moveTrack(pid, moved, before);
  });
  return true;
}

void MusicTrackRowLogic::edit() {
  if (!canEdit() || !track_) return;
  // The sheet carries its own copy of the track, so a later refresh() of this row does not alter
  // what is being edited.
  MusicLibrary::shared().setSheet(
      MusicSheet{.kind = MusicSheet::Kind::editTrack, .playlistID = playlist_->id.rawValue(), .track = track_});
}

// Prepares the share text first and opens the chat sheet afterwards, so a failure there opens no
// sheet.
void MusicTrackRowLogic::sendToChat() {
  if (!playlist_ || !track_) return;
  PlaylistActions::run(state_, "Не удалось поделиться треком",
                       [pid = playlist_->id.rawValue(), track = *track_]() -> QCoro::Task<> {
                         std::string body = co_await MusicLibrary::shared().trackShareBody(pid, track);
                         MusicLibrary::shared().setSheet(MusicSheet{.kind = MusicSheet::Kind::send,
                                                                    .body = std::move(body),
                                                                    .title = "Отправить в чат",
                                                                    .directOnly = false});
                       });
}

void MusicTrackRowLogic::copyLink() {
  if (!playlist_ || !track_) return;
  QPointer<AppState> guard(state_);
  PlaylistActions::run(state_, "Не удалось поделиться треком",
                       [pid = playlist_->id.rawValue(), track = *track_, guard]() -> QCoro::Task<> {
                         const std::string body = co_await MusicLibrary::shared().trackShareBody(pid, track);
                         QClipboard* clipboard = QGuiApplication::clipboard();
                         clipboard->clear();
                         clipboard->setText(QString::fromStdString(body));
                         // Shown after the clipboard is filled. The link is copied even if the
                         // state is gone by then; just the notice is dropped.
                         if (guard) guard->navigation()->showToast(Toast{.title = "Ссылка скопирована"});
                       });
}

void MusicTrackRowLogic::saveTo(const QString& playlistID) {
  if (!playlist_ || !track_) return;
  // The menu may be older than the library's list, so the target is looked up again and a missing
  // one ends the action.
  const std::optional<Playlist> target = MusicLibrary::shared().playlist(playlistID.toStdString());
  if (!target) return;
  QPointer<AppState> guard(state_);
  // Converts the track here, together with its source playlist id, while track_ and playlist_ are
  // known to be set.
  PlaylistActions::run(state_, "Не удалось сохранить трек",
                       [item = PlaybackItem::fromTrack(*track_, playlist_->id.rawValue()), target = *target,
                        guard]() -> QCoro::Task<> {
                         co_await MusicLibrary::shared().copy(item, target.id.rawValue());
                         if (guard)
                           guard->navigation()->showToast(Toast{.title = "Трек сохранён", .subtitle = target.title});
                       });
}

// Captures both ids by value: removing the track can make refresh() clear track_ while the
// coroutine is still running.
void MusicTrackRowLogic::remove() {
  if (!canEdit() || !track_) return;
  PlaylistActions::run(state_, "Не удалось удалить трек",
                       [pid = playlist_->id.rawValue(), tid = track_->id]() -> QCoro::Task<> {
                         co_await MusicLibrary::shared().removeTrack(pid, tid);
                       });
}

}  // namespace plimo
