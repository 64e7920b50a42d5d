/*
 * Backs the transport buttons, the volume control, the seek bar and the clock text. The transport
 * getters hold no copies: they read the player state at each call, and the watched signals tell
 * bindings to ask again. The volume and seek objects keep local values instead, a level read once
 * and a drag that reaches the player only on release. The playing position comes from the shared
 * PlaybackClock, which the seek bar and the clock text follow directly.
 */
#include "PlimoMac/Views/Music/PlayerViews.h"

#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Music/MusicNames.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/Views/Music/PlayerRules.h"
#include "PlimoMac/Views/Music/SeekBar.h"

namespace plimo {

// ======== PlayerControlsLogic ========

PlayerControlsLogic::PlayerControlsLogic(QObject* parent)
    : StateView(parent) {}

// Each signal here stands for a value some getter reads live. A getter that reads another player
// field needs its signal added, or its binding goes stale.
void PlayerControlsLogic::watch(AppState& state) {
  for (auto signal : {&PlayerState::nowPlayingChanged, &PlayerState::isPlayingChanged, &PlayerState::shuffleChanged,
                      &PlayerState::repeatModeChanged, &PlayerState::loadingAudioIDChanged,
                      &PlayerState::showingPlayerChanged})
    follow(state.player(), signal);
}

// The item getters below test this before dereferencing nowPlaying(), which is empty when nothing
// plays or no state is set.
bool PlayerControlsLogic::hasItem() const { return state_ && state_->player()->nowPlaying(); }

QString PlayerControlsLogic::title() const {
  return hasItem() ? shownName(state_->player()->nowPlaying()->title) : QString();
}

QString PlayerControlsLogic::artist() const { return hasItem() ? PlayerRules::artistLine(state_->player()->nowPlaying()->artist) : QString(); }

QString PlayerControlsLogic::coverID() const {
  return hasItem() ? QString::fromStdString(state_->player()->nowPlaying()->audioMediaID) : QString();
}

// Without an item the duration is 0, and totalText() formats that 0.
qint64 PlayerControlsLogic::durationMs() const { return hasItem() ? state_->player()->nowPlaying()->durationMs : 0; }

QString PlayerControlsLogic::totalText() const { return Format::duration(durationMs()); }

bool PlayerControlsLogic::isPlaying() const { return state_ && state_->player()->isPlaying(); }

bool PlayerControlsLogic::loading() const {
  return state_ && PlayerRules::loading(state_->player()->nowPlaying(), state_->player()->loadingAudioID());
}

QString PlayerControlsLogic::playSymbol() const {
  return isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

QString PlayerControlsLogic::playHelp() const { return isPlaying() ? QStringLiteral("Пауза") : QStringLiteral("Играть"); }

QString PlayerControlsLogic::shuffleTone() const {
  return PlayerRules::glyphTone(state_ && state_->player()->shuffle() ? PlayerRules::Glyph::on : PlayerRules::Glyph::off);
}

QString PlayerControlsLogic::repeatSymbol() const {
  return PlayerRules::repeatLook(state_ ? state_->player()->repeatMode() : RepeatMode::off).symbol;
}

QString PlayerControlsLogic::repeatHelp() const {
  return PlayerRules::repeatLook(state_ ? state_->player()->repeatMode() : RepeatMode::off).help;
}

// Symbol, tooltip and tone all come from one repeatLook() result for the mode, so they cannot
// disagree: repeating one track gives "repeat.1" and "on", while a missing state counts as off.
QString PlayerControlsLogic::repeatTone() const {
  return PlayerRules::glyphTone(PlayerRules::repeatLook(state_ ? state_->player()->repeatMode() : RepeatMode::off).state);
}

bool PlayerControlsLogic::showingPlayer() const { return state_ && state_->player()->showingPlayer(); }

QString PlayerControlsLogic::trackHelp() const {
  return showingPlayer() ? QStringLiteral("Свернуть плеер") : QStringLiteral("Открыть плеер");
}

// The struct crosses to QML as a map, so the key strings are the names scripts read. Size 30 gives
// spacing 11, glyph 13, square 25.5 and play 12.
QVariantMap PlayerControlsLogic::metrics(double size) const {
  const PlayerRules::TransportMetrics m = PlayerRules::transportMetrics(size);
  return {{"spacing", m.spacing}, {"glyph", m.glyphPoints}, {"square", m.square}, {"play", m.playPoints}};
}

void PlayerControlsLogic::toggleShowingPlayer() {
  if (state_) state_->player()->setShowingPlayer(!state_->player()->showingPlayer());
}

void PlayerControlsLogic::close() {
  if (state_) state_->player()->stopPlayback();
}

void PlayerControlsLogic::toggleShuffle() {
  if (state_) state_->player()->setShuffle(!state_->player()->shuffle());
}

// The controller is a separate object that may not be set; without it this click and next() do
// nothing.
void PlayerControlsLogic::previous() {
  if (state_ && state_->player()->playback()) state_->player()->playback()->previous();
}

void PlayerControlsLogic::togglePlayPause() {
  if (!state_) return;
  // With a controller, the playing flag is left for it to manage. Without one, the flag itself is
  // flipped, so the button still changes its symbol.
  if (state_->player()->playback()) state_->player()->playback()->togglePlayPause();
  else state_->player()->setIsPlaying(!state_->player()->isPlaying());
}

void PlayerControlsLogic::next() {
  if (state_ && state_->player()->playback()) state_->player()->playback()->advance(false);
}

void PlayerControlsLogic::cycleRepeat() {
  if (state_) state_->player()->cycleRepeatMode();
}

// ======== PlayerVolumeLogic ========

PlayerVolumeLogic::PlayerVolumeLogic(QObject* parent)
    : StateView(parent) {}

// Later refreshes leave volume_ alone, so a level the user has set is not overwritten by an
// unrelated update.
void PlayerVolumeLogic::refresh() {
  // The level is read once, when the control gets its state.
  if (loaded_ || !state_) return;
  loaded_ = true;
  // Without a controller the level starts at full, and loaded_ is set all the same; only reload()
  // makes it read again.
  volume_ = state_->player()->playback() ? PlayerRules::clampVolume(state_->player()->playback()->volume()) : 1.0;
}

// Clamping comes before the comparison, so 1.4 at full volume counts as unchanged and neither
// reaches the controller nor emits. NaN becomes 1, which keeps the comparison meaningful.
void PlayerVolumeLogic::setVolume(double value) {
  value = PlayerRules::clampVolume(value);
  if (value == volume_) return;
  volume_ = value;
  if (state_ && state_->player()->playback()) state_->player()->playback()->setVolume(value);
  emit changed();
}

QString PlayerVolumeLogic::symbol() const { return PlayerRules::volumeSymbol(volume_); }

QString PlayerVolumeLogic::help() const { return PlayerRules::volumeHelp(volume_); }

// Goes through setVolume(), so the controller hears of it too. The level before muting is not
// kept: 0.3 goes to 0, then to 1.
void PlayerVolumeLogic::toggleMute() { setVolume(PlayerRules::afterMuteClick(volume_)); }

// update() leads to refresh(), which reads the controller's level again now that the flag is down.
void PlayerVolumeLogic::reload() {
  loaded_ = false;
  update();
}

// ======== PlayerSeekLogic ========

PlayerSeekLogic::PlayerSeekLogic(QObject* parent)
    : StateView(parent) {
  // While the user drags, the bar follows the pointer, so clock ticks cause no redraw.
  connect(&PlaybackClock::shared(), &PlaybackClock::positionMsChanged, this, [this] {
    if (!drag_) emit changed();
  });
}

void PlayerSeekLogic::setDurationMs(qint64 value) {
  if (value == durationMs_) return;
  durationMs_ = value;
  emit changed();
}

void PlayerSeekLogic::setBarWidth(double value) {
  if (value == width_) return;
  width_ = value;
  emit changed();
}

void PlayerSeekLogic::setHover(bool value) {
  if (value == hover_) return;
  hover_ = value;
  emit changed();
}

// Both the played width and the knob's place derive from this one fraction, so they move together
// during a drag and during playback.
double PlayerSeekLogic::fraction() const {
  return SeekBar::shownFraction(drag_, PlaybackClock::shared().positionMs(), durationMs_);
}

double PlayerSeekLogic::playedWidth() const { return SeekBar::playedWidth(fraction(), width_); }

double PlayerSeekLogic::knobX() const { return SeekBar::knobOffset(fraction(), width_); }

bool PlayerSeekLogic::knobShown() const { return SeekBar::knobShown(hover_, dragging()); }

// Only the local fraction changes; playback goes on from its own position until release().
void PlayerSeekLogic::dragTo(double x) {
  drag_ = SeekBar::dragFraction(x, width_);
  emit changed();
}

// The drag is copied and cleared before the commit, so a position change caused by the seek is no
// longer held back by the clock handler.
void PlayerSeekLogic::release() {
  const std::optional<double> drag = drag_;
  drag_.reset();
  // The callback holds a QPointer and tests it when it runs, so it does not depend on this object
  // or on the state still being there.
  QPointer<AppState> state = state_;
  SeekBar::commit(drag, durationMs_, [state](std::int64_t ms) {
    if (state) state->player()->seek(ms);
  });
  emit changed();
}

// Drops the drag without a seek, so the bar returns to the clock's position.
void PlayerSeekLogic::cancel() {
  drag_.reset();
  emit changed();
}

// ======== PlayerClockLogic ========

PlayerClockLogic::PlayerClockLogic(QObject* parent) : QObject(parent) {
  // The clock's signal is passed straight on as `changed`; no application state is needed for the
  // text to follow.
  connect(&PlaybackClock::shared(), &PlaybackClock::positionMsChanged, this, &PlayerClockLogic::changed);
}

QString PlayerClockLogic::text() const { return Format::duration(PlaybackClock::shared().positionMs()); }

// ======== PlayerPalette ========

QColor PlayerPalette::coverTop(const QString& seed) const {
  // Uses the same rule as the screen's backdrop, so equal seeds give equal colours in both places.
  return PlayerRules::backdropColors(seed.toStdString()).a;
}

QColor PlayerPalette::coverBottom(const QString& seed) const {
  return PlayerRules::backdropColors(seed.toStdString()).b;
}

}  // namespace plimo
