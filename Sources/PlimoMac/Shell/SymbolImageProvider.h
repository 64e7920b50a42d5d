#pragma once

// The symbol images the views name by their system names ("clock",
// "checkmark.seal.fill", ...): "image://symbol/<name>/<colour>/<weight>"
// draws qml/symbols/<name>.svg (black shapes on a 24×24 canvas) at the
// requested size, tinted with the colour (hex RRGGBB or AARRGGBB, no "#";
// empty or absent for black) and drawn at the font weight (a QFont::Weight
// value, 100–900; absent for regular). A view that needs a new symbol adds
// its SVG file under that name. Stateless, so the QML image loader may call
// it from its own thread.

#include <QFont>
#include <QQuickImageProvider>

namespace plimo {

class SymbolImageProvider : public QQuickImageProvider {
 public:
  SymbolImageProvider();

  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  // The resource file of a symbol name.
  static QString symbolPath(const QString& name);
  // The symbol drawn at `side` × `side` pixels in `color` at a font weight; a
  // transparent image when no such symbol exists.
  static QImage render(const QString& name, QSize pixels, const QColor& color, int weight = QFont::Normal);
  // How much thicker than at regular weight the symbol's lines are drawn at
  // `weight`: 1 at regular, above 1 for the heavier weights, below for the
  // lighter ones; weights between the named ones interpolate.
  static double strokeScale(int weight);
  // The SVG text with every line width scaled for `weight`; filled shapes
  // keep their outline. The text unchanged at regular weight.
  static QByteArray weighted(const QByteArray& svg, int weight);
};

}  // namespace plimo
