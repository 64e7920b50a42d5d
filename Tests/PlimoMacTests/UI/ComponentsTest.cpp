/*
 * Checks the functions that give the shared controls their texts, sizes and colours, by calling
 * them directly without a QML scene. Most tests run a table of inputs and expected results through
 * one or more functions; the rest compare single calls. Expected colours are looked up in Theme
 * for the same light or dark flag, so what is fixed is the role each control uses and not the
 * colour value. Tests that call instance methods make their own const object, so nothing passes
 * from one test to another and their order doesn't matter.
 */
#include "PlimoMac/Shell/Components.h"
#include "PlimoMac/Shell/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using plimo::Components;
using plimo::DeliveryMark;
using plimo::DeliveryState;
using plimo::PillTone;
using plimo::StatusTone;
using plimo::Theme;
using Role = Theme::Role;

// Takes the first character of the first two words that start with a letter, in upper case. "123
// Team" skips the number and gives T, "книжный клуб друзей" stops after two words, and a title
// with no such word gives a question mark. Only the plain space separates words.
TEST(Components, InitialsFromSpaceSeparatedLetterWords) {
  const Components c;
  const std::pair<const char*, const char*> cases[] = {
      {"Лыжный клуб", "ЛК"},
      {"книжный клуб друзей", "КК"},
      {"  одно  ", "О"},
      {"123 Team", "T"},
      {"123 456", "?"},
      {"", "?"},
      {"Anna\tMaria", "A"},          // a tab does not split
      {"Anna\u00A0Maria", "A"},      // nor does a no-break space
      {"ёлка Ёж", "ЁЁ"},
      {"👍 Good vibes", "GV"},        // an emoji is no letter
      {"e\u0301cole art", "E\u0301A"},  // the first character is a whole grapheme
  };
  // Both sides go through fromUtf8(), since the table holds plain UTF-8 bytes and the comparison
  // has to be made on characters.
  for (const auto& [title, expected] : cases)
    EXPECT_EQ(c.initials(QString::fromUtf8(title)), QString::fromUtf8(expected)) << title;
}

// The expected values fit 0.38 of the size for the font and 0.27 for the dot, with the dot never
// under 9. The halves decide the rounding: size 25 gives a font of 9.5, shown as 10, and size 50
// gives a dot of 13.5, shown as 14.
TEST(Components, AvatarSizesRoundHalfAwayFromZero) {
  const Components c;
  const struct {
    double size;
    int font;
    int dot;
  } cases[] = {{20, 8, 9}, {44, 17, 12}, {64, 24, 17}, {25, 10, 9}, {50, 19, 14}};
  for (const auto& k : cases) {
    EXPECT_EQ(c.avatarFontSize(k.size), k.font) << k.size;
    EXPECT_EQ(c.onlineDotSize(k.size), k.dot) << k.size;
  }
}

// 999 and 1000 stand on either side of the limit: the first is still written out, and from the
// second on the text stays the same however large the count.
TEST(Components, BadgeAndLabelTexts) {
  const Components c;
  EXPECT_EQ(c.countBadgeText(0), "0");
  EXPECT_EQ(c.countBadgeText(7), "7");
  EXPECT_EQ(c.countBadgeText(999), "999");
  EXPECT_EQ(c.countBadgeText(1000), "999+");
  EXPECT_EQ(c.countBadgeText(125000), "999+");
  EXPECT_EQ(c.sectionLabelText(QStringLiteral("Участники")), "УЧАСТНИКИ");
}

TEST(Components, DeliveryMarks) {
  // An arbitrary colour: if the result equals it, the tint was passed through and no theme colour
  // was used.
  const QColor tint(0x12, 0x34, 0x56);
  const struct {
    DeliveryState state;
    DeliveryMark mark;
    const char* label;
    bool usesTint;
  } cases[] = {
      {DeliveryState::sending, DeliveryMark::clock, "Отправляется", true},
      {DeliveryState::sent, DeliveryMark::singleTick, "Отправлено", true},
      {DeliveryState::delivered, DeliveryMark::doubleTick, "Доставлено", true},
      {DeliveryState::read, DeliveryMark::doubleTick, "Прочитано", false},
      {DeliveryState::failed, DeliveryMark::failed, "Не отправлено", false},
  };
  // Delivered and read share the double tick, so the label and the colour are what tell them
  // apart. The last check compares two truths: the colour equals the tint exactly where the table
  // says it should.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    EXPECT_EQ(Components::deliveryMark(k.state), k.mark);
    EXPECT_EQ(Components::deliveryLabel(k.state), QString::fromUtf8(k.label));
    EXPECT_EQ(Components::deliveryColor(k.state, tint, false) == tint, k.usesTint);
  }
  // The two states that leave the tint aside have a colour of their own, the same for any tint.
  EXPECT_EQ(Components::deliveryColor(DeliveryState::read, tint, true), Theme::color(Role::tickRead, true));
  EXPECT_EQ(Components::deliveryColor(DeliveryState::failed, tint, false), Theme::color(Role::danger, false));

  const Components c;  // the QML forms, by raw value
  EXPECT_EQ(c.deliveryMarkName(QStringLiteral("delivered")), "double");
  EXPECT_EQ(c.deliveryLabelFor(QStringLiteral("failed")), "Не отправлено");
}

