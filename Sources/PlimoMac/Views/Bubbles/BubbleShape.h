#pragma once

// The frame every message bubble shares: the width cap that the message list
// hands down, the outline with its sharper corner on the sender's side at
// the end of a run, and the dimmed look of a message that failed to send.
// The outline is one path function (Qt Quick's rectangles have one radius for
// all corners); BubbleBackground draws it as the bubble's fill and border.

#include "PlimoModels/ChatModels.h"

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace plimo {

namespace bubbles {

// The cap outside a message list, and the cap's bounds inside one.
inline constexpr double kDefaultMaxWidth = 440;
inline constexpr double kMaxWidthFloor = 440;
inline constexpr double kMaxWidthCeiling = 640;

// The cap a message list of `listWidth` gives its rows: 45 % of the width
// less 56, rounded half away from zero, held to 440...640.
double bubbleMaxWidth(double listWidth);

// A failed message is drawn at 75 %, every other state fully.
double frameOpacity(DeliveryState state);

}  // namespace bubbles

// The outline of a bubble. Radii name the physical corners (they do not
// follow the layout direction): 16 everywhere except the bottom corner on the
// sender's side of a run's last bubble, which is 6.
struct BubbleShape {
  static constexpr double kRadius = 16;
  static constexpr double kTailRadius = 6;

  struct Radii {
    double topLeft = kRadius;
    double topRight = kRadius;
    double bottomRight = kRadius;
    double bottomLeft = kRadius;
    friend bool operator==(const Radii&, const Radii&) = default;
  };

  bool mine = false;  // the user's own message, drawn on the right
  bool tail = false;  // the last bubble of its run
  double inset = 0;   // how far the outline lies inside the rectangle

  Radii radii() const;
  // A copy whose outline lies `amount` further inside; the radii stay.
  BubbleShape insetBy(double amount) const;
  // The closed outline in `rect`, with smooth corners that ease out of the
  // straight edges rather than meeting them as quarter circles.
  QPainterPath path(const QRectF& rect) const;
};

// The fill and the 1-point inner border of a bubble. An incoming bubble sets
// a border colour; the user's own leave it transparent.
class BubbleBackground : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool mine READ mine WRITE setMine NOTIFY shapeChanged)
  Q_PROPERTY(bool tail READ tail WRITE setTail NOTIFY shapeChanged)
  Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY colorsChanged)
  Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY colorsChanged)

 public:
  explicit BubbleBackground(QQuickItem* parent = nullptr);

  bool mine() const { return shape_.mine; }
  void setMine(bool mine);
  bool tail() const { return shape_.tail; }
  void setTail(bool tail);
  QColor fillColor() const { return fill_; }
  void setFillColor(const QColor& color);
  QColor borderColor() const { return border_; }
  void setBorderColor(const QColor& color);

  void paint(QPainter* painter) override;

 signals:
  void shapeChanged();
  void colorsChanged();

 private:
  BubbleShape shape_;
  QColor fill_;
  QColor border_ = Qt::transparent;
};

}  // namespace plimo
