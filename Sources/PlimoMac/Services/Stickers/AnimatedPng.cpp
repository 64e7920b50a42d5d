#include "PlimoMac/Services/Stickers/AnimatedPng.h"

#include <QPainter>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace plimo::AnimatedPng {

namespace {

const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);

struct Chunk {
  QByteArray type;
  QByteArray body;
};

// What an fcTL chunk says about one frame.
struct Control {
  std::uint32_t width = 0, height = 0, x = 0, y = 0;
  std::uint16_t delayNum = 0, delayDen = 0;
  std::uint8_t dispose = 0, blend = 0;
};

struct RawFrame {
  Control control;
  QByteArray data;  // the zlib stream of its IDAT or fdAT chunks, joined
};

std::uint32_t be32(const QByteArray& b, qsizetype at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint16_t be16(const QByteArray& b, qsizetype at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
  return std::uint16_t((p[0] << 8) | p[1]);
}

void putBE32(QByteArray& out, std::uint32_t v) {
  out.append(char(v >> 24));
  out.append(char(v >> 16));
  out.append(char(v >> 8));
  out.append(char(v));
}

void appendChunk(QByteArray& out, const QByteArray& type, const QByteArray& body) {
  putBE32(out, std::uint32_t(body.size()));
  const QByteArray typed = type + body;
  out.append(typed);
  putBE32(out, std::uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

// The chunks up to IEND; nothing when the bytes are no PNG or a chunk runs
// past the end.
std::optional<std::vector<Chunk>> chunksOf(const QByteArray& data) {
  if (!data.startsWith(kSignature)) return std::nullopt;
  std::vector<Chunk> chunks;
  qsizetype at = kSignature.size();
  while (at + 12 <= data.size()) {
    const std::uint32_t length = be32(data, at);
    if (length > std::uint32_t(data.size() - at - 12)) return std::nullopt;
    Chunk chunk{data.mid(at + 4, 4), data.mid(at + 8, qsizetype(length))};
    at += 12 + qsizetype(length);
    if (chunk.type == "IEND") break;
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

std::optional<Control> controlOf(const QByteArray& body) {
  if (body.size() < 26) return std::nullopt;
  Control c;
  c.width = be32(body, 4);
  c.height = be32(body, 8);
  c.x = be32(body, 12);
  c.y = be32(body, 16);
  c.delayNum = be16(body, 20);
  c.delayDen = be16(body, 22);
  c.dispose = std::uint8_t(body[24]);
  c.blend = std::uint8_t(body[25]);
  return c;
}

// The canvas's sides from the header, when each is at least one pixel and
// both together stay within the limit; checked one by one before they are
// multiplied, so no product of two header values can overflow.
std::optional<QSize> canvasOf(const QByteArray& header) {
  const std::uint32_t width = be32(header, 0), height = be32(header, 4);
  if (width == 0 || height == 0 || width > kMaxCanvasPixels || height > kMaxCanvasPixels) return std::nullopt;
  if (std::int64_t{width} * std::int64_t{height} > kMaxCanvasPixels) return std::nullopt;
  return QSize(int(width), int(height));
}

}  // namespace

QSize fitted(QSize full, int side) {
  const int longest = std::max(full.width(), full.height());
  if (side <= 0 || longest <= side) return full;
  const double scale = double(side) / longest;
  return QSize(std::max(1, int(std::lround(full.width() * scale))), std::max(1, int(std::lround(full.height() * scale))));
}

bool isAnimated(const QByteArray& data) {
  const auto chunks = chunksOf(data);
  if (!chunks) return false;
  for (const Chunk& chunk : *chunks) {
    if (chunk.type == "acTL") return true;
    if (chunk.type == "IDAT") return false;
  }
  return false;
}

std::vector<Frame> frames(const QByteArray& data, int maxFrames, int maxSide) {
  const auto chunks = chunksOf(data);
  if (!chunks || chunks->empty() || chunks->front().type != "IHDR" || chunks->front().body.size() != 13) return {};
  const QByteArray& header = chunks->front().body;
  const auto canvasSize = canvasOf(header);
  if (!canvasSize) return {};
  const std::int64_t canvasWidth = canvasSize->width(), canvasHeight = canvasSize->height();
  // Composing a frame touches the whole canvas: a large canvas gets fewer.
  maxFrames = int(std::min<std::int64_t>(maxFrames, kMaxComposedPixels / (canvasWidth * canvasHeight)));
  if (maxFrames <= 0) return {};
  const QSize shownSize = fitted(*canvasSize, maxSide);

  // Palette, transparency and colour chunks before the image data apply to
  // every frame.
  std::vector<const Chunk*> shared;
  std::vector<RawFrame> raw;
  bool seenImageData = false;
  for (std::size_t i = 1; i < chunks->size(); ++i) {
    const Chunk& chunk = (*chunks)[i];
    if (chunk.type == "fcTL") {
      if (int(raw.size()) == maxFrames) break;
      const auto control = controlOf(chunk.body);
      if (!control) break;
      raw.push_back({*control, {}});
    } else if (chunk.type == "IDAT") {
      // The default image is a frame only when a frame control came before it.
      if (!raw.empty()) raw.back().data += chunk.body;
      seenImageData = true;
    } else if (chunk.type == "fdAT") {
      if (!raw.empty() && chunk.body.size() > 4) raw.back().data += chunk.body.mid(4);
    } else if (!seenImageData && chunk.type != "acTL") {
      shared.push_back(&chunk);
    }
  }

  QImage canvas(*canvasSize, QImage::Format_ARGB32_Premultiplied);
  if (canvas.isNull()) return {};
  canvas.fill(Qt::transparent);
  std::vector<Frame> out;
  for (const RawFrame& frame : raw) {
    const Control& c = frame.control;
    if (c.width == 0 || c.height == 0 || std::int64_t(c.x) + c.width > canvasWidth ||
        std::int64_t(c.y) + c.height > canvasHeight)
      continue;
    QByteArray png = kSignature;
    QByteArray frameHeader;
    putBE32(frameHeader, c.width);
    putBE32(frameHeader, c.height);
    frameHeader += header.mid(8);
    appendChunk(png, "IHDR", frameHeader);
    for (const Chunk* chunk : shared) appendChunk(png, chunk->type, chunk->body);
    appendChunk(png, "IDAT", frame.data);
    appendChunk(png, "IEND", {});
    const QImage image = QImage::fromData(png, "PNG");
    if (image.isNull()) continue;

    const QRect region(int(c.x), int(c.y), int(c.width), int(c.height));
    // The first frame has nothing before it to restore.
    const std::uint8_t dispose = (out.empty() && c.dispose == 2) ? 1 : c.dispose;
    const QImage before = dispose == 2 ? canvas.copy(region) : QImage();
    {
      QPainter painter(&canvas);
      painter.setCompositionMode(c.blend == 0 ? QPainter::CompositionMode_Source
                                              : QPainter::CompositionMode_SourceOver);
      painter.drawImage(region.topLeft(), image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    const double den = c.delayDen == 0 ? 100.0 : double(c.delayDen);
    // Scaled now, so only the canvas is ever held at full size.
    out.push_back({shownSize == canvas.size()
                       ? canvas.copy()
                       : canvas.scaled(shownSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                   c.delayNum / den});
    if (dispose == 1) {
      QPainter painter(&canvas);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.fillRect(region, Qt::transparent);
    } else if (dispose == 2) {
      QPainter painter(&canvas);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(region.topLeft(), before);
    }
  }
  return out;
}

}  // namespace plimo::AnimatedPng
