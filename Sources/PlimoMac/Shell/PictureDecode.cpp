#include "PlimoMac/Shell/PictureDecode.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include <gif_lib.h>
#include <jpeglib.h>
#include <webp/decode.h>

namespace plimo::PictureDecode {

namespace {

// How much of a file's start is read for its headers: a JPEG's metadata
// (EXIF, colour profiles, previews) comes before its frame header.
constexpr qint64 kHeaderBytes = 1 << 20;
// What every decode takes besides its pictures: the reader, the codec's
// tables and rows.
constexpr std::int64_t kOverhead = std::int64_t{1} << 20;

std::int64_t pixels(QSize size) { return std::int64_t{size.width()} * size.height(); }

// What the header tells of a decode's costs.
struct Facts {
  enum class Kind { jpeg, webp, gif, tiff, other };
  Kind kind = Kind::other;
  QSize stored;  // before the file's orientation is applied
  bool turns = false;  // a quarter turn: shown with its sides swapped
  bool transformed = false;  // turned or mirrored after decoding
  int bitsPerPixel = 32;  // of the picture decoded whole
  // JPEG: its colour planes, and what libjpeg keeps of the whole picture
  // when it has more than one scan (progressive, or planes in scans of
  // their own): every coefficient, 2 bytes each.
  int components = 3;
  std::int64_t coefficientBytes = 0;
  // WebP.
  bool animated = false;
  bool lossless = false;
  bool alpha = false;
  std::int64_t fileBytes = 0;
};

// ---- the headers, read by their codecs ----

struct JpegHeader {
  int width = 0;
  int height = 0;
  int components = 0;
  bool multiScan = false;
  std::int64_t coefficientBytes = 0;
};

struct JpegFailure : jpeg_error_mgr {
  std::jmp_buf jump;
};

void jpegFail(j_common_ptr info) { std::longjmp(static_cast<JpegFailure*>(info->err)->jump, 1); }
void jpegSilent(j_common_ptr, int) {}

// libjpeg reads the header up to the first scan; false when it cannot.
bool readJpegHeader(jpeg_decompress_struct* info, const QByteArray* head, JpegHeader* out) {
  if (setjmp(static_cast<JpegFailure*>(info->err)->jump)) return false;
  jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(head->constData()),
               static_cast<unsigned long>(head->size()));
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return false;
  out->width = static_cast<int>(info->image_width);
  out->height = static_cast<int>(info->image_height);
  out->components = info->num_components;
  out->multiScan = info->progressive_mode || info->comps_in_scan < info->num_components;
  for (int c = 0; c < info->num_components; ++c) {
    const jpeg_component_info& plane = info->comp_info[c];
    const auto roundUp = [](std::int64_t value, std::int64_t step) { return (value + step - 1) / step * step; };
    out->coefficientBytes += roundUp(plane.width_in_blocks, plane.h_samp_factor) *
                             roundUp(plane.height_in_blocks, plane.v_samp_factor) *
                             static_cast<std::int64_t>(sizeof(JBLOCK));
  }
  return true;
}

std::optional<JpegHeader> jpegHeader(const QByteArray& head) {
  jpeg_decompress_struct info{};
  JpegFailure failure{};
  info.err = jpeg_std_error(&failure);
  failure.error_exit = jpegFail;
  failure.emit_message = jpegSilent;
  jpeg_create_decompress(&info);
  JpegHeader header;
  const bool read = readJpegHeader(&info, &head, &header);
  jpeg_destroy_decompress(&info);
  if (!read) return std::nullopt;
  return header;
}

struct GifSource {
  const QByteArray* bytes;
  qsizetype at = 0;
};

int readGif(GifFileType* gif, GifByteType* into, int length) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const int taken = static_cast<int>(std::min<qsizetype>(length, source->bytes->size() - source->at));
  std::memcpy(into, source->bytes->constData() + source->at, static_cast<std::size_t>(taken));
  source->at += taken;
  return taken;
}

// A GIF is decoded onto its logical screen, whatever size its first
// picture has (which is what Qt's reader says).
std::optional<QSize> gifScreen(const QByteArray& head) {
  GifSource source{&head};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, readGif, &error);
  if (!gif) return std::nullopt;
  const QSize screen(gif->SWidth, gif->SHeight);
  DGifCloseFile(gif, &error);
  return screen;
}

