#pragma once

// The one place that turns media files into display-sized pictures and
// keeps them in memory: attachment pictures, video posters, covers and local
// picture files, over a single process-wide cache bounded by cost (4 bytes a
// pixel, 256 MiB in all: some fifty bubble photos, or a viewer's picture and
// a good part of that). An entry may go at any time; callers treat a miss as
// normal. Failures give a null picture and cache nothing, so the next call
// tries again from the start.
//
// Decoding never runs on the main thread: the asynchronous loaders decode on
// the thread pool, at the size asked for and within the decode bound
// (PictureDecode.h: a picture too large to decode is refused before a pixel
// is allocated, and large decodes take turns). The cache itself may be used
// from any thread.

#include "PlimoMac/Shell/PictureDecode.h"
#include "PlimoModels/ChatModels.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace plimo {

class MediaLoader;

namespace Thumbnails {

inline constexpr qsizetype kCostLimit = 268'435'456;
// Posters fit into this square, whoever asks.
inline constexpr int kPosterSide = 640;
inline constexpr int kPosterAtMs = 100;

// The keys, one family per loader. A picture fitted into a box that is not
// a square is keyed by both sides ("<blob>@<width>x<height>").
QString imageKey(const std::string& blobID, int maxPixel);
QString imageKey(const std::string& blobID, QSize box);
QString posterKey(const std::string& blobID);
QString coverKey(const QString& cover, int maxPixel);
QString localKey(const QString& path, int maxPixel);
// What an entry costs: its pixels times 4; a null picture counts as one pixel.
qsizetype cost(const QImage& image);

// Synchronous peeks: the entry, or a null picture; they never load.
QImage cached(const QString& key);
QImage cachedImage(const MediaRef& media, int maxPixel);
QImage cachedPoster(const MediaRef& media);
QImage cachedCover(const QString& cover, int maxPixel);
void store(const QImage& image, const QString& key);
// Empties the cache (sign-out, tests).
void clear();
// The cache's limit: kCostLimit, unless a test tries eviction with a small one.
void setCostLimit(qsizetype limit);

// Decodes a file with its orientation applied and its longer side at most
// `maxPixel` (or fitted into `box`, never enlarged, smaller when the decode
// bound asks); null for a file that is not a picture or is too large to
// decode. Blocks; any thread but the main one.
QImage downsample(const QString& path, int maxPixel);
QImage downsample(const QString& path, QSize box);

// The attachment's picture, downsampled; fetched through the loader. The
// verdict tells a picture too large to decode from one that failed.
QCoro::Task<PictureDecode::Decoded> picture(MediaRef media, QPointer<MediaLoader> loader, QSize box);
QCoro::Task<QImage> image(MediaRef media, QPointer<MediaLoader> loader, int maxPixel);
QCoro::Task<QImage> image(MediaRef media, QPointer<MediaLoader> loader, QSize box);
// A frame of the video at 0.1 s, fitted into 640 × 640.
QCoro::Task<QImage> poster(MediaRef media, QPointer<MediaLoader> loader);
// A cover named `cover`, downsampled from the file `url` yields; `url` is
// asked only on a miss.
using CoverSource = std::function<QCoro::Task<std::optional<QString>>()>;
QCoro::Task<QImage> cover(QString cover, int maxPixel, CoverSource url);
// A local file that is a picture by its extension, downsampled.
QCoro::Task<QImage> local(QString path, int maxPixel);

// How a poster frame is taken from a local video file; tests hand in their
// own. The standard one decodes the frame through GStreamer, off the main
// thread.
using FrameGrabber = std::function<QCoro::Task<QImage>(QString path)>;
void setFrameGrabber(FrameGrabber grabber);
QCoro::Task<QImage> grabFrame(QString path);

}  // namespace Thumbnails

}  // namespace plimo
