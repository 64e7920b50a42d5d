/*
 * Turns the music library and the player's opened playlist into what the library screen shows, and
 * carries the screen's actions back to them. Library and player signals, like a changed search
 * text, end in refresh(), which rebuilds the three card models from scratch through the pure
 * functions of LibraryRules. Actions store nothing about playlists here: they look the id up again
 * and write to the player or the library. One cancellable job polls the library and is replaced
 * when the opened id changes.
 */
#include "PlimoMac/Views/Music/MusicLibraryScreen.h"

#include "PlimoMac/Services/Music/MusicNames.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Music/MusicPlaylistActions.h"
#include "PlimoModels/MusicLink.h"

namespace plimo {

namespace LibraryRules {

namespace {

// The tab is named separately because Unicode files it under control characters, not space
// separators. A no-break space is a separator and is trimmed too.
bool isSearchSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Composing first lets "ё" typed as "е" plus a combining mark match the single-character form.
// Title and query must both pass through here to be comparable.
QString searchForm(const QString& text) { return text.normalized(QString::NormalizationForm_C).toLower(); }

}  // namespace

// For two spaces, "Рок" and one space, start stops at 2 and end at 5, which gives "рок". A query
// of spaces alone ends with start equal to end, so the needle is empty and filters nothing.
QString needle(const QString& query) {
  qsizetype start = 0;
  qsizetype end = query.size();
  while (start < end && isSearchSpace(query[start])) ++start;
  while (end > start && isSearchSpace(query[end - 1])) --end;
  return searchForm(query.mid(start, end - start));
}

// The needle must already come from needle(); only the title is converted here.
bool matches(const std::string& title, const QString& needle) {
  return needle.isEmpty() || searchForm(QString::fromStdString(title)).contains(needle);
}

Sections sections(const std::vector<Playlist>& playlists, const QString& needle) {
  Sections out;
  for (const Playlist& p : playlists) {
    if (!matches(p.title, needle)) continue;
    if (p.role == PlaylistRole::owner) out.mine.push_back(p);
    else if (p.role == PlaylistRole::editor) out.collaborative.push_back(p);
    else out.shared.push_back(p);
  }
  // A playlist lands in exactly one section, and an unknown or absent role falls to shared.
  return out;
}

QString countText(std::int64_t count) {
  return QString::number(count) + QLatin1Char(' ') + QString::fromStdString(MusicLink::tracksWord(count));
}

QString visibilitySymbol(const Playlist& playlist) {
  if (playlist.visibility == "public") return QStringLiteral("globe");
  if (playlist.visibility == "shared") return QStringLiteral("person.2.fill");
  return {};
}

// `done` counts finished files, so the one in progress is the next: done 1 of 3 reads "2 из 3".
QString uploadBadge(const MusicLibrary::Upload& upload) {
  return QStringLiteral("Загрузка ") + QString::number(upload.done + 1) + QStringLiteral(" из ") +
         QString::number(upload.total);
}

QString emptyText(bool canCreate) {
  return canCreate ? QStringLiteral("Создайте плейлист и добавляйте треки — они появятся и на телефоне.")
                   : QStringLiteral(
                         "Плейлисты с телефона появятся здесь. Чтобы создавать их на этом компьютере, войдите заново с телефона.");
}

}  // namespace LibraryRules

namespace {

// cards() fills its maps under these same names, so a role added here needs a value there.
QList<QByteArray> cardRoles() { return {"id", "title", "countText", "visibilitySymbol", "badge", "canEdit"}; }

// The id is lower-cased before the lookup, so its own letter case does not matter. An entry with
// an empty track list still counts as loaded.
bool hasTracks(const MusicLibrary& library, const std::string& playlistID) {
  return library.tracks().count(QString::fromStdString(playlistID).toLower().toStdString()) > 0;
}

QList<QVariantMap> cards(const std::vector<Playlist>& playlists, const MusicLibrary& library) {
  QList<QVariantMap> rows;
  for (const Playlist& p : playlists) {
    const auto upload = library.uploads().find(p.id.rawValue());
    rows.append({{"id", QString::fromStdString(p.id.rawValue())},
                 {"title", shownName(p.title)},
                 {"countText", LibraryRules::countText(p.trackCount)},
                 {"visibilitySymbol", LibraryRules::visibilitySymbol(p)},
                 {"badge", upload == library.uploads().end() ? QString() : LibraryRules::uploadBadge(upload->second)},
                 {"canEdit", p.canEdit()}});
  }
  return rows;
}

}  // namespace

MusicLibraryLogic::MusicLibraryLogic(QObject* parent)
    : StateView(parent),
      mine_(cardRoles()),
      collaborative_(cardRoles()),
      shared_(cardRoles()) {
  // While state_ is null, refresh() treats no playlist as opened and starts no loop.
  refresh();
}

void MusicLibraryLogic::watch(AppState& state) {
  follow(state.player(), &PlayerState::openedPlaylistIDChanged);
  for (auto signal : kLibraryChanges) follow(&MusicLibrary::shared(), signal);
}

MusicLibraryLogic::~MusicLibraryLogic() { loop_.cancel(); }

void MusicLibraryLogic::setQuery(const QString& query) {
  if (query_ == query) return;
  query_ = query;
  emit queryChanged();
  update();
}

void MusicLibraryLogic::setDropTarget(const QString& target) {
  if (dropTarget_ == target) return;
  dropTarget_ = target;
  emit dropTargetChanged();
}

QString MusicLibraryLogic::emptyText() const { return LibraryRules::emptyText(MusicLibrary::shared().canCreate()); }

void MusicLibraryLogic::refresh() {
  const MusicLibrary& lib = MusicLibrary::shared();
  const std::optional<std::string> openedID = state_ ? state_->player()->openedPlaylistID() : std::nullopt;
  // An opened id the library does not list leaves openedId_ empty and the general title in place.
  const std::optional<Playlist> opened = openedID ? lib.playlist(*openedID) : std::nullopt;
  openedId_ = opened ? QString::fromStdString(opened->id.rawValue()) : QString();
  title_ = opened ? shownName(opened->title) : QStringLiteral("Музыка");
  showsEmptyState_ = lib.playlists().empty();
  const LibraryRules::Sections found = LibraryRules::sections(lib.playlists(), LibraryRules::needle(query_));
  // An empty library is not also reported as a failed search, so the two messages exclude each
  // other.
  nothingFound_ = !showsEmptyState_ && found.mine.empty() && found.collaborative.empty() && found.shared.empty();
  mine_.setRows(cards(found.mine, lib));
  collaborative_.setRows(cards(found.collaborative, lib));
  shared_.setRows(cards(found.shared, lib));
  // The raw opened id is compared, not openedId_, so a playlist that is not listed yet still gets
  // its loop. loopStarted_ is needed because loopFor_ is empty both before the first start and
  // when nothing is opened.
  if (state_ && (!loopStarted_ || loopFor_ != openedID)) restartRefreshLoop();
}

void MusicLibraryLogic::restartRefreshLoop() {
  // The old job is cancelled and the new id recorded before the next job starts. A refresh()
  // caused by the job's own library changes then finds the id unchanged and does not restart it.
  loop_.cancel();
  loopStarted_ = true;
  loopFor_ = state_ ? state_->player()->openedPlaylistID() : std::nullopt;
  QPointer<MusicLibraryLogic> self(this);
  // The pause between passes runs on the application's clock.
  Clock* clock = state_ && state_->environment().clock ? state_->environment().clock : &Clock::system();
  // Each pass refreshes the library, reloads the opened playlist if its tracks were already there,
  // then loads the one opened now if it has none. After every wait the object and the token are
  // checked again, since either may have ended meanwhile.
  loop_ = spawn(this, [self, clock](CancelToken token) -> QCoro::Task<> {
    MusicLibrary& lib = MusicLibrary::shared();
    const auto openedNow = [&self]() -> std::optional<std::string> {
      if (!self || !self->state_) return std::nullopt;
      return self->state_->player()->openedPlaylistID();
    };
    while (self && !token.isCancelled()) {
      const std::optional<std::string> before = openedNow();
      co_await lib.refresh();
      if (!self || token.isCancelled()) co_return;
      if (before && !before->empty() && hasTracks(lib, *before)) {
        co_await orNone(lib.load(*before));
        if (!self || token.isCancelled()) co_return;
      }
      // Read again because the opened playlist may have changed during the waits above.
      const std::optional<std::string> now = openedNow();
      if (now && !now->empty() && !hasTracks(lib, *now)) {
        co_await orNone(lib.load(*now));
        if (!self || token.isCancelled()) co_return;
      }
      const bool slept = co_await sleep(kRefreshInterval, token, *clock);
      if (!slept) co_return;
    }
  });
}

// Resolves a drop target; "open" stands for the opened playlist, and an id the library does not
// list gives nothing.
std::optional<Playlist> MusicLibraryLogic::target(const QString& target) const {
  if (target == QLatin1String("open")) return openedId_.isEmpty() ? std::nullopt : MusicLibrary::shared().playlist(openedId_.toStdString());
  return MusicLibrary::shared().playlist(target.toStdString());
}

// Only the player's state is written; openedId_ and the title follow when refresh() runs.
void MusicLibraryLogic::open(const QString& playlistID) {
  if (state_) state_->player()->setOpenedPlaylistID(playlistID.toStdString());
}

void MusicLibraryLogic::back() {
  if (state_) state_->player()->setOpenedPlaylistID(std::nullopt);
}

void MusicLibraryLogic::newPlaylist() { MusicLibrary::shared().setSheet(MusicSheet{.kind = MusicSheet::Kind::newPlaylist}); }

void MusicLibraryLogic::play(const QString& playlistID) {
  if (!state_) return;
  // The job holds a guarded pointer to the state and its own copy of the id, and nothing of this
  // screen object.
  QPointer<AppState> guard(state_);
  spawn(state_, [guard, id = playlistID.toStdString()](CancelToken) -> QCoro::Task<> {
    if (guard) co_await guard->player()->playPlaylist(id, 0, false);
  });
}

// The right to edit is checked on the library's current copy, not on the card's canEdit, which may
// be older.
void MusicLibraryLogic::edit(const QString& playlistID) {
  const std::optional<Playlist> playlist = MusicLibrary::shared().playlist(playlistID.toStdString());
  if (!playlist || !playlist->canEdit()) return;
  MusicLibrary::shared().setSheet(MusicSheet{.kind = MusicSheet::Kind::editPlaylist, .playlist = playlist});
}

void MusicLibraryLogic::sendToChat(const QString& playlistID) {
  if (const std::optional<Playlist> playlist = MusicLibrary::shared().playlist(playlistID.toStdString()))
    PlaylistActions::send(*playlist, false, state_);
}

bool MusicLibraryLogic::drop(const QString& where, const QList<QUrl>& urls) {
  // Cleared before the checks, so the card's highlight also ends when the drop is refused.
  setDropTarget(QString());
  const std::optional<Playlist> playlist = target(where);
  if (!playlist || !playlist->canEdit()) return false;
  PlaylistActions::addAudio(*playlist, PlaylistActions::droppedFiles(urls));
  return true;
}

}  // namespace plimo