// The start of the reader's file, read without moving the reader.
QByteArray headOf(QImageReader& reader) {
  QIODevice* device = reader.device();
  if (!device || !device->isOpen()) {
    if (reader.fileName().isEmpty()) return {};
    QFile file(reader.fileName());
    return file.open(QIODevice::ReadOnly) ? file.read(kHeaderBytes) : QByteArray();
  }
  if (device->isSequential()) return device->peek(kHeaderBytes);
  const qint64 at = device->pos();
  device->seek(0);
  QByteArray head = device->read(kHeaderBytes);
  device->seek(at);
  return head;
}

std::optional<Facts> factsOf(QImageReader& reader) {
  const QByteArray format = reader.format();
  if (format.isEmpty()) return std::nullopt;
  Facts facts;
  if (format == "jpeg" || format == "jpg") {
    facts.kind = Facts::Kind::jpeg;
    const QByteArray head = headOf(reader);
    if (const std::optional<JpegHeader> header = jpegHeader(head)) {
      facts.stored = QSize(header->width, header->height);
      facts.components = header->components;
      facts.coefficientBytes = header->multiScan ? header->coefficientBytes : 0;
    } else {
      // A header past what was read: the worst a JPEG keeps, three planes
      // of full size, every coefficient.
      facts.stored = reader.size();
      facts.coefficientBytes = pixels(facts.stored) * 3 * 2;
    }
  } else if (format == "webp") {
    // Qt's reader allocates an animation's canvas just to tell its size:
    // the header is read by the codec instead.
    facts.kind = Facts::Kind::webp;
    const QByteArray head = headOf(reader);
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(head.constData()), static_cast<size_t>(head.size()),
                        &features) != VP8_STATUS_OK)
      return std::nullopt;
    facts.stored = QSize(features.width, features.height);
    facts.animated = features.has_animation != 0;
    facts.lossless = features.format != 1;  // lossless, or mixed in an animation
    facts.alpha = features.has_alpha != 0;
    facts.fileBytes = reader.device() ? reader.device()->size() : 0;
  } else {
    facts.stored = reader.size();
    if (format == "gif") {
      facts.kind = Facts::Kind::gif;
      if (const std::optional<QSize> screen = gifScreen(headOf(reader))) facts.stored = screen->expandedTo(facts.stored);
    } else if (format == "tif" || format == "tiff") {
      facts.kind = Facts::Kind::tiff;
    }
    const QImage::Format decoded = reader.imageFormat();
    if (decoded != QImage::Format_Invalid)
      facts.bitsPerPixel = std::max(1, int(QImage::toPixelFormat(decoded).bitsPerPixel()));
  }
  if (!facts.stored.isValid() || facts.stored.isEmpty()) return std::nullopt;
  if (reader.autoTransform()) {
    const QImageIOHandler::Transformations turn = reader.transformation();
    facts.turns = turn & QImageIOHandler::TransformationRotate90;
    facts.transformed = turn != QImageIOHandler::TransformationNone;
  }
  return facts;
}

// ---- the cost of a decode ----

// Working memory of decoding to `target` (as stored, before any turn).
std::int64_t costOf(const Facts& facts, QSize target) {
  const std::int64_t whole = pixels(facts.stored);
  const std::int64_t out = pixels(target) * 4;
  std::int64_t bytes = kOverhead;
  if (facts.kind == Facts::Kind::jpeg) {
    // Qt asks libjpeg for M/8 of the picture, the smallest M (1 to 8) that
    // is not below the target, and scales the rest of the way.
    const double factor = std::min(double(facts.stored.width()) / target.width(),
                                   double(facts.stored.height()) / target.height());
    const int eighths = std::clamp(static_cast<int>(std::ceil(8 / factor)), 1, 8);
    const QSize fromCodec((facts.stored.width() * eighths + 7) / 8, (facts.stored.height() * eighths + 7) / 8);
    // Grey pictures are widened to 4 bytes a pixel to be scaled.
    bytes += pixels(fromCodec) * (facts.components == 1 ? 5 : 4);
    if (fromCodec != target) bytes += out;
    bytes += facts.coefficientBytes + std::int64_t{facts.stored.width()} * 64;
    if (facts.transformed) bytes += out;
    return bytes;
  }
  std::int64_t decoded = whole * facts.bitsPerPixel / 8;
  int widest = facts.bitsPerPixel;
  switch (facts.kind) {
    case Facts::Kind::webp:
      // The frame; an animation's canvas and the copy it hands out; the
      // lossless decoder's own picture; the alpha plane; the file, read
      // whole.
      decoded = whole * 4 + (facts.animated ? whole * 8 : 0) + (facts.lossless ? whole * 4 : 0) +
                (facts.alpha ? whole : 0) + facts.fileBytes;
      widest = 32;
      break;
    case Facts::Kind::gif:
      // The screen, and the part of it kept to restore under a frame.
      decoded = whole * 8;
      widest = 32;
      break;
    case Facts::Kind::tiff:
      // libtiff decodes a strip at a time, which may be the whole picture.
      decoded += whole * 4;
      break;
    default: break;
  }
  bytes += decoded;
  if (facts.transformed) bytes += whole * std::max(widest, 32) / 8;
  // What comes out has 4 bytes a pixel or more, as scaling and every user
  // of the picture need: narrower pictures are widened.
  if (widest < 32) bytes += whole * 4;
  if (target != facts.stored) bytes += out;
  return bytes;
}

