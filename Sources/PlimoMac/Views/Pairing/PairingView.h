#pragma once

// The view logic of the pairing screen (Pairing/qml/PairingView.qml), the whole
// window while this computer is not signed in: four steps that explain how
// to sign in from the phone, and the QR code of the current pairing offer
// with the pairing's progress. When the phone's grant has been accepted it
// goes to AppState::signIn, which marks the session paired; the window then
// shows the main view instead.
//
// One model belongs to one screen and owns that screen's pairing service, so
// a new screen gets a new service and every appearance shows a new code.
// Main thread only.

#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoMac/Views/Pairing/PairingService.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class PairingViewLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(PairingViewLogic)
  // "idle", "waiting", "success" or "failed".
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  // The message of a failed attempt; empty otherwise.
  Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY statusChanged)
  // The QR code of the current offer; a null image while there is none.
  Q_PROPERTY(QImage qrImage READ qrImage NOTIFY qrImageChanged)
  Q_PROPERTY(bool hasQrImage READ hasQrImage NOTIFY qrImageChanged)
  // The history restore after signing in, 0...1.
  Q_PROPERTY(double restoreProgress READ restoreProgress NOTIFY restoreProgressChanged)
  // One map per step: number, title, detail ("" for none), hasDetail, last.
  Q_PROPERTY(QVariantList steps READ stepList CONSTANT)
  // "Plimo для Linux": the application on this computer's system.
  Q_PROPERTY(QString title READ title CONSTANT)

 public:
  struct Step {
    QString title;
    std::optional<QString> detail;
  };
  // The instruction steps, in order.
  static const std::vector<Step>& steps();
  static QString title();

  explicit PairingViewLogic(QObject* parent = nullptr);
  // A screen over `state` whose service polls through `api` in `clock`'s
  // time (tests); by default it polls the state's server.
  PairingViewLogic(AppState* state, std::shared_ptr<APIClient> api, Clock& clock = Clock::system(),
                   QObject* parent = nullptr);
  ~PairingViewLogic() override;

  QString status() const;
  QString failureMessage() const;
  QImage qrImage() const;
  bool hasQrImage() const;
  double restoreProgress() const;
  QVariantList stepList() const;

  // The screen's service; none until the first appearance has learnt the
  // computer's name.
  PairingService* service() { return service_.get(); }

  // The screen appeared: a signed-in grant goes to the application state,
  // and a new code is shown.
  Q_INVOKABLE void appear();
  // The screen went away: polling stops.
  Q_INVOKABLE void disappear();
  // "Обновить код" and "Повторить": a new code with new keys.
  Q_INVOKABLE void refreshCode();
  // "Отмена" of the failed panel: stops, then shows a new code.
  Q_INVOKABLE void cancelAndRestart();

  // The note on the history restore as rich text: a semibold run in the
  // text's own colour, then a run in `secondary`.
  Q_INVOKABLE QString historyNote(const QColor& secondary) const;

 signals:
  void statusChanged();
  void qrImageChanged();
  void restoreProgressChanged();

 protected:
  void watch(AppState& state) override;
  void refresh() override;

 private:
  // Makes the service, labelled with the computer's name.
  void makeService(const std::string& computerName);
  void startPairing();

  bool shown_ = false;
  bool namePending_ = false;
  std::shared_ptr<APIClient> api_;
  Clock* clock_;
  std::unique_ptr<PairingService> service_;
};

}  // namespace plimo
