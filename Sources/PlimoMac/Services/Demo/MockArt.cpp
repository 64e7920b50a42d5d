// The drawn pictures of the demonstration content: landscape photos, music
// covers and sticker cards (PNG, or a looping GIF for animated stickers).
// Drawings use the y-up coordinates they were designed in: the painter is
// flipped once, so (0, 0) is the bottom-left corner.

#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <gif_lib.h>

#include <cmath>
#include <numbers>

namespace plimo {

namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
QColor hsb(double h, double s, double b, double alpha = 1) {
  return QColor::fromHsvF(float(h), float(s), float(b), float(alpha));
}

// A transparent image with a painter whose origin is the bottom-left corner.
struct Canvas {
  QImage image;
  explicit Canvas(int width, int height) : image(width, height, QImage::Format_ARGB32_Premultiplied) {
    image.fill(Qt::transparent);
  }
};

void flipUp(QPainter& p, int height) {
  p.translate(0, height);
  p.scale(1, -1);
}

// The demonstration draws its pictures while the window starts, and the
// compression took most of that: zlib's fastest level halves the time and
// leaves files twice as large, a few dozen kilobytes each.
constexpr int kFastestPngQuality = 80;

Bytes pngBytes(const QImage& image) {
  if (image.isNull()) return {};
  QByteArray data;
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG", kFastestPngQuality)) return {};
  return Bytes(data.begin(), data.end());
}

// ---- GIF ------------------------------------------------------------------------

int appendToBuffer(GifFileType* gif, const GifByteType* bytes, int length) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
  return length;
}

// Frames of one side, each with its own palette of 255 colours plus one
// transparent entry (pixels less than half covered), looping forever with
// the given delay. Each frame replaces the previous one whole, so the
// transparent corners of a turning card do not keep earlier frames' edges.
std::optional<Bytes> loopingGif(const std::vector<QImage>& frames, int delayCentiseconds) {
  if (frames.empty()) return std::nullopt;
  const int side = frames.front().width();
  QByteArray out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, appendToBuffer, &error);
  if (!gif) return std::nullopt;
  bool ok = true;
  EGifSetGifVersion(gif, true);
  ok = ok && EGifPutScreenDesc(gif, side, side, 8, 0, nullptr) == GIF_OK;

  // The application extension that makes viewers repeat the frames forever.
  const GifByteType loop[] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
       EGifPutExtensionTrailer(gif) == GIF_OK;

  constexpr int transparent = 255;
  const std::size_t pixels = std::size_t(side) * side;
  std::vector<GifByteType> red(pixels), green(pixels), blue(pixels), indices(pixels);
  for (const QImage& frame : frames) {
    if (!ok) break;
    const QImage plain = frame.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < side; ++y) {
      const uchar* line = plain.constScanLine(y);
      for (int x = 0; x < side; ++x) {
        const std::size_t i = std::size_t(y) * side + x;
        red[i] = line[4 * x];
        green[i] = line[4 * x + 1];
        blue[i] = line[4 * x + 2];
      }
    }
    GifColorType palette[256] = {};
    int colours = transparent;
    if (GifQuantizeBuffer(side, side, &colours, red.data(), green.data(), blue.data(), indices.data(), palette) !=
        GIF_OK) {
      ok = false;
      break;
    }
    for (int y = 0; y < side; ++y) {
      const uchar* line = plain.constScanLine(y);
      for (int x = 0; x < side; ++x)
        if (line[4 * x + 3] < 128) indices[std::size_t(y) * side + x] = transparent;
    }

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_BACKGROUND;
    control.UserInputFlag = false;
    control.DelayTime = delayCentiseconds;
    control.TransparentColor = transparent;
    GifByteType controlBytes[4];
    const std::size_t controlLength = EGifGCBToExtension(&control, controlBytes);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(controlLength), controlBytes) == GIF_OK;

    ColorMapObject* map = GifMakeMapObject(256, palette);
    ok = ok && map && EGifPutImageDesc(gif, 0, 0, side, side, false, map) == GIF_OK;
    GifFreeMapObject(map);
    for (int y = 0; ok && y < side; ++y) ok = EGifPutLine(gif, indices.data() + std::size_t(y) * side, side) == GIF_OK;
  }
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  if (!ok) return std::nullopt;
  return Bytes(out.begin(), out.end());
}

}  // namespace

