/*
 * Presents the current item and the queue of the now-playing screen. Player and library signals
 * lead to a refresh, which copies the current item into item_, decides whether the lyrics stay
 * open and rebuilds the queue rows; most getters then answer from item_. Actions go the other way,
 * to the player state, the link handling or the library, and the screen changes when their signals
 * come back. Saving runs as a task tied to the application state rather than to this object.
 */
#include "PlimoMac/Views/Music/PlayerScreenView.h"

#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Music/MusicNames.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/Views/Music/PlayerRules.h"
#include "PlimoModels/ShownText.h"
#include "PlimoTransport/Async.h"

namespace plimo {

PlayerScreenLogic::PlayerScreenLogic(QObject* parent)
    : StateView(parent),
      queue_({"id", "title", "artist", "duration", "current", "coverId"}) {
  // The save targets and canOpenPlaylist() depend on the library, which changes without any player
  // signal.
  libraryLink_ = connect(&MusicLibrary::shared(), &MusicLibrary::playlistsChanged, this, &PlayerScreenLogic::update);
}

void PlayerScreenLogic::watch(AppState& state) {
  for (auto signal : {&PlayerState::nowPlayingChanged, &PlayerState::queueChanged, &PlayerState::isPlayingChanged})
    follow(state.player(), signal);
}

QString PlayerScreenLogic::title() const { return item_ ? shownName(item_->title) : QString(); }

QString PlayerScreenLogic::artist() const { return item_ ? PlayerRules::artistLine(item_->artist) : QString(); }

QString PlayerScreenLogic::coverID() const { return item_ ? QString::fromStdString(item_->audioMediaID) : QString(); }

// The text passes through the shown-text bounds here, so the pane never receives the raw lyrics.
QString PlayerScreenLogic::lyrics() const {
  return item_ && item_->lyrics ? QString::fromStdString(shown::text(*item_->lyrics, PlayerRules::kLyrics).text) : QString();
}

QString PlayerScreenLogic::lyricsToggleText() const {
  return showLyrics_ ? QStringLiteral("Скрыть текст") : QStringLiteral("Текст");
}

QVariantList PlayerScreenLogic::saveTargets() const {
  QVariantList targets;
  if (!item_) return targets;
  const MusicLibrary& library = MusicLibrary::shared();
  for (const Playlist& p : PlayerRules::saveTargets(*item_, library.playlists(), library.linkForbidsSaving(item_->id)))
    targets.push_back(QVariantMap{{"id", QString::fromStdString(p.id.rawValue())},
                                  {"title", shownName(p.title)}});
  return targets;
}

// A playlist id alone is not enough: a track played from a link may name a playlist the library
// does not list, and there would be nothing to open.
bool PlayerScreenLogic::canOpenPlaylist() const {
  return item_ && item_->playlistID && MusicLibrary::shared().playlist(*item_->playlistID).has_value();
}

QColor PlayerScreenLogic::colorA() const { return PlayerRules::backdropColors(item_ ? item_->title : std::string()).a; }

QColor PlayerScreenLogic::colorB() const { return PlayerRules::backdropColors(item_ ? item_->title : std::string()).b; }

int PlayerScreenLogic::queueCount() const { return state_ ? static_cast<int>(state_->player()->queue().size()) : 0; }

double PlayerScreenLogic::coverSize(double contentHeight) const { return PlayerRules::coverSize(contentHeight); }

double PlayerScreenLogic::lyricsWidth(double coverSide) const { return PlayerRules::lyricsWidth(coverSide); }

bool PlayerScreenLogic::showsQueue(double contentWidth) const { return PlayerRules::showsQueue(contentWidth); }

// Runs on every watched signal, so a play or pause also passes through here; the lyrics choice
// must survive that and is reconsidered only when the item changes.
void PlayerScreenLogic::refresh() {
  std::optional<PlaybackItem> next = state_ ? state_->player()->nowPlaying() : std::nullopt;
  // The first refresh with a state takes the lyrics choice from the scene. Until a state is set
  // the flag stays false, so an early refresh does not use up that one chance.
  if (!shownOnce_) {
    if (state_) {
      shownOnce_ = true;
      showLyrics_ = state_->scene() == "player-lyrics";
    }
  } else if ((item_ ? item_->id : std::string()) != (next ? next->id : std::string()) ||
             item_.has_value() != next.has_value()) {
    // The condition compares presence as well as ids, since an item with an empty id would
    // otherwise equal no item. Moving to a track without lyrics closes the pane, and a later track
    // with lyrics does not reopen it.
    showLyrics_ = PlayerRules::keepLyrics(showLyrics_, next);
  }
  // Replaced only after the comparison above, which needs the previous item, and before the rows
  // below, which mark the current entry by it.
  item_ = std::move(next);

  QList<QVariantMap> rows;
  if (state_) {
    int index = 0;
    for (const PlaybackItem& entry : state_->player()->queue()) {
      // Ids are positions: a queue A, B, A gets 0, 1, 2. The current mark goes by item id instead,
      // so both A rows carry it while A plays.
      rows.push_back({{QStringLiteral("id"), QString::number(index++)},
                      {QStringLiteral("title"), shownName(entry.title)},
                      {QStringLiteral("artist"), entry.artist ? shownName(*entry.artist) : QString()},
                      {QStringLiteral("duration"), entry.durationMs >= 1 ? Format::duration(entry.durationMs) : QString()},
                      {QStringLiteral("current"), item_ && item_->id == entry.id},
                      {QStringLiteral("coverId"), QString::fromStdString(entry.audioMediaID)}});
    }
  }
  queue_.setRows(rows);
}

void PlayerScreenLogic::close() {
  if (state_) state_->player()->setShowingPlayer(false);
}

// Only the local flag changes, so `changed` is emitted without a refresh.
void PlayerScreenLogic::toggleLyrics() {
  showLyrics_ = !showLyrics_;
  emit changed();
}

// The item and target are copied into the task, so a track change during the copy alters neither
// what is saved nor the title in the notice.
void PlayerScreenLogic::save(const QString& playlistID) {
  if (!state_ || !item_) return;
  const std::optional<Playlist> target = MusicLibrary::shared().playlist(playlistID.toStdString());
  if (!target) return;
  // The save belongs to the application state: closing the screen keeps it
  // and its notice.
  spawn(state_, [state = state_, item = *item_, target = *target](CancelToken) -> QCoro::Task<> {
    Toast toast;
    try {
      co_await MusicLibrary::shared().copy(item, target.id.rawValue());
      toast = Toast{.title = "Трек сохранён", .subtitle = target.title};
    } catch (const std::exception& error) {
      toast = Toast{.title = "Не удалось сохранить трек", .subtitle = MusicLibrary::describe(error), .problem = true};
    }
    // The state may have gone while the copy was awaited, so it is tested again here.
    if (state) state->navigation()->showToast(std::move(toast));
  });
}

void PlayerScreenLogic::openPlaylist() {
  if (state_ && canOpenPlaylist()) state_->links()->showPlaylist(*item_->playlistID);
}

// The index comes from a row that may be older than the queue, so it is checked against the queue
// as it is now.
void PlayerScreenLogic::playEntry(int index) {
  if (!state_ || index < 0 || index >= static_cast<int>(state_->player()->queue().size())) return;
  state_->player()->play(state_->player()->queue()[static_cast<std::size_t>(index)]);
}

}  // namespace plimo
