#pragma once

// The story card's drawing helpers.
//
// StoryPicture: a story photo on its card: the picture scaled to fill the
// item with its proportions kept, centred, what overflows cut off, in the
// card's rounded outline. Draws nothing for a null image.

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class StoryPicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY imageChanged)

 public:
  explicit StoryPicture(QQuickItem* parent = nullptr);

  double radius() const { return radius_; }
  void setRadius(double radius);

  QImage image() const { return image_; }
  void setImage(const QImage& image);

  // The part of a picture of `source` size that fills `target`.
  static QRectF fillSource(QSizeF source, QSizeF target);

  void paint(QPainter* painter) override;

 signals:
  void imageChanged();

 private:
  QImage image_;
  double radius_ = 0;
};

}  // namespace plimo
