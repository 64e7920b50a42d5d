/*
 * Passes its calls straight to one QSettings object in INI format, which keeps changes in memory
 * until it writes them itself or sync() is called.
 */
#include "PlimoMac/Platform/UserDefaults.h"

#include <QSettings>
#include <QStandardPaths>

namespace plimo {

UserDefaults& UserDefaults::standard() {
  static UserDefaults defaults(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                               QStringLiteral("/Plimo/Plimo.conf"));
  return defaults;
}

UserDefaults::UserDefaults(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

UserDefaults::~UserDefaults() = default;

std::optional<QString> UserDefaults::string(const QString& key) const {
  const QVariant value = settings_->value(key);
  // An absent key gives an invalid QVariant, and an unquoted line such as a,b in the file is
  // parsed as a list; neither is a QString.
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

void UserDefaults::setString(const QString& key, const QString& value) { settings_->setValue(key, value); }

void UserDefaults::remove(const QString& key) { settings_->remove(key); }

void UserDefaults::sync() { settings_->sync(); }

}  // namespace plimo
