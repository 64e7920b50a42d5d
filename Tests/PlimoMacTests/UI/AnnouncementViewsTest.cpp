// The service's announcements: looks, colours, symbols and button rules of
// the banners and the details sheet, the dismissed list that outlives the
// app, what a tap does, the slot's details sheet in the demonstration, and
// the pictures in light and dark (build/test-output/announcement-*.png).

#include "Harness/Await.h"
#include "PlimoMac/Stories/AnnouncementViews.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace plimo::announcement_views_test {

using namespace plimo::test;

namespace {

// Builds the smallest announcement these tests need. Fields not set here keep the DTO's own
// defaults, so a case sets just what its rule depends on. Passing no style differs from passing an
// unknown one, though both are expected to give the default look.
AnnouncementDTO announcement(std::optional<std::string> style = std::nullopt) {
  AnnouncementDTO a;
  a.announcement_id = "a-1";
  a.title = "Заголовок";
  a.kind = "card";
  a.style = std::move(style);
  return a;
}

// HexRgb leaves out the alpha channel and Qt writes the digits in lower case, so expected values
// must be written as lower-case "#rrggbb".
std::string hex(const QColor& c) { return c.name(QColor::HexRgb).toStdString(); }

}  // namespace

TEST(AnnouncementRules, LooksByStyle) {
  // Columns: style, gradient colours in order, text colour, then the light and neon flags. "neon"
  // still lists two colours, though they are equal, while the default look has three.
  const std::tuple<std::optional<std::string>, std::vector<std::string>, std::string, bool, bool> cases[] = {
      {"ocean", {"#0f8a9a", "#2456d8"}, "#ffffff", true, false},
      {"warning", {"#f6c343", "#ee8a1c"}, "#2a1a00", false, false},
      {"neon", {"#0f141a", "#0f141a"}, "#eaeef3", false, true},
      {"Ocean", {"#17b3c7", "#5b5bd6", "#c45ad6"}, "#ffffff", true, false},  // case-sensitive
      {std::nullopt, {"#17b3c7", "#5b5bd6", "#c45ad6"}, "#ffffff", true, false},
  };
  for (const auto& [style, colors, fg, light, neon] : cases) {
    const AnnLook look = AnnLook::of(announcement(style));
    std::vector<std::string> got;
    for (const QColor& c : look.colors) got.push_back(hex(c));
    EXPECT_EQ(got, colors) << style.value_or("(none)");
    EXPECT_EQ(hex(look.fg), fg);
    EXPECT_EQ(look.light, light);
    EXPECT_EQ(look.neon, neon);
  }
  // One stop for each of the three default colours; the two lists have to stay the same length.
  EXPECT_EQ(AnnLook::of(announcement()).stops, (std::vector<double>{0, 0.55, 1}));
  EXPECT_EQ(AnnLook::of(announcement()).angle, 120);

  // A custom look needs both colours; otherwise the whole default look.
  AnnouncementDTO custom = announcement("custom");
  custom.color_from = "#102030";
  // Written without "#" on purpose: the prefix is optional, and the parsed colour still comes out
  // as "#405060".
  custom.color_to = "405060";
  custom.angle = 45;
  EXPECT_EQ(hex(AnnLook::of(custom).colors.at(1)), "#405060");
  EXPECT_EQ(AnnLook::of(custom).angle, 45);
  // Four digits are no colour. color_from is still valid here, yet the look returns to the three
  // default colours instead of mixing one custom colour with defaults.
  custom.color_to = "4050";
  EXPECT_EQ(AnnLook::of(custom).colors.size(), 3u);
}

