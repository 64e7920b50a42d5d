/*
 * Backs the sheets for creating or editing a playlist, editing a track, picking music to send to a
 * chat, and choosing a chat for a ready text. setPresentation() checks the presenter's sheet
 * number and hands its payload to begin(), which copies it into fields that the view then edits.
 * Saves and picker sends copy those fields into a coroutine, wait for MusicLibrary, and then
 * dismiss by the number they captured at the start. While they run, busy_ or sending_ blocks a
 * second start; an exception leaves the sheet open and shows a notice. Library signals make the
 * playlist editor and the picker show fresh data.
 */
#include "PlimoMac/Views/Music/MusicSheetViews.h"

#include "PlimoMac/Views/Music/MusicPlaylistActions.h"
#include "PlimoMac/Views/Music/MusicSheetRules.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoTransport/Async.h"

namespace plimo {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Runs one music operation for the application state and shows its failure
// as one notice titled `failure`.
void runWithNotice(QPointer<AppState> state, std::string failure, std::function<QCoro::Task<>()> work) {
  // Without a state there is neither an owner for the task nor a place for the notice, so the work
  // is not started.
  if (!state) return;
  spawn(state, [state, failure = std::move(failure), work = std::move(work)](CancelToken) -> QCoro::Task<> {
    try {
      co_await work();
    } catch (const std::exception& error) {
      // The state may be destroyed while the work is awaited; the QPointer is then null and the
      // failure goes unshown.
      if (state)
        state->navigation()->showToast(
            Toast{.title = failure, .subtitle = MusicLibrary::describe(error), .problem = true});
    }
  });
}

}  // namespace

// ======== MusicSheetLogic ========

MusicSheetLogic::MusicSheetLogic(QObject* parent) : StateView(parent) {}

// Loads the payload through the virtual begin(), before changed is emitted, so a view that reacts
// to the signal already reads the loaded fields.
void MusicSheetLogic::setPresentation(int value) {
  // presentation_ starts at 0, so setting 0 on a new object returns here without calling begin().
  if (value == presentation_) return;
  presentation_ = value;
  const MusicSheetPresenter& presenter = MusicSheetPresenter::shared();
  // The presenter may already hold another sheet or none. The number is stored in that case too,
  // but begin() is skipped and the fields keep their defaults.
  if (presenter.sheet() && presenter.presentation() == value) begin(*presenter.sheet());
  emit changed();
}

// Passes the number along so that the presenter can tell this sheet from one opened later.
void MusicSheetLogic::dismiss() { MusicSheetPresenter::shared().dismiss(presentation_); }

// ======== MusicPlaylistEditLogic ========

MusicPlaylistEditLogic::MusicPlaylistEditLogic(QObject* parent) : MusicSheetLogic(parent) {
  // Connects signal to signal: coverSeed, resetShown, primaryEnabled and keyBannerShown ask the
  // library on each read, so a re-read is enough and nothing has to be copied here.
  connect(&MusicLibrary::shared(), &MusicLibrary::playlistsChanged, this, &MusicSheetLogic::changed);
}

// Leaves opened_ empty for a sheet of another kind, or for an edit sheet without a playlist; an
// empty opened_ is what createMode() tests. The fields then keep their defaults: an empty name and
// both switches on.
void MusicPlaylistEditLogic::begin(const MusicSheet& sheet) {
  opened_ = sheet.kind == MusicSheet::Kind::editPlaylist ? sheet.playlist : std::nullopt;
  if (opened_) {
    name_ = qs(opened_->title);
    showOnProfile_ = opened_->showOnProfile;
    allowSave_ = opened_->allowSaveTracks;
  }
}

QString MusicPlaylistEditLogic::title() const {
  return createMode() ? QStringLiteral("Новый плейлист") : QStringLiteral("Изменить плейлист");
}

QString MusicPlaylistEditLogic::primaryText() const {
  return createMode() ? QStringLiteral("Создать") : QStringLiteral("Сохранить");
}

void MusicPlaylistEditLogic::setName(const QString& value) {
  if (value == name_) return;
  name_ = value;
  emit changed();
}

void MusicPlaylistEditLogic::setShowOnProfile(bool value) {
  if (value == showOnProfile_) return;
  showOnProfile_ = value;
  emit changed();
}

void MusicPlaylistEditLogic::setAllowSave(bool value) {
  if (value == allowSave_) return;
  allowSave_ = value;
  emit changed();
}