TEST(Components, IconButtonColours) {
  const Components c;
  // The tint travels in a QVariant, so that an empty one can mean no tint was given. Only then
  // does the active flag choose the colour.
  const QColor tint(Qt::red);
  EXPECT_EQ(c.iconButtonSymbolColor(false, QVariant(), true), Theme::color(Role::textSecondary, true));
  EXPECT_EQ(c.iconButtonSymbolColor(true, QVariant(), true), Theme::color(Role::accentText, true));
  EXPECT_EQ(c.iconButtonSymbolColor(true, QVariant(tint), true), tint);   // a tint wins, active or not
  EXPECT_EQ(c.iconButtonSymbolColor(false, QVariant(tint), false), tint);
  EXPECT_EQ(c.iconButtonBackground(false, false, false), QColor(Qt::transparent));
  EXPECT_EQ(c.iconButtonBackground(false, true, false), Theme::color(Role::field, false));
  EXPECT_EQ(c.iconButtonBackground(true, true, false), Theme::color(Role::accentSoft, false));  // active keeps its fill
}

// The tones with a fill get a padding of 11, and those drawn as bare text get 4.
TEST(Components, PillTones) {
  const struct {
    PillTone tone;
    QColor foreground;
    QColor background;
    int padding;
  } cases[] = {
      {PillTone::primary, Theme::color(Role::onAccent, true), Theme::color(Role::accent, true), 11},
      {PillTone::neutral, Theme::color(Role::textPrimary, true), Theme::color(Role::field, true), 11},
      {PillTone::danger, QColor(Qt::white), Theme::color(Role::danger, true), 11},
      {PillTone::dangerText, Theme::color(Role::danger, true), QColor(Qt::transparent), 4},
      {PillTone::text, Theme::color(Role::textSecondary, true), QColor(Qt::transparent), 4},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(Components::pillForeground(k.tone, true), k.foreground);
    EXPECT_EQ(Components::pillBackground(k.tone, true), k.background);
    EXPECT_EQ(Components::pillPadding(k.tone), k.padding);
  }
  // Kept out of the table because its alpha can't be compared exactly: QColor doesn't store 0.12
  // as the same double. rgb() leaves the alpha out, so the colour is compared exactly and the
  // alpha with a tolerance.
  const QColor soft = Components::pillBackground(PillTone::dangerSoft, false);
  EXPECT_EQ(soft.rgb(), Theme::color(Role::danger, false).rgb());
  EXPECT_NEAR(soft.alphaF(), 0.12, 1e-4);
}

// The action has the colour of the content in a warning banner but not in a neutral one, so each
// is checked separately.
TEST(Components, StatusBannerTones) {
  EXPECT_EQ(Components::bannerContent(StatusTone::accent, true), Theme::color(Role::accentText, true));
  EXPECT_EQ(Components::bannerBackground(StatusTone::accent, true), Theme::color(Role::accentSoft, true));
  EXPECT_EQ(Components::bannerContent(StatusTone::warning, false), Theme::color(Role::warning, false));
  EXPECT_EQ(Components::bannerBackground(StatusTone::warning, false), Theme::color(Role::warningSoft, false));
  EXPECT_EQ(Components::bannerAction(StatusTone::warning, false), Theme::color(Role::warning, false));
  // A neutral banner's action is accent text on the field fill.
  EXPECT_EQ(Components::bannerContent(StatusTone::neutral, false), Theme::color(Role::textSecondary, false));
  EXPECT_EQ(Components::bannerBackground(StatusTone::neutral, false), Theme::color(Role::field, false));
  EXPECT_EQ(Components::bannerAction(StatusTone::neutral, false), Theme::color(Role::accentText, false));
}

// Truncating keeps 100% for the real end: 0.999 is 99.9 and shows as 99%. NaN compares false with
// everything and slips through an ordinary clamp, so it is listed on its own and has to give zero.
TEST(Components, PercentageTruncatesAndStaysInRange) {
  const Components c;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> labels[] = {
      {0, "0%"}, {0.426, "42%"}, {0.999, "99%"}, {1.0, "100%"},
      // Outside 0...1 the value is clamped (converting it unclamped is undefined).
      {1.7, "100%"}, {-0.2, "0%"}, {nan, "0%"}, {inf, "100%"}, {-inf, "0%"},
  };
  for (const auto& [fraction, text] : labels) EXPECT_EQ(c.percentLabel(fraction), text) << fraction;
  EXPECT_DOUBLE_EQ(c.bannerFraction(0.999), 0.999);  // the bar is 99.9 % wide
  EXPECT_DOUBLE_EQ(c.bannerFraction(nan), 0.0);
}

// The text is shown as rich text, so a version containing markup has to come out with its brackets
// as entities, while the banner's own bold tags stay.
TEST(Components, UpdateBannerTextKeepsTheVersionAsText) {
  const Components c;
  EXPECT_EQ(c.updateBannerText(QStringLiteral("1.5")), "<b>Доступна версия 1.5. </b>Обновление займёт минуту.");
  EXPECT_EQ(c.updateBannerText(QStringLiteral("<i>2</i>")),
            "<b>Доступна версия &lt;i&gt;2&lt;/i&gt;. </b>Обновление займёт минуту.");
}
