#pragma once

// The view logic of the call overlay: it follows the application state's
// call manager and turns its published state into what the overlay's QML
// draws (the screen to show, texts, tiles, control looks, the ring, the mini
// card, the leave dialog and the call notice). Every action is one
// operation of the call manager or one of the flags the views may write.
// Main thread only.

#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Shell/KeyedListModel.h"
#include "PlimoMac/Views/Base/StateView.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace plimo {

// Tiles as rows of a keyed list (kTileRoles: {id, tile}), keyed by the tile's id.
inline const QList<QByteArray> kTileRoles{"id", "tile"};
QList<QVariantMap> keyedTileRows(const QVariantList& tiles);

class CallOverlayView : public plimo::StateView {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString route READ route NOTIFY changed)
  // The last change of route swapped the group call screen and its mini
  // card (the user minimised or restored the call): that swap fades and
  // scales. Every other change of route (a change of the call's phase)
  // switches the overlay's content at once. Set before the route's change
  // reaches the views.
  Q_PROPERTY(bool routeEases READ routeEases NOTIFY routeEasesChanged)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString incomingSubtitle READ incomingSubtitle NOTIFY changed)
  Q_PROPERTY(QString waitingText READ waitingText NOTIFY changed)
  Q_PROPERTY(QString endedText READ endedText NOTIFY changed)
  Q_PROPERTY(bool isVideo READ isVideo NOTIFY changed)
  Q_PROPERTY(bool hasClock READ hasClock NOTIFY changed)
  Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
  // The same tiles as rows keyed by the tile's id ({id, tile}): a person
  // keeps their tile's view through every change of the call, so their
  // picture stays put and the speaking outline eases on their own tile.
  Q_PROPERTY(QAbstractItemModel* tileRows READ tileRows CONSTANT)
  Q_PROPERTY(bool hasLocalVideo READ hasLocalVideo NOTIFY changed)
  Q_PROPERTY(QObject* localVideo READ localVideo NOTIFY changed)
  Q_PROPERTY(QVariantMap micButton READ micButton NOTIFY changed)
  Q_PROPERTY(QVariantMap cameraButton READ cameraButton NOTIFY changed)
  Q_PROPERTY(QVariantMap endButton READ endButton CONSTANT)
  Q_PROPERTY(QVariantMap barMicButton READ barMicButton NOTIFY changed)
  Q_PROPERTY(QVariantMap barCameraButton READ barCameraButton NOTIFY changed)
  Q_PROPERTY(QVariantMap barLeaveButton READ barLeaveButton CONSTANT)
  Q_PROPERTY(QString ringAvatarKey READ ringAvatarKey NOTIFY changed)
  Q_PROPERTY(QString invitationLine READ invitationLine NOTIFY changed)
  Q_PROPERTY(bool showsRingPeople READ showsRingPeople NOTIFY changed)
  Q_PROPERTY(QVariantList ringPeople READ ringPeople NOTIFY changed)
  Q_PROPERTY(QString ringCountText READ ringCountText NOTIFY changed)
  Q_PROPERTY(QString acceptSymbol READ acceptSymbol NOTIFY changed)
  Q_PROPERTY(QVariantMap featured READ featured NOTIFY changed)
  Q_PROPERTY(QString miniCaption READ miniCaption NOTIFY changed)
  Q_PROPERTY(bool miniSpeaking READ miniSpeaking NOTIFY changed)
  Q_PROPERTY(double miniTrailing READ miniTrailing NOTIFY changed)
  Q_PROPERTY(bool micOn READ micOn NOTIFY changed)
  Q_PROPERTY(bool leaveConfirm READ leaveConfirm NOTIFY changed)
  Q_PROPERTY(QString toast READ toast NOTIFY changed)
  Q_PROPERTY(QString deviceNotice READ deviceNotice NOTIFY changed)
  Q_PROPERTY(double toastBottom READ toastBottom NOTIFY changed)

 public:
  explicit CallOverlayView(QObject* parent = nullptr);

  // The manager shown; the state's, or one given directly (tests, previews).
  void setCalls(CallManager* calls);
  CallManager* calls() const { return calls_; }

  QString route() const;
  bool routeEases() const { return routeEases_; }
  QString title() const;
  QString incomingSubtitle() const;
  QString waitingText() const;
  QString endedText() const;
  bool isVideo() const;
  bool hasClock() const;
  QVariantList tiles() const;
  KeyedListModel* tileRows() { return &tileRows_; }
  bool hasLocalVideo() const;
  // The own camera's track for the self preview; none while absent.
  QObject* localVideo() const;
  QVariantMap micButton() const;
  QVariantMap cameraButton() const;
  QVariantMap endButton() const;
  QVariantMap barMicButton() const;
  QVariantMap barCameraButton() const;
  QVariantMap barLeaveButton() const;
  QString ringAvatarKey() const;
  QString invitationLine() const;
  bool showsRingPeople() const;
  QVariantList ringPeople() const;
  QString ringCountText() const;
  QString acceptSymbol() const;
  QVariantMap featured() const;
  QString miniCaption() const;
  bool miniSpeaking() const;
  double miniTrailing() const;
  bool micOn() const;
  bool leaveConfirm() const;
  QString toast() const;
  // The devices the running call goes without, while a screen shows it.
  QString deviceNotice() const;
  double toastBottom() const;

  // The call clock's text now (on the manager's clock), "0:00" before the start.
  Q_INVOKABLE QString clockText() const;
  // The one-to-one grid for `count` tiles on a stage of `width` by `height`:
  // columns, rows, tileWidth, tileHeight.
  Q_INVOKABLE QVariantMap grid(int count, double width, double height) const;

  // Actions.
  Q_INVOKABLE void accept(bool video);
  Q_INVOKABLE void acceptRing();
  Q_INVOKABLE void decline();
  Q_INVOKABLE void dismissRing();
  Q_INVOKABLE void toggleMic();
  Q_INVOKABLE void toggleCamera();
  Q_INVOKABLE void hangUp();
  Q_INVOKABLE void requestLeave();
  // The leave dialog: end for everyone, leave alone, or stay.
  Q_INVOKABLE void endForAll();
  Q_INVOKABLE void leave();
  Q_INVOKABLE void cancelLeave();
  // The mini card: back to the full screen, or hang up (which brings the
  // full screen back when the leave dialog is to be asked).
  Q_INVOKABLE void expand();
  Q_INVOKABLE void minimize();
  Q_INVOKABLE void miniHangUp();

 signals:
  void routeEasesChanged();

 protected:
  void watch(AppState& state) override;
  // Follows the state's manager.
  void refresh() override;

 private:
  void attach(CallManager* calls);
  void noteRoute();
  std::optional<CallTile> featuredTile() const;

  QPointer<CallManager> calls_;
  QMetaObject::Connection callsConnection_;
  QString lastRoute_ = QStringLiteral("none");
  bool routeEases_ = false;
  KeyedListModel tileRows_;
};

}  // namespace plimo
