#pragma once

// What the media bubbles show, decided from the message alone: the file
// bubble's name, type label and size; the picture height of a photo; the
// tiles of an album and its caption; the bars of a voice waveform; the texts
// of a playlist card. Sizes, counts and levels come from peers, so every rule
// here holds them to sane bounds before they size anything on screen.

#include "PlimoModels/ChatModels.h"
#include "PlimoModels/MusicModels.h"

#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo::bubbles {

// ---- file bubble ----

// The media's file name when it names something: a peer's file sent without
// a name arrives with an empty one, and a blank name counts as none too.
std::optional<std::string> ownFileName(const ChatMessage& message);

// The name the sender gave an attachment: its own file name, else for a
// file the message's text when that is not blank. A photo's text is its
// caption, never its name.
std::optional<std::string> givenFileName(const ChatMessage& message);

// The name a file bubble shows: the given name, else "Файл"; as names are
// drawn (shown::name: no directional controls).
std::string fileDisplayName(const ChatMessage& message);

// The short type label of a file: the upper-cased text after the name's last
// dot, else a label for the common audio types; empty when there is none.
std::string typeLabel(const std::optional<std::string>& fileName, const std::optional<std::string>& mime);

// "1,5 МБ" from one mebibyte up (one decimal, comma), else "512 КБ"; the
// empty text for no size (0 or less).
QString sizeText(std::int64_t bytes);

// A name from outside made one safe file name: no folders, no control or
// directional characters, no leading dot, at most 255 bytes with its
// extension kept; none when nothing of it is left.
std::optional<std::string> safeFileName(std::string_view given);

// ---- image and album ----

inline constexpr double kImageWidth = 300;
inline constexpr double kImageMaxHeight = 360;
inline constexpr double kAlbumWidth = 320;
inline constexpr double kAlbumGap = 3;

// The height of a photo shown 300 points wide: by its aspect, at most 360;
// 225 (4:3) when the size is missing, zero or negative.
double pictureHeight(std::optional<std::int64_t> width, std::optional<std::int64_t> height);

struct Mosaic {
  std::vector<QRectF> tiles;  // at most four, in item order
  QSizeF size;
  int extra = 0;  // the "+N" of the fourth tile; 0 for none
};
// The album's tiles for `count` items (two or more).
Mosaic mosaic(std::size_t count);
// The item whose tile holds `point` (the mosaic's coordinates); none in the
// gaps between tiles and outside the mosaic.
std::optional<std::size_t> tileAt(const Mosaic& mosaic, QPointF point);

// The album's caption: the first item body that is not only white space,
// trimmed; empty when no item has one.
std::string albumCaption(const std::vector<ChatMessage>& items);

// ---- voice ----

// No recording has more bars than this; a longer level list is resampled to it.
inline constexpr std::size_t kMaxWaveformBars = 512;

// The bar heights of a waveform, 0 to 1, the loudest full: non-finite and
// negative levels count as silence; an empty or silent list gives 40 flat
// bars at 0.3; more than kMaxWaveformBars levels keep the loudest of each
// group.
std::vector<double> waveformLevels(const std::optional<std::vector<double>>& levels);

struct WaveformBar {
  QRectF rect;
  bool played = false;
};
// The bars of `levels` (from waveformLevels) in a width × height canvas:
// slot width / n, bar 55 % of it (at least 1.5), at least 3 high, centred
// vertically; bar i is played when i / n < progress.
std::vector<WaveformBar> waveformBars(const std::vector<double>& levels, double width, double height,
                                      double progress);

// The played fraction: position / duration, 0 without a usable duration,
// at most 1.
double voiceProgress(std::int64_t positionMs, std::optional<std::int64_t> durationMs);

// What is left of a round video that has played `progress` (0 to 1) of its
// duration: truncated to whole milliseconds, never below 0; the whole
// duration for a progress that is no number.
std::int64_t circleRemainingMs(std::optional<std::int64_t> durationMs, double progress);
// What a round video still loading says of itself: its size ("1,0 МБ",
// "1024 КБ", also "0 КБ") and its length, " · " between; only the length
// ("0:00") without media.
QString circleLoadingText(const std::optional<MediaRef>& media);

// ---- playlist card ----

// The playlist a card names: the first whose title equals the body exactly.
const Playlist* matchPlaylist(const std::string& body, const std::vector<Playlist>& playlists);

// "21 трек", "3 трека", "12 треков"; "Плейлист" when no playlist matched.
std::string playlistSubtitle(std::optional<std::int64_t> trackCount);

// What the media bubbles of a message read, as one role of the message list:
// blobId, pictureHeight, fileName, typeLabel, sizeText, durationText,
// waveform (bounded levels), played.
QVariantMap mediaView(const ChatMessage& message);

}  // namespace plimo::bubbles

namespace plimo::videobubble {

// The duration pill shows from 1 ms on.
bool showsDuration(std::optional<std::int64_t> durationMs);

}  // namespace plimo::videobubble
