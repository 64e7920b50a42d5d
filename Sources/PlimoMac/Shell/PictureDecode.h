#pragma once

// Decoding pictures, with their memory bounded by what is asked for: the
// user's own photos and those of peers alike. Sticker frames, read one by
// one by their own reader, are held to the ceiling below for art.
//
// A header that claims more than a ceiling of pixels is refused before a
// pixel is allocated. For photos the ceiling is kMaxPhotoPixels, far above
// any camera's picture (a 200-megapixel phone photo is 16,320 × 12,240), so
// only a forged header meets it: a file of a few hundred bytes that claims
// 40,000 × 40,000 would otherwise have the decoder allocate and fill the
// whole canvas, or a large scaled part of it. Everything under the ceiling
// decodes; scaled where the caller asks for a size, so that a 200-megapixel
// photo costs a bubble about what the bubble shows (JPEG decodes straight to
// about the asked size; formats that cannot, PNG among them, decode whole
// and are scaled after).
//
// Qt refuses by itself any picture whose decoded form would need more than
// its allocation limit, 128 MiB by default (a 33-megapixel picture at 4
// bytes a pixel). That limit is one for the whole process, so it is set once
// for the largest decode the photo ceiling lets through. Pictures that are
// never photos (avatars, stickers) keep the old bound as a ceiling of their
// own, kMaxArtPixels.

#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

namespace plimo::PictureDecode {

inline constexpr std::int64_t kMaxPhotoPixels = 500'000'000;
// Qt's allocation limit for a decode of kMaxPhotoPixels at 4 bytes a pixel,
// in whole MiB.
inline constexpr int kAllocationLimitMiB = static_cast<int>((kMaxPhotoPixels * 4 + (1 << 20) - 1) >> 20);
// Avatars and stickers: what Qt's default limit let through at 4 bytes a
// pixel.
inline constexpr std::int64_t kMaxArtPixels = 128 * 1024 * 1024 / 4;

// Sets Qt's allocation limit to kAllocationLimitMiB. The application calls
// it first thing, before any thread reads a picture; every decode here
// calls it too, for programs that do not (tests, benchmarks).
void setUp();

// The size the header claims, as the picture is shown: turned when the
// reader applies the file's orientation. None when there is no readable
// header or the claim is over `ceiling`.
std::optional<QSize> claimedSize(QImageReader& reader, std::int64_t ceiling = kMaxPhotoPixels);

// The picture fitted into `box` with its aspect kept, never enlarged (the
// whole picture when `box` is empty), turned as the reader is told. Null
// when there is no picture or its claim is over `ceiling`.
QImage read(QImageReader& reader, QSize box = {}, std::int64_t ceiling = kMaxPhotoPixels);
// The same for a file, turned upright by its orientation.
QImage readFile(const QString& path, QSize box = {});

}  // namespace plimo::PictureDecode
