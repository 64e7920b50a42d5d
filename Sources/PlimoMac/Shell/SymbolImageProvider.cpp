#include "PlimoMac/Shell/SymbolImageProvider.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <utility>

namespace plimo {

namespace {
constexpr int kDefaultSide = 24;

// Line width against regular, at each named weight from thin (100) to black
// (900). The drawings' lines are 2 of 24 at regular, about the stem of the
// body font; the steps follow the font's stems, so a bold symbol sits with
// bold text.
constexpr std::array<std::pair<int, double>, 9> kStrokeScale{{
    {QFont::Thin, 0.45},
    {QFont::ExtraLight, 0.6},
    {QFont::Light, 0.8},
    {QFont::Normal, 1.0},
    {QFont::Medium, 1.15},
    {QFont::DemiBold, 1.3},
    {QFont::Bold, 1.5},
    {QFont::ExtraBold, 1.7},
    {QFont::Black, 1.9},
}};
}  // namespace

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QString SymbolImageProvider::symbolPath(const QString& name) {
  return QStringLiteral(":/Plimo/symbols/") + name + QStringLiteral(".svg");
}

double SymbolImageProvider::strokeScale(int weight) {
  if (weight <= kStrokeScale.front().first) return kStrokeScale.front().second;
  if (weight >= kStrokeScale.back().first) return kStrokeScale.back().second;
  const auto above = std::find_if(kStrokeScale.begin(), kStrokeScale.end(),
                                  [&](const auto& step) { return step.first >= weight; });
  const auto below = above - 1;
  const double t = double(weight - below->first) / double(above->first - below->first);
  return below->second + t * (above->second - below->second);
}

QByteArray SymbolImageProvider::weighted(const QByteArray& svg, int weight) {
  const double scale = strokeScale(weight);
  if (scale == 1.0) return svg;
  // Copied through the XML reader and writer, so only the line widths change.
  QByteArray out;
  QXmlStreamReader reader(svg);
  // Names and namespace declarations are copied as they were written.
  reader.setNamespaceProcessing(false);
  QXmlStreamWriter writer(&out);
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartDocument()) continue;
    if (!reader.isStartElement()) {
      writer.writeCurrentToken(reader);
      continue;
    }
    writer.writeStartElement(reader.qualifiedName().toString());
    for (const QXmlStreamAttribute& attribute : reader.attributes()) {
      bool number = false;
      const double width = attribute.value().toDouble(&number);
      if (attribute.qualifiedName() == QLatin1String("stroke-width") && number)
        writer.writeAttribute(attribute.qualifiedName().toString(), QString::number(width * scale));
      else
        writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    }
  }
  // A drawing that does not read as XML is drawn as it is (and then as
  // nothing, like any broken file).
  return reader.hasError() ? svg : out;
}

QImage SymbolImageProvider::render(const QString& name, QSize pixels, const QColor& color, int weight) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Names are ours (written in the views), but keep them to one file name.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) return image;
  QFile file(symbolPath(name));
  if (!file.open(QIODevice::ReadOnly)) {
    qWarning("symbol: no image for \"%s\"", qPrintable(name));
    return image;
  }
  QSvgRenderer svg(weighted(file.readAll(), weight));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
  // Keep the shapes' coverage and paint them in the colour.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), color);
  return image;
}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  // <name>[/<colour>[/<weight>]]
  const QStringList parts = id.split(QLatin1Char('/'));
  const QString name = parts.value(0);
  QColor color(Qt::black);
  if (parts.size() > 1 && !parts.at(1).isEmpty()) {
    const QColor parsed = QColor::fromString(QLatin1Char('#') + parts.at(1));
    if (parsed.isValid()) color = parsed;
  }
  int weight = QFont::Normal;
  if (parts.size() > 2) {
    bool number = false;
    const int parsed = parts.at(2).toInt(&number);
    if (number && parsed >= QFont::Thin && parsed <= QFont::Black) weight = parsed;
  }
  const QSize pixels(requestedSize.width() > 0 ? requestedSize.width() : kDefaultSide,
                     requestedSize.height() > 0 ? requestedSize.height() : kDefaultSide);
  if (size) *size = pixels;
  // More parts than these name no symbol.
  return render(parts.size() > 3 ? QString() : name, pixels, color, weight);
}

}  // namespace plimo
