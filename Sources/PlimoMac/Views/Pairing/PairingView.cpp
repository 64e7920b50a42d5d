/*
 * Runs the sign-in screen: it republishes a PairingService's status and QR image to QML and passes
 * an accepted grant to the session. The service exists only after appear() has obtained the
 * computer's name, which may take a while; until then the status reads "idle" and the refresh
 * calls do nothing. Later appearances reuse that service but start a new offer. Restore progress
 * comes separately, from the backup state.
 */
#include "PlimoMac/Views/Pairing/PairingView.h"

#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Platform/ThisComputer.h"
#include "PlimoMac/State/AppState.h"

#include <QVariantMap>

namespace plimo {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<PairingViewLogic::Step>& PairingViewLogic::steps() {
  static const std::vector<Step> list{
      {QStringLiteral("Откройте «Настройки»"), QStringLiteral("в Plimo на телефоне")},
      {QStringLiteral("«Безопасность»"), std::nullopt},
      {QStringLiteral("«Связанные устройства»"), std::nullopt},
      {QStringLiteral("«Войти на компьютере»"), QStringLiteral("и наведите камеру на код справа")},
  };
  return list;
}

PairingViewLogic::PairingViewLogic(QObject* parent) : StateView(parent), clock_(&Clock::system()) {}

PairingViewLogic::PairingViewLogic(AppState* state, std::shared_ptr<APIClient> api, Clock& clock, QObject* parent)
    : StateView(parent), api_(std::move(api)), clock_(&clock) {
  setState(state);
}

PairingViewLogic::~PairingViewLogic() = default;

// The environment's clock replaces even one given to the constructor, but only before the service
// is made, because the service keeps the pointer it was built with.
void PairingViewLogic::watch(AppState& state) {
  // The screen polls on the application's clock, as everything else that
  // waits does (tests run it in virtual time).
  if (!service_ && state.environment().clock) clock_ = state.environment().clock;
  follow(state.backup(), &BackupState::restoreProgressChanged, &PairingViewLogic::restoreProgressChanged);
}

void PairingViewLogic::refresh() { emit restoreProgressChanged(); }

void PairingViewLogic::makeService(const std::string& computerName) {
  // Demonstration mode shows the screen as it looks, but a code made for
  // show is never polled for: no server is asked at all.
  if (state_ && state_->isDemonstration()) {
    // Drops a client given to the constructor as well; without one the service draws its code and
    // its poll() returns at once.
    api_.reset();
  } else if (!api_) {
    // The screen's own client: the pairing poll needs no device token.
    api_ = state_ ? std::make_shared<APIClient>(state_->environment().server, state_->environment().network)
                  : std::make_shared<APIClient>(ServerConfig::production());
  }
  // The client and the clock must be settled by now, since the service takes its own copy of both
  // pointers.
  service_ = std::make_unique<PairingService>(api_, computerName, *clock_);
  connect(service_.get(), &PairingService::statusChanged, this, &PairingViewLogic::statusChanged);
  connect(service_.get(), &PairingService::qrImageChanged, this, &PairingViewLogic::qrImageChanged);
}

QString PairingViewLogic::status() const {
  if (!service_) return QStringLiteral("idle");
  switch (service_->status().kind) {
    case PairingService::Status::Kind::idle: return QStringLiteral("idle");
    case PairingService::Status::Kind::waiting: return QStringLiteral("waiting");
    case PairingService::Status::Kind::success: return QStringLiteral("success");
    case PairingService::Status::Kind::failed: return QStringLiteral("failed");
  }
  return QStringLiteral("idle");
}

// Empty unless the pairing failed, as the other statuses carry no message.
QString PairingViewLogic::failureMessage() const {
  return service_ ? QString::fromStdString(service_->status().message) : QString();
}

QImage PairingViewLogic::qrImage() const {
  return service_ && service_->qrImage() ? *service_->qrImage() : QImage();
}

bool PairingViewLogic::hasQrImage() const { return service_ && service_->qrImage(); }

double PairingViewLogic::restoreProgress() const { return state_ ? state_->backup()->restoreProgress() : 0; }

QVariantList PairingViewLogic::stepList() const {
  QVariantList list;
  const auto& all = steps();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Index 0 becomes number 1; index 3, the end of the four steps, becomes number 4 with "last"
    // true.
    list.push_back(QVariantMap{
        {QStringLiteral("number"), static_cast<int>(i + 1)},
        {QStringLiteral("title"), all[i].title},
        {QStringLiteral("detail"), all[i].detail.value_or(QString())},
        {QStringLiteral("hasDetail"), all[i].detail.has_value()},
        {QStringLiteral("last"), i + 1 == all.size()},
    });
  }
  return list;
}

void PairingViewLogic::appear() {
  shown_ = true;
  // On a return to the screen the name is already in the service, but disappear() stopped the
  // polling, so pairing starts afresh.
  if (service_) {
    startPairing();
    return;
  }
  // A second appearance during the wait must not make a second service; the flag set above is
  // enough for the waiting task to start pairing.
  if (namePending_) return;
  namePending_ = true;
  // The offer carries the computer's name, which the desktop reports later.
  spawn(this, [self = QPointer<PairingViewLogic>(this)](CancelToken) -> QCoro::Task<> {
    std::string name;
    AppPlatform* platform = self->state_ ? self->state_->environment().platform : nullptr;
    if (platform) {
      name = co_await platform->computerName();
    } else {
      name = localDeviceLabel();
    }
    // The model may have been destroyed during the wait, so this check precedes every use of its
    // members.
    if (!self) co_return;
    self->namePending_ = false;
    self->makeService(name);
    // If the screen was hidden during the wait, the service is made but stays idle until the next
    // appear().
    if (self->shown_) self->startPairing();
  });
}

void PairingViewLogic::startPairing() {
  // Captures the state and not this model, because signing in may close the screen and destroy the
  // model. It is set before start(), so it is in place when an answer arrives.
  service_->onPaired = [state = state_](const LinkGrant& grant) {
    if (state) state->session()->signIn(grant);
  };
  service_->start();
}

void PairingViewLogic::disappear() {
  shown_ = false;
  // Only the polling ends; the last code and status remain until the next start().
  if (service_) service_->cancel();
}

void PairingViewLogic::refreshCode() {
  // start() stops the running poll itself and makes new keys and a new pairing id, so an answer to
  // the old code is no longer awaited.
  if (service_) service_->start();
}

void PairingViewLogic::cancelAndRestart() {
  if (!service_) return;
  service_->cancel();
  service_->start();
}

QString PairingViewLogic::title() { return QStringLiteral("Plimo для ") + ThisComputer::platformName(); }

QString PairingViewLogic::historyNote(const QColor& secondary) const {
  // QColor::name() gives the "#rrggbb" form that the font tag accepts; any transparency of the
  // colour is lost.
  return QStringLiteral("<span style=\"font-weight:600\">История загрузится из облачной копии. </span>"
                        "<font color=\"") +
         secondary.name() +
         QStringLiteral("\">Компьютер станет отдельным устройством: переписка синхронизируется в обе стороны и "
                        "работает, даже когда телефон выключен.</font>");
}

}  // namespace plimo
