#pragma once

// The mean colour of a picture, for tests that check which test pattern
// (a red square, a green one) reached a video sink or a tile.

#include <QImage>

#include <optional>

namespace plimo::test {

struct Colour {
  double r = 0, g = 0, b = 0;
};

// None for a null picture.
inline std::optional<Colour> meanColour(const QImage& picture) {
  if (picture.isNull()) return std::nullopt;
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  Colour mean;
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb pixel = rgb.pixel(x, y);
      mean.r += qRed(pixel);
      mean.g += qGreen(pixel);
      mean.b += qBlue(pixel);
    }
  const double pixels = double(rgb.width()) * rgb.height();
  return Colour{mean.r / pixels, mean.g / pixels, mean.b / pixels};
}

}  // namespace plimo::test
