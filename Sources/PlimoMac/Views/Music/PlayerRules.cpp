/*
 * Turns playback values into what the player views show: symbols, tooltips, sizes, colours and the
 * playlists a track may be saved into. The functions keep no state and start no playback; a caller
 * passes the current item, level or size and gets a plain value back.
 */
#include "PlimoMac/Views/Music/PlayerRules.h"

#include "PlimoMac/Services/Music/MusicNames.h"
#include "PlimoModels/MusicHelpers.h"

#include <algorithm>
#include <cmath>

namespace plimo::PlayerRules {

double whole(double v) { return std::round(v); }  // std::round rounds halves away from zero

// Size 52 gives spacing 19 (from 18.72), glyphs 22 (21.84), square 44.2 and play symbol 21 (20.8).
TransportMetrics transportMetrics(double size) {
  return {whole(size * 0.36), whole(size * 0.42), size * 0.85, whole(size * 0.4)};
}

QString glyphTone(Glyph state) {
  switch (state) {
    case Glyph::on: return QStringLiteral("on");
    case Glyph::off: return QStringLiteral("off");
    case Glyph::neutral: break;
  }
  return QStringLiteral("neutral");
}

RepeatLook repeatLook(RepeatMode mode) {
  switch (mode) {
    case RepeatMode::all: return {QStringLiteral("repeat"), QStringLiteral("Повтор очереди"), Glyph::on};
    case RepeatMode::one: return {QStringLiteral("repeat.1"), QStringLiteral("Повтор трека"), Glyph::on};
    case RepeatMode::off: break;
  }
  return {QStringLiteral("repeat"), QStringLiteral("Повтор выключен"), Glyph::off};
}

// Audio being resolved for some other item does not count, so the ids must match.
bool loading(const std::optional<PlaybackItem>& nowPlaying, const std::optional<std::string>& loadingAudioID) {
  return nowPlaying && loadingAudioID && *loadingAudioID == nowPlaying->audioMediaID;
}

// Exactly 0.5 already takes the two-wave symbol.
QString volumeSymbol(double volume) {
  if (volume <= 0) return QStringLiteral("speaker.slash.fill");
  return volume < 0.5 ? QStringLiteral("speaker.wave.1.fill") : QStringLiteral("speaker.wave.2.fill");
}

QString volumeHelp(double volume) {
  return volume <= 0 ? QStringLiteral("Включить звук") : QStringLiteral("Выключить звук");
}

double afterMuteClick(double volume) { return volume > 0 ? 0.0 : 1.0; }

// The NaN test has to come first: comparisons with NaN are false, so std::clamp would hand it back
// unchanged.
double clampVolume(double volume) {
  if (std::isnan(volume)) return 1;
  return std::clamp(volume, 0.0, 1.0);
}

QString artistLine(const std::optional<std::string>& artist) {
  return artist ? shownName(*artist) : QStringLiteral("Музыка");
}

// Height 600 gives 270; heights up to 470 stay at 140, and from 670 on the side stays at 340.
double coverSize(double contentHeight) { return std::max(140.0, std::min(340.0, contentHeight - 330)); }

double lyricsWidth(double coverSide) { return std::max(coverSide, 320.0); }

bool showsQueue(double contentWidth) { return contentWidth >= kQueueFromWidth; }

// fromHsvF takes a hue from 0 to 1, hence the division of the degrees by 360. Saturation and value
// are fixed, so the seed changes only the hues.
BackdropColors backdropColors(const std::string& seed) {
  const auto [h1, h2] = CoverGradient::hues(seed);
  return {QColor::fromHsvF(static_cast<float>(h1 / 360.0), 0.6842105263157894f, 0.6384f),
          QColor::fromHsvF(static_cast<float>(h2 / 360.0), 0.7341772151898733f, 0.474f)};
}

std::vector<Playlist> saveTargets(const PlaybackItem& item, const std::vector<Playlist>& playlists,
                                  bool linkForbidsSaving) {
  // The link's ban is checked before the library is searched, so it holds even for a playlist
  // listed there as allowing saves.
  if (!item.playlistID || linkForbidsSaving) return {};
  const auto own = std::find_if(playlists.begin(), playlists.end(),
                                [&](const Playlist& p) { return p.id.rawValue() == *item.playlistID; });
  // Copying a track out of a playlist that forbids it would bypass the owner's choice.
  if (own != playlists.end() && !(own->allowSaveTracks || own->isOwner)) return {};
  std::vector<Playlist> targets;
  for (const Playlist& p : playlists)
    if (p.canEdit() && p.id.rawValue() != *item.playlistID) targets.push_back(p);
  return targets;
}

bool keepLyrics(bool showLyrics, const std::optional<PlaybackItem>& next) {
  return showLyrics && next && next->hasLyrics();
}

}  // namespace plimo::PlayerRules
