/*
 * Runs the helper functions behind the shared QML components through tables of fixed inputs and
 * compares their texts, sizes, colours and widths with literal expected values. A colour row holds
 * one value for each appearance, and a single comparison checks both its RGB and its opacity.
 * Several helpers come as a static function taking an enum and as an instance function taking the
 * enum's raw name; both are checked against the same row, so the two forms cannot drift apart. No
 * window is opened and no QML is loaded.
 */
#include "PlimoMac/Shell/Components.h"
#include "PlimoMac/Shell/Theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using plimo::Components;
using plimo::DeliveryMark;
using plimo::DeliveryState;
using plimo::PillTone;
using plimo::StatusTone;

namespace {

// A colour as the design states it: "#RRGGBB" and its opacity.
struct Swatch {
  const char* rgb;
  // Opaque colours are written with the RGB alone, such as {"#6FDCE7"}; only translucent ones
  // state an opacity.
  double alpha = 1;
};
// The black here is a placeholder: at opacity 0 the comparison ignores the RGB, so a transparent
// colour of any hue matches.
const Swatch kClear{"#000000", 0};

::testing::AssertionResult isSwatch(const QColor& actual, const Swatch& expected) {
  // HexRgb leaves the alpha out, so opacity is compared on its own below. Qt writes the digits in
  // lower case and the tables use capitals, hence toUpper.
  const QString rgb = actual.name(QColor::HexRgb).toUpper();
  const bool clear = expected.alpha == 0 && actual.alpha() == 0;  // no colour shows through
  // QColor stores alpha as an integer, so 0.07 does not come back exactly. The tolerance absorbs
  // 16-bit rounding but still rejects an alpha that went through 8 bits: 18/255 is about 0.0706,
  // which is 0.0006 off.
  if (clear || (rgb == QLatin1String(expected.rgb) && std::abs(actual.alphaF() - expected.alpha) < 1e-4))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << rgb.toStdString() << " at " << actual.alphaF() << ", expected "
                                       << expected.rgb << " at " << expected.alpha;
}

// The same thing in the dark and the light appearance.
struct Pair {
  // Dark comes first in every row, matching the helpers' last argument, where true means dark.
  Swatch dark;
  Swatch light;
};

}  // namespace

// Words that do not begin with a letter are skipped, and at most the first two remaining ones
// count: three words still give "КК", and "123 Team" gives only "T". With no such word, or an
// empty title, the result is "?".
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
  for (const auto& [title, expected] : cases)
    EXPECT_EQ(c.initials(QString::fromUtf8(title)), QString::fromUtf8(expected)) << title;
}

// The row for 25 pins the dot's lower bound: sizes 20 and 25 both give 9, although scaling down
// from 64 and 17 would give about 7 for 25.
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

// 999 is the last count written out, and 1000 is the first shortened one. Zero still yields a
// text.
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
  // An arbitrary colour that matches none of the expected swatches, so equality with it below
  // proves that the tint was passed through.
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
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    EXPECT_EQ(Components::deliveryMark(k.state), k.mark);
    EXPECT_EQ(Components::deliveryLabel(k.state), QString::fromUtf8(k.label));
    EXPECT_EQ(Components::deliveryColor(k.state, tint, false) == tint, k.usesTint);
  }
  // The two states that ignore the caller's tint, with the colours they use instead.
  const std::pair<DeliveryState, Pair> own[] = {
      {DeliveryState::read, {{"#6FDCE7"}, {"#0E7F8C"}}},
      {DeliveryState::failed, {{"#F06B63"}, {"#C9423B"}}},
  };
  for (const auto& [state, colour] : own) {
    SCOPED_TRACE(Components::deliveryLabel(state).toStdString());
    EXPECT_TRUE(isSwatch(Components::deliveryColor(state, tint, true), colour.dark));
    EXPECT_TRUE(isSwatch(Components::deliveryColor(state, tint, false), colour.light));
  }

  const Components c;  // the QML forms, by raw value
  EXPECT_EQ(c.deliveryMarkName(QStringLiteral("delivered")), "double");
  EXPECT_EQ(c.deliveryLabelFor(QStringLiteral("failed")), "Не отправлено");
}

