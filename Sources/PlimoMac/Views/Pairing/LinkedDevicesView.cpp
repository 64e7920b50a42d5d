#include "PlimoMac/Views/Pairing/LinkedDevicesView.h"

#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Platform/ThisComputer.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Pairing/SignOutQuestion.h"

#include <algorithm>

namespace plimo {

namespace LinkedDevices {

namespace {

// The primary device counts as online when it was active this recently.
constexpr double kOnlineSeconds = 300;

QDateTime inAppZone(Date date) { return QDateTime::fromMSecsSinceEpoch(date.unixMilliseconds(), appTimeZone()); }

}  // namespace

bool isPrimary(const Device& device) { return !device.linked_at.has_value(); }

QString symbol(const Device& device) {
  if (isPrimary(device)) return QStringLiteral("iphone");
  if (device.kind == "web") return QStringLiteral("globe");
  return QStringLiteral("laptopcomputer");
}

QString name(const Device& device) {
  if (device.label) return QString::fromStdString(*device.label);
  return isPrimary(device) ? QStringLiteral("Телефон") : QStringLiteral("Mac");
}

std::optional<Date> lastActive(const Device& device) { return SyncEngine::parseISO(device.last_active_at); }

QString subtitle(const Device& device, bool isCurrent, Date now) {
  if (isCurrent) return ThisComputer::systemName() + QStringLiteral(" · активно сейчас");
  const std::optional<Date> last = lastActive(device);
  if (isPrimary(device)) {
    // A time ahead of our clock counts as just now.
    if (last && now.timeIntervalSince(*last) < kOnlineSeconds) return QStringLiteral("Основное устройство · в сети");
    return QStringLiteral("Основное устройство");
  }
  if (!last) return QStringLiteral("Вход выполнен");
  return QStringLiteral("Последняя активность: ") + relative(*last, now);
}

QString relative(Date date, Date now) {
  const QDateTime when = inAppZone(date);
  const QDateTime at = inAppZone(now);
  const QDate today = at.date();
  const QString clock = when.toString(QStringLiteral("HH:mm"));
  if (when.date() == today) return QStringLiteral("сегодня, ") + clock;
  if (when.date() == today.addDays(-1)) return QStringLiteral("вчера, ") + clock;

  // Whole days elapsed: two calendar days back but less than 48 hours ago is
  // one day. A date ahead of our clock (a skewed server) counts as none.
  qint64 days = when.date().daysTo(today);
  if (days > 0 && when.addDays(days) > at) --days;
  days = std::max<qint64>(days, 0);
  if (days > 29) return Format::rowTime(date, now);
  return QString::number(days) + QLatin1Char(' ') +
         Format::plural(days, QStringLiteral("день"), QStringLiteral("дня"), QStringLiteral("дней")) +
         QStringLiteral(" назад");
}

std::optional<Device> current(const std::vector<Device>& devices, const std::optional<std::string>& thisID) {
  if (!thisID) return std::nullopt;
  const auto found =
      std::find_if(devices.begin(), devices.end(), [&](const Device& device) { return device.id == *thisID; });
  if (found == devices.end()) return std::nullopt;
  return *found;
}

std::vector<Device> others(const std::vector<Device>& devices, const std::optional<std::string>& thisID) {
  std::vector<Device> rest;
  for (const Device& device : devices)
    if (!thisID || device.id != *thisID) rest.push_back(device);
  std::stable_partition(rest.begin(), rest.end(), isPrimary);
  return rest;
}

}  // namespace LinkedDevices

// ======== LinkedDevicesLogic ========

namespace {

Date appNow() { return Date::fromUnixMilliseconds(appClock().wallNow().toMSecsSinceEpoch()); }

}  // namespace

std::optional<std::string> LinkedDevicesLogic::thisDeviceID() const {
  if (!state_) return std::nullopt;
  // Demonstration mode never reads the secret store: a session stored by a
  // real sign-in on this computer must not mix with the fictional list.
  if (!state_->isDemonstration())
    if (auto stored = state_->environment().secrets.getString(Keychain::Account::sessionID)) return stored;
  if (!state_->api() && state_->session()->isPaired()) return std::string("mock-mac");
  return std::nullopt;
}

bool LinkedDevicesLogic::hasCurrent() const {
  return LinkedDevices::current(devices_, thisDeviceID()).has_value();
}

QVariantMap LinkedDevicesLogic::row(const LinkedDevices::Device& device, bool isCurrent, Date now) const {
  const bool primary = LinkedDevices::isPrimary(device);
  QString trailing = QStringLiteral("unlink");
  if (working_ == device.id) {
    trailing = QStringLiteral("working");
  } else if (isCurrent || primary) {
    trailing = QStringLiteral("none");
  }
  return {
      {QStringLiteral("id"), QString::fromStdString(device.id)},
      {QStringLiteral("name"), LinkedDevices::name(device)},
      {QStringLiteral("symbol"), LinkedDevices::symbol(device)},
      {QStringLiteral("subtitle"), LinkedDevices::subtitle(device, isCurrent, now)},
      {QStringLiteral("isCurrent"), isCurrent},
      {QStringLiteral("isPrimary"), primary},
      {QStringLiteral("trailing"), trailing},
  };
}

QVariantMap LinkedDevicesLogic::currentRow() const {
  const auto device = LinkedDevices::current(devices_, thisDeviceID());
  return device ? row(*device, true, appNow()) : QVariantMap();
}

QVariantList LinkedDevicesLogic::otherRows() const {
  const Date now = appNow();
  QVariantList rows;
  for (const auto& device : LinkedDevices::others(devices_, thisDeviceID())) rows.push_back(row(device, false, now));
  return rows;
}

void LinkedDevicesLogic::reload() {
  loading_ = true;
  emit changed();
  const std::uint64_t generation = ++reloadGeneration_;
  spawn(this, [self = QPointer<LinkedDevicesLogic>(this), generation](CancelToken) -> QCoro::Task<> {
    QPointer<AppState> state = self->state_;
    std::vector<LinkedDevices::Device> devices;
    if (state) devices = co_await state->session()->loadLinkedDevices();
    // The sheet closed, or a later reload owns the list now.
    if (!self || self->reloadGeneration_ != generation) co_return;
    self->devices_ = std::move(devices);
    self->loading_ = false;
    emit self->changed();
  });
}

void LinkedDevicesLogic::unlink(const QString& id) {
  if (!state_) return;
  working_ = id.toStdString();
  emit changed();
  // Guarded by the state, not by the sheet: the request goes out and
  // finishes even when the sheet closes meanwhile.
  spawn(state_, [self = QPointer<LinkedDevicesLogic>(this), api = state_->api(),
                 id = id.toStdString()](CancelToken) -> QCoro::Task<> {
    // Without a server client (demonstration mode) nothing is sent.
    if (api) {
      try {
        co_await api->unlinkDevice(id);
      } catch (const std::exception&) {
        // The reload shows what the server kept.
      }
    }
    if (!self) co_return;
    self->working_.reset();
    emit self->changed();
    self->reload();
  });
}

void LinkedDevicesLogic::signOut() {
  const QPointer<AppState> state = state_;
  if (!state) return;
  // Closing the sheet may take this model with it.
  state->navigation()->setShowingDevices(false);
  if (state) signout::request(*state);
}

}  // namespace plimo
