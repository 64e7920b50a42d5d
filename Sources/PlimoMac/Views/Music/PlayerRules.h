#pragma once

// The decisions of the player views (the dock, its transport and volume
// controls, the now-playing screen), kept apart from their layout so they
// can be tested without a window. Sizes are points.

#include "PlimoModels/MusicModels.h"
#include "PlimoModels/ShownText.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo::PlayerRules {

// v brought to the nearest whole number, halves away from zero.
double whole(double v);

// The transport row for one disc size (30 in the dock, 52 on the screen).
struct TransportMetrics {
  double spacing;      // between the buttons
  double glyphPoints;  // the symbols of the four glyph buttons
  double square;       // the clickable square of a glyph button (not whole)
  double playPoints;   // the play or pause symbol on the disc

  friend bool operator==(const TransportMetrics&, const TransportMetrics&) = default;
};
TransportMetrics transportMetrics(double size);

// A glyph button's tone: neutral buttons draw in the primary text colour,
// switches in the accent text colour while on and the tertiary one while
// off. The views name it "neutral", "on" or "off".
enum class Glyph { neutral, on, off };
QString glyphTone(Glyph state);

struct RepeatLook {
  QString symbol;
  QString help;
  Glyph state;

  friend bool operator==(const RepeatLook&, const RepeatLook&) = default;
};
RepeatLook repeatLook(RepeatMode mode);

// The disc shows a spinner while the current item's audio is being resolved.
bool loading(const std::optional<PlaybackItem>& nowPlaying, const std::optional<std::string>& loadingAudioID);

// Volume: the mute button's symbol and tooltip for a level, and the level a
// click on it gives (unmuting always restores full volume).
QString volumeSymbol(double volume);
QString volumeHelp(double volume);
double afterMuteClick(double volume);
// A stored level brought into 0...1; a level that is not a number gives 1.
double clampVolume(double volume);

// The most of a track's lyrics the screen draws: a long song's words; the
// rules of shown texts (no directional overrides, accents capped) apply.
inline constexpr shown::Bound kLyrics{10'000, 20'000, 600};

// The artist line of the dock and the screen (as names are drawn).
QString artistLine(const std::optional<std::string>& artist);

// ---- now-playing screen ----

// The cover (and lyrics pane) side for the content height below the header.
double coverSize(double contentHeight);
// The lyrics pane's width for a cover side.
double lyricsWidth(double coverSide);
// The queue pane shows from this content width on.
constexpr double kQueueFromWidth = 760;
constexpr double kQueueWidth = 320;
bool showsQueue(double contentWidth);

// The two colours of the backdrop and the cover shadow, from the seed text
// (the current title): the same pair a gradient cover of that seed draws.
struct BackdropColors {
  QColor a;
  QColor b;
};
BackdropColors backdropColors(const std::string& seed);

// The playlists a current item may be saved into: editable ones other than
// its own, in library order, also for a track played from a link whose
// playlist the library does not list. Nothing for an item without a
// playlist, nor where the owner turned saving off: its listed playlist does
// not allow saving its tracks (as its rows apply), or it came from a link
// sent with saving off (as that link's card applies).
std::vector<Playlist> saveTargets(const PlaybackItem& item, const std::vector<Playlist>& playlists,
                                  bool linkForbidsSaving);

// Whether the lyrics pane stays open when the current item changes to `next`.
bool keepLyrics(bool showLyrics, const std::optional<PlaybackItem>& next);

}  // namespace plimo::PlayerRules
