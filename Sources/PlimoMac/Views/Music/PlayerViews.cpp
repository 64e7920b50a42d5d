#include "PlimoMac/Views/Music/PlayerViews.h"

#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Music/MusicNames.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/Views/Music/PlayerRules.h"
#include "PlimoMac/Views/Music/SeekBar.h"

namespace plimo {

// ======== PlayerControls ========

PlayerControls::PlayerControls(QObject* parent)
    : StateView(parent) {}

void PlayerControls::watch(AppState& state) {
  for (auto signal : {&PlayerState::nowPlayingChanged, &PlayerState::isPlayingChanged, &PlayerState::shuffleChanged,
                      &PlayerState::repeatModeChanged, &PlayerState::loadingAudioIDChanged,
                      &PlayerState::showingPlayerChanged})
    follow(state.player(), signal);
}

bool PlayerControls::hasItem() const { return state_ && state_->player()->nowPlaying(); }

QString PlayerControls::title() const {
  return hasItem() ? shownName(state_->player()->nowPlaying()->title) : QString();
}

QString PlayerControls::artist() const { return hasItem() ? PlayerRules::artistLine(state_->player()->nowPlaying()->artist) : QString(); }

QString PlayerControls::coverID() const {
  return hasItem() ? QString::fromStdString(state_->player()->nowPlaying()->audioMediaID) : QString();
}

qint64 PlayerControls::durationMs() const { return hasItem() ? state_->player()->nowPlaying()->durationMs : 0; }

QString PlayerControls::totalText() const { return Format::duration(durationMs()); }

bool PlayerControls::isPlaying() const { return state_ && state_->player()->isPlaying(); }

bool PlayerControls::loading() const {
  return state_ && PlayerRules::loading(state_->player()->nowPlaying(), state_->player()->loadingAudioID());
}

QString PlayerControls::playSymbol() const {
  return isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

QString PlayerControls::playHelp() const { return isPlaying() ? QStringLiteral("Пауза") : QStringLiteral("Играть"); }

QString PlayerControls::shuffleTone() const {
  return PlayerRules::glyphTone(state_ && state_->player()->shuffle() ? PlayerRules::Glyph::on : PlayerRules::Glyph::off);
}

QString PlayerControls::repeatSymbol() const {
  return PlayerRules::repeatLook(state_ ? state_->player()->repeatMode() : RepeatMode::off).symbol;
}

QString PlayerControls::repeatHelp() const {
  return PlayerRules::repeatLook(state_ ? state_->player()->repeatMode() : RepeatMode::off).help;
}

QString PlayerControls::repeatTone() const {
  return PlayerRules::glyphTone(PlayerRules::repeatLook(state_ ? state_->player()->repeatMode() : RepeatMode::off).state);
}

bool PlayerControls::showingPlayer() const { return state_ && state_->player()->showingPlayer(); }

QString PlayerControls::trackHelp() const {
  return showingPlayer() ? QStringLiteral("Свернуть плеер") : QStringLiteral("Открыть плеер");
}

QVariantMap PlayerControls::metrics(double size) const {
  const PlayerRules::TransportMetrics m = PlayerRules::transportMetrics(size);
  return {{"spacing", m.spacing}, {"glyph", m.glyphPoints}, {"square", m.square}, {"play", m.playPoints}};
}

void PlayerControls::toggleShowingPlayer() {
  if (state_) state_->player()->setShowingPlayer(!state_->player()->showingPlayer());
}

void PlayerControls::close() {
  if (state_) state_->player()->stopPlayback();
}

void PlayerControls::toggleShuffle() {
  if (state_) state_->player()->setShuffle(!state_->player()->shuffle());
}

void PlayerControls::previous() {
  if (state_ && state_->player()->playback()) state_->player()->playback()->previous();
}

void PlayerControls::togglePlayPause() {
  if (!state_) return;
  if (state_->player()->playback()) state_->player()->playback()->togglePlayPause();
  else state_->player()->setIsPlaying(!state_->player()->isPlaying());
}

void PlayerControls::next() {
  if (state_ && state_->player()->playback()) state_->player()->playback()->advance(false);
}

void PlayerControls::cycleRepeat() {
  if (state_) state_->player()->cycleRepeatMode();
}

// ======== PlayerVolume ========

PlayerVolume::PlayerVolume(QObject* parent)
    : StateView(parent) {}

void PlayerVolume::refresh() {
  // The level is read once, when the control gets its state.
  if (loaded_ || !state_) return;
  loaded_ = true;
  volume_ = state_->player()->playback() ? PlayerRules::clampVolume(state_->player()->playback()->volume()) : 1.0;
}

void PlayerVolume::setVolume(double value) {
  value = PlayerRules::clampVolume(value);
  if (value == volume_) return;
  volume_ = value;
  if (state_ && state_->player()->playback()) state_->player()->playback()->setVolume(value);
  emit changed();
}

QString PlayerVolume::symbol() const { return PlayerRules::volumeSymbol(volume_); }

QString PlayerVolume::help() const { return PlayerRules::volumeHelp(volume_); }

void PlayerVolume::toggleMute() { setVolume(PlayerRules::afterMuteClick(volume_)); }

void PlayerVolume::reload() {
  loaded_ = false;
  update();
}

// ======== PlayerSeek ========

PlayerSeek::PlayerSeek(QObject* parent)
    : StateView(parent) {
  connect(&PlaybackClock::shared(), &PlaybackClock::positionMsChanged, this, [this] {
    if (!drag_) emit changed();
  });
}

void PlayerSeek::setDurationMs(qint64 value) {
  if (value == durationMs_) return;
  durationMs_ = value;
  emit changed();
}

void PlayerSeek::setBarWidth(double value) {
  if (value == width_) return;
  width_ = value;
  emit changed();
}

void PlayerSeek::setHover(bool value) {
  if (value == hover_) return;
  hover_ = value;
  emit changed();
}

double PlayerSeek::fraction() const {
  return SeekBar::shownFraction(drag_, PlaybackClock::shared().positionMs(), durationMs_);
}

double PlayerSeek::playedWidth() const { return SeekBar::playedWidth(fraction(), width_); }

double PlayerSeek::knobX() const { return SeekBar::knobOffset(fraction(), width_); }

bool PlayerSeek::knobShown() const { return SeekBar::knobShown(hover_, dragging()); }

void PlayerSeek::dragTo(double x) {
  drag_ = SeekBar::dragFraction(x, width_);
  emit changed();
}

void PlayerSeek::release() {
  const std::optional<double> drag = drag_;
  drag_.reset();
  QPointer<AppState> state = state_;
  SeekBar::commit(drag, durationMs_, [state](std::int64_t ms) {
    if (state) state->player()->seek(ms);
  });
  emit changed();
}

void PlayerSeek::cancel() {
  drag_.reset();
  emit changed();
}

// ======== PlayerClock ========

PlayerClock::PlayerClock(QObject* parent) : QObject(parent) {
  connect(&PlaybackClock::shared(), &PlaybackClock::positionMsChanged, this, &PlayerClock::changed);
}

QString PlayerClock::text() const { return Format::duration(PlaybackClock::shared().positionMs()); }

// ======== PlayerPalette ========

QColor PlayerPalette::coverTop(const QString& seed) const {
  return PlayerRules::backdropColors(seed.toStdString()).a;
}

QColor PlayerPalette::coverBottom(const QString& seed) const {
  return PlayerRules::backdropColors(seed.toStdString()).b;
}

}  // namespace plimo