TEST(AnnouncementRules, HexSymbolsGradientAndButtons) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> colours[] = {
      {"#F6C343", "#f6c343"}, {"f6c343", "#f6c343"}, {"#F6#C343", "#f6c343"}, {"-00001", "#ffffff"},
      {"12345", std::nullopt}, {"+0000FF", std::nullopt}, {"GG0000", std::nullopt}, {std::nullopt, std::nullopt},
  };
  // "#" is dropped wherever it stands, so "#F6#C343" reads as f6c343. "-00001" has the required
  // six characters and gives white, the low 24 bits of minus one, whereas "+0000FF" has seven and
  // gives nothing.
  for (const auto& [text, colour] : colours) {
    const auto parsed = announcements::annHex(text);
    EXPECT_EQ(parsed ? std::optional<std::string>(hex(*parsed)) : std::nullopt, colour) << text.value_or("(none)");
  }

  EXPECT_EQ(announcements::symbol("users").toStdString(), "person.2.fill");
  EXPECT_EQ(announcements::symbol("info").toStdString(), "info.circle");
  // Names match by exact case, and an unknown name gets the same star as a missing one.
  EXPECT_EQ(announcements::symbol("Users").toStdString(), "star.fill");
  EXPECT_EQ(announcements::symbol(std::nullopt).toStdString(), "star.fill");

  // The ends are compared with a small tolerance, because computed coordinates may miss the exact
  // fraction by rounding.
  const auto near = [](QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9; };
  // Ends are points in a unit square with y growing downwards. Angles turn clockwise from "up", so
  // 90 runs to the right and 180 to the bottom.
  const auto [s90, e90] = announcements::gradientEnds(90);
  EXPECT_TRUE(near(s90, {0, 0.5}) && near(e90, {1, 0.5}));  // left to right
  const auto [s180, e180] = announcements::gradientEnds(180);
  EXPECT_TRUE(near(s180, {0.5, 0}) && near(e180, {0.5, 1}));  // top to bottom

  AnnouncementDTO a = announcement();
  EXPECT_FALSE(announcements::cta(a));
  a.action = "none";
  a.cta_text = "Подробнее";
  EXPECT_FALSE(announcements::cta(a));
  a.action = "details";
  EXPECT_EQ(announcements::cta(a)->toStdString(), "Подробнее");
  // Blank text removes the button only. The action is still "details", so the announcement itself
  // remains actionable.
  a.cta_text = " \t";
  EXPECT_FALSE(announcements::cta(a));
  EXPECT_TRUE(announcements::actionable(a));

  AnnouncementDTO::Details d;
  EXPECT_EQ(announcements::buttonTitle(std::nullopt).toStdString(), "Понятно");
  d.button_text = "   ";
  EXPECT_EQ(announcements::buttonTitle(d).toStdString(), "Понятно");
  d.button_text = "  Попробовать ";
  EXPECT_EQ(announcements::buttonTitle(d).toStdString(), "Попробовать");

  // "Больше не показывать": both the details and the announcement allow it.
  const std::tuple<std::optional<bool>, std::optional<bool>, bool> never[] = {
      {std::nullopt, std::nullopt, true}, {false, std::nullopt, false}, {true, false, false}, {true, true, true}};
  // An unset flag counts as consent: with both unset the choice is shown, and an explicit false on
  // either side hides it.
  for (const auto& [showNever, dismissible, shown] : never) {
    AnnouncementDTO b = announcement();
    b.details = AnnouncementDTO::Details{};
    b.details->show_never_again = showNever;
    b.dismissible = dismissible;
    EXPECT_EQ(announcements::showsNeverAgain(b), shown);
  }

  // The button opens its target only for an action other than "close".
  const std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>> links[] = {
      {std::nullopt, "https://a.example", std::nullopt},
      {"close", "https://a.example", std::nullopt},
      {"link", "  \t ", std::nullopt},
      {"link", "  https://a.example\t", "https://a.example"},
  };
  // A missing action gives no link even when a target is present. The target is trimmed first, so
  // one made of blanks counts as none.
  for (const auto& [action, target, opened] : links) {
    AnnouncementDTO::Details details;
    details.button_action = action;
    details.button_target = target;
    EXPECT_EQ(announcements::detailsButtonLink(details), opened);
  }
}

TEST(AnnouncementState, DismissalsOutliveTheAppAndTapsRouteByKind) {
  PaneWorld world;
  AppState& first = world.demo("announcement");
  ASSERT_EQ(first.visibleAnnouncements().size(), 2u);
  const AnnouncementDTO video = first.announcements().front();
  EXPECT_EQ(video.announcement_id, "mock-video");
  first.dismissAnnouncement(video);
  // Dismissing the same announcement again must not add a second id; the stored list below holds
  // it once.
  first.dismissAnnouncement(video);
  EXPECT_EQ(first.announcements().size(), 1u);
  // The dismissed ids are kept in the defaults as a JSON array in text form. The same world serves
  // both demo() calls, which is how the list reaches the next AppState.
  EXPECT_EQ(world.state().environment().defaults->string("plimo.announcements.dismissed")->toStdString(),
            "[\"mock-video\"]");

  // Sent again after a restart, it stays hidden.
  AppState& again = world.demo("announcement");
  // The new state receives both announcements again. The stored ids filter visibleAnnouncements(),
  // not the list as received.
  EXPECT_EQ(again.announcements().size(), 2u);
  ASSERT_EQ(again.visibleAnnouncements().size(), 1u);
  EXPECT_EQ(again.visibleAnnouncements().front().announcement_id, "mock-maint");

  // An announcement with a target_type but no action. tapAnnouncement() returns true only when
  // there are details to open, so this one gives false.
  AnnouncementDTO legacy;
  legacy.announcement_id = "old";
  legacy.title = "Канал";
  legacy.target_type = "channel";
  EXPECT_FALSE(again.tapAnnouncement(legacy));
  AnnouncementDTO current = announcement();
  current.action = "details";
  EXPECT_FALSE(again.tapAnnouncement(current)) << "no details to show";
  current.details = AnnouncementDTO::Details{};
  EXPECT_TRUE(again.tapAnnouncement(current));
  // The details are still set, but the action decides: a link does not open the sheet.
  current.action = "link";
  EXPECT_FALSE(again.tapAnnouncement(current));

  // Both variables matter. PLIMO_MOCK with another scene gives nothing, and neither does the scene
  // without PLIMO_MOCK.
  EXPECT_TRUE(AppState::mockAnnouncements({{"PLIMO_MOCK", ""}, {"PLIMO_SCENE", "poll"}}).empty());
  EXPECT_TRUE(AppState::mockAnnouncements({{"PLIMO_SCENE", "announcement"}}).empty());
  EXPECT_EQ(AppState::mockAnnouncements({{"PLIMO_MOCK", "1"}, {"PLIMO_SCENE", "announcement-details"}}).size(), 2u);
}

