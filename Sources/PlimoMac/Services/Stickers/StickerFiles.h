#pragma once

// Sticker art: a sticker id becomes decoded, downsampled frames with their
// delays. Raw files live in a disk folder (StickerDownloads fetches missing
// ones), decoded art in a cost-limited memory cache keyed "<id>@<pixel>", and
// a sticker that cannot be had is drawn from its emoji instead.
//
// Nothing here reports an error: every failure ends in no art, or in the
// drawn emoji when a fallback text is given.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

class StickerDownloads;

// The decoded frames of one sticker at one pixel size. Immutable once made
// and shared by its holders.
struct StickerArt {
  std::vector<QImage> frames;  // display order, never empty
  std::vector<double> delays;  // seconds, one per frame; emoji art has [0]

  // Bytes of 32-bit pixels over all frames: the memory-cache cost.
  std::int64_t cost() const;
};

using StickerArtPtr = std::shared_ptr<const StickerArt>;

namespace StickerFiles {

// The three pixel sizes the sticker views ask for.
inline constexpr int kPixelSizes[] = {64, 200, 384};
// At most this many frames are decoded from one file.
inline constexpr int kMaxFrames = 120;
// Total cost of the decoded art the cache keeps, stills and animations
// alike (192 MiB): what was shown lately, for scrolling back, some twelve
// hundred still stickers at 200 pixels or a score of animations. An
// animation still shown by a view is found by every other view that shows
// it, also once the cache has let it go.
inline constexpr std::int64_t kCacheCostLimit = 201'326'592;

// Scheme, host and port of the server the application talks to, as sticker
// links carry them: the built-in server's until the application state names
// its own. Any thread may read it.
std::string origin();
void setOrigin(std::string origin);

// The folder of sticker files, chosen once: "PlimoMac/Stickers" in the
// user's data folder, or a demonstration folder of its own while PLIMO_MOCK
// is set. Not created until a file is written into it.
const QString& dir();
// The folder for either mode; dir() is this at first use.
QString dirFor(bool demonstration);

// A sticker id is 36 characters of hexadecimal digits (either case) and "-".
bool isValidID(std::string_view id);

// The art of a sticker at `pixel` (longest side): from memory, else decoded
// from the file the downloader provides, else the fallback emoji drawn (never
// cached), else nothing. An id that is no sticker id gives nothing at all.
QCoro::Task<StickerArtPtr> art(std::string id, int pixel, std::optional<std::string> fallback = std::nullopt);
// The same with another downloader (tests).
QCoro::Task<StickerArtPtr> art(std::string id, int pixel, std::optional<std::string> fallback,
                               StickerDownloads& downloads);

// Decodes up to kMaxFrames frames of a PNG, GIF, WebP or JPEG file, each
// downsampled so its longer side is at most `pixel`. Frames that fail are
// skipped with their delays. Nothing for gzip data, other formats or no
// decodable frame.
StickerArtPtr decode(const QByteArray& data, int pixel);

// A frame's delay as the file gives it, in seconds (nothing when it gives
// none) made into the delay it is shown for: below 0.02 s, or none, is 0.1 s.
double frameDelay(std::optional<double> seconds);

// The largest square emoji are drawn in: the colour emoji font's bitmaps
// are 109 pixels to the em, which this square's font size (0.78 of it) is.
inline constexpr int kEmojiDrawnSide = 140;
// `text` (one or more emoji) drawn in the colour emoji font, its ink centred
// in a `pixel` × `pixel` square (drawn at kEmojiDrawnSide at most and
// enlarged to it); one frame with the delay 0.
StickerArtPtr emojiArt(const QString& text, int pixel);

// The memory cache (thread-safe); exposed for tests and for the cost figures.
StickerArtPtr cached(const QString& key);
void storeInCache(const QString& key, StickerArtPtr art);
QString cacheKey(std::string_view id, int pixel);

}  // namespace StickerFiles

}  // namespace plimo
