#pragma once

// The group of notices at the top of the conversation pane: one slot for the
// live connection (connecting, catching up, offline), one for the history
// restore with its progress, and the update banner while a newer version
// waits. The rules are free functions; PaneBanners.qml stacks the rows in
// that order. Main thread only.

#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoModels/Presence.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace plimo {

class AppState;
class UpdateChecker;

// One StatusBanner as the pane shows it.
struct StatusBannerSpec {
  QString icon;
  QString text;
  QString tone;  // "accent", "warning" or "neutral"
  bool progress = false;
  QString actionTitle;  // empty for no action
  std::optional<double> fraction;

  QVariantMap toMap() const;
  friend bool operator==(const StatusBannerSpec&, const StatusBannerSpec&) = default;
};

// The connection slot; nothing while signed out, or online and caught up.
std::optional<StatusBannerSpec> connectionBanner(ConnectionState connection, std::int64_t catchingUp);
// The history restore with its progress; nothing while none runs.
std::optional<StatusBannerSpec> restoreBanner(bool restoring, double progress);

class PaneBannersLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(PaneBannersLogic)
  // The update checker.
  Q_PROPERTY(QObject* checker READ checkerObject WRITE setCheckerObject NOTIFY checkerChanged)
  // The rows as StatusBanner fields (icon, text, tone, progress, actionTitle,
  // fraction); an empty map for a slot that shows nothing.
  Q_PROPERTY(QVariantMap connection READ connection NOTIFY changed)
  Q_PROPERTY(QVariantMap restore READ restore NOTIFY changed)
  // The version of the update banner; empty for none.
  Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY changed)

 public:
  using StateView::StateView;

  QObject* checkerObject() const;
  void setCheckerObject(QObject* checker);

  QVariantMap connection() const;
  QVariantMap restore() const;
  QString updateVersion() const;

  // "Повторить" of the offline notice: connects again at once.
  Q_INVOKABLE void retry();

 signals:
  void checkerChanged();

 protected:
  void watch(AppState& state) override;

 private:
  QPointer<UpdateChecker> checker_;
  QMetaObject::Connection checkerConnection_;
};

}  // namespace plimo
