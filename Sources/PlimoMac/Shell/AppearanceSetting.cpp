/*
 * Turns the stored appearance text into a case and the case into a theme setting. Reading is
 * lenient, with unknown text falling back to system, while choose() accepts only the three exact
 * raw values. The picker keeps no copy of the choice: its getters read the defaults each time.
 */
#include "PlimoMac/Shell/AppearanceSetting.h"

#include "PlimoMac/Shell/Theme.h"

namespace plimo {

std::optional<AppearanceSetting> appearanceFromRawValue(const QString& raw) {
  return fromRawValue<AppearanceSetting>(raw.toStdString());
}

AppearanceSetting appearanceChoice(const std::optional<QString>& raw) {
  if (!raw) return AppearanceSetting::system;
  return appearanceFromRawValue(*raw).value_or(AppearanceSetting::system);
}

QString appearanceLabel(AppearanceSetting setting) {
  switch (setting) {
    case AppearanceSetting::system: return QStringLiteral("Как в системе");
    case AppearanceSetting::light: return QStringLiteral("Светлая");
    case AppearanceSetting::dark: return QStringLiteral("Тёмная");
  }
  return {};
}

void apply(AppearanceSetting setting, Theme& theme) {
  switch (setting) {
    // An empty value means no override, which differs from false, the light appearance.
    case AppearanceSetting::system: theme.setAppAppearance(std::nullopt); break;
    case AppearanceSetting::light: theme.setAppAppearance(false); break;
    case AppearanceSetting::dark: theme.setAppAppearance(true); break;
  }
}

void applyStoredAppearance(UserDefaults& defaults, Theme& theme) {
  apply(appearanceChoice(defaults.string(kAppearanceKey)), theme);
}

AppearancePicker::AppearancePicker(UserDefaults& defaults, Theme& theme, QObject* parent)
    : QObject(parent), defaults_(defaults), theme_(theme) {}

// Returns stored text unchecked: with "Dark" stored, this gives "Dark" while selected() gives
// "system".
QString AppearancePicker::raw() const { return defaults_.string(kAppearanceKey).value_or(QStringLiteral("system")); }

QString AppearancePicker::selected() const {
  return QString::fromUtf8(rawValue(appearanceChoice(defaults_.string(kAppearanceKey))));
}

QVariantList AppearancePicker::choices() const {
  QVariantList list;
  for (const auto setting : {AppearanceSetting::system, AppearanceSetting::light, AppearanceSetting::dark}) {
    list.append(QVariantMap{{QStringLiteral("raw"), QString::fromUtf8(rawValue(setting))},
                            {QStringLiteral("label"), appearanceLabel(setting)}});
  }
  return list;
}

void AppearancePicker::choose(const QString& raw) {
  const auto setting = appearanceFromRawValue(raw);
  if (!setting) return;
  // Stored before the signal, because bindings that react to it read the defaults again and would
  // otherwise still see the old choice.
  defaults_.setString(kAppearanceKey, raw);
  emit rawChanged();
  apply(*setting, theme_);
}

}  // namespace plimo
