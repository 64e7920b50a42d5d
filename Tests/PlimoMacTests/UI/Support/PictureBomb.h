#pragma once

// Small, well-formed picture files whose headers claim a size of their
// choosing: what a hostile peer sends to make a viewer allocate gigabytes.
// Each is a real picture of that size to its decoder (the data it lacks is
// filled, repeated or left to the background), so nothing but a judgement
// of the header keeps a decode from paying for the whole claim. Made at test
// time, in memory, in a few milliseconds:
// - PNG: two colours, one bit a pixel, every row deflated (a header alone
//   that claims a size, pictureBomb, is no picture: its data runs out);
// - JPEG, baseline or progressive: a 16 × 16 picture whose frame header
//   claims another size; the decoder fills what the data does not cover;
// - WebP: an animation whose canvas has the claimed size and whose only
//   frame is 16 × 16 (the canvas is at most 16,383 on a side);
// - TIFF: deflated strips of a few rows, every strip the same bytes;
// - GIF: a logical screen of the claimed size holding one pixel;
// - BMP: 8-bit run-length data that ends at once.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <gif_lib.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstring>

namespace plimo::test {

inline QByteArray pngChunk(const char* type, const QByteArray& data) {
  char length[4];
  qToBigEndian<quint32>(static_cast<quint32>(data.size()), length);
  const QByteArray body = QByteArray(type, 4) + data;
  char checksum[4];
  qToBigEndian<quint32>(
      static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), static_cast<uInt>(body.size()))),
      checksum);
  return QByteArray(length, 4) + body + QByteArray(checksum, 4);
}

inline QByteArray pictureBomb(quint32 width = 40000, quint32 height = 40000) {
  char header[13] = {};
  qToBigEndian<quint32>(width, header);
  qToBigEndian<quint32>(height, header + 4);
  header[8] = 8;  // bits per channel
  header[9] = 6;  // RGBA
  const QByteArray row(16, '\0');
  QByteArray packed(64, '\0');
  uLongf packedSize = static_cast<uLongf>(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(row.constData()),
           static_cast<uLong>(row.size()));
  packed.resize(static_cast<qsizetype>(packedSize));
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", QByteArray(header, 13)) + pngChunk("IDAT", packed) +
         pngChunk("IEND", {});
}

inline QByteArray pngClaiming(quint32 width, quint32 height) {
  char header[13] = {};
  qToBigEndian<quint32>(width, header);
  qToBigEndian<quint32>(height, header + 4);
  header[8] = 1;  // bits a pixel
  header[9] = 3;  // a palette
  const QByteArray row(static_cast<qsizetype>(1 + (width + 7) / 8), '\0');
  z_stream stream{};
  deflateInit(&stream, 9);
  QByteArray packed;
  char out[1 << 16];
  for (quint32 y = 0; y <= height; ++y) {
    const bool last = y == height;
    stream.next_in = last ? nullptr : reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      packed.append(out, static_cast<qsizetype>(sizeof out - stream.avail_out));
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", QByteArray(header, 13)) +
         pngChunk("PLTE", QByteArray("\x00\xaa\x00\x00\xaa\x00", 6)) + pngChunk("IDAT", packed) +
         pngChunk("IEND", {});
}

inline QImage smallGreen() {
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(QColor(0, 170, 0));
  return picture;
}

inline QByteArray encoded(const QImage& picture, const char* format, bool progressive = false) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setProgressiveScanWrite(progressive);
  return writer.write(picture) ? bytes : QByteArray();
}

inline QByteArray jpegClaiming(quint16 width, quint16 height, bool progressive = false) {
  QByteArray jpeg = encoded(smallGreen(), "jpeg", progressive);
  // The frame header: FF C0 (baseline) or FF C2 (progressive), its length
  // (2), the precision (1), then the height and the width (2 each).
  const qsizetype frame = jpeg.indexOf(QByteArray(progressive ? "\xff\xc2" : "\xff\xc0", 2));
  if (frame < 0) return {};
  qToBigEndian<quint16>(height, jpeg.data() + frame + 5);
  qToBigEndian<quint16>(width, jpeg.data() + frame + 7);
  return jpeg;
}

inline QByteArray webpClaiming(int width, int height) {
  const QByteArray frame = encoded(smallGreen(), "webp");
  if (frame.isEmpty()) return {};
  WebPMux* mux = WebPMuxNew();
  WebPMuxFrameInfo info{};
  info.bitstream.bytes = reinterpret_cast<const uint8_t*>(frame.constData());
  info.bitstream.size = static_cast<size_t>(frame.size());
  info.duration = 100;
  info.id = WEBP_CHUNK_ANMF;
  info.dispose_method = WEBP_MUX_DISPOSE_NONE;
  info.blend_method = WEBP_MUX_BLEND;
  WebPMuxAnimParams animation{0xff000000u, 0};
  WebPData assembled{};
  const bool made = WebPMuxPushFrame(mux, &info, 1) == WEBP_MUX_OK &&
                    WebPMuxSetAnimationParams(mux, &animation) == WEBP_MUX_OK &&
                    WebPMuxSetCanvasSize(mux, width, height) == WEBP_MUX_OK &&
                    WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
  QByteArray webp = made ? QByteArray(reinterpret_cast<const char*>(assembled.bytes),
                                      static_cast<qsizetype>(assembled.size))
                         : QByteArray();
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return webp;
}