TEST(Components, IconButtonColours) {
  const Components c;
  const QColor tint(Qt::red);
  const struct {
    const char* name;
    bool active;
    bool hovered;
    Pair symbol;
    Pair background;
  } cases[] = {
      {"resting", false, false, {{"#9AA3AE"}, {"#5A6470"}}, {kClear, kClear}},
      {"hovered", false, true, {{"#9AA3AE"}, {"#5A6470"}}, {{"#FFFFFF", 0.07}, {"#101418", 0.06}}},
      {"active", true, false, {{"#5FD3DF"}, {"#0B6D78"}}, {{"#36C2D0", 0.14}, {"#0E7F8C", 0.11}}},
      {"active, hovered", true, true, {{"#5FD3DF"}, {"#0B6D78"}}, {{"#36C2D0", 0.14}, {"#0E7F8C", 0.11}}},
  };
  // An invalid QVariant stands for "no tint", which lets the symbol colour follow the active flag.
  // Hovering changes the background only while the button is inactive; the last two rows expect
  // the same fill.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_TRUE(isSwatch(c.iconButtonSymbolColor(k.active, QVariant(), true), k.symbol.dark));
    EXPECT_TRUE(isSwatch(c.iconButtonSymbolColor(k.active, QVariant(), false), k.symbol.light));
    EXPECT_TRUE(isSwatch(c.iconButtonBackground(k.active, k.hovered, true), k.background.dark));
    EXPECT_TRUE(isSwatch(c.iconButtonBackground(k.active, k.hovered, false), k.background.light));
    // A tint wins, active or not, in either appearance.
    EXPECT_EQ(c.iconButtonSymbolColor(k.active, QVariant(tint), true), tint);
    EXPECT_EQ(c.iconButtonSymbolColor(k.active, QVariant(tint), false), tint);
  }
}

TEST(Components, PillTones) {
  const struct {
    PillTone tone;
    const char* name;
    Pair foreground;
    Pair background;
    int padding;
  } cases[] = {
      {PillTone::primary, "primary", {{"#04131A"}, {"#FFFFFF"}}, {{"#36C2D0"}, {"#0E7F8C"}}, 11},
      {PillTone::neutral, "neutral", {{"#EAEEF3"}, {"#0B1014"}}, {{"#FFFFFF", 0.07}, {"#101418", 0.06}}, 11},
      {PillTone::danger, "danger", {{"#FFFFFF"}, {"#FFFFFF"}}, {{"#F06B63"}, {"#C9423B"}}, 11},
      {PillTone::dangerSoft, "dangerSoft", {{"#F06B63"}, {"#C9423B"}}, {{"#F06B63", 0.12}, {"#C9423B", 0.12}}, 11},
      {PillTone::dangerText, "dangerText", {{"#F06B63"}, {"#C9423B"}}, {kClear, kClear}, 4},
      {PillTone::text, "text", {{"#9AA3AE"}, {"#5A6470"}}, {kClear, kClear}, 4},
  };
  const Components c;  // the QML forms, by raw value
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_TRUE(isSwatch(Components::pillForeground(k.tone, true), k.foreground.dark));
    EXPECT_TRUE(isSwatch(Components::pillForeground(k.tone, false), k.foreground.light));
    EXPECT_TRUE(isSwatch(Components::pillBackground(k.tone, true), k.background.dark));
    EXPECT_TRUE(isSwatch(Components::pillBackground(k.tone, false), k.background.light));
    EXPECT_EQ(Components::pillPadding(k.tone), k.padding);
    // The static calls above cover both appearances, so the named forms are sampled in one each:
    // foreground in light, background in dark.
    const QString name = QString::fromUtf8(k.name);
    EXPECT_TRUE(isSwatch(c.pillForegroundFor(name, false), k.foreground.light));
    EXPECT_TRUE(isSwatch(c.pillBackgroundFor(name, true), k.background.dark));
    EXPECT_EQ(c.pillPaddingFor(name), k.padding);
  }
  // An unknown tone is drawn as a neutral one.
  EXPECT_TRUE(isSwatch(c.pillBackgroundFor(QStringLiteral("loud"), false), {"#101418", 0.06}));
}

// A row of pills narrower than their titles: the short ones stay whole, the
// longest share what is left equally.
TEST(Components, PillsOfATooNarrowRowCutTheLongestToOneWidth) {
  // Infinity means no cap: each pill keeps its natural width.
  const double all = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> natural;
    double room;
    double cap;
  };
  // The widths 70, 86, 137 and 130 add up to 423, so room for exactly 423 needs no cap. At 360 the
  // two short pills take 156, leaving 204 for the two long ones, 102 each, whatever the order. At
  // 200 even the shortest exceeds an equal share, so all four get 50. Zero or negative room gives
  // 0, and an empty row has nothing to cap.
  for (const Case& c : {Case{{70, 86, 137, 130}, 500, all}, Case{{70, 86, 137, 130}, 423, all},
                        Case{{70, 86, 137, 130}, 360, 102}, Case{{137, 70, 130, 86}, 360, 102},
                        Case{{70, 86, 137, 130}, 200, 50}, Case{{100, 100}, 150, 75}, Case{{40}, 0, 0},
                        Case{{40}, -10, 0}, Case{{}, 100, all}}) {
    SCOPED_TRACE(c.room);
    EXPECT_EQ(Components::widthCap(c.natural, c.room), c.cap);
    double used = 0;
    // A pill is drawn at the smaller of its natural width and the cap. Summing those checks the
    // property itself, that the row fits its room, apart from the literal caps.
    for (double width : c.natural) used += std::min(width, Components::widthCap(c.natural, c.room));
    EXPECT_LE(used, std::max(0.0, c.room) + 1e-9);
  }
  Components components;
  EXPECT_EQ(components.widthCapFor({70, 86.0, 137, 130}, 360), 102);
}

