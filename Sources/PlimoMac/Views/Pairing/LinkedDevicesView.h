#pragma once

// The linked-devices sheet (Pairing/qml/LinkedDevicesView.qml): the devices
// signed in to the account, this computer first under its own caption, then
// the others with the phone (the primary device) leading. From it the user
// unlinks another device or signs this computer out; only a sign-out that
// would drop messages still waiting to be sent asks first (SignOutQuestion.h).
//
// The rules of a row (name, symbol, tags, status line, relative times) are
// free functions, so tests reach them without a sheet. The model holds one
// presentation's state: the list as last loaded, whether a load runs, and the
// device whose unlink request runs. Main thread only.

#include "PlimoMac/Views/Base/StateView.h"
#include "PlimoModels/Dates.h"
#include "PlimoTransport/DevicesAPI.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

namespace LinkedDevices {

using Device = DeviceListDTO::Device;

// The account's primary device (the phone) is the one never linked to it.
bool isPrimary(const Device& device);
// "iphone" for the primary device whatever its kind, "globe" for a linked web
// session, "laptopcomputer" for any other linked device.
QString symbol(const Device& device);
// The device's label; without one "Телефон" for the primary device, else "Mac".
QString name(const Device& device);
// The last activity: an internet date-time with or without fractional
// seconds; nothing when absent or in any other form.
std::optional<Date> lastActive(const Device& device);
// The status line under the name.
QString subtitle(const Device& device, bool isCurrent, Date now);
// "сегодня, HH:mm", "вчера, HH:mm", "n дней назад" for up to 29 whole days,
// else the day and month ("dd.MM"); days are counted in the app time zone.
QString relative(Date date, Date now);

// This computer's entry of the list; none without an id or a match.
std::optional<Device> current(const std::vector<Device>& devices, const std::optional<std::string>& thisID);
// Every other device: the primary devices first, otherwise in server order.
std::vector<Device> others(const std::vector<Device>& devices, const std::optional<std::string>& thisID);

}  // namespace LinkedDevices

class LinkedDevicesLogic : public plimo::StateView {
  Q_OBJECT
  QML_NAMED_ELEMENT(LinkedDevicesLogic)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  // The id of the device whose unlink request runs; empty for none.
  Q_PROPERTY(QString working READ working NOTIFY changed)
  Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY changed)
  // Rows as maps: id, name, symbol, subtitle, isCurrent, isPrimary and
  // trailing ("working", "unlink" or "none").
  Q_PROPERTY(QVariantMap current READ currentRow NOTIFY changed)
  Q_PROPERTY(QVariantList others READ otherRows NOTIFY changed)

 public:
  using StateView::StateView;

  bool loading() const { return loading_; }
  QString working() const { return working_ ? QString::fromStdString(*working_) : QString(); }
  const std::vector<LinkedDevices::Device>& devices() const { return devices_; }
  bool hasCurrent() const;
  QVariantMap currentRow() const;
  QVariantList otherRows() const;

  // This computer's id in the list: the session id of its pairing grant; in
  // demonstration mode (no server client, signed in) "mock-mac".
  std::optional<std::string> thisDeviceID() const;

  // Loads the list again; the area shows the progress indicator meanwhile.
  Q_INVOKABLE void reload();
  // "Отвязать": asks the server to unlink the device, then reloads. The
  // request finishes even when the sheet closes first.
  Q_INVOKABLE void unlink(const QString& id);
  // "Выйти из аккаунта на этом компьютере": closes the sheet, then signs
  // out, or asks first while messages wait to be sent.
  Q_INVOKABLE void signOut();

 private:
  QVariantMap row(const LinkedDevices::Device& device, bool isCurrent, Date now) const;

  std::vector<LinkedDevices::Device> devices_;
  bool loading_ = true;
  std::optional<std::string> working_;
  // Only the latest reload's list is shown.
  std::uint64_t reloadGeneration_ = 0;
};

}  // namespace plimo
