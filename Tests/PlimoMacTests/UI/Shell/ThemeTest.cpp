/*
 * Checks colours from the static lookups up to live QML. Text is hashed to a palette slot and
 * roles are resolved for a given appearance, neither needing a Theme object. A Theme then adds
 * state: the application's choice if there is one, otherwise the system's preference, with
 * darkChanged sent when the outcome changes. The last test works on the shared Theme that QML
 * reads, so it sets the appearance before creating anything and clears it at the end.
 */
#include "PlimoMac/App/QmlEngineSetup.h"
#include "PlimoMac/Shell/Theme.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using plimo::Theme;
using Role = Theme::Role;

namespace {

// HexRgb leaves alpha out, so a translucent colour needs its alpha compared separately.
QString rgb(const QColor& c) { return c.name(QColor::HexRgb).toUpper(); }

}  // namespace

TEST(Theme, PaletteHashIsFnv1aOverUtf8Bytes) {
  struct Case {
    const char* text;
    std::uint32_t hash;
    std::size_t avatar;
    std::size_t sender;
  };
  // With no bytes to mix in, the empty text keeps the FNV starting value 0x811C9DC5, which gives
  // avatar slot 5 and sender slot 1. The two spellings of "user-1" share both slots, so only their
  // hashes show that case counts.
  const Case cases[] = {
      {"", 0x811C9DC5u, 5, 1},
      {"abc", 0x1A47E90Bu, 3, 3},
      {"\xD0\xAF", 0x80C353E0u, 0, 0},  // "Я": two UTF-8 bytes
      {"User-1", 0x23577314u, 4, 0},    // hashed unchanged, no case folding
      {"user-1", 0xF5537974u, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Theme::paletteHash(c.text), c.hash);
    EXPECT_EQ(Theme::paletteIndex(c.text, Theme::kAvatarPaletteCount), c.avatar);
    EXPECT_EQ(Theme::paletteIndex(c.text, Theme::kSenderPaletteCount), c.sender);
  }
  EXPECT_EQ(rgb(Theme::avatarColor("")), "#6752C2");
  EXPECT_EQ(rgb(Theme::avatarColor("abc")), "#1F7F8C");
  EXPECT_EQ(rgb(Theme::senderColor("", true)), "#79A8F0");
  EXPECT_EQ(rgb(Theme::senderColor("", false)), "#2F6FB8");
  EXPECT_EQ(rgb(Theme::senderColor("abc", false)), "#8A4FB8");
}

TEST(Theme, RolesResolvePerAppearance) {
  struct Case {
    Role role;
    const char* dark;
    double darkAlpha;
    const char* light;
    double lightAlpha;
  };
  const Case cases[] = {
      {Role::canvas, "#0E1216", 1, "#F5F6F8", 1},
      {Role::sidebar, "#141A20", 1, "#ECEEF2", 1},
      {Role::field, "#FFFFFF", 0.07, "#101418", 0.06},
      {Role::accentSoft, "#36C2D0", 0.14, "#0E7F8C", 0.11},
      {Role::bubbleMineMeta, "#EAF6F7", 0.62, "#4D6970", 1},  // translucent only when dark
      {Role::warningSoft, "#E0A84B", 0.16, "#E0A84B", 0.20},  // one colour, two alphas
      {Role::menu, "#262C33", 1, "#FBFBFC", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    EXPECT_EQ(rgb(Theme::color(c.role, true)), c.dark);
    // QColor stores alpha in 16 bits, so 0.07 comes back as about 0.06999. The tolerance allows
    // that, but not rounding to 8 bits, where 18/255 is 0.0706.
    EXPECT_NEAR(Theme::color(c.role, true).alphaF(), c.darkAlpha, 1e-4);
    EXPECT_EQ(rgb(Theme::color(c.role, false)), c.light);
    EXPECT_NEAR(Theme::color(c.role, false).alphaF(), c.lightAlpha, 1e-4);
  }
}

TEST(Theme, AppearanceInEffectFollowsAppChoiceThenSystem) {
  Theme theme;
  QSignalSpy changed(&theme, &Theme::darkChanged);
  EXPECT_FALSE(theme.dark());  // nothing known: light
  theme.setSystemPrefersDark(true);
  EXPECT_TRUE(theme.dark());
  theme.setAppAppearance(false);  // the app's own choice wins
  EXPECT_FALSE(theme.dark());
  EXPECT_EQ(rgb(theme.canvas()), "#F5F6F8");
  theme.setAppAppearance(std::nullopt);
  EXPECT_TRUE(theme.dark());
  EXPECT_EQ(rgb(theme.canvas()), "#0E1216");
  theme.setAppAppearance(true);  // no change in effect: no signal
  // The three signals are system dark, application light, and back to dark once the choice is
  // cleared.
  EXPECT_EQ(changed.count(), 3);
}

TEST(Theme, BindingsRecolourWithoutRebuilding) {
  QQmlEngine engine;
  plimo::setUpQmlEngine(engine);
  Theme& theme = Theme::shared();
  theme.setAppAppearance(false);

  QQmlComponent component(&engine);
  // The border passes Theme.dark as an argument so that its binding reads the property and runs
  // again when it changes; a binding does not notice what a C++ function reads inside.
  component.setData(R"(
      import QtQuick
      import Plimo
      Rectangle {
          color: Theme.canvas
          border.color: Theme.senderColorFor("abc", Theme.dark)
          property color firstAvatar: Theme.avatarPalette[0]
      })",
                    QUrl());
  std::unique_ptr<QObject> rect(component.create());
  ASSERT_NE(rect, nullptr) << component.errorString().toStdString();
  EXPECT_EQ(rgb(rect->property("color").value<QColor>()), "#F5F6F8");
  EXPECT_EQ(rgb(rect->property("firstAvatar").value<QColor>()), "#C8573A");

  theme.setAppAppearance(true);
  EXPECT_EQ(rgb(rect->property("color").value<QColor>()), "#0E1216");
  // border is a grouped property, an object of its own, so its colour is reached in two steps.
  EXPECT_EQ(rgb(rect->property("border").value<QObject*>()->property("color").value<QColor>()), "#C39AF0");
  theme.setAppAppearance(std::nullopt);
}
