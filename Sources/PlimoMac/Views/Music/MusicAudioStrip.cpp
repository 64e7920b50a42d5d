/*
 * Decides which strip shows under the toolbar and supplies its texts, flags and bar fractions.
 * refresh() stores copies of the active round video, the next unheard message and the mode, while
 * the other getters read the player, the navigation or the playback positions live when called.
 * Two signals carry the updates: changed for state, and positionChanged for the two moving
 * positions. The StripRules functions work on plain values, apart from the widget state. The
 * actions write to the player or the navigation and emit nothing themselves; the strip learns of
 * the result through the signals it follows.
 */
#include "PlimoMac/Views/Music/MusicAudioStrip.h"

#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Music/MusicNames.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plimo {

namespace StripRules {

// The order of the tests matters: an active round video wins even when something else is playing
// or the player bar is visible.
QString mode(bool hasActiveCircle, bool hasNowPlaying, bool playerBarVisible) {
  if (hasActiveCircle) return QStringLiteral("circle");
  if (hasNowPlaying && !playerBarVisible) return QStringLiteral("voice");
  return {};
}

std::int64_t circlePosition(std::int64_t durationMs, double progress) {
  const double position = static_cast<double>(durationMs) * progress;
  // Casting NaN or infinity to an integer is undefined behaviour, so both end here as 0. A
  // duration of 20000 at progress 0.5 passes and gives 10000.
  if (!std::isfinite(position)) return 0;
  constexpr double limit = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::clamp(position, -limit, limit));
}

// With a duration of 20000, position 16999 leaves 3001 and hides the hint, 17000 leaves 3000 and
// shows it. An unknown duration of 0 leaves nothing to wait for, so the hint shows at once.
bool showsNext(bool hasNext, std::int64_t durationMs, std::int64_t positionMs) {
  return hasNext && durationMs - positionMs <= 3000;
}

// Presence is what counts, not content: a sender name that is set but empty still wins over the
// chat's title.
QString circleName(bool isMine, const std::optional<std::string>& senderName,
                   const std::optional<std::string>& chatTitle) {
  if (isMine) return QStringLiteral("Вы");
  if (senderName) return shownName(*senderName);
  if (chatTitle) return shownName(*chatTitle);
  return {};
}

QString nextBadge(bool isVoice, std::int64_t durationMs) {
  return QStringLiteral("Далее: ") + (isVoice ? QStringLiteral("голосовое") : QStringLiteral("кружок")) +
         QStringLiteral(" · ") + Format::duration(durationMs);
}

// The divisor is at least 1, so an unknown duration of 0 causes no division by zero. 5000 of 20000
// gives 0.25, and 25000 of 20000 is cut to 1.
double voiceFraction(std::int64_t positionMs, std::int64_t durationMs) {
  const double fraction = static_cast<double>(positionMs) / static_cast<double>(std::max<std::int64_t>(durationMs, 1));
  if (!std::isfinite(fraction)) return 0;
  return std::clamp(fraction, 0.0, 1.0);
}

}  // namespace StripRules

MusicAudioStripLogic::MusicAudioStripLogic(QObject* parent)
    : StateView(parent) {
  connect(&PlaybackClock::shared(), &PlaybackClock::positionMsChanged, this, &MusicAudioStripLogic::positionChanged);
  connect(&CircleFeed::shared(), &CircleFeed::progressChanged, this, &MusicAudioStripLogic::positionChanged);
  // The position properties depend on the stored messages and the current item too. Without this
  // link a new item would keep showing the old duration until the next tick of a clock.
  connect(this, &StateView::changed, this, &MusicAudioStripLogic::positionChanged);
}

// Each signal here feeds a getter: the selected thread supplies the title circleWho() falls back
// on, and the two inspector signals drive listActive(). A getter that reads further state needs
// its signal added here.
void MusicAudioStripLogic::watch(AppState& state) {
  for (auto signal : {&NavigationState::selectedThreadIDChanged, &NavigationState::inspectorModeChanged,
                      &NavigationState::inspectorVisibleChanged})
    follow(state.navigation(), signal);
  for (auto signal : {&PlayerState::activeCircleIDChanged, &PlayerState::nowPlayingChanged,
                      &PlayerState::isPlayingChanged, &PlayerState::circlePausedChanged, &PlayerState::queueChanged})
    follow(state.player(), signal);
  for (auto signal : kLibraryChanges) follow(&MusicLibrary::shared(), signal);
}

// circle_ has to be set first, since next_ and the mode are derived from it. Without a state both
// messages are empty and the mode is "".
void MusicAudioStripLogic::refresh() {
  circle_ = state_ ? state_->player()->activeCircle() : std::nullopt;
  next_ = circle_ && state_ ? state_->player()->nextUnheard(*circle_) : std::nullopt;
  const bool nowPlaying = state_ && state_->player()->nowPlaying().has_value();
  mode_ = StripRules::mode(circle_.has_value(), nowPlaying, state_ && state_->player()->playerBarVisible());
}

