#pragma once

// The backdrop of a reply quote: a soft rounded rectangle with the accent bar
// along its leading edge, the bar clipped to the rectangle's rounded corners
// (Qt Quick clips only to rectangles, so both are painted here).

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class QuoteBackdrop : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY changed)
  Q_PROPERTY(QColor barColor READ barColor WRITE setBarColor NOTIFY changed)

 public:
  static constexpr double kRadius = 8;
  static constexpr double kBarWidth = 3;
  static constexpr double kBarRadius = 2;

  explicit QuoteBackdrop(QQuickItem* parent = nullptr);

  QColor fillColor() const { return fill_; }
  void setFillColor(const QColor& color);
  QColor barColor() const { return bar_; }
  void setBarColor(const QColor& color);

  void paint(QPainter* painter) override;

 signals:
  void changed();

 private:
  QColor fill_;
  QColor bar_;
};

}  // namespace plimo