bool MusicPlaylistEditLogic::primaryEnabled() const {
  // Also the guard at the top of save(), so the button and the action follow one rule. busy_ is
  // part of it, which is why each change of busy_ has to emit changed.
  return MusicSheetRules::playlistSaveEnabled(busy_, name_, createMode(), MusicLibrary::shared().canCreate());
}

bool MusicPlaylistEditLogic::keyBannerShown() const { return createMode() && !MusicLibrary::shared().canCreate(); }

// While creating, the seed is the typed name, so the preview follows the typing; an empty name
// falls back to a fixed text. While editing, the seed comes from the playlist and not from the
// name field. current() needs no check here, because it returns at least opened_ when that is set.
QString MusicPlaylistEditLogic::coverSeed() const {
  if (opened_) return qs(current()->effectiveCoverSeed());
  return name_.isEmpty() ? QStringLiteral("Новый плейлист") : name_;
}

// Prefers the library's copy and falls back to the one taken at opening if the library no longer
// has that id. It is empty just in create mode.
std::optional<Playlist> MusicPlaylistEditLogic::current() const {
  if (!opened_) return std::nullopt;
  std::optional<Playlist> held = MusicLibrary::shared().playlist(opened_->id.rawValue());
  return held ? held : opened_;
}

bool MusicPlaylistEditLogic::resetShown() const {
  const std::optional<Playlist> playlist = current();
  return playlist && MusicSheetRules::coverResettable(*playlist);
}

// Creates or updates depending on opened_. The sheet closes after success; after a failure it
// stays open with the typed values, and finish() releases the button.
void MusicPlaylistEditLogic::save() {
  if (!primaryEnabled()) return;
  const QString name = MusicSheetRules::playlistName(name_);
  busy_ = true;
  emit changed();
  QPointer<MusicPlaylistEditLogic> self(this);
  QPointer<AppState> state = state_;
  const int presentation = presentation_;
  // Runs after success and failure alike. The sheet object may be gone by then, hence the check of
  // self.
  const auto finish = [self] {
    if (!self) return;
    self->busy_ = false;
    emit self->changed();
  };
  // Local copies, because the coroutine may outlive this object: with [=], naming a member inside
  // the lambda would capture this and read it after the sheet is destroyed.
  const std::optional<Playlist> opened = opened_;
  const bool showOnProfile = showOnProfile_;
  const bool allowSave = allowSave_;
  // Runs for the application state: closing the sheet does not stop it.
  spawn(state ? static_cast<QObject*>(state.data()) : this,
        [=](CancelToken) -> QCoro::Task<> {
          MusicLibrary& library = MusicLibrary::shared();
          try {
            if (!opened) {
              const Playlist made = co_await library.create(name.toStdString(), showOnProfile, allowSave);
              if (state) state->player()->setOpenedPlaylistID(made.id.rawValue());
            } else {
              // The patch compares the fields with the playlist as it was at opening, not with
              // current().
              const PlaylistPatch patch = MusicSheetRules::playlistPatch(*opened, name, showOnProfile, allowSave);
              // Saving without changes skips the request and goes straight to dismiss(), so it
              // also succeeds with no api.
              if (!MusicSheetRules::isEmpty(patch)) {
                if (!library.api()) throw MusicError(MusicError::Kind::offline);
                co_await library.update(opened->id.rawValue(), patch);
              }
            }
            MusicSheetPresenter::shared().dismiss(presentation);
          } catch (const std::exception& error) {
            if (state)
              state->navigation()->showToast(
                  Toast{.title = opened ? "Не удалось сохранить" : "Не удалось создать плейлист",
                        .subtitle = MusicLibrary::describe(error),
                        .problem = true});
          }
          finish();
        });
}

void MusicPlaylistEditLogic::pickCover() {
  // In create mode current() is empty and nothing happens: there is no playlist yet to give a
  // cover to.
  if (const std::optional<Playlist> playlist = current()) PlaylistActions::pickCover(*playlist, state_);
}

void MusicPlaylistEditLogic::resetCover() {
  const std::optional<Playlist> playlist = current();
  if (!playlist) return;
  // Captures the id by value, since the local playlist is gone by the time the coroutine resumes.
  runWithNotice(state_, "Не удалось обновить обложку", [id = playlist->id.rawValue()]() -> QCoro::Task<> {
    co_await MusicLibrary::shared().clearCover(id);
  });
}

// ======== MusicTrackEditLogic ========

MusicTrackEditLogic::MusicTrackEditLogic(QObject* parent) : MusicSheetLogic(parent) {}

