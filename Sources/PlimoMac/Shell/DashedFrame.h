#pragma once

// A dashed rounded outline drawn inside the item's bounds, as the frame over
// a screen that takes a dropped file. Qt Quick's Rectangle draws only solid
// borders. The dash and gap lengths are in points along the outline, and the
// dashes end square, so they are as long as they are set.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class DashedFrame : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double radius MEMBER radius_ NOTIFY lookChanged)
  Q_PROPERTY(QColor color MEMBER color_ NOTIFY lookChanged)
  Q_PROPERTY(double lineWidth MEMBER lineWidth_ NOTIFY lookChanged)
  Q_PROPERTY(double dash MEMBER dash_ NOTIFY lookChanged)
  Q_PROPERTY(double gap MEMBER gap_ NOTIFY lookChanged)

 public:
  explicit DashedFrame(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

 signals:
  void lookChanged();

 private:
  double radius_ = 12;
  QColor color_ = Qt::black;
  double lineWidth_ = 1;
  double dash_ = 7;
  double gap_ = 5;
};

}  // namespace plimo