TEST(AnnouncementSlot, TheDemonstrationOpensItsDetailsAndNeverAgainHidesIt) {
  PaneWorld world;
  AppState& state = world.demo("announcement-details");
  AnnouncementsSlotLogic slot;
  slot.setStateObject(&state);
  ASSERT_EQ(slot.entries().size(), 2);
  const QVariantMap strip = slot.entries().at(1).toMap();
  EXPECT_TRUE(strip.value("strip").toBool());
  EXPECT_EQ(strip.value("cta").toString().toStdString(), "Детали");
  // The same text colour the "warning" style has in LooksByStyle, here carried through to the map
  // that QML reads.
  EXPECT_EQ(hex(strip.value("fg").value<QColor>()), "#2a1a00");

  // The details open on appear(), not when the state is set, so this call has to come before
  // details are read.
  slot.appear();
  ASSERT_EQ(slot.detailsID().toStdString(), "mock-video");
  const QVariantMap d = slot.details();
  EXPECT_EQ(d.value("caption").toString().toStdString(), "НОВОЕ В PLIMO");
  EXPECT_EQ(d.value("buttonTitle").toString().toStdString(), "Попробовать");
  EXPECT_TRUE(d.value("neverAgain").toBool());
  std::vector<std::string> symbols;
  for (const QVariant& p : d.value("points").toList()) symbols.push_back(p.toMap().value("symbol").toString().toStdString());
  EXPECT_EQ(symbols, (std::vector<std::string>{"person.2.fill", "checkmark.shield", "person.badge.plus"}));

  // One call does two things: it closes the sheet, leaving an empty id, and dismisses the
  // announcement, leaving one entry.
  slot.neverAgain();
  EXPECT_EQ(slot.detailsID(), QString());
  ASSERT_EQ(slot.entries().size(), 1);
  EXPECT_EQ(slot.entries().at(0).toMap().value("id").toString().toStdString(), "mock-maint");
}

TEST(AnnouncementScenes, BannersAndDetailsInTheSidebar) {
  const char* qml = R"(
import QtQuick
import Plimo
RootView {}
)";
  for (const char* scene : {"announcement", "announcement-details"}) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(std::string(scene) + (dark ? " dark" : " light"));
      QmlSnapshot snapshot;
      PaneWorld world;
      AppState& state = world.demo(std::string(scene));
      auto shown = snapshot.show(qml, scene, dark, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                                 QSize(1360, 860));
      ASSERT_NE(shown.item, nullptr);
      QQuickItem* root = shown.window->contentItem();
      QQuickItem* slot = findShownItem(root, "announcementsSlot");
      ASSERT_NE(slot, nullptr);
      // Checked before the branch, so the slot must be 178 high in both scenes, whether or not the
      // details open.
      EXPECT_EQ(slot->height(), 118 + 8 + 44 + 8);
      if (std::string(scene) == "announcement-details") {
        // The sheet may appear some time after the window does, so its header is awaited for up to
        // five seconds before it is measured.
        ASSERT_TRUE(waitUntil([&] { return findShownItem(root, "announcementHeader") != nullptr; }, 5000));
        EXPECT_EQ(findShownItem(root, "announcementHeader")->width(), 420);
        // Without this wait the picture could catch the sheet while it is still moving.
        ASSERT_TRUE(waitForSettledScene(*shown.window));
      }
      const QImage image = shown.window->grabWindow();
      // Scene and appearance are both in the name, so the four passes write four separate files.
      // Only saving is checked; the pixels are compared with nothing.
      EXPECT_TRUE(image.save(outputDir() + "/" + scene + (dark ? "-dark.png" : "-light.png")));
      // Takes the item out of the window while the AppState it shows still exists. Locals go in
      // reverse order, so the world is destroyed before the snapshot.
      shown.item->setParentItem(nullptr);
    }
  }
}

}  // namespace plimo::announcement_views_test
