#pragma once

// The symbol images the views name by their system names ("clock",
// "checkmark.seal.fill", ...): "image://symbol/<name>/<colour>" draws
// qml/symbols/<name>.svg (black shapes on a 24×24 canvas) at the requested
// size, tinted with the colour (hex RRGGBB or AARRGGBB, no "#"). A view that
// needs a new symbol adds its SVG file under that name. Stateless, so the QML
// image loader may call it from its own thread.

#include <QQuickImageProvider>

namespace plimo {

class SymbolImageProvider : public QQuickImageProvider {
 public:
  SymbolImageProvider();

  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  // The resource file of a symbol name.
  static QString symbolPath(const QString& name);
  // The symbol drawn at `side` × `side` pixels in `color`; a transparent image
  // when no such symbol exists.
  static QImage render(const QString& name, QSize pixels, const QColor& color);
};

}  // namespace plimo
