#pragma once

// Where a one-line text is drawn beside its neighbours: its painted extent
// (the glyphs, not the box it was given), and the drawn parts of the scene
// it runs into. A text cut short with an ellipsis paints no further than its
// box; one left at its natural width paints over whatever comes next.

#include <QColor>
#include <QQuickItem>
#include <QRectF>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace plimo::test {

inline QRectF sceneBox(const QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The part of the scene that the item's clipping ancestors let it draw on.
inline QRectF clipOf(const QQuickItem* item) {
  QRectF area(-1e9, -1e9, 2e9, 2e9);
  for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem())
    if (up->clip()) area = area.intersected(sceneBox(up));
  return area;
}

// Shown, and not faded out, with every ancestor.
inline bool drawn(const QQuickItem* item) {
  qreal opacity = 1;
  for (const QQuickItem* up = item; up; up = up->parentItem()) {
    if (!up->isVisible()) return false;
    opacity *= up->opacity();
  }
  return opacity > 0.01;
}

inline bool isText(const QQuickItem* item) { return item->inherits("QQuickText"); }

// A text's glyphs in the scene: its box less its padding, narrowed to the
// painted width where its alignment puts it, within what clips it.
inline QRectF glyphBox(const QQuickItem* text) {
  const qreal left = text->property("leftPadding").toReal();
  const qreal right = text->property("rightPadding").toReal();
  const qreal painted = text->property("paintedWidth").toReal();
  const qreal height = text->property("paintedHeight").toReal();
  const qreal room = text->width() - left - right;
  const int align = text->property("effectiveHorizontalAlignment").toInt();
  qreal x = left;
  if (align & Qt::AlignRight) x = left + room - painted;
  else if (align & Qt::AlignHCenter) x = left + (room - painted) / 2;
  const qreal y = (text->height() - height) / 2;
  return text->mapRectToScene(QRectF(x, y, painted, height));
}
inline QRectF paintedBox(const QQuickItem* text) { return glyphBox(text).intersected(clipOf(text)); }

// Whether a clipping item scrolls its content sideways: a strip moves what
// it holds under its side edges by design (a list that scrolls up and down
// does not).
inline bool scrollsSideways(const QQuickItem* item) {
  if (!item->inherits("QQuickFlickable")) return false;
  const QVariant orientation = item->property("orientation");
  if (orientation.isValid()) return orientation.toInt() == Qt::Horizontal;
  return item->property("contentWidth").toReal() > item->width() + 0.5;
}

// The clipping ancestor whose side edge cuts a text's glyphs, where no
// ellipsis was drawn; none when the text is whole, when what cuts it
// scrolls sideways, or when the text is out of sight above or below.
inline const QQuickItem* edgeCutting(const QQuickItem* text) {
  const QRectF glyphs = glyphBox(text);
  for (const QQuickItem* up = text->parentItem(); up; up = up->parentItem()) {
    if (!up->clip()) continue;
    if (scrollsSideways(up)) return nullptr;
    const QRectF area = sceneBox(up);
    if (glyphs.bottom() <= area.top() || glyphs.top() >= area.bottom()) return nullptr;
    if (glyphs.left() < area.left() - 0.5 || glyphs.right() > area.right() + 0.5) return up;
  }
  return nullptr;
}

// The parts under `root` that show something of their own: texts, images
// (symbols, covers), avatars, filled or outlined rectangles, and controls.
inline std::vector<QQuickItem*> drawnParts(QQuickItem* root) {
  std::vector<QQuickItem*> parts;
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (!item->isVisible() || item->opacity() <= 0.01) return;
    bool part = false;
    if (isText(item)) {
      part = !item->property("text").toString().isEmpty();
    } else if (item->inherits("QQuickImage")) {
      part = !item->property("source").toUrl().isEmpty();
    } else if (item->inherits("QQuickRectangle")) {
      const QColor fill = item->property("color").value<QColor>();
      QObject* border = item->property("border").value<QObject*>();
      const bool outlined = border && border->property("width").toReal() > 0 &&
                            border->property("color").value<QColor>().alpha() > 0;
      part = fill.alpha() > 0 || outlined;
    } else if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickPaintedItem")) {
      part = true;  // a control, or a shape drawn of its own (a bubble's frame)
    }
    // Hairlines and text cursors draw over what they cross by design.
    if (part && item->width() > 2 && item->height() > 2 && drawn(item)) parts.push_back(item);
    // An avatar is one picture: its online dot sits over its own initials.
    const QString type = QString::fromLatin1(item->metaObject()->className());
    if (type.startsWith(QStringLiteral("AvatarView"))) {
      if (drawn(item)) parts.push_back(item);
      return;
    }
    // A shadow lies under what stands beside it.
    if (type.startsWith(QStringLiteral("SoftShadow"))) return;
    for (QQuickItem* child : item->childItems()) visit(child);
  };
  visit(root);
  return parts;
}

inline bool holds(const QQuickItem* up, const QQuickItem* down) {
  for (const QQuickItem* at = down; at; at = at->parentItem())
    if (at == up) return true;
  return false;
}

inline std::string describe(const QQuickItem* item) {
  const QString name = item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                    : item->objectName();
  const QString text = isText(item) ? QStringLiteral(" «") + item->property("text").toString() + QStringLiteral("»")
                                    : QString();
  return (name + text).toStdString();
}

// Every text under `root` whose glyphs run into another drawn part under
// `root` (not one of its own ancestors or descendants, and not a background
// it lies on: a part whose box holds the whole text), or past the edge of
// what clips it.
inline std::vector<std::string> crossings(QQuickItem* root) {
  std::vector<std::string> found;
  if (!root) return found;
  const std::vector<QQuickItem*> parts = drawnParts(root);
  for (QQuickItem* text : parts) {
    if (!isText(text)) continue;
    // Cut across by an edge, or pushed past it whole.
    if (const QQuickItem* edge = edgeCutting(text)) found.push_back(describe(text) + " runs past the edge of " + describe(edge));
    const QRectF glyphs = paintedBox(text);
    if (glyphs.width() <= 0.5 || glyphs.height() <= 0.5) continue;
    for (QQuickItem* other : parts) {
      if (other == text || holds(other, text) || holds(text, other)) continue;
      const QRectF box = sceneBox(other).intersected(clipOf(other));
      if (box.contains(glyphs) || box.contains(sceneBox(text))) continue;
      const QRectF common = box.intersected(glyphs);
      if (common.width() > 0.5 && common.height() > 0.5)
        found.push_back(describe(text) + " runs into " + describe(other));
    }
  }
  return found;
}

// The room from the end of a text's glyphs to the start of a neighbour.
inline qreal roomAfter(const QQuickItem* text, const QQuickItem* neighbour) {
  return sceneBox(neighbour).left() - paintedBox(text).right();
}

}  // namespace plimo::test
