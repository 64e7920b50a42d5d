/*
 * Shows the chosen camera's picture in a QML item. Changes of devices, id or visibility lead to
 * refresh(), which makes the controller when there is none and tells it which camera to use.
 * Frames then travel from the preview session through sink_ to frame_, and paint() draws the last
 * one. Hiding the item stops the controller, and showing it again starts a new one.
 */
#include "PlimoMac/Views/Calls/PrejoinCameraView.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace plimo {

PrejoinCameraView::PrejoinCameraView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  connect(&sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
    const bool had = frame_.isValid();
    frame_ = frame;
    // Tells QML when a picture appears or goes, not at each frame; the repaint below is asked for
    // each time.
    if (had != frame_.isValid()) emit pictureChanged();
    update();
  });
}

PrejoinCameraView::~PrejoinCameraView() = default;  // the controller stops the camera

void PrejoinCameraView::setDevicesObject(QObject* devices) {
  auto* now = qobject_cast<MediaDevices*>(devices);
  if (devices_ == now) return;
  if (devices_) disconnect(devices_, nullptr, this, nullptr);
  // The controller was built on the old devices object, so it goes before devices_ is replaced;
  // refresh() then builds one on the new object.
  controller_.reset();
  devices_ = now;
  // Plugging a camera in or out may change which one shows.
  if (devices_) connect(devices_, &MediaDevices::changed, this, &PrejoinCameraView::refresh);
  emit devicesChanged();
  refresh();
}

void PrejoinCameraView::setDeviceID(const QString& id) {
  if (deviceID_ == id) return;
  deviceID_ = id;
  emit deviceIDChanged();
  refresh();
}

void PrejoinCameraView::componentComplete() {
  QQuickPaintedItem::componentComplete();
  refresh();
}

void PrejoinCameraView::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  // Hidden means dismantled: the camera goes now, not when QML gets round to
  // destroying the item.
  if (change != ItemVisibleHasChanged) return;
  if (!value.boolValue && controller_) controller_->stop();
  if (value.boolValue) refresh();
}

void PrejoinCameraView::refresh() {
  if (!isComponentComplete() || !devices_ || !isVisible()) return;
  // Shown again after being hidden: a fresh session.
  if (controller_ && controller_->state() == CameraPreviewController::State::stopped) controller_.reset();
  if (!controller_) {
    // The frame callback may outlive the view, so it holds a guarded pointer, checked again when
    // the queued call runs on the sink's thread.
    QPointer<QVideoSink> sink(&sink_);
    auto session = makeGstPreviewSession(*devices_, [sink](const QVideoFrame& frame) {
      QMetaObject::invokeMethod(
          sink.data(),
          [sink, frame] {
            if (sink) sink->setVideoFrame(frame);
          },
          Qt::QueuedConnection);
    });
    controller_ = std::make_unique<CameraPreviewController>(*devices_, std::move(session));
  }
  controller_->use(deviceID_.isEmpty() ? std::nullopt : std::optional(deviceID_.toStdString()));
}

void PrejoinCameraView::paint(QPainter* painter) {
  if (!frame_.isValid()) return;  // transparent: the box's own colour shows
  QVideoFrame frame = frame_;
  if (!frame.map(QVideoFrame::ReadOnly)) return;
  const QImage image(frame.bits(0), frame.width(), frame.height(), frame.bytesPerLine(0), QImage::Format_RGBX8888);
  // Fill the box, crop the overflow evenly, and mirror.
  const double scale = std::max(width() / image.width(), height() / image.height());
  // The part of the image that fits the box. A 640x480 image in a 300x300 box has scale 0.625, so
  // 480x480 is shown, starting at x 80.
  const QSizeF shown(width() / scale, height() / scale);
  const QRectF source(QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown);
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->translate(width(), 0);
  painter->scale(-1, 1);
  painter->drawImage(QRectF(0, 0, width(), height()), image, source);
  painter->restore();
  // The QImage reads the mapped bytes without copying them, so the frame stays mapped until the
  // drawing is done.
  frame.unmap();
}

}  // namespace plimo
