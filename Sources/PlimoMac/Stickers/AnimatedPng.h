#pragma once

// Animated PNG: the system's PNG library reads only the first picture of an
// animated PNG, so its frames are rebuilt here from the chunks: each frame's
// image data becomes a PNG of its own for the ordinary decoder, and the
// frames are composed on the canvas with their dispose and blend operations.

#include <QByteArray>
#include <QImage>

#include <optional>
#include <vector>

namespace plimo::AnimatedPng {

struct Frame {
  QImage image;  // the whole canvas after this frame, ARGB32 premultiplied
  std::optional<double> delay;  // seconds, as the file gives it
};

// Whether `data` is a PNG with an animation control chunk before its image data.
bool isAnimated(const QByteArray& data);

// The composed frames of an animated PNG, at most `maxFrames`. A frame whose
// data does not decode or lies outside the canvas is left out. Empty when the
// file is no animated PNG or nothing decodes.
std::vector<Frame> frames(const QByteArray& data, int maxFrames);

}  // namespace plimo::AnimatedPng
