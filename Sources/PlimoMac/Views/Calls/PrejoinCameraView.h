#pragma once

// The pre-join sheet's live picture: the camera chosen in the sheet (or the
// default one), mirrored like a mirror and filling the box with its middle.
// It owns one preview session from the moment it has its devices until it
// goes away; the sheet makes a new view each time the camera switch comes on,
// and the camera is let go when the view goes (the switch off, the sheet
// closed).
//
// Frames reach a QVideoSink (`videoSink`) and are painted by the view itself,
// which works with every scene-graph backend, the software one included.

#include "PlimoMac/Services/Calls/CameraPreview.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace plimo {

class PrejoinCameraView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // The MediaDevices to capture from.
  Q_PROPERTY(QObject* devices READ devicesObject WRITE setDevicesObject NOTIFY devicesChanged)
  // The camera's id; empty: the system's default.
  Q_PROPERTY(QString deviceId READ deviceID WRITE setDeviceID NOTIFY deviceIDChanged)
  Q_PROPERTY(QVideoSink* videoSink READ videoSink CONSTANT)
  Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)

 public:
  explicit PrejoinCameraView(QQuickItem* parent = nullptr);
  ~PrejoinCameraView() override;

  QObject* devicesObject() const { return devices_; }
  void setDevicesObject(QObject* devices);
  QString deviceID() const { return deviceID_; }
  void setDeviceID(const QString& id);
  QVideoSink* videoSink() { return &sink_; }
  bool hasPicture() const { return frame_.isValid(); }
  CameraPreviewController* controller() const { return controller_.get(); }

  void paint(QPainter* painter) override;

 signals:
  void devicesChanged();
  void deviceIDChanged();
  void pictureChanged();

 protected:
  void componentComplete() override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void refresh();

  QPointer<MediaDevices> devices_;
  QString deviceID_;
  QVideoSink sink_;
  QVideoFrame frame_;
  std::unique_ptr<CameraPreviewController> controller_;
};

}  // namespace plimo