TEST(Components, StatusBannerTones) {
  const struct {
    StatusTone tone;
    const char* name;
    Pair content;
    Pair background;
    // Kept apart from the content colour because the two differ for the neutral tone, whose action
    // takes the accent tone's text colour.
    Pair action;
  } cases[] = {
      {StatusTone::accent, "accent", {{"#5FD3DF"}, {"#0B6D78"}}, {{"#36C2D0", 0.14}, {"#0E7F8C", 0.11}},
       {{"#5FD3DF"}, {"#0B6D78"}}},
      {StatusTone::warning, "warning", {{"#E6B35F"}, {"#8F5A0C"}}, {{"#E0A84B", 0.16}, {"#E0A84B", 0.20}},
       {{"#E6B35F"}, {"#8F5A0C"}}},
      // A neutral banner's action is accent text on the field fill.
      {StatusTone::neutral, "neutral", {{"#9AA3AE"}, {"#5A6470"}}, {{"#FFFFFF", 0.07}, {"#101418", 0.06}},
       {{"#5FD3DF"}, {"#0B6D78"}}},
  };
  const Components c;  // the QML forms, by raw value
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_TRUE(isSwatch(Components::bannerContent(k.tone, true), k.content.dark));
    EXPECT_TRUE(isSwatch(Components::bannerContent(k.tone, false), k.content.light));
    EXPECT_TRUE(isSwatch(Components::bannerBackground(k.tone, true), k.background.dark));
    EXPECT_TRUE(isSwatch(Components::bannerBackground(k.tone, false), k.background.light));
    EXPECT_TRUE(isSwatch(Components::bannerAction(k.tone, true), k.action.dark));
    EXPECT_TRUE(isSwatch(Components::bannerAction(k.tone, false), k.action.light));
    const QString name = QString::fromUtf8(k.name);
    EXPECT_TRUE(isSwatch(c.bannerContentFor(name, true), k.content.dark));
    EXPECT_TRUE(isSwatch(c.bannerBackgroundFor(name, false), k.background.light));
    EXPECT_TRUE(isSwatch(c.bannerActionFor(name, false), k.action.light));
  }
}

TEST(Components, PercentageTruncatesAndStaysInRange) {
  const Components c;
  // NaN needs its own row: its comparisons are all false, so an ordinary minimum and maximum clamp
  // would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> labels[] = {
      {0, "0%"}, {0.426, "42%"}, {0.999, "99%"}, {1.0, "100%"},
      // Outside 0...1 the value is clamped (converting it unclamped is undefined).
      {1.7, "100%"}, {-0.2, "0%"}, {nan, "0%"}, {inf, "100%"}, {-inf, "0%"},
  };
  // Truncation keeps "100%" for a finished value: 0.999 gives 99.9 and is shown as "99%", where
  // rounding would announce completion early.
  for (const auto& [fraction, text] : labels) EXPECT_EQ(c.percentLabel(fraction), text) << fraction;
  // The bar's width uses the clamped fraction without truncation, so it can run slightly ahead of
  // the label.
  EXPECT_DOUBLE_EQ(c.bannerFraction(0.999), 0.999);  // the bar is 99.9 % wide
  EXPECT_DOUBLE_EQ(c.bannerFraction(nan), 0.0);
}

TEST(Components, UpdateBannerLeadKeepsTheVersionAsItIs) {
  const Components c;
  // The trailing space belongs to the text, because the rest of the sentence is a separate run
  // placed directly at this one's end.
  EXPECT_EQ(c.updateBannerLead(QStringLiteral("1.5")), "Доступна версия 1.5. ");
  // Drawn as plain text, so markup in a version is shown, not applied.
  EXPECT_EQ(c.updateBannerLead(QStringLiteral("<i>2</i>")), "Доступна версия <i>2</i>. ");
}
