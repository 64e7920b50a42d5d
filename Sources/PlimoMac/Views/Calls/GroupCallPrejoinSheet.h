#pragma once

// The sheet before entering a group call with video: the user's own picture
// (or avatar), the camera choice, microphone and camera switches, who is in
// the call already, and the two ways in. Only the camera choice reaches the
// call manager before the user joins.

#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Views/Base/StateView.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace plimo {


namespace GroupCallPrejoin {

// The camera menu's label: the camera picked here, else the remembered one,
// else the system's default, else the first; "FaceTime HD Camera" without
// any camera.
std::string cameraName(const std::vector<CameraDevice>& cameras, const std::optional<std::string>& picked,
                       const std::optional<CameraDevice>& preferred,
                       const std::optional<std::string>& systemDefault = std::nullopt);
// "A, B и ещё 2 уже в звонке", or "В звонке пока никого".
std::string presenceLine(const std::optional<LiveGroupCall>& live);

}  // namespace GroupCallPrejoin

class GroupCallPrejoinSheetLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(GroupCallPrejoinSheetLogic)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(bool mock READ mock CONSTANT)
  Q_PROPERTY(bool micOn READ micOn WRITE setMicOn NOTIFY changed)
  Q_PROPERTY(bool cameraOn READ cameraOn WRITE setCameraOn NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString selfName READ selfName NOTIFY changed)
  // [{id, name}]
  Q_PROPERTY(QVariantList cameras READ cameras NOTIFY changed)
  Q_PROPERTY(QString cameraName READ cameraName NOTIFY changed)
  // The camera picked in this sheet; empty: the remembered or default one.
  Q_PROPERTY(QString cameraId READ cameraID NOTIFY changed)
  // The computer's media devices, for the live picture.
  Q_PROPERTY(QObject* devices READ devices NOTIFY changed)
  Q_PROPERTY(QString presenceLine READ presenceLine NOTIFY changed)
  Q_PROPERTY(QVariantList people READ people NOTIFY changed)

 public:
  explicit GroupCallPrejoinSheetLogic(QObject* parent = nullptr);

  // A manager without an application state (tests): no live call is known.
  void setCalls(CallManager* calls);

  bool shown() const { return request_.has_value(); }
  static bool mock();
  bool micOn() const { return micOn_; }
  void setMicOn(bool on);
  bool cameraOn() const { return cameraOn_; }
  void setCameraOn(bool on);
  QString name() const;
  QString selfName() const;
  QVariantList cameras() const;
  QString cameraName() const;
  QString cameraID() const;
  QObject* devices() const;
  QString presenceLine() const;
  QVariantList people() const;

  Q_INVOKABLE void pickCamera(const QString& id);
  // Closes the sheet, then joins the running call (or starts one that rings
  // everyone); video only when asked for and the camera is on.
  Q_INVOKABLE void join(bool video);
  Q_INVOKABLE void dismiss();

 protected:
  void watch(AppState& state) override;
  // Follows the state's manager.
  void refresh() override;

 private:
  std::optional<LiveGroupCall> live() const;
  void attach(CallManager* calls);
  void adopt();

  QPointer<CallManager> calls_;
  QMetaObject::Connection callsConnection_;
  std::optional<GroupCallRequest> request_;
  bool micOn_ = true;
  bool cameraOn_ = true;
  std::optional<std::string> cameraID_;
};

}  // namespace plimo
