/*
 * Checks how a stored appearance text becomes the theme the app shows. The text is read from a
 * settings file and mapped to a choice, and the theme takes it as an override, or follows the
 * desktop when there is none. A pick goes to the file and the live theme together, while a launch
 * has to apply the stored text to a new theme.
 */
#include "PlimoMac/Shell/AppearanceSetting.h"
#include "PlimoMac/Shell/Theme.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace plimo;

namespace {

class AppearanceTest : public ::testing::Test {
 protected:
  // Must stay declared before the path below, whose initializer calls it; members are built in
  // declaration order.
  QTemporaryDir dir;
  QString file = dir.filePath(QStringLiteral("Plimo.conf"));
};

}  // namespace

TEST_F(AppearanceTest, StoredTextsMapToChoices) {
  EXPECT_EQ(appearanceChoice(std::nullopt), AppearanceSetting::system);
  const std::pair<const char*, AppearanceSetting> cases[] = {
      {"system", AppearanceSetting::system}, {"light", AppearanceSetting::light},
      {"dark", AppearanceSetting::dark},     {"Dark", AppearanceSetting::system},  // case-sensitive
      {"", AppearanceSetting::system},       {"sepia", AppearanceSetting::system},
  };
  for (const auto& [raw, choice] : cases) EXPECT_EQ(appearanceChoice(QString::fromUtf8(raw)), choice) << raw;
  // The strict parser reports an unknown text as empty; appearanceChoice turns the same text into
  // the system choice.
  EXPECT_FALSE(appearanceFromRawValue(QStringLiteral("Dark")).has_value());
  EXPECT_EQ(appearanceLabel(AppearanceSetting::system), "Как в системе");
  EXPECT_EQ(appearanceLabel(AppearanceSetting::light), "Светлая");
  EXPECT_EQ(appearanceLabel(AppearanceSetting::dark), "Тёмная");
}

TEST_F(AppearanceTest, AFreshInstallFollowsTheSystem) {
  UserDefaults defaults(file);
  Theme theme;
  AppearancePicker picker(defaults, theme);
  EXPECT_EQ(picker.selected(), "system");
  EXPECT_EQ(picker.raw(), "system");
  applyStoredAppearance(defaults, theme);
  EXPECT_FALSE(theme.appAppearance().has_value());
  // With no override held, the desktop's preference alone decides, so the theme turns dark.
  theme.setSystemPrefersDark(true);
  EXPECT_TRUE(theme.dark());
}

TEST_F(AppearanceTest, ChoosingDarkSwitchesAtOnceAndSurvivesARelaunch) {
  {
    // This scope ends the first store, theme and picker before the file is reopened, so the dark
    // theme below can come only from what was saved.
    UserDefaults defaults(file);
    Theme theme;  // the system is light
    AppearancePicker picker(defaults, theme);
    QSignalSpy rawChanged(&picker, &AppearancePicker::rawChanged);
    picker.choose(QStringLiteral("dark"));
    EXPECT_TRUE(theme.dark());
    EXPECT_EQ(picker.selected(), "dark");
    EXPECT_EQ(rawChanged.count(), 1);
    picker.choose(QStringLiteral("Dark"));  // not a choice: ignored
    EXPECT_EQ(defaults.string(kAppearanceKey), "dark");
  }
  UserDefaults reopened(file);
  Theme theme;
  applyStoredAppearance(reopened, theme);
  EXPECT_TRUE(theme.dark());
}

TEST_F(AppearanceTest, AHandWrittenValueMeansTheSystem) {
  UserDefaults defaults(file);
  defaults.setString(kAppearanceKey, QStringLiteral("Dark"));
  Theme theme;
  // An override is set first, so the empty optional below shows that applying the unknown text
  // cleared it.
  theme.setAppAppearance(false);
  applyStoredAppearance(defaults, theme);
  EXPECT_FALSE(theme.appAppearance().has_value());
  AppearancePicker picker(defaults, theme);
  EXPECT_EQ(picker.selected(), "system");
  // The stored text stays as written; only the selection falls back.
  EXPECT_EQ(picker.raw(), "Dark");
}
