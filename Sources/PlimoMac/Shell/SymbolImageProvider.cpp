#include "PlimoMac/Shell/SymbolImageProvider.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace plimo {

namespace {
constexpr int kDefaultSide = 24;
}

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QString SymbolImageProvider::symbolPath(const QString& name) {
  return QStringLiteral(":/Plimo/symbols/") + name + QStringLiteral(".svg");
}

QImage SymbolImageProvider::render(const QString& name, QSize pixels, const QColor& color) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Names are ours (written in the views), but keep them to one file name.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) return image;
  const QString path = symbolPath(name);
  if (!QFile::exists(path)) {
    qWarning("symbol: no image for \"%s\"", qPrintable(name));
    return image;
  }
  QSvgRenderer svg(path);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
  // Keep the shapes' coverage and paint them in the colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), color);
  return image;
}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
  const QString name = slash < 0 ? id : id.left(slash);
  QColor color(Qt::black);
  if (slash >= 0) {
    const QColor parsed = QColor::fromString(QLatin1Char('#') + id.mid(slash + 1));
    if (parsed.isValid()) color = parsed;
  }
  const QSize pixels(requestedSize.width() > 0 ? requestedSize.width() : kDefaultSide,
                     requestedSize.height() > 0 ? requestedSize.height() : kDefaultSide);
  if (size) *size = pixels;
  return render(name, pixels, color);
}

}  // namespace plimo