void MusicTrackEditLogic::begin(const MusicSheet& sheet) {
  // A sheet of another kind, or one without a track, leaves track_ empty, and save() then returns
  // at once.
  if (sheet.kind != MusicSheet::Kind::editTrack || !sheet.track) return;
  playlistID_ = sheet.playlistID;
  track_ = sheet.track;
  title_ = qs(track_->title);
  // A missing artist and an empty one look the same from here on; the same goes for the lyrics
  // below.
  artist_ = track_->artist ? qs(*track_->artist) : QString();
  lyrics_ = track_->lyrics ? qs(*track_->lyrics) : QString();
}

void MusicTrackEditLogic::setTitle(const QString& value) {
  if (value == title_) return;
  title_ = value;
  emit changed();
}

void MusicTrackEditLogic::setArtist(const QString& value) {
  if (value == artist_) return;
  artist_ = value;
  emit changed();
}

void MusicTrackEditLogic::setLyrics(const QString& value) {
  if (value == lyrics_) return;
  lyrics_ = value;
  emit changed();
}

QString MusicTrackEditLogic::coverID() const { return track_ ? qs(track_->mediaID) : QString(); }

// Reads the stored track and not title_, so the cover does not change while the title is typed.
QString MusicTrackEditLogic::coverSeed() const { return track_ ? qs(track_->displayTitle()) : QString(); }

// Sends the three text fields as a patch, gives the player the track that comes back, then closes.
// After an error the sheet stays open with its text.
void MusicTrackEditLogic::save() {
  if (busy_ || !track_) return;
  busy_ = true;
  emit changed();
  QPointer<MusicTrackEditLogic> self(this);
  QPointer<AppState> state = state_;
  const int presentation = presentation_;
  // Built here, while the fields can still be read. It gets no original track to compare with, so
  // pressing save without edits still calls updateTrack().
  const TrackPatch patch = MusicSheetRules::trackPatch(title_, artist_, lyrics_);
  spawn(state ? static_cast<QObject*>(state.data()) : this,
        [=, playlistID = playlistID_, trackID = track_->id](CancelToken) -> QCoro::Task<> {
          MusicLibrary& library = MusicLibrary::shared();
          try {
            if (!library.api()) throw MusicError(MusicError::Kind::offline);
            const PlaylistTrack updated = co_await library.updateTrack(playlistID, trackID, patch);
            // Uses the track returned by the library rather than the typed text, so the player
            // gets what was stored.
            if (state) state->player()->trackEdited(PlaybackItem::fromTrack(updated, playlistID));
            MusicSheetPresenter::shared().dismiss(presentation);
          } catch (const std::exception& error) {
            if (state)
              state->navigation()->showToast(
                  Toast{.title = "Не удалось сохранить", .subtitle = MusicLibrary::describe(error), .problem = true});
          }
          // Reached on both paths; self is null if the sheet was destroyed during the request.
          if (self) {
            self->busy_ = false;
            emit self->changed();
          }
        });
}

// ======== MusicPickerLogic ========

MusicPickerLogic::MusicPickerLogic(QObject* parent)
    : MusicSheetLogic(parent), rows_({"id", "kind", "title", "subtitle", "trailing", "coverId", "seed", "playlistId"}) {
  // Both signals rebuild the rows: tracks that arrive from loadTracks() replace the spinner or add
  // search hits without a further click.
  connect(&MusicLibrary::shared(), &MusicLibrary::playlistsChanged, this, &MusicPickerLogic::rebuild);
  connect(&MusicLibrary::shared(), &MusicLibrary::tracksChanged, this, &MusicPickerLogic::rebuild);
}

void MusicPickerLogic::begin(const MusicSheet& sheet) {
  threadID_ = ThreadID(sheet.threadID);
  const std::string scene = state_ ? state_->scene() : std::string();
  // Two named scenes open the picker with a query or a playlist already chosen. Both are set
  // before rebuild(), so the first rows show them.
  if (scene == "music-picker-search") query_ = QStringLiteral("ночь");
  if (scene == "music-picker-playlist") openedID_ = "p-205";
  rebuild();
  // Comes after rebuild(), so the playlists are listed while their tracks are still loading.
  loadTracks();
}

void MusicPickerLogic::setQuery(const QString& value) {
  if (value == query_) return;
  query_ = value;
  rebuild();
}

void MusicPickerLogic::back() {
  openedID_.reset();
  rebuild();
}

