#pragma once

// Decoding pictures, the user's own photos and those of peers alike, with
// every decode's working memory kept under one bound, kDecodeBound.
//
// A picture's size is only what its header claims, and a file of a few
// kilobytes can claim 20,000 × 20,000. What a decode of it costs depends on
// the format more than on the size asked for: Qt's JPEG reader decodes
// straight to about the asked size (a progressive or multi-scan JPEG still
// keeps every coefficient of the whole picture inside libjpeg, about 2 bytes
// a pixel per colour plane), while PNG, WebP, TIFF, GIF and BMP are decoded
// whole and scaled after (an animated WebP's canvas, a TIFF's strips, a
// palette picture widened to 4 bytes a pixel on top). So each decode is
// planned from the header first: the format, the claimed size, the JPEG's
// scans and sampling, the scaled size. A picture that cannot be decoded
// within the bound at any size is refused unread (Verdict::tooLarge: the app
// treats it as a file); one that can is decoded at the largest size within
// the bound that is not larger than asked.
//
// Qt's own limit on one picture's allocation is process-wide, so it is set
// to the same bound. Decodes planned above kQueuedFrom take turns: they wait
// for the one before them, so a screenful of large photos never costs more
// than one of them at a time. Such a wait blocks the calling thread: a large
// decode is never started on the window's thread.
//
// Avatars and stickers keep a lower ceiling of their own, kMaxArtPixels.

#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

#include <cstdint>
#include <limits>

namespace plimo::PictureDecode {

// The most one decode may take: Qt's pictures and the codec's own memory.
inline constexpr std::int64_t kDecodeBound = std::int64_t{256} << 20;
inline constexpr int kAllocationLimitMiB = static_cast<int>(kDecodeBound >> 20);
// Decodes planned above this wait for one another.
inline constexpr std::int64_t kQueuedFrom = std::int64_t{64} << 20;
// Avatars and stickers: 32 megapixels at 4 bytes a pixel.
inline constexpr std::int64_t kMaxArtPixels = 128 * 1024 * 1024 / 4;
inline constexpr std::int64_t kNoCeiling = std::numeric_limits<std::int64_t>::max();

enum class Verdict {
  decoded,
  // A picture whose decode would pass the bound at any size.
  tooLarge,
  // No picture, a broken one, or one over the caller's ceiling.
  unreadable,
};

struct Decoded {
  QImage image;
  Verdict verdict = Verdict::unreadable;
  // The picture's own size as shown (upright), from its header; empty when
  // it is unreadable or was not read (a picture from a cache).
  QSize whole;
};

// Sets Qt's allocation limit to kAllocationLimitMiB. The application calls
// it first thing, before any thread reads a picture; every decode here
// calls it too, for programs that do not (tests, benchmarks).
void setUp();

// The picture fitted into `box` with its aspect kept, never enlarged (the
// whole picture when `box` is empty), turned as the reader is told, and
// smaller when the bound asks. Blocks while a large decode waits its turn:
// never on the window's thread.
Decoded decode(QImageReader& reader, QSize box = {}, std::int64_t ceiling = kNoCeiling);
QImage read(QImageReader& reader, QSize box = {}, std::int64_t ceiling = kNoCeiling);
// The same for a file, turned upright by its orientation.
Decoded decodeFile(const QString& path, QSize box = {});
QImage readFile(const QString& path, QSize box = {});

}  // namespace plimo::PictureDecode
