#pragma once

// Builds animated PNGs for decoder tests from ordinary pictures: each picture
// is written as a PNG by Qt and its image data moved into the frame chunks.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace plimo::test {

struct ApngFrame {
  QImage image;  // placed at (x, y) on the canvas
  int x = 0, y = 0;
  std::uint16_t delayNum = 1, delayDen = 10;
  std::uint8_t dispose = 0, blend = 0;
};

namespace apng_detail {

inline void be32(QByteArray& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.append(char(v >> shift));
}

inline void be16(QByteArray& out, std::uint16_t v) {
  out.append(char(v >> 8));
  out.append(char(v));
}

inline void chunk(QByteArray& out, const char* type, const QByteArray& body) {
  be32(out, std::uint32_t(body.size()));
  const QByteArray typed = QByteArray(type, 4) + body;
  out.append(typed);
  be32(out, std::uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

// The joined IDAT data of Qt's PNG of `image` (8-bit RGBA).
inline QByteArray imageData(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "png").write(image.convertToFormat(QImage::Format_RGBA8888));
  QByteArray data;
  for (qsizetype at = 8; at + 12 <= png.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + at);
    const std::uint32_t length = (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    if (png.mid(at + 4, 4) == "IDAT") data += png.mid(at + 8, length);
    at += 12 + length;
  }
  return data;
}

}  // namespace apng_detail

// The first frame is the default image (it must cover the canvas); the
// animation loops forever.
inline QByteArray tinyApng(int width, int height, const std::vector<ApngFrame>& frames) {
  using namespace apng_detail;
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  be32(header, std::uint32_t(width));
  be32(header, std::uint32_t(height));
  header.append("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  chunk(out, "IHDR", header);
  QByteArray control;
  be32(control, std::uint32_t(frames.size()));
  be32(control, 0);
  chunk(out, "acTL", control);
  std::uint32_t sequence = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const ApngFrame& f = frames[i];
    QByteArray fc;
    be32(fc, sequence++);
    be32(fc, std::uint32_t(f.image.width()));
    be32(fc, std::uint32_t(f.image.height()));
    be32(fc, std::uint32_t(f.x));
    be32(fc, std::uint32_t(f.y));
    be16(fc, f.delayNum);
    be16(fc, f.delayDen);
    fc.append(char(f.dispose));
    fc.append(char(f.blend));
    chunk(out, "fcTL", fc);
    const QByteArray data = imageData(f.image);
    if (i == 0) {
      chunk(out, "IDAT", data);
    } else {
      QByteArray fd;
      be32(fd, sequence++);
      chunk(out, "fdAT", fd + data);
    }
  }
  chunk(out, "IEND", {});
  return out;
}

}  // namespace plimo::test
