/*
 * Works out the notice rows at the top of the conversation pane from the session, the backup and a
 * version checker. Two free functions decide whether a slot shows anything. PaneBannersLogic feeds
 * them current values on each property read and hands QML a map, so no row is cached here and the
 * change signals are what make bindings read again.
 */
#include "PlimoMac/App/PaneBanners.h"

#include "PlimoMac/Platform/UpdateChecker.h"
#include "PlimoMac/State/AppState.h"

namespace plimo {

QVariantMap StatusBannerSpec::toMap() const {
  QVariantMap map{{QStringLiteral("icon"), icon},         {QStringLiteral("text"), text},
                  {QStringLiteral("tone"), tone},         {QStringLiteral("progress"), progress},
                  {QStringLiteral("actionTitle"), actionTitle}};
  // Without a fraction the key is left out, so QML can tell "no known amount" from an amount of 0.
  if (fraction) map.insert(QStringLiteral("fraction"), *fraction);
  return map;
}

std::optional<StatusBannerSpec> connectionBanner(ConnectionState connection, std::int64_t catchingUp) {
  switch (connection) {
    case ConnectionState::connecting:
      return StatusBannerSpec{QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Подключение…"),
                              QStringLiteral("accent"), true, {}, std::nullopt};
    case ConnectionState::online:
      // Zero and negative counts both mean caught up. Counts of 1 and 50 give the same row,
      // because the number itself is not shown.
      if (catchingUp < 1) return std::nullopt;
      return StatusBannerSpec{QStringLiteral("arrow.down.circle"), QStringLiteral("Загружаю новые сообщения…"),
                              QStringLiteral("accent"), true, {}, std::nullopt};
    case ConnectionState::offline:
      return StatusBannerSpec{QStringLiteral("wifi.slash"),
                              QStringLiteral("Нет соединения с сервером. Сообщения уйдут, когда связь вернётся."),
                              QStringLiteral("warning"), false, QStringLiteral("Повторить"), std::nullopt};
    case ConnectionState::signedOut:
      return std::nullopt;
  }
  // Each case above returns, so only a value without a case gets here. Leaving out a default label
  // lets the compiler warn about an enumerator that has no case.
  return std::nullopt;
}

std::optional<StatusBannerSpec> restoreBanner(bool restoring, double progress) {
  if (!restoring) return std::nullopt;
  // Here the progress flag stays false and the amount travels as the fraction, passed on
  // unclamped: 0.4 reaches the map as 0.4.
  return StatusBannerSpec{QStringLiteral("icloud.and.arrow.down"),
                          QStringLiteral("Загружаем историю чатов из облачной копии…"),
                          QStringLiteral("accent"),
                          false,
                          {},
                          progress};
}

void PaneBannersLogic::watch(AppState& state) {
  // These signals match the values that connection() and restore() read. The braced list needs
  // both members to have the same pointer type, so a signal with another signature must be
  // followed separately.
  for (auto signal : {&SessionState::connectionChanged, &SessionState::catchingUpChanged})
    follow(state.session(), signal);
  for (auto signal : {&BackupState::restoringHistoryChanged, &BackupState::restoreProgressChanged})
    follow(state.backup(), signal);
}

QObject* PaneBannersLogic::checkerObject() const { return checker_.data(); }

void PaneBannersLogic::setCheckerObject(QObject* checker) {
  // Drops the link to the previous checker first; otherwise its version changes would still emit
  // changed after the swap.
  disconnect(checkerConnection_);
  // Null or an object of another type leaves checker_ null, and updateVersion() then returns an
  // empty text.
  checker_ = qobject_cast<UpdateChecker*>(checker);
  if (checker_)
    checkerConnection_ = connect(checker_, &UpdateChecker::availableVersionChanged, this, &PaneBannersLogic::changed);
  emit checkerChanged();
  emit changed();
}

QVariantMap PaneBannersLogic::connection() const {
  if (!state_) return {};
  const auto banner = connectionBanner(state_->session()->connection(), state_->session()->catchingUp());
  return banner ? banner->toMap() : QVariantMap();
}

QVariantMap PaneBannersLogic::restore() const {
  if (!state_) return {};
  const auto banner = restoreBanner(state_->backup()->restoringHistory(), state_->backup()->restoreProgress());
  return banner ? banner->toMap() : QVariantMap();
}

QString PaneBannersLogic::updateVersion() const { return checker_ ? checker_->availableVersionText() : QString(); }

void PaneBannersLogic::retry() {
  // The button can be pressed without a state or a sync object, and then nothing happens.
  if (state_ && state_->sync()) state_->sync()->reconnectNow();
}

}  // namespace plimo
