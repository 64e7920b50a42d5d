/*
 * Backs two chat cards that parse a music link out of a message's text and act on it through the
 * shared music library. The track card turns its link into a playable item, in prepare() or
 * play(); that item is what lets it recognise itself in the player and offer saving. The invite
 * card sends both of its buttons through run(), which joins the playlist and then performs the
 * button's own step. Work started by a press is spawned on the library rather than the card, so it
 * holds the card and the app state through QPointer and tests them after waiting.
 */
#include "PlimoMac/Views/Music/MusicCards.h"

#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Music/MusicNames.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Music/MusicCovers.h"
#include "PlimoMac/Views/Music/MusicLibraryScreen.h"
#include "PlimoMac/Views/Music/MusicPlaylistActions.h"
#include "PlimoTransport/Async.h"

#include <QStringList>

#include <algorithm>

namespace plimo {

namespace CardRules {

// The parts go through a list so that the separator appears just between two of them. A duration
// of 0 or less drops the time altogether, even when an elapsed time is given.
QString trackCaption(const std::optional<std::string>& artist, std::int64_t durationMs,
                     std::optional<std::int64_t> elapsedMs) {
  QStringList parts;
  if (artist) parts.append(shownName(*artist));
  if (durationMs > 0)
    parts.append(elapsedMs ? Format::duration(*elapsedMs) + QStringLiteral(" / ") + Format::duration(durationMs)
                           : Format::duration(durationMs));
  return parts.join(QStringLiteral(" · "));
}

// 50000 of 200000 gives 0.25. An unknown duration gives an empty bar instead of a division by
// zero, and a negative elapsed time is raised to 0.
double trackProgress(std::int64_t elapsedMs, std::int64_t durationMs) {
  if (durationMs <= 0) return 0;
  return std::clamp(static_cast<double>(elapsedMs) / static_cast<double>(durationMs), 0.0, 1.0);
}

// A count of 0 is still shown; the count is left out when it is absent.
QString inviteSubtitle(std::optional<std::int64_t> count, const std::optional<std::string>& owner) {
  QStringList parts;
  if (count) parts.append(LibraryRules::countText(*count));
  if (owner) parts.append(shownName(*owner));
  return parts.join(QStringLiteral(" · "));
}

}  // namespace CardRules

// ======== MusicTrackCardLogic ========

MusicTrackCardLogic::MusicTrackCardLogic(QObject* parent)
    : StateView(parent) {}

void MusicTrackCardLogic::watch(AppState& state) {
  for (auto signal : {&PlayerState::nowPlayingChanged, &PlayerState::isPlayingChanged,
                      &PlayerState::loadingAudioIDChanged})
    follow(state.player(), signal);
  for (auto signal : kLibraryChanges) follow(&MusicLibrary::shared(), signal);
}

void MusicTrackCardLogic::setBody(const QString& body) {
  if (body_ == body) return;
  // Taken before link_ is overwritten below, so the old and new tokens can be compared.
  const std::optional<std::string> before = link_ ? std::optional(link_->token) : std::nullopt;
  body_ = body;
  const std::optional<MusicLink> parsed = MusicLink::parse(body.toStdString());
  // A link to a playlist parses too but has no track, which leaves this card invalid.
  link_ = parsed && parsed->track() ? std::optional(*parsed->track()) : std::nullopt;
  // A changed text around the same link keeps the redeemed item. With another token the item would
  // belong to the wrong track, so it is dropped and prepare() may run again.
  if (!link_ || before != link_->token) {
    item_.reset();
    prepared_ = false;
  }
  emit inputChanged();
  update();
}

QString MusicTrackCardLogic::title() const { return link_ ? shownName(link_->title) : QString(); }

// An untitled track takes its token as seed, so that it still has something to derive its colours
// from.
QString MusicTrackCardLogic::seed() const {
  if (!link_) return {};
  return shownName(link_->title.empty() ? link_->token : link_->title);
}

QColor MusicTrackCardLogic::backdropStart() const { return MusicCover::gradientColors(seed()).first; }
QColor MusicTrackCardLogic::backdropEnd() const { return MusicCover::gradientColors(seed()).second; }

// Stays false until the link is redeemed, since the comparison needs the item's ID. A true result
// also guarantees a state and a current item, which playing(), loading() and durationMs() rely on
// when they dereference them.
bool MusicTrackCardLogic::active() const {
  return item_ && state_ && state_->player()->nowPlaying() && state_->player()->nowPlaying()->id == item_->id;
}

// busy_ covers the redeeming of the link, the player's loading ID the fetching of the audio that
// follows.
bool MusicTrackCardLogic::loading() const {
  return busy_ || (active() && state_->player()->loadingAudioID() == item_->audioMediaID);
}

bool MusicTrackCardLogic::playing() const { return active() && state_->player()->isPlaying(); }

// Takes the best source at hand: the player's current item, then the redeemed one, then the figure
// in the link, else 0.
qint64 MusicTrackCardLogic::durationMs() const {
  if (active()) return state_->player()->nowPlaying()->durationMs;
  if (item_) return item_->durationMs;
  return link_ ? link_->durationMs.value_or(0) : 0;
}

QString MusicTrackCardLogic::caption() const {
  return link_ ? CardRules::trackCaption(link_->artist, durationMs(), std::nullopt) : QString();
}

QString MusicTrackCardLogic::captionAt(qint64 elapsedMs) const {
  return link_ ? CardRules::trackCaption(link_->artist, durationMs(), elapsedMs) : QString();
}

double MusicTrackCardLogic::progressAt(qint64 elapsedMs) const {
  return CardRules::trackProgress(elapsedMs, durationMs());
}

QVariantList MusicTrackCardLogic::saveTargets() const {
  QVariantList list;
  if (!item_) return list;
  for (const Playlist& p : MusicLibrary::shared().playlists()) {
    // Skips playlists the user can't edit and the one the item itself comes from.
    if (!p.canEdit() || (item_->playlistID && p.id.rawValue() == *item_->playlistID)) continue;
    list.append(QVariantMap{{"id", QString::fromStdString(p.id.rawValue())}, {"title", shownName(p.title)}});
  }
  return list;
}

// On the active track this is a pause button and redeems nothing. Otherwise it redeems the link,
// even if prepare() has done so before, and replaces the queue with this one track.
void MusicTrackCardLogic::play() {
  if (!link_ || !state_) return;
  if (active()) {
    if (PlaybackController* playback = state_->player()->playback()) playback->togglePlayPause();
    else state_->player()->setIsPlaying(!state_->player()->isPlaying());
    return;
  }
  // A second press while the link is being redeemed is ignored.
  if (busy_) return;
  busy_ = true;
  update();
  QPointer<MusicTrackCardLogic> self(this);
  QPointer<AppState> state(state_);
  spawn(&MusicLibrary::shared(), [self, state, link = *link_](CancelToken) -> QCoro::Task<> {
    std::optional<PlaybackItem> item;
    std::string failure;
    try {
      item = co_await MusicLibrary::shared().redeem(link);
    } catch (const std::exception& error) {
      failure = MusicLibrary::describe(error);
    }
    if (item) {
      // The item is stored before the queue is set, so active() can already match when the player
      // reports its new current item. The queue is set even if the card is gone.
      if (self) self->item_ = item;
      if (state) state->player()->setQueue({*item}, 0);
    } else if (state) {
      state->navigation()->showToast(
          Toast{.title = "Не удалось воспроизвести трек", .subtitle = failure, .problem = true});
    }
    // Reached after success and failure alike; otherwise the card would stay busy and refuse
    // further presses.
    if (self) {
      self->busy_ = false;
      self->update();
    }
  });
}

// Does nothing before the link is redeemed or when the playlist is unknown. Item and target are
// copied into the task, which needs no pointer to the card, and the toast names the playlist as it
// was at the press.
void MusicTrackCardLogic::save(const QString& playlistID) {
  if (!item_) return;
  const std::optional<Playlist> target = MusicLibrary::shared().playlist(playlistID.toStdString());
  if (!target) return;
  QPointer<AppState> state(state_);
  spawn(&MusicLibrary::shared(), [state, item = *item_, target = *target](CancelToken) -> QCoro::Task<> {
    std::optional<std::string> failure;
    try {
      co_await MusicLibrary::shared().copy(item, target.id.rawValue());
    } catch (const std::exception& error) {
      failure = MusicLibrary::describe(error);
    }
    if (!state) co_return;
    if (failure)
      state->navigation()->showToast(
          Toast{.title = "Не удалось сохранить трек", .subtitle = *failure, .problem = true});
    else state->navigation()->showToast(Toast{.title = "Трек сохранён", .subtitle = target.title});
  });
}

// Runs once per link: the flag is set before the work starts, so repeated calls while it is under
// way do nothing. A failure shows no message and isn't retried here; play() redeems anew and
// reports its own errors.
void MusicTrackCardLogic::prepare() {
  if (!link_ || item_ || prepared_) return;
  prepared_ = true;
  QPointer<MusicTrackCardLogic> self(this);
  spawn(this, [self, link = *link_](CancelToken) -> QCoro::Task<> {
    std::optional<PlaybackItem> item = co_await orNone(MusicLibrary::shared().redeem(link));
    if (!self || !item) co_return;
    // The card may have been given another link during the wait, and this item must not be
    // attached to it.
    if (!self->link_ || self->link_->token != link.token) co_return;
    self->item_ = item;
    self->update();
    // The result is discarded; the call is there to have the audio fetched ahead. It comes after
    // update() so that the card needn't wait for it to show the item.
    co_await orNone(MusicLibrary::shared().audioFile(*item));
  });
}

// ======== MusicInviteCardLogic ========

MusicInviteCardLogic::MusicInviteCardLogic(QObject* parent)
    : StateView(parent) {}

void MusicInviteCardLogic::watch(AppState& state) {
  for (auto signal : kLibraryChanges) follow(&MusicLibrary::shared(), signal);
}

// Unlike the track card there is no result to reset, because joined() looks the playlist up afresh
// at each call.
void MusicInviteCardLogic::setBody(const QString& body) {
  if (body_ == body) return;
  body_ = body;
  const std::optional<MusicLink> parsed = MusicLink::parse(body.toStdString());
  link_ = parsed && parsed->playlist() ? std::optional(*parsed->playlist()) : std::nullopt;
  emit inputChanged();
  update();
}

std::optional<Playlist> MusicInviteCardLogic::joined() const {
  return link_ ? MusicLibrary::shared().joinedPlaylist(*link_) : std::nullopt;
}

QString MusicInviteCardLogic::label() const {
  return link_ && link_->editor ? QStringLiteral("СОАВТОРСТВО") : QStringLiteral("ПЛЕЙЛИСТ");
}

QString MusicInviteCardLogic::title() const {
  if (const auto playlist = joined()) return shownName(playlist->title);
  return link_ ? shownName(link_->title) : QString();
}

// The library's count replaces the one in the link once the playlist is known, but the owner comes
// from the link in both cases.
QString MusicInviteCardLogic::subtitle() const {
  if (!link_) return {};
  const auto playlist = joined();
  return CardRules::inviteSubtitle(playlist ? std::optional(playlist->trackCount) : link_->shownTrackCount(),
                                   link_->owner);
}

QString MusicInviteCardLogic::joinedId() const {
  const auto playlist = joined();
  return playlist ? QString::fromStdString(playlist->id.rawValue()) : QString();
}

QString MusicInviteCardLogic::pillTitle() const {
  return joined() ? QStringLiteral("Открыть") : QStringLiteral("Добавить");
}

// Joins, then hands the playlist's ID to afterJoin. That step runs inside the same try, so an
// error in it shows the same toast, and the card stays busy until it has finished.
void MusicInviteCardLogic::run(std::function<QCoro::Task<>(std::string)> afterJoin) {
  if (!link_ || busy_) return;
  busy_ = true;
  update();
  QPointer<MusicInviteCardLogic> self(this);
  QPointer<AppState> state(state_);
  spawn(&MusicLibrary::shared(), [self, state, link = *link_, afterJoin = std::move(afterJoin)](CancelToken) -> QCoro::Task<> {
    std::optional<std::string> failure;
    try {
      const std::string id = co_await MusicLibrary::shared().join(link);
      co_await afterJoin(id);
    } catch (const std::exception& error) {
      failure = MusicLibrary::describe(error);
    }
    if (failure && state)
      state->navigation()->showToast(
          Toast{.title = "Не удалось открыть плейлист", .subtitle = *failure, .problem = true});
    if (self) {
      self->busy_ = false;
      self->update();
    }
  });
}

// The state is held weakly because the step runs after the wait for the join, when the state may
// be gone.
void MusicInviteCardLogic::play() {
  QPointer<AppState> state(state_);
  run([state](std::string id) -> QCoro::Task<> {
    if (state) co_await state->player()->playPlaylist(id, 0, false);
  });
}

void MusicInviteCardLogic::openOrAdd() {
  // Must be read before run(): after the join the library may know the playlist in either case,
  // and a new one could no longer be told from an old one.
  const bool known = joined().has_value();
  QPointer<AppState> state(state_);
  run([state, known](std::string id) -> QCoro::Task<> {
    if (!state) co_return;
    if (known) {
      state->links()->showPlaylist(id);
      co_return;
    }
    // Looked up after the join to get the title; if the library doesn't have the playlist, the
    // toast goes without a subtitle.
    const std::optional<Playlist> added = MusicLibrary::shared().playlist(id);
    state->navigation()->showToast(
        Toast{.title = "Плейлист добавлен", .subtitle = added ? std::optional(added->title) : std::nullopt});
  });
}

}  // namespace plimo