namespace mock {

bool hasContent(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.size() > 0;
}

bool writeWhole(const QString& path, const Bytes& data) {
  if (data.empty()) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(reinterpret_cast<const char*>(data.data()), qint64(data.size())) != qint64(data.size())) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace mock

namespace MockData {

Bytes photoPNG(int variant) {
  constexpr int width = 600, height = 400;
  Canvas canvas(width, height);
  QPainter p(&canvas.image);
  p.setRenderHint(QPainter::Antialiasing);
  flipUp(p, height);
  p.setPen(Qt::NoPen);

  p.fillRect(QRectF(0, 0, width, height),
             variant == 0 ? rgb(0.55, 0.70, 0.72) : hsb(((variant * 37) % 100) / 100.0, 0.30, 0.78));
  p.setBrush(rgb(0.93, 0.88, 0.62));
  p.drawEllipse(QRectF((130 * variant + 400) % 520, 250, 70, 70));

  const QColor hills[] = {rgb(0.42, 0.55, 0.52), rgb(0.30, 0.45, 0.40), rgb(0.22, 0.34, 0.30)};
  for (int k = 0; k < 3; ++k) {
    const double base = 160 - 45 * k;
    QPainterPath path(QPointF(0, 0));
    path.lineTo(0, base);
    for (int x = 0; x <= 500; x += 100) {
      path.lineTo(x + 50, base + ((x + 70 * k) % 90) + 60);
      path.lineTo(x + 100, base);
    }
    path.lineTo(width, 0);
    path.closeSubpath();
    p.setBrush(hills[k]);
    p.drawPath(path);
  }
  p.end();
  return pngBytes(canvas.image);
}

Bytes coverPNG(int variant) {
  constexpr int side = 400;
  const double hue = ((53 * variant) % 100) / 100.0;
  Canvas canvas(side, side);
  QPainter p(&canvas.image);
  p.setRenderHint(QPainter::Antialiasing);
  flipUp(p, side);
  p.setPen(Qt::NoPen);

  // A gradient at an angle spans the square's extent along that direction,
  // so its end colours sit exactly in the two far corners.
  const double angle = -(50.0 + 20.0 * variant) * std::numbers::pi / 180.0;
  const QPointF direction(std::cos(angle), std::sin(angle));
  const double half = (std::abs(direction.x()) + std::abs(direction.y())) * side / 2;
  const QPointF centre(side / 2.0, side / 2.0);
  QLinearGradient gradient(centre - direction * half, centre + direction * half);
  gradient.setColorAt(0, hsb(hue, 0.62, 0.78));
  gradient.setColorAt(1, hsb(std::fmod(hue + 0.12, 1.0), 0.70, 0.32));
  p.fillRect(QRectF(0, 0, side, side), gradient);

  p.setBrush(QColor::fromRgbF(1, 1, 1, 0.16f));
  p.drawEllipse(QRectF(60 + 18 * variant, 40 + 12 * variant, 260, 260));
  p.setBrush(QColor::fromRgbF(0, 0, 0, 0.22f));
  p.drawEllipse(QRectF(150 + 18 * variant, 130 + 12 * variant, 80, 80));
  p.end();
  return pngBytes(canvas.image);
}

QImage emojiGlyph(const std::string& emoji, int pixels) {
  const StickerArtPtr art = StickerFiles::emojiArt(QString::fromStdString(emoji), pixels);
  return art && !art->frames.empty() ? art->frames.front() : QImage();
}

std::optional<Bytes> stickerFile(const std::string& emoji, double hue, bool emojiPack, int frames,
                                 const GlyphArt& glyphArt) {
  const int side = stickerSide(emojiPack);
  const QImage glyph = glyphArt ? glyphArt(emoji, side) : QImage();
  if (glyph.isNull()) return std::nullopt;

  std::vector<QImage> images;
  const int count = std::max(frames, 1);
  for (int i = 0; i < count; ++i) {
    Canvas canvas(side, side);
    QPainter p(&canvas.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    flipUp(p, side);
    // The card swings through one full sine period per loop, up to 0.18 rad.
    const double angle = frames < 2 ? 0 : 0.18 * std::sin(2 * std::numbers::pi * i / frames);
    p.translate(side / 2.0, side / 2.0);
    p.rotate(angle * 180 / std::numbers::pi);
    p.translate(-side / 2.0, -side / 2.0);

    const double inset = 0.06 * side;
    const double radius = (emojiPack ? 0.44 : 0.3) * side;
    const QRectF card(inset, inset, side - 2 * inset, side - 2 * inset);
    p.setBrush(hsb(hue, 0.42, 0.96));
    p.setPen(QPen(Qt::white, 0.05 * side));
    p.drawRoundedRect(card, radius, radius);

    // The glyph is drawn upright: undo the flip inside its square.
    const double glyphInset = 0.16 * side;
    const QRectF target(glyphInset, glyphInset, side - 2 * glyphInset, side - 2 * glyphInset);
    p.save();
    p.translate(0, side);
    p.scale(1, -1);
    p.drawImage(QRectF(target.x(), side - target.bottom(), target.width(), target.height()), glyph);
    p.restore();
    p.end();
    images.push_back(std::move(canvas.image));
  }

  if (frames < 2) {
    Bytes png = pngBytes(images.front());
    if (png.empty()) return std::nullopt;
    return png;
  }
  return loopingGif(images, 9);
}

}  // namespace MockData

}  // namespace plimo
