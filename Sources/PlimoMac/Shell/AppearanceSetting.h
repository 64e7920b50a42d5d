#pragma once

// The user's choice between the system's appearance, light and dark: one text
// under the user-defaults key "appearance". Applying a choice sets the
// application's appearance on the theme, which recolours every view at once.
//
// AppearancePicker is the control's state for QML: both menus that offer the
// choice ("Тема") read the one picker, so their check marks agree.

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoModels/RawValue.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>

namespace plimo {

class Theme;

enum class AppearanceSetting { system, light, dark };

template <>
struct RawValues<AppearanceSetting> {
  static constexpr std::array<std::string_view, 3> texts{"system", "light", "dark"};
};

inline const QString kAppearanceKey = QStringLiteral("appearance");

// The case for a raw value, or nothing for any other text (case-sensitive).
std::optional<AppearanceSetting> appearanceFromRawValue(const QString& raw);
// The picker's reading of a stored text: "light" and "dark" are theirs,
// anything else (absent, "system", "Dark", ...) is system.
AppearanceSetting appearanceChoice(const std::optional<QString>& raw);
QString appearanceLabel(AppearanceSetting setting);

// Sets the whole application's appearance: none for system, else light or dark.
void apply(AppearanceSetting setting, Theme& theme);

// Reads the stored choice and applies it (the scene does this when its window
// is shown, outside snapshot runs).
void applyStoredAppearance(UserDefaults& defaults, Theme& theme);

class AppearancePicker : public QObject {
  Q_OBJECT
  // The stored raw text, "system" when absent.
  Q_PROPERTY(QString raw READ raw NOTIFY rawChanged)
  // The raw value of the selected case (what the check mark shows).
  Q_PROPERTY(QString selected READ selected NOTIFY rawChanged)
  // [{raw, label}] in case order.
  Q_PROPERTY(QVariantList choices READ choices CONSTANT)

 public:
  AppearancePicker(UserDefaults& defaults, Theme& theme, QObject* parent = nullptr);

  QString raw() const;
  QString selected() const;
  QVariantList choices() const;

  // Stores the case's raw value, then applies it at once. Unknown texts are
  // ignored: the control only offers the three cases.
  Q_INVOKABLE void choose(const QString& raw);

 signals:
  void rawChanged();

 private:
  UserDefaults& defaults_;
  Theme& theme_;
};

}  // namespace plimo
