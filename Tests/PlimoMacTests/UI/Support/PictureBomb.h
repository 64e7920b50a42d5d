#pragma once

// A PNG file whose header claims `width` × `height` pixels while it holds
// almost no data: what a hostile peer sends to make a viewer allocate
// gigabytes. The chunks are well formed, so a reader believes the claim.
// And a JPEG that does the same: a tiny picture whose frame header claims
// another size; the decoder fills what the data does not cover.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtEndian>

#include <zlib.h>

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

inline QByteArray jpegClaiming(quint16 width, quint16 height) {
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPEG");
  // The baseline frame header: FF C0, its length (2), the precision (1),
  // then the height and the width (2 each).
  const qsizetype frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
  if (frame < 0) return {};
  qToBigEndian<quint16>(height, jpeg.data() + frame + 5);
  qToBigEndian<quint16>(width, jpeg.data() + frame + 7);
  return jpeg;
}

}  // namespace plimo::test
