#pragma once

// The device menus of the group call's control bar: speakers, microphones
// and cameras, each entry with its check mark. Microphone and speaker are
// chosen on the computer's media devices (the room takes them from there);
// a camera is chosen through the call manager, which remembers it and
// switches a running camera. The lists are read afresh each time a menu
// opens, so devices plugged in meanwhile show up.

#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Services/Calls/MediaDevices.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

namespace plimo {

class CallOverlayView;

namespace CallDeviceRules {
// The camera menu's check mark: the preferred camera, else the system's
// default; with neither, no camera is checked.
bool cameraChecked(const CameraDevice& camera, const std::optional<CameraDevice>& preferred,
                   const std::optional<std::string>& systemDefault);
}  // namespace CallDeviceRules

class CallDeviceMenusLogic : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(CallDeviceMenusLogic)
  Q_PROPERTY(QObject* overlay READ overlayObject WRITE setOverlayObject NOTIFY overlayChanged)
  // [{id, name, checked}], in the system's order.
  Q_PROPERTY(QVariantList speakers READ speakers NOTIFY changed)
  Q_PROPERTY(QVariantList microphones READ microphones NOTIFY changed)
  Q_PROPERTY(QVariantList cameras READ cameras NOTIFY changed)

 public:
  explicit CallDeviceMenusLogic(QObject* parent = nullptr);

  QObject* overlayObject() const;
  void setOverlayObject(QObject* overlay);
  // For tests and previews without an overlay.
  void setCalls(CallManager* calls);

  QVariantList speakers() const;
  QVariantList microphones() const;
  QVariantList cameras() const;

  // Reads the lists again (a menu is about to open).
  Q_INVOKABLE void refresh();
  // Choosing the entry that is already checked chooses it again; nothing
  // turns a device off.
  Q_INVOKABLE void pickSpeaker(const QString& id);
  Q_INVOKABLE void pickMicrophone(const QString& id);
  Q_INVOKABLE void pickCamera(const QString& id);

 signals:
  void overlayChanged();
  void changed();

 private:
  void follow();
  void attach(CallManager* calls);
  MediaDevices* devices() const;
  QVariantList audioEntries(MediaDeviceKind kind) const;

  QPointer<CallOverlayView> overlay_;
  QPointer<CallManager> calls_;
  QPointer<MediaDevices> devices_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace plimo