// Builds the whole list anew from the query, openedID_ and the library. A search comes first, then
// an opened playlist, then the empty notice, then the plain list of playlists.
void MusicPickerLogic::rebuild() {
  namespace R = MusicSheetRules;
  const MusicLibrary& library = MusicLibrary::shared();
  QList<QVariantMap> rows;
  const auto row = [&](const QString& id, const char* kind, const QString& title, const QString& subtitle = {},
                       const QString& trailing = {}, const QString& coverID = {}, const QString& seed = {},
                       const QString& playlistID = {}) {
    rows.push_back({{"id", id}, {"kind", QString::fromLatin1(kind)}, {"title", title}, {"subtitle", subtitle},
                    {"trailing", trailing}, {"coverId", coverID}, {"seed", seed}, {"playlistId", playlistID}});
  };
  // The row id is the bare playlist id, which activate() takes as a request to open it.
  const auto playlistRow = [&](const Playlist& p) {
    row(qs(p.id.rawValue()), "playlist", qs(p.title), qs(R::tracksCount(p.trackCount)), "chevron.right",
        qs(p.imageCoverID().value_or("")), qs(p.effectiveCoverSeed()), qs(p.id.rawValue()));
  };
  // The row id comes from rowID(); activate() splits it at its first colon into playlist id and
  // track id.
  const auto trackRow = [&](const R::PickerHit& hit) {
    row(qs(hit.rowID()), "track", qs(hit.track.displayTitle()), qs(R::trackSubtitle(hit.track, hit.playlist)),
        "paperplane", qs(hit.track.mediaID), qs(hit.track.displayTitle()));
  };

  const QString key = R::searchKey(query_);
  // An opened playlist that the library no longer has gives nullopt, and the picker falls back to
  // the playlist list.
  const std::optional<Playlist> opened = openedID_ ? library.playlist(*openedID_) : std::nullopt;
  if (!key.isEmpty()) {
    const auto playlists = R::playlistHits(key, library.playlists());
    // Searches the tracks the library holds at this moment, so hits can be added as loadTracks()
    // goes on.
    const auto hits = R::trackHits(key, library.playlists(), library.tracks());
    if (playlists.empty() && hits.empty()) row("empty", "empty", "Ничего не найдено", {}, "magnifyingglass");
    if (!playlists.empty()) row("section:playlists", "section", "Плейлисты");
    for (const Playlist& p : playlists) playlistRow(p);
    if (!hits.empty()) row("section:tracks", "section", "Треки");
    for (const R::PickerHit& hit : hits) trackRow(hit);
  } else if (opened) {
    row("back", "back", "Все плейлисты");
    row(qs("playlist:" + opened->id.rawValue()), "sendAll", "Отправить плейлист целиком",
        qs(opened->title + " · " + R::tracksCount(opened->trackCount)), "paperplane",
        qs(opened->imageCoverID().value_or("")), qs(opened->effectiveCoverSeed()), qs(opened->id.rawValue()));
    // A null result means the tracks are not held yet and shows the spinner; a loaded but empty
    // playlist shows just the two rows above.
    if (const auto* tracks = R::tracksOf(library.tracks(), opened->id.rawValue())) {
      for (const PlaylistTrack& track : *tracks) trackRow({*opened, track});
    } else {
      row("spinner", "spinner", {});
    }
  } else if (library.playlists().empty()) {
    row("empty", "empty", "В библиотеке пока нет музыки", {}, "music.note.list");
  } else {
    for (const Playlist& p : library.playlists()) playlistRow(p);
  }
  rows_.setRows(rows);
  emit changed();
}

void MusicPickerLogic::loadTracks() {
  // One playlist at a time; the loop ends with the sheet.
  QPointer<MusicPickerLogic> self(this);
  // The playlists are copied into the capture, so a library change during an await cannot
  // invalidate the loop. Playlists added later are not part of this pass.
  spawn(this, [self, playlists = MusicLibrary::shared().playlists()](CancelToken) -> QCoro::Task<> {
    for (const Playlist& p : playlists) {
      if (!self) co_return;
      // Skips playlists whose tracks are already held, so reopening the picker requests just the
      // missing ones.
      if (MusicSheetRules::tracksOf(MusicLibrary::shared().tracks(), p.id.rawValue())) continue;
      try {
        co_await MusicLibrary::shared().load(p.id.rawValue());
      } catch (const std::exception&) {
        // A playlist that fails to load stays unsearchable; the next opening tries again.
      }
    }
  });
}

