/*
 * Translates the library's current sheet into the kind, size and presentation number that QML
 * binds to. Opening and closing only write the library's sheet; its sheetChanged signal then leads
 * to follow(), which updates the presenter's own state. The sheet itself is not stored here, so a
 * change made directly on the library shows up the same way.
 */
#include "PlimoMac/Views/Music/MusicSheetPresenter.h"

#include "PlimoMac/Views/Music/MusicSheetRules.h"

namespace plimo {

MusicSheetPresenter::MusicSheetPresenter(MusicLibrary& library, QObject* parent)
    : QObject(parent), library_(library) {
  connect(&library_, &MusicLibrary::sheetChanged, this, &MusicSheetPresenter::follow);
  // The signal reports later changes only; this call picks up a sheet that was already set.
  follow();
}

MusicSheetPresenter& MusicSheetPresenter::shared() {
  static MusicSheetPresenter* presenter = new MusicSheetPresenter(MusicLibrary::shared());
  return *presenter;
}

// Opening sheet A gives presentation 1, closing it keeps 1, and opening A again gives 2, because
// closing reset shownID_. Closing still emits changed(), so that kind and size are read again.
void MusicSheetPresenter::follow() {
  const std::string id = sheet() ? sheet()->id() : std::string();
  // A value of the same identity keeps the sheet that shows.
  if (id == shownID_) return;
  shownID_ = id;
  if (!id.empty()) ++presentation_;
  emit changed();
}

QString MusicSheetPresenter::kind() const {
  if (!sheet()) return {};
  switch (sheet()->kind) {
    case MusicSheet::Kind::newPlaylist: return QStringLiteral("newPlaylist");
    case MusicSheet::Kind::editPlaylist: return QStringLiteral("editPlaylist");
    case MusicSheet::Kind::editTrack: return QStringLiteral("editTrack");
    case MusicSheet::Kind::picker: return QStringLiteral("picker");
    case MusicSheet::Kind::send: return QStringLiteral("send");
  }
  return {};
}

int MusicSheetPresenter::sheetWidth() const {
  if (!sheet()) return 0;
  if (sheet()->kind == MusicSheet::Kind::send) return 360;
  return 440;
}

int MusicSheetPresenter::sheetHeight() const {
  if (!sheet()) return 0;
  if (sheet()->kind == MusicSheet::Kind::send) return 460;
  if (sheet()->kind == MusicSheet::Kind::picker) return 540;
  return 0;
}

void MusicSheetPresenter::open(MusicSheet sheet) { library_.setSheet(std::move(sheet)); }

// A default-constructed sheet, so what opens depends on MusicSheet's own member defaults.
void MusicSheetPresenter::openNewPlaylist() { open(MusicSheet{}); }

void MusicSheetPresenter::openPlaylistEdit(const QString& playlistID) {
  std::optional<Playlist> playlist = library_.playlist(playlistID.toStdString());
  if (!playlist) return;
  MusicSheet sheet;
  sheet.kind = MusicSheet::Kind::editPlaylist;
  sheet.playlist = std::move(playlist);
  open(std::move(sheet));
}

void MusicSheetPresenter::openTrackEdit(const QString& playlistID, const QString& trackID) {
  const auto* tracks = MusicSheetRules::tracksOf(library_.tracks(), playlistID.toStdString());
  if (!tracks) return;
  for (const PlaylistTrack& track : *tracks) {
    // Track ids are compared exactly, while tracksOf() lower-cases the playlist id.
    if (track.id != trackID.toStdString()) continue;
    MusicSheet sheet;
    sheet.kind = MusicSheet::Kind::editTrack;
    sheet.playlistID = playlistID.toStdString();
    sheet.track = track;
    open(std::move(sheet));
    return;
  }
}

void MusicSheetPresenter::openPicker(const QString& threadID) {
  MusicSheet sheet;
  sheet.kind = MusicSheet::Kind::picker;
  sheet.threadID = threadID.toStdString();
  open(std::move(sheet));
}

void MusicSheetPresenter::openSend(const QString& body, const QString& title, bool directOnly) {
  MusicSheet sheet;
  sheet.kind = MusicSheet::Kind::send;
  sheet.body = body.toStdString();
  sheet.title = title.toStdString();
  sheet.directOnly = directOnly;
  open(std::move(sheet));
}

void MusicSheetPresenter::close() { library_.setSheet(std::nullopt); }

void MusicSheetPresenter::dismiss(int presentation) {
  // With presentation 4 showing, dismiss(3) does nothing. The number survives a close, so sheet()
  // is tested as well to avoid closing twice.
  if (presentation == presentation_ && sheet()) close();
}

}  // namespace plimo
