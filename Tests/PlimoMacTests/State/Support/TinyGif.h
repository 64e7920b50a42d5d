#pragma once

// Writes small animated GIFs for decoder tests (Qt reads GIF but cannot write
// it). Every frame is one solid colour; the image data is LZW without any
// compression (a clear code before every pair of pixels keeps the code width
// at three bits), which every decoder reads.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace plimo::test {

struct GifFrame {
  std::optional<int> delayCs;  // nothing: no graphic control extension at all
  std::uint8_t colour = 1;     // palette index 1 (red), 2 (green) or 3 (blue)
};

inline QByteArray tinyGif(int width, int height, const std::vector<GifFrame>& frames) {
  QByteArray out("GIF89a");
  const auto u16 = [&out](int v) {
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
  };
  u16(width);
  u16(height);
  out.append(char(0xF1));  // a global table of 4 colours
  out.append(char(0));
  out.append(char(0));
  const unsigned char palette[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  out.append(reinterpret_cast<const char*>(palette), 12);
  out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop forever

  for (const GifFrame& frame : frames) {
    if (frame.delayCs) {
      out.append("\x21\xF9\x04\x04", 4);  // disposal: leave in place
      u16(*frame.delayCs);
      out.append(char(0));
      out.append(char(0));
    }
    out.append(char(0x2C));
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    out.append(char(0));

    // Codes of three bits, least significant bit first: clear (4), then up to
    // two pixels, again and again, and the end code (5).
    std::vector<int> codes;
    const int pixels = width * height;
    for (int i = 0; i < pixels; i += 2) {
      codes.push_back(4);
      codes.push_back(frame.colour);
      if (i + 1 < pixels) codes.push_back(frame.colour);
    }
    codes.push_back(5);
    QByteArray data;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (int code : codes) {
      buffer |= std::uint32_t(code) << bits;
      bits += 3;
      while (bits >= 8) {
        data.append(char(buffer & 0xff));
        buffer >>= 8;
        bits -= 8;
      }
    }
    if (bits > 0) data.append(char(buffer & 0xff));

    out.append(char(2));  // minimum code size
    for (qsizetype at = 0; at < data.size(); at += 255) {
      const QByteArray block = data.mid(at, 255);
      out.append(char(block.size()));
      out.append(block);
    }
    out.append(char(0));
  }
  out.append(char(0x3B));
  return out;
}

}  // namespace plimo::test