// How a picture is decoded into a box: at `size` (upright, fitted into the
// box and never enlarged, smaller than the box when the bound asks), with
// about `bytes` of working memory. `bytes` is above kDecodeBound when the
// picture is too large at any size.
struct Plan {
  QSize whole;  // the picture as shown, upright
  QSize size;
  std::int64_t bytes = 0;
};

QSize asStored(const Facts& facts, QSize shown) { return facts.turns ? shown.transposed() : shown; }

Plan planFor(const Facts& facts, QSize box) {
  const QSize whole = asStored(facts, facts.stored);  // as shown
  QSize fitted = whole;
  if (!box.isEmpty() && (whole.width() > box.width() || whole.height() > box.height()))
    fitted = whole.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  const auto cost = [&](QSize shown) { return costOf(facts, asStored(facts, shown)); };
  const auto withLongest = [&](int side) {
    return fitted.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  };
  Plan plan{whole, fitted, cost(fitted)};
  if (plan.bytes <= kDecodeBound) return plan;
  // Smaller, as large as the bound allows; too large when even one pixel's
  // worth does not fit.
  int fits = 1;
  int fails = std::max(fitted.width(), fitted.height());
  if (cost(withLongest(fits)) > kDecodeBound) return plan;
  while (fails - fits > 1) {
    const int middle = fits + (fails - fits) / 2;
    (cost(withLongest(middle)) <= kDecodeBound ? fits : fails) = middle;
  }
  plan.size = withLongest(fits);
  plan.bytes = cost(plan.size);
  return plan;
}

// Big decodes take turns.
std::mutex& turns() {
  static std::mutex mutex;
  return mutex;
}

// Scaling needs a picture of 4 or 8 bytes a pixel, premultiplied, and so do
// the picture's users; it becomes one in place where it can.
void readyToScale(QImage& image) {
  switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64_Premultiplied: return;
    case QImage::Format_ARGB32: image.convertTo(QImage::Format_ARGB32_Premultiplied); return;
    case QImage::Format_RGBA8888: image.convertTo(QImage::Format_RGBA8888_Premultiplied); return;
    case QImage::Format_RGBA64: image.convertTo(QImage::Format_RGBA64_Premultiplied); return;
    default:
      image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
      return;
  }
}

}  // namespace

void setUp() {
  static std::once_flag once;
  std::call_once(once, [] { QImageReader::setAllocationLimit(kAllocationLimitMiB); });
}

Decoded decode(QImageReader& reader, QSize box, std::int64_t ceiling) {
  setUp();
  // Everything is judged before a single pixel is allocated.
  const std::optional<Facts> facts = factsOf(reader);
  if (!facts || pixels(facts->stored) > ceiling) return {};
  const Plan plan = planFor(*facts, box);
  if (plan.bytes > kDecodeBound) return {{}, Verdict::tooLarge, plan.whole};
  std::unique_lock turn(turns(), std::defer_lock);
  if (plan.bytes > kQueuedFrom) turn.lock();
  if (facts->kind == Facts::Kind::jpeg && plan.size != plan.whole) reader.setScaledSize(asStored(*facts, plan.size));
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (image.size() != plan.size || image.depth() < 32) readyToScale(image);
  if (image.size() != plan.size) image = image.scaled(plan.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return {std::move(image), Verdict::decoded, plan.whole};
}

QImage read(QImageReader& reader, QSize box, std::int64_t ceiling) { return decode(reader, box, ceiling).image; }

Decoded decodeFile(const QString& path, QSize box) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  return decode(reader, box);
}

QImage readFile(const QString& path, QSize box) { return decodeFile(path, box).image; }

}  // namespace plimo::PictureDecode
