#pragma once

// A local picture file shown small (the previews of files about to be sent):
// decoded off the main thread through the shared thumbnail cache, drawn to
// fill the item from its centre, clipped to corners of `radius`. Nothing is
// drawn until the picture is here, or for a file that is no picture; a
// picture that arrives after the path changed is dropped.

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace plimo {

class LocalThumbnail : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(LocalThumbnail)
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
  // The longer side the picture is decoded to.
  Q_PROPERTY(int maxPixel READ maxPixel WRITE setMaxPixel NOTIFY pathChanged)
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

 public:
  explicit LocalThumbnail(QQuickItem* parent = nullptr);

  QString path() const { return path_; }
  void setPath(const QString& path);
  int maxPixel() const { return maxPixel_; }
  void setMaxPixel(int maxPixel);
  qreal radius() const { return radius_; }
  void setRadius(qreal radius);
  bool ready() const { return !picture_.isNull(); }

  void paint(QPainter* painter) override;

 signals:
  void pathChanged();
  void radiusChanged();
  void readyChanged();

 protected:
  void componentComplete() override;

 private:
  void load();

  QString path_;
  int maxPixel_ = 160;
  qreal radius_ = 0;
  QImage picture_;
  std::uint64_t generation_ = 0;
};

}  // namespace plimo
