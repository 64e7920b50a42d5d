#pragma once

// Animated PNG: the system's PNG library reads only the first picture of an
// animated PNG, so its frames are rebuilt here from the chunks: each frame's
// image data becomes a PNG of its own for the ordinary decoder, and the
// frames are composed on the canvas with their dispose and blend operations.

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace plimo::AnimatedPng {

struct Frame {
  QImage image;  // the whole canvas after this frame, ARGB32 premultiplied, scaled as asked
  std::optional<double> delay;  // seconds, as the file gives it
};

// Whether `data` is a PNG with an animation control chunk before its image data.
bool isAnimated(const QByteArray& data);

// The largest canvas, in pixels (each side checked on its own first), and
// the most canvas pixels all the frames of one file may compose: a file of a
// few kilobytes can name a huge canvas and a hundred frames of one pixel
// each, and every frame is a full copy of the canvas until it is scaled.
// 120 frames of 512 × 512 fit.
inline constexpr std::int64_t kMaxCanvasPixels = 4096LL * 4096LL;
inline constexpr std::int64_t kMaxComposedPixels = 120LL * 512LL * 512LL;

// `full` scaled down so its longer side is at most `side`; never up.
QSize fitted(QSize full, int side);

// The composed frames of an animated PNG, at most `maxFrames` and at most as
// many as kMaxComposedPixels allows for its canvas. Each frame is scaled as
// it is made, to a longer side of at most `maxSide` (0: the canvas's size).
// A frame whose data does not decode or lies outside the canvas is left out.
// Empty when the file is no animated PNG, its canvas is too large, or nothing
// decodes.
std::vector<Frame> frames(const QByteArray& data, int maxFrames, int maxSide = 0);

}  // namespace plimo::AnimatedPng