inline QByteArray tiffClaiming(quint32 width, quint32 height) {
  constexpr quint32 kRowsPerStrip = 16;
  const quint32 strips = (height + kRowsPerStrip - 1) / kRowsPerStrip;
  QByteArray rows(static_cast<qsizetype>(width) * 3 * kRowsPerStrip, '\0');
  for (qsizetype i = 1; i < rows.size(); i += 3) rows[i] = char(170);  // green
  QByteArray strip(static_cast<qsizetype>(compressBound(static_cast<uLong>(rows.size()))), '\0');
  uLongf stripSize = static_cast<uLongf>(strip.size());
  compress2(reinterpret_cast<Bytef*>(strip.data()), &stripSize, reinterpret_cast<const Bytef*>(rows.constData()),
            static_cast<uLong>(rows.size()), 9);
  strip.resize(static_cast<qsizetype>(stripSize));

  QByteArray file;
  const auto u16 = [&file](quint16 v) {
    char b[2];
    qToLittleEndian<quint16>(v, b);
    file.append(b, 2);
  };
  const auto u32 = [&file](quint32 v) {
    char b[4];
    qToLittleEndian<quint32>(v, b);
    file.append(b, 4);
  };
  constexpr quint16 kEntries = 10;
  const quint32 ifd = 8;
  const quint32 bits = ifd + 2 + kEntries * 12 + 4;
  const quint32 offsets = bits + 6;
  const quint32 counts = offsets + strips * 4;
  const quint32 data = counts + strips * 4;
  file.append("II", 2);
  u16(42);
  u32(ifd);
  u16(kEntries);
  const auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
    u16(tag);
    u16(type);
    u32(count);
    u32(value);
  };
  constexpr quint16 kShort = 3, kLong = 4;
  entry(256, kLong, 1, width);
  entry(257, kLong, 1, height);
  entry(258, kShort, 3, bits);
  entry(259, kShort, 1, 8);  // deflate
  entry(262, kShort, 1, 2);  // RGB
  entry(273, kLong, strips, offsets);
  entry(277, kShort, 1, 3);
  entry(278, kLong, 1, kRowsPerStrip);
  entry(279, kLong, strips, counts);
  entry(284, kShort, 1, 1);  // contiguous samples
  u32(0);
  u16(8);
  u16(8);
  u16(8);
  for (quint32 i = 0; i < strips; ++i) u32(data);
  for (quint32 i = 0; i < strips; ++i) u32(static_cast<quint32>(strip.size()));
  return file + strip;
}

inline int appendGif(GifFileType* gif, const GifByteType* bytes, int length) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
  return length;
}

inline QByteArray gifClaiming(int width, int height) {
  QByteArray bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, appendGif, &error);
  if (!gif) return {};
  const GifColorType colours[2] = {{0, 170, 0}, {0, 170, 0}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  GifPixelType pixel = 0;
  const bool made = EGifPutScreenDesc(gif, width, height, 1, 0, map) == GIF_OK &&
                    EGifPutImageDesc(gif, 0, 0, 1, 1, false, nullptr) == GIF_OK &&
                    EGifPutLine(gif, &pixel, 1) == GIF_OK;
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return made ? bytes : QByteArray();
}

inline QByteArray bmpClaiming(qint32 width, qint32 height) {
  QByteArray file;
  const auto put = [&file](auto v) {
    char b[sizeof v];
    qToLittleEndian(v, b);
    file.append(b, sizeof v);
  };
  const QByteArray palette("\x00\xaa\x00\x00\x00\xaa\x00\x00", 8);  // green, twice (B, G, R, 0)
  const QByteArray data("\x00\x01", 2);  // the end of the picture
  constexpr quint32 kDataAt = 14 + 40 + 8;
  file.append("BM", 2);
  put(quint32(kDataAt + data.size()));
  put(quint32(0));
  put(kDataAt);
  put(quint32(40));
  put(width);
  put(height);
  put(quint16(1));  // planes
  put(quint16(8));  // bits a pixel
  put(quint32(1));  // run-length coded, 8 bits
  put(quint32(data.size()));
  put(qint32(2835));
  put(qint32(2835));
  put(quint32(2));  // colours used
  put(quint32(0));
  return file + palette + data;
}

}  // namespace plimo::test