// The form of the id decides. "playlist:p-205" sends the whole playlist, "p-205" opens it, and
// "p-205:t1" sends track t1 of it. An id that matches nothing in the library is ignored, which
// covers section headings.
void MusicPickerLogic::activate(const QString& rowID) {
  if (sending_) return;
  const std::string id = rowID.toStdString();
  const MusicLibrary& library = MusicLibrary::shared();
  // Has to come before the colon search: "playlist:p-205" would otherwise split into playlist
  // "playlist" and track "p-205". The 9 below is the length of the prefix.
  if (id.rfind("playlist:", 0) == 0) {
    const std::optional<Playlist> playlist = library.playlist(id.substr(9));
    if (!playlist) return;
    send(id, [playlist = *playlist]() -> QCoro::Task<std::string> {
      co_return co_await MusicLibrary::shared().inviteBody(playlist, false);
    });
    return;
  }
  const std::size_t colon = id.find(':');
  if (colon == std::string::npos) {
    if (!library.playlist(id)) return;
    // A playlist found by the search opens with the search cleared.
    query_.clear();
    openedID_ = id;
    rebuild();
    return;
  }
  const std::string playlistID = id.substr(0, colon);
  // The split is at the first colon, so a track id may itself contain colons.
  const std::string trackID = id.substr(colon + 1);
  const auto* tracks = MusicSheetRules::tracksOf(library.tracks(), playlistID);
  if (!tracks) return;
  const auto track = std::find_if(tracks->begin(), tracks->end(), [&](const PlaylistTrack& t) { return t.id == trackID; });
  if (track == tracks->end()) return;
  // Copies the track: the iterator points into the library's list, which may change before the
  // coroutine reads it.
  send(id, [playlistID, track = *track]() -> QCoro::Task<std::string> {
    co_return co_await MusicLibrary::shared().trackShareBody(playlistID, track);
  });
}

// Takes a function instead of a finished text, so that the text is prepared after sending_ is set
// and a failure in preparing it ends in the same notice. The rebuild() right after also emits
// changed, which publishes the sending row to the view.
void MusicPickerLogic::send(std::string rowID, std::function<QCoro::Task<std::string>()> body) {
  if (sending_ || !state_) return;
  sending_ = rowID;
  rebuild();
  QPointer<MusicPickerLogic> self(this);
  QPointer<AppState> state = state_;
  const int presentation = presentation_;
  const ThreadID thread = threadID_;
  // The send belongs to the application state: it finishes after a close.
  spawn(state_, [=](CancelToken) -> QCoro::Task<> {
    try {
      const std::string text = co_await body();
      if (state) state->sending()->sendText(text, thread);
      MusicSheetPresenter::shared().dismiss(presentation);
    } catch (const std::exception& error) {
      if (state)
        state->navigation()->showToast(
            Toast{.title = "Не удалось отправить", .subtitle = MusicLibrary::describe(error), .problem = true});
    }
    // Clears the mark after success and failure, so that a failed row can be clicked again.
    if (self) {
      self->sending_.reset();
      self->rebuild();
    }
  });
}

// ======== MusicSendLogic ========

MusicSendLogic::MusicSendLogic(QObject* parent) : MusicSheetLogic(parent), chats_({"id", "title", "verified"}) {}

// Sets directOnly_ before rebuild(), which filters by it.
void MusicSendLogic::begin(const MusicSheet& sheet) {
  body_ = sheet.body;
  title_ = sheet.title;
  directOnly_ = sheet.directOnly;
  rebuild();
}

void MusicSendLogic::setQuery(const QString& value) {
  if (value == query_) return;
  query_ = value;
  rebuild();
}

void MusicSendLogic::rebuild() {
  QList<QVariantMap> rows;
  // Without a state the list is still set, but empty.
  if (state_) {
    for (const ChatThread& chat : MusicSheetRules::listedChats(state_->chatList()->listedThreads(), directOnly_, query_))
      rows.push_back(
          {{"id", qs(chat.id.rawValue())}, {"title", qs(chat.title)}, {"verified", state_->names()->isVerified(chat)}});
  }
  chats_.setRows(rows);
  emit changed();
}

// Looks the id up in the chat list as it is now, not in the rows shown, so a chat that has left
// the list since is ignored. An empty body is not sent.
void MusicSendLogic::pick(const QString& threadID) {
  if (!state_ || body_.empty()) return;
  // Kept in a local because begin() and end() must belong to one container, and chat points into
  // it until the notice is shown.
  const auto threads = state_->chatList()->listedThreads();
  const auto chat = std::find_if(threads.begin(), threads.end(),
                                 [&](const ChatThread& t) { return t.id.rawValue() == threadID.toStdString(); });
  if (chat == threads.end()) return;
  state_->sending()->sendText(body_, chat->id);
  state_->navigation()->showToast(Toast{.title = "Отправлено", .subtitle = chat->title});
  dismiss();
}

}  // namespace plimo
