#pragma once

// The round video panel's self-view: the recorder's newest camera picture,
// mirrored like a mirror, filling a circle with its middle. Before the first
// picture (and without a camera) the circle shows `emptyColor`.

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace plimo {

class VideoCircleRecorder;

class ComposerCirclePreview : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* recorder READ recorderObject WRITE setRecorderObject NOTIFY recorderChanged)
  Q_PROPERTY(QColor emptyColor READ emptyColor WRITE setEmptyColor NOTIFY emptyColorChanged)
  Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)

 public:
  explicit ComposerCirclePreview(QQuickItem* parent = nullptr);

  QObject* recorderObject() const;
  void setRecorderObject(QObject* recorder);
  QColor emptyColor() const { return emptyColor_; }
  void setEmptyColor(const QColor& color);
  bool hasPicture() const { return !frame_.isNull(); }

  // The part of a picture of `size` that fills a square: its centred square.
  static QRect centredSquare(QSize size);

  void paint(QPainter* painter) override;

 signals:
  void recorderChanged();
  void emptyColorChanged();
  void pictureChanged();

 private:
  void refresh();

  QPointer<VideoCircleRecorder> recorder_;
  QMetaObject::Connection watch_;
  QColor emptyColor_ = Qt::black;
  QImage frame_;
};

}  // namespace plimo
