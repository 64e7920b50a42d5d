/*
 * Turns a wish to sign out into either an immediate unlink or a question. A flag in the navigation
 * state joins the two halves: request() raises it, shown() reads it, and stay() and signOut()
 * lower it. The logic object keeps no copy of the flag or the count, so it announces changes of
 * both states and works out its words at the time of reading.
 */
#include "PlimoMac/Views/Pairing/SignOutQuestion.h"

#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/NavigationState.h"
#include "PlimoMac/State/OutboxState.h"

namespace plimo {

namespace signout {

QString title() { return QStringLiteral("Выйти из аккаунта?"); }

QString message(std::int64_t unsent) {
  // Also covers a question left open while the last message goes out, and a logic object with no
  // state yet, which counts as 0.
  if (unsent <= 0) return QStringLiteral("Все сообщения уже отправлены.");
  // The verb agrees with the number as the noun does («1 сообщение не
  // отправлено», «21 сообщение не отправлено», «3 сообщения не
  // отправлены»); the pronoun is «оно» for one message alone.
  return QStringLiteral("%1 %2 ещё не %3. Если выйти, %4.")
      .arg(unsent)
      .arg(Format::plural(unsent, QStringLiteral("сообщение"), QStringLiteral("сообщения"),
                          QStringLiteral("сообщений")),
           Format::plural(unsent, QStringLiteral("отправлено"), QStringLiteral("отправлены"),
                          QStringLiteral("отправлены")),
           unsent == 1 ? QStringLiteral("оно пропадёт") : QStringLiteral("они пропадут"));
}

void request(AppState& state) {
  if (state.outbox()->holdsMessages()) {
    state.navigation()->setAskingSignOut(true);
    return;
  }
  state.unlink();
}

}  // namespace signout

void SignOutQuestionLogic::watch(AppState& state) {
  follow(state.navigation(), &NavigationState::askingSignOutChanged);
  follow(state.outbox(), &OutboxState::queuesChanged);
}

bool SignOutQuestionLogic::shown() const { return state_ && state_->navigation()->askingSignOut(); }

QString SignOutQuestionLogic::message() const {
  return signout::message(state_ ? static_cast<std::int64_t>(state_->outbox()->unsentMessages()) : 0);
}

void SignOutQuestionLogic::stay() {
  if (state_) state_->navigation()->setAskingSignOut(false);
}

void SignOutQuestionLogic::signOut() {
  // A second click finds the flag already lowered and does not unlink again.
  if (!shown()) return;
  state_->navigation()->setAskingSignOut(false);
  state_->unlink();
}

}  // namespace plimo