// 0 stands for no active round video, no media or no known duration; the position computed from it
// is then 0 as well.
std::int64_t MusicAudioStripLogic::circleDuration() const {
  return circle_ && circle_->media ? circle_->media->durationMs.value_or(0) : 0;
}

std::int64_t MusicAudioStripLogic::circlePositionMs() const {
  return StripRules::circlePosition(circleDuration(), CircleFeed::shared().progress());
}

bool MusicAudioStripLogic::circlePaused() const { return state_ && state_->player()->circlePaused(); }

// The dash is added in front of whatever name is found, so it stands alone when there is neither a
// sender name nor a selected chat.
QString MusicAudioStripLogic::circleWho() const {
  if (!circle_ || !state_) return {};
  const auto chat = state_->selectedThread();
  return QStringLiteral("— ") + StripRules::circleName(circle_->isMine, state_->names()->displayName(circle_->senderID),
                                                       chat ? std::optional(chat->title) : std::nullopt);
}

// The elapsed time is worked out from the feed's progress; PlaybackClock serves the voice strip
// instead.
QString MusicAudioStripLogic::circleTimes() const {
  if (!circle_ || !state_) return {};
  return QStringLiteral(" · ") + Format::duration(circlePositionMs()) + QStringLiteral(" / ") +
         Format::duration(circleDuration());
}

// next_ dates from the last refresh but the position is read live, so the hint can appear on a
// progress tick alone.
bool MusicAudioStripLogic::showsNext() const {
  return StripRules::showsNext(next_.has_value(), circleDuration(), circlePositionMs());
}

QString MusicAudioStripLogic::nextText() const {
  if (!next_) return {};
  return StripRules::nextBadge(next_->kind == MessageKind::voice,
                               next_->media ? next_->media->durationMs.value_or(0) : 0);
}

double MusicAudioStripLogic::circleFraction() const {
  const double progress = CircleFeed::shared().progress();
  // std::clamp lets NaN through, hence the test before it.
  return std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
}

QString MusicAudioStripLogic::title() const {
  return state_ && state_->player()->nowPlaying() ? shownName(state_->player()->nowPlaying()->title) : QString();
}

bool MusicAudioStripLogic::hasArtist() const {
  return state_ && state_->player()->nowPlaying() && state_->player()->nowPlaying()->artist.has_value();
}

// hasArtist() has checked the state, the current item and its artist, which is what permits the
// bare dereference.
QString MusicAudioStripLogic::artistLine() const {
  return hasArtist() ? QStringLiteral("— ") + shownName(*state_->player()->nowPlaying()->artist) : QString();
}

bool MusicAudioStripLogic::isPlaying() const { return state_ && state_->player()->isPlaying(); }

// Both conditions are needed, because the inspector's mode can be nowPlaying while the inspector
// is hidden.
bool MusicAudioStripLogic::listActive() const {
  return state_ && state_->navigation()->inspectorMode() == InspectorMode::nowPlaying &&
         state_->navigation()->inspectorVisible();
}

QString MusicAudioStripLogic::timeText() const {
  const std::int64_t duration = state_ && state_->player()->nowPlaying() ? state_->player()->nowPlaying()->durationMs : 0;
  return Format::duration(PlaybackClock::shared().positionMs()) + QStringLiteral(" / ") + Format::duration(duration);
}

double MusicAudioStripLogic::voiceFraction() const {
  const std::int64_t duration = state_ && state_->player()->nowPlaying() ? state_->player()->nowPlaying()->durationMs : 0;
  return StripRules::voiceFraction(PlaybackClock::shared().positionMs(), duration);
}

void MusicAudioStripLogic::toggleCircle() {
  if (state_) state_->player()->setCirclePaused(!state_->player()->circlePaused());
}

void MusicAudioStripLogic::expandCircle() {
  if (state_) state_->player()->setCircleCollapsed(false);
}

void MusicAudioStripLogic::stopCircle() {
  if (state_) state_->player()->setActiveCircleID(std::nullopt);
}

void MusicAudioStripLogic::previous() {
  if (state_ && state_->player()->playback()) state_->player()->playback()->previous();
}

// Without a playback controller the button just flips the player's flag, whereas previous() and
// next() do nothing in that case.
void MusicAudioStripLogic::togglePlay() {
  if (!state_) return;
  if (PlaybackController* playback = state_->player()->playback()) playback->togglePlayPause();
  else state_->player()->setIsPlaying(!state_->player()->isPlaying());
}

void MusicAudioStripLogic::next() {
  if (state_ && state_->player()->playback()) state_->player()->playback()->advance(false);
}

// Sets the two values listActive() tests, the mode first, so the inspector already has the right
// content when it is made visible.
void MusicAudioStripLogic::showNowPlaying() {
  if (!state_) return;
  state_->navigation()->setInspectorMode(InspectorMode::nowPlaying);
  state_->navigation()->setInspectorVisible(true);
}

void MusicAudioStripLogic::close() {
  if (state_) state_->player()->stopPlayback();
}

}  // namespace plimo
