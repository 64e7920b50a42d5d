#pragma once

// The outline of a channel post or comment bubble: a rounded rectangle whose
// top-left corner is sharper than the other three (Qt Quick's rectangles have
// one radius), drawn as its fill and a 1-point inner border.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class ChannelFrame : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double topLeftRadius MEMBER topLeftRadius_ NOTIFY lookChanged)
  Q_PROPERTY(double radius MEMBER radius_ NOTIFY lookChanged)
  Q_PROPERTY(QColor fillColor MEMBER fill_ NOTIFY lookChanged)
  Q_PROPERTY(QColor borderColor MEMBER border_ NOTIFY lookChanged)

 public:
  explicit ChannelFrame(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

 signals:
  void lookChanged();

 private:
  double topLeftRadius_ = 8;
  double radius_ = 16;
  QColor fill_ = Qt::white;
  QColor border_ = Qt::transparent;
};

}  // namespace plimo
