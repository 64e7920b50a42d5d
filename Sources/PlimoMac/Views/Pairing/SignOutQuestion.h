#pragma once

// Signing this computer out at the user's request (the account menu, the
// linked-devices sheet). Signing out wipes the outbox with everything else,
// so messages that still wait for the server would never reach anyone: while
// any wait, the window first asks, with staying signed in as the default
// answer. With nothing waiting it signs out at once. A sign-out the server
// forces (this device revoked) is no question and never comes here.
//
// SignOutQuestionLogic is the question's view logic (drawn by
// Sidebar/qml/SidebarView.qml); it keeps counting while it is up, so the
// words follow messages that leave meanwhile. Main thread only.

#include "PlimoMac/Views/Base/StateView.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace plimo {

namespace signout {

QString title();
// What becomes of `unsent` waiting messages on signing out, counted in
// Russian; the reassurance that nothing is lost any more when none waits.
QString message(std::int64_t unsent);

// The user asked to sign out: asks first while messages wait, else signs out.
void request(AppState& state);

}  // namespace signout

class SignOutQuestionLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(SignOutQuestionLogic)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString message READ message NOTIFY changed)

 public:
  using StateView::StateView;

  bool shown() const;
  QString title() const { return signout::title(); }
  QString message() const;

  // «Остаться» (also Escape, a click outside): the question goes, the
  // session stays with its messages waiting.
  Q_INVOKABLE void stay();
  // «Выйти»: signs out, whatever still waits.
  Q_INVOKABLE void signOut();

 protected:
  void watch(AppState& state) override;
};

}  // namespace plimo
