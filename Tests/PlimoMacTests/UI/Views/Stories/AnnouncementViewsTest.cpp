// The service's announcements: looks, colours, symbols and button rules of
// the banners and the details sheet, the dismissed list that outlives the
// app, what a tap does, the slot's details sheet in the demonstration, and
// the pictures in light and dark (build/test-output/announcement-*.png).

#include "Harness/Await.h"
#include "PlimoMac/Views/Stickers/StickerLayerView.h"
#include "PlimoMac/Views/Stories/AnnouncementEffects.h"
#include "PlimoMac/Views/Stories/AnnouncementViews.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "Support/SteppedAnimations.h"
#include "TestMain/TestPaths.h"

#include <QFont>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace plimo::announcement_views_test {

using namespace plimo::test;

namespace {

// The smallest announcement of the current kind: no action, details or effect, so each test adds
// just the fields its rule depends on.
AnnouncementDTO announcement(std::optional<std::string> style = std::nullopt) {
  AnnouncementDTO a;
  a.announcement_id = "a-1";
  a.title = "Заголовок";
  a.kind = "card";
  a.style = std::move(style);
  return a;
}

// HexRgb leaves out the alpha and writes lower case letters, which is why the expected colours in
// the tables are in lower case.
std::string hex(const QColor& c) { return c.name(QColor::HexRgb).toStdString(); }

}  // namespace

TEST(AnnouncementRules, LooksByStyle) {
  // The columns are the style, the gradient's colours, the text colour, then the light and neon
  // flags. A style that is not recognised gives the same look as none at all, as the "Ocean" row
  // shows.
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
  // The default look has three colours, so it needs three stops, one for each.
  EXPECT_EQ(AnnLook::of(announcement()).stops, (std::vector<double>{0, 0.55, 1}));
  EXPECT_EQ(AnnLook::of(announcement()).angle, 120);

  // A custom look needs both colours; otherwise the whole default look.
  AnnouncementDTO custom = announcement("custom");
  // One colour is written with "#" and the other without; both forms are accepted.
  custom.color_from = "#102030";
  custom.color_to = "405060";
  custom.angle = 45;
  EXPECT_EQ(hex(AnnLook::of(custom).colors.at(1)), "#405060");
  EXPECT_EQ(AnnLook::of(custom).angle, 45);
  // Four digits are no colour, so the valid color_from is dropped as well. Three colours in the
  // result show that the default look was taken whole and not mixed with the custom one.
  custom.color_to = "4050";
  EXPECT_EQ(AnnLook::of(custom).colors.size(), 3u);
}

TEST(AnnouncementRules, HexSymbolsGradientAndButtons) {
  // Every "#" is removed, not just a leading one, so "#F6#C343" is read as F6C343. "-00001" has
  // six characters and parses as minus one, whose low 24 bits are all set, hence white. "+0000FF"
  // has seven characters and is refused.
  const std::pair<std::optional<std::string>, std::optional<std::string>> colours[] = {
      {"#F6C343", "#f6c343"}, {"f6c343", "#f6c343"}, {"#F6#C343", "#f6c343"}, {"-00001", "#ffffff"},
      {"12345", std::nullopt}, {"+0000FF", std::nullopt}, {"GG0000", std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& [text, colour] : colours) {
    const auto parsed = announcements::annHex(text);
    EXPECT_EQ(parsed ? std::optional<std::string>(hex(*parsed)) : std::nullopt, colour) << text.value_or("(none)");
  }

  EXPECT_EQ(announcements::symbol("users").toStdString(), "person.2.fill");
  EXPECT_EQ(announcements::symbol("info").toStdString(), "info.circle");
  // Names are matched with their case, and an unknown or absent one gets the star.
  EXPECT_EQ(announcements::symbol("Users").toStdString(), "star.fill");
  EXPECT_EQ(announcements::symbol(std::nullopt).toStdString(), "star.fill");

  // The ends are compared with a small tolerance, as points worked out from an angle may be off in
  // the last digits.
  const auto near = [](QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9; };
  // The ends are fractions of the box with y pointing down. Angles turn clockwise as in CSS, so 90
  // runs from (0, 0.5) to (1, 0.5) and 180 from (0.5, 0) to (0.5, 1).
  const auto [s90, e90] = announcements::gradientEnds(90);
  EXPECT_TRUE(near(s90, {0, 0.5}) && near(e90, {1, 0.5}));  // left to right
  const auto [s180, e180] = announcements::gradientEnds(180);
  EXPECT_TRUE(near(s180, {0.5, 0}) && near(e180, {0.5, 1}));  // top to bottom

  // The same announcement is changed step by step. A button needs both an action other than "none"
  // and a text that is not blank; taking away either one removes it.
  AnnouncementDTO a = announcement();
  EXPECT_FALSE(announcements::cta(a));
  a.action = "none";
  a.cta_text = "Подробнее";
  EXPECT_FALSE(announcements::cta(a));
  a.action = "details";
  EXPECT_EQ(announcements::cta(a)->toStdString(), "Подробнее");
  a.cta_text = " \t";
  EXPECT_FALSE(announcements::cta(a));
  // Losing the button does not make the announcement inactive: with the action "details" it can
  // still be tapped.
  EXPECT_TRUE(announcements::actionable(a));

  AnnouncementDTO::Details d;
  // Absent details and a text of spaces both give the standard title; any other text is used with
  // its outer spaces cut off.
  EXPECT_EQ(announcements::buttonTitle(std::nullopt).toStdString(), "Понятно");
  d.button_text = "   ";
  EXPECT_EQ(announcements::buttonTitle(d).toStdString(), "Понятно");
  d.button_text = "  Попробовать ";
  EXPECT_EQ(announcements::buttonTitle(d).toStdString(), "Попробовать");

  // "Больше не показывать": both the details and the announcement allow it.
  const std::tuple<std::optional<bool>, std::optional<bool>, bool> never[] = {
      {std::nullopt, std::nullopt, true}, {false, std::nullopt, false}, {true, false, false}, {true, true, true}};
  // An absent value counts as permission, so two absent ones show the choice, while a single false
  // on either side hides it.
  for (const auto& [showNever, dismissible, shown] : never) {
    AnnouncementDTO b = announcement();
    // The details have to be created before a field in them is set, since going through an empty
    // optional is undefined.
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
  // An absent action opens nothing even when there is a target, just like "close". A target of
  // spaces and tabs counts as none, and a real one is returned trimmed.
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
  ASSERT_EQ(first.stories()->visibleAnnouncements().size(), 2u);
  const AnnouncementDTO video = first.stories()->announcements().front();
  EXPECT_EQ(video.announcement_id, "mock-video");
  // Dismissed twice on purpose: the stored list below must still hold the id once.
  first.stories()->dismissAnnouncement(video);
  first.stories()->dismissAnnouncement(video);
  EXPECT_EQ(first.stories()->announcements().size(), 1u);
  // The dismissed ids are kept in the defaults as the text of a JSON array, which is what the next
  // start reads.
  EXPECT_EQ(world.state().environment().defaults->string("plimo.announcements.dismissed")->toStdString(),
            "[\"mock-video\"]");

  // Sent again after a restart, it stays hidden.
  AppState& again = world.demo("announcement");
  // The second start uses the same world and so the same defaults. announcements() holds both
  // entries as received; visibleAnnouncements() leaves out the one whose id was stored.
  EXPECT_EQ(again.stories()->announcements().size(), 2u);
  ASSERT_EQ(again.stories()->visibleAnnouncements().size(), 1u);
  EXPECT_EQ(again.stories()->visibleAnnouncements().front().announcement_id, "mock-maint");

  // The result of a tap tells the caller whether to open the details sheet. An announcement of the
  // older form, without a kind, gives false.
  AnnouncementDTO legacy;
  legacy.announcement_id = "old";
  legacy.title = "Канал";
  legacy.target_type = "channel";
  EXPECT_FALSE(again.stories()->tapAnnouncement(legacy));
  AnnouncementDTO current = announcement();
  current.action = "details";
  EXPECT_FALSE(again.stories()->tapAnnouncement(current)) << "no details to show";
  current.details = AnnouncementDTO::Details{};
  EXPECT_TRUE(again.stories()->tapAnnouncement(current));
  // The details are still set here, so it is the action that decides: "link" does not open the
  // sheet.
  current.action = "link";
  EXPECT_FALSE(again.stories()->tapAnnouncement(current));

  // Both conditions are needed: the mock variable present and a scene that has announcements. The
  // first call has the wrong scene, the second lacks the variable, and only the third gives the
  // two entries.
  EXPECT_TRUE(StoriesState::mockAnnouncements({{"PLIMO_MOCK", ""}, {"PLIMO_SCENE", "poll"}}).empty());
  EXPECT_TRUE(StoriesState::mockAnnouncements({{"PLIMO_SCENE", "announcement"}}).empty());
  EXPECT_EQ(StoriesState::mockAnnouncements({{"PLIMO_MOCK", "1"}, {"PLIMO_SCENE", "announcement-details"}}).size(), 2u);
}

TEST(AnnouncementSlot, TheDemonstrationOpensItsDetailsAndNeverAgainHidesIt) {
  PaneWorld world;
  AppState& state = world.demo("announcement-details");
  // Declared after the world, so the slot, which is given a pointer to the world's state, is
  // destroyed before it.
  AnnouncementsSlotLogic slot;
  slot.setState(&state);
  ASSERT_EQ(slot.entries().size(), 2);
  // The second entry is the strip. Its text colour is the dark one that the "warning" style gives
  // in the table of looks.
  const QVariantMap strip = slot.entries().at(1).toMap();
  EXPECT_TRUE(strip.value("strip").toBool());
  EXPECT_EQ(strip.value("cta").toString().toStdString(), "Детали");
  EXPECT_EQ(hex(strip.value("fg").value<QColor>()), "#2a1a00");

  // In this scene appear() opens the details by itself, without a tap; detailsID() then names the
  // announcement on show.
  slot.appear();
  ASSERT_EQ(slot.detailsID().toStdString(), "mock-video");
  const QVariantMap d = slot.details();
  EXPECT_EQ(d.value("caption").toString().toStdString(), "НОВОЕ В PLIMO");
  EXPECT_EQ(d.value("buttonTitle").toString().toStdString(), "Попробовать");
  EXPECT_TRUE(d.value("neverAgain").toBool());
  // The points carry symbols that are already translated, such as "person.2.fill" for "users", so
  // the QML needs no table of its own.
  std::vector<std::string> symbols;
  for (const QVariant& p : d.value("points").toList()) symbols.push_back(p.toMap().value("symbol").toString().toStdString());
  EXPECT_EQ(symbols, (std::vector<std::string>{"person.2.fill", "checkmark.shield", "person.badge.plus"}));

  // One call does two things: it closes the sheet, leaving detailsID() empty, and dismisses the
  // announcement, so just the strip remains.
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
      // A new world for each scene and theme, so nothing that happened in one pass is carried into
      // the next picture.
      PaneWorld world;
      AppState& state = world.demo(std::string(scene));
      auto shown = snapshot.show(qml, scene, dark, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                                 QSize(1360, 860));
      ASSERT_NE(shown.item, nullptr);
      QQuickItem* root = shown.window->contentItem();
      QQuickItem* slot = findShownItem(root, "announcementsSlot");
      ASSERT_NE(slot, nullptr);
      // The card of 118 and the strip of 44 each bring 8 points of space: 178 in all.
      EXPECT_EQ(slot->height(), 118 + 8 + 44 + 8);
      if (std::string(scene) == "announcement-details") {
        // The sheet opens after the window is shown, so its header has to be waited for before
        // anything in it is read.
        ASSERT_TRUE(waitUntil([&] { return findShownItem(root, "announcementHeader") != nullptr; }, 5000));
        EXPECT_EQ(findShownItem(root, "announcementHeader")->width(), 420);
        // The header carries the banner's particles, seeded one step on so
        // the two never show the same pattern side by side.
        auto* header = qobject_cast<AnnouncementEffects*>(findShownItem(root, "announcementDetailsEffects"));
        auto* banner = qobject_cast<AnnouncementEffects*>(findShownItem(root, "announcementEffects"));
        ASSERT_NE(header, nullptr);
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(header->effect().toStdString(), "sparkles");
        EXPECT_EQ(header->seed(), annfx::seedOf(QStringLiteral("mock-video")) + 1);
        EXPECT_EQ(banner->seed(), annfx::seedOf(QStringLiteral("mock-video")));
        // Sparkles come in a fixed number, 16, whatever the area, unlike snow and confetti.
        EXPECT_EQ(header->shapeCount(), 16);
        EXPECT_TRUE(header->animating());
        // The sheet's title is heavy, not black.
        EXPECT_EQ(findShownItem(root, "announcementDetailsTitle")->property("font").value<QFont>().weight(),
                  QFont::ExtraBold);
        // Without this wait the picture could catch the sheet while it is still moving in.
        ASSERT_TRUE(waitForSettledScene(*shown.window));
      }
      const QImage image = shown.window->grabWindow();
      // The scene and the theme make up the name, for example announcement-details-dark.png, so
      // the four pictures do not overwrite one another.
      EXPECT_TRUE(image.save(outputDir() + "/" + scene + (dark ? "-dark.png" : "-light.png")));
      shown.item->setParentItem(nullptr);
    }
  }
}

// A closed announcement leaves the sidebar over 0.2 s, on a clock the test
// moves: it fades while it shrinks towards 97 % about its centre, the one
// below moves up into its place, and the slot shrinks with them.
TEST(AnnouncementSlot, AClosedEntryShrinksAndFadesAwayAndTheRestMoveUp) {
  const char* qml = R"(
import QtQuick
import Plimo
RootView {}
)";
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo("announcement");
  auto shown = snapshot.show(qml, "announcement-close", false, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                             QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickItem* root = shown.window->contentItem();
  QQuickItem* slot = findShownItem(root, "announcementsSlot");
  ASSERT_NE(slot, nullptr);
  // Walks the tree anew on each call, so it reports the entries present at that moment. They are
  // sorted by y because the order of children need not be the order on screen; at(0) is therefore
  // the top one.
  const auto entries = [&] {
    QList<QQuickItem*> found;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
      if (item->objectName() == QLatin1String("announcementEntry") && item->isVisible()) found.append(item);
      for (QQuickItem* child : item->childItems()) visit(child);
    };
    visit(slot);
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return found;
  };
  ASSERT_EQ(entries().size(), 2);
  // Held weakly: a list that drops a leaving entry early deletes it.
  QPointer<QQuickItem> first = entries().at(0);
  QPointer<QQuickItem> second = entries().at(1);
  // The starting place and height are noted before the click, as later checks compare the halfway
  // state with them.
  const double secondAt = second->y();
  const double fullHeight = slot->height();
  // Searched inside the first entry and not from the root, so that the button found surely belongs
  // to the entry being closed.
  QQuickItem* close = findShownItem(first, "announcementClose");
  ASSERT_NE(close, nullptr);

  // Takes over the clock before the click, so that the closing animation starts on stepped time
  // and not on real time.
  SteppedAnimations clock(shown.window.get());
  QTest::mouseClick(shown.window.get(), Qt::LeftButton, {},
                    close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
  // The zero step lets the animations begin at the current moment; the next one brings them to 100
  // ms, half of their 0.2 s.
  clock.step(0);
  clock.step(100);
  // The state drops the announcement at once, while its item is still on screen fading. The item
  // must therefore outlive its data.
  EXPECT_EQ(state.stories()->visibleAnnouncements().size(), 1u);
  ASSERT_FALSE(first.isNull()) << "the closed entry vanished at once instead of fading";
  ASSERT_TRUE(first->isVisible()) << "still leaving";
  // The limits are wide on purpose: they prove that the fade is under way without fixing the shape
  // of its curve.
  EXPECT_GT(first->opacity(), 0.05);
  EXPECT_LT(first->opacity(), 0.95);
  EXPECT_GT(first->scale(), 0.97);
  EXPECT_LT(first->scale(), 1);
  // Between its old place and 0, so the second entry is on its way up and has not jumped there.
  EXPECT_LT(second->y(), secondAt);
  EXPECT_GT(second->y(), 0);
  EXPECT_LT(slot->height(), fullHeight);
  // The lower limit is the final height, 44 + 8 = 52, which must not be reached halfway through.
  EXPECT_GT(slot->height(), 44 + 8);
  // 100 + 150 = 250 ms, past the end of the 200 ms animation, so the values below can be compared
  // exactly.
  clock.step(150);
  const QList<QQuickItem*> left = entries();
  ASSERT_EQ(left.size(), 1);
  ASSERT_FALSE(second.isNull());
  // It must be the very same item: a list rebuilt from scratch would look right at the end but
  // would have no movement to show.
  EXPECT_EQ(left.at(0), second.data());
  EXPECT_EQ(second->y(), 0);
  EXPECT_EQ(second->opacity(), 1);
  EXPECT_EQ(slot->height(), 44 + 8);
  shown.item->setParentItem(nullptr);
}

TEST(AnnouncementEffectRules, SeedsCountsAndPatterns) {
  // Exact values pin the hash. A change in it would give announcements a different pattern, and
  // nothing else here would notice.
  EXPECT_EQ(annfx::seedOf(QString()), 0x14650FB0739D0383ULL);
  EXPECT_EQ(annfx::seedOf(QStringLiteral("abc")), 0xE16801510DB89EFDULL);

  struct Count {
    const char* effect;
    double w, h;
    int count;
  };
  // The counts for snow and confetti grow with the area and fit one flake per 500 square points
  // and one piece per 700, rounded: 280 × 44 = 12320 gives 24.6, so 25, and 17.6, so 18. With a
  // side of zero there are none, while sparkles stay at 16.
  for (const Count& c : {Count{"snow", 280, 44, 25}, Count{"confetti", 280, 44, 18}, Count{"snow", 280, 118, 66},
                         Count{"confetti", 280, 118, 47}, Count{"snow", 0, 118, 0}, Count{"confetti", 280, 0, 0},
                         Count{"sparkles", 0, 0, 16}}) {
    EXPECT_EQ(annfx::particleCount(QString::fromLatin1(c.effect), QSizeF(c.w, c.h)), c.count) << c.effect << c.w << "×" << c.h;
    // The frame must hold as many shapes as were counted, so no particle is left out at this
    // moment of the loop.
    EXPECT_EQ(int(annfx::frame(QString::fromLatin1(c.effect), 7, QSizeF(c.w, c.h), 0.3).size()), c.count) << c.effect;
  }
  // Effect names are matched with their case, and an unknown one draws nothing instead of falling
  // back to another effect.
  for (const char* none : {"none", "glow", "", "Snow"})
    EXPECT_TRUE(annfx::frame(QString::fromLatin1(none), 7, QSizeF(280, 118), 0.3).empty()) << none;

  // One announcement draws the same pattern at the same moment; another id
  // draws another.
  const auto bounds = [](const QString& id, double t) {
    // The bounding boxes stand for the pattern: they can be compared as a list, and they change as
    // soon as a piece is placed or turned differently.
    std::vector<QRectF> out;
    for (const auto& shape : annfx::frame(QStringLiteral("confetti"), annfx::seedOf(id), QSizeF(280, 118), t))
      out.push_back(shape.path.boundingRect());
    return out;
  };
  EXPECT_EQ(bounds(QStringLiteral("a-1"), 0.25), bounds(QStringLiteral("a-1"), 0.25));
  EXPECT_NE(bounds(QStringLiteral("a-1"), 0.25), bounds(QStringLiteral("a-2"), 0.25));
  EXPECT_NE(bounds(QStringLiteral("a-1"), 0.25), bounds(QStringLiteral("a-1"), 0.5));

  // The shimmer crosses in the first 1.8 s of every 4-second sweep, the same
  // for every seed.
  EXPECT_EQ(annfx::frame(QStringLiteral("shimmer"), 1, QSizeF(280, 44), 0.05).size(), 1u);
  EXPECT_TRUE(annfx::frame(QStringLiteral("shimmer"), 1, QSizeF(280, 44), 0.2).empty());
  EXPECT_EQ(annfx::frame(QStringLiteral("shimmer"), 1, QSizeF(280, 44), 0.05).front().path.boundingRect(),
            annfx::frame(QStringLiteral("shimmer"), 99, QSizeF(280, 44), 0.05).front().path.boundingRect());

  // The loop restarts every 12 seconds from 1 January 2001.
  const QDateTime start(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  EXPECT_DOUBLE_EQ(annfx::phaseAt(start), 0);
  // 15 seconds are one full loop and 3 seconds more, and 3 / 12 = 0.25.
  EXPECT_DOUBLE_EQ(annfx::phaseAt(start.addSecs(15)), 0.25);
}

TEST(AnnouncementEffectRules, ParticlesMoveWithTheAppClockAndStandStillWithReducedMotion) {
  const char* qml = R"(
import QtQuick
import Plimo
AnnouncementEffects { width: 420; height: 190; effect: "confetti"; seedText: "a-1"; seedOffset: -1 }
)";
  // A negative offset wraps below zero like the seed's own arithmetic.
  EXPECT_EQ(annfx::seedOf(QStringLiteral("a-1")) - 1, annfx::seedOf(QStringLiteral("a-1")) + ~std::uint64_t(0));
  {
    // The block closes this first window before motion is reduced for the second one.
    QmlSnapshot snapshot;
    auto shown = snapshot.show(qml, "announcement-particles", false);
    auto* fx = qobject_cast<AnnouncementEffects*>(shown.item);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->seed(), annfx::seedOf(QStringLiteral("a-1")) - 1);
    ASSERT_TRUE(fx->animating());
    // Waits until the item has caught up with the app's clock, so that "before" is a real phase
    // and not its starting value.
    ASSERT_TRUE(waitUntil([&] { return fx->phase() == annfx::phaseAt(snapshot.clock().wallNow()); }));
    const double before = fx->phase();
    // Three seconds of the app's clock are a quarter of the loop.
    snapshot.clock().advance(std::chrono::seconds(3));
    ASSERT_TRUE(waitUntil([&] { return fx->phase() != before; }));
    // Adding 1 before the remainder covers a loop that restarts in between: from 0.9 to 0.15 the
    // difference is −0.75, and −0.75 + 1 is again 0.25.
    EXPECT_NEAR(std::fmod(fx->phase() - before + 1, 1.0), 0.25, 1e-9);
    shown.item->setParentItem(nullptr);
  }
  // A guard and not two plain calls, because a failed ASSERT returns from the test early and would
  // leave the shared flag set. Being declared before the window, it resets the flag after the
  // window is gone.
  struct StillGuard {
    StillGuard() { StickerLayerView::setReduceMotion(true); }
    ~StillGuard() { StickerLayerView::setReduceMotion(false); }
  } still;
  QmlSnapshot snapshot;
  auto shown = snapshot.show(qml, "announcement-particles-still", false);
  auto* fx = qobject_cast<AnnouncementEffects*>(shown.item);
  ASSERT_NE(fx, nullptr);
  EXPECT_FALSE(fx->animating());
  // This grab gives the reference picture; the second one, taken after the clock has moved, must
  // equal it pixel for pixel.
  const QImage before = shown.window->grabWindow();
  snapshot.clock().advance(std::chrono::seconds(3));
  // Drawn once, at the start of the loop: a frame drawn after the clock
  // moved on is the same picture.
  EXPECT_EQ(shown.window->grabWindow(), before);
  EXPECT_EQ(fx->phase(), 0);
  // Reduced motion stops the particles but does not remove them: the full number is still drawn.
  EXPECT_EQ(fx->shapeCount(), annfx::particleCount(QStringLiteral("confetti"), QSizeF(420, 190)));
  shown.item->setParentItem(nullptr);
}

TEST(AnnouncementEffectRules, LegacyCardTexts) {
  // Russian picks the form by the last digits: 1 takes the first form, 2 to 4 the second, the rest
  // the third. Endings from 11 to 14 always take the third, so 111 and 112 differ from 101 and 22.
  const std::pair<std::int64_t, const char*> words[] = {
      {1, "подписчик"},    {21, "подписчик"},   {101, "подписчик"},   {2, "подписчика"},   {3, "подписчика"},
      {4, "подписчика"},   {22, "подписчика"},  {104, "подписчика"},  {0, "подписчиков"},  {5, "подписчиков"},
      {11, "подписчиков"}, {12, "подписчиков"}, {13, "подписчиков"}, {14, "подписчиков"}, {111, "подписчиков"},
      {112, "подписчиков"}};
  for (const auto& [n, word] : words) EXPECT_EQ(announcements::subscriberWord(n).toStdString(), word) << n;

  // No kind is set, which makes this an announcement of the older form. Fields are added one at a
  // time to show what each changes.
  AnnouncementDTO a;
  a.announcement_id = "old";
  a.title = "Канал";
  EXPECT_FALSE(announcements::legacyChannelLine(a).has_value());
  a.channel_is_verified = true;  // a seal without a name shows no line
  EXPECT_FALSE(AnnouncementsSlotLogic::entry(a).value("legacyVerified").toBool());
  a.channel_name = "Plimo";
  EXPECT_EQ(announcements::legacyChannelLine(a)->toStdString(), "Plimo");
  a.channel_subscriber_count = 1234;
  // The form of the word follows 34, the ending of 1234, and the number is written without a
  // separator between the thousands.
  EXPECT_EQ(announcements::legacyChannelLine(a)->toStdString(), "Plimo · 1234 подписчика");
  const QVariantMap entry = AnnouncementsSlotLogic::entry(a);
  EXPECT_TRUE(entry.value("legacy").toBool());
  EXPECT_TRUE(entry.value("legacyVerified").toBool());
  // A channel name alone does not mark the entry as leading to a channel; that takes the target
  // type set next.
  EXPECT_FALSE(entry.value("legacyChannel").toBool());
  a.target_type = "channel";
  EXPECT_TRUE(AnnouncementsSlotLogic::entry(a).value("legacyChannel").toBool());
  // Having a kind decides: the entry is no longer of the older form, though the channel fields are
  // still filled in.
  a.kind = "card";
  EXPECT_FALSE(AnnouncementsSlotLogic::entry(a).value("legacy").toBool());
}

TEST(AnnouncementScenes, LegacyCardAndEffectsInLightAndDark) {
  AnnouncementDTO legacy;
  legacy.announcement_id = "legacy-1";
  legacy.title = "Подпишитесь на новости Plimo, чтобы первыми узнавать о новых функциях";
  // Four lines of text, so that the limit on the body's height checked below has something to cut.
  legacy.body = "Раз в неделю — коротко о главном.\nИ ничего лишнего.\nТретья строка\nЧетвёртая";
  legacy.target_type = "channel";
  legacy.channel_name = "Plimo News";
  legacy.channel_is_verified = true;
  legacy.channel_subscriber_count = 21;
  AnnouncementDTO snow = announcement("neon");
  snow.announcement_id = "snow-1";
  snow.effect = "snow";
  AnnouncementDTO confetti = announcement();
  confetti.announcement_id = "confetti-1";
  confetti.effect = "confetti";
  AnnouncementDTO sparkles = announcement("graphite");
  sparkles.announcement_id = "sparkles-1";
  sparkles.kind = "strip";
  sparkles.effect = "sparkles";
  // The QML picks these by index, so their order here must match entries[0] to entries[3] there.
  const QVariantList entries{AnnouncementsSlotLogic::entry(legacy), AnnouncementsSlotLogic::entry(snow),
                             AnnouncementsSlotLogic::entry(confetti), AnnouncementsSlotLogic::entry(sparkles)};
  const char* qml = R"(
import QtQuick
import Plimo
Column {
    property var entries
    width: 300
    padding: 10
    spacing: 14
    LegacyAnnouncementCard { objectName: "legacy"; width: 280; entry: entries[0] }
    AnnouncementBanner { objectName: "snowCard"; width: 280; entry: entries[1] }
    AnnouncementBanner { objectName: "confettiCard"; width: 280; entry: entries[2] }
    AnnouncementBanner { objectName: "sparklesStrip"; width: 280; entry: entries[3] }
}
)";
  for (const bool dark : {false, true}) {
    QmlSnapshot snapshot;
    auto shown = snapshot.show(qml, "announcement-effects", dark, {{"entries", entries}});
    ASSERT_NE(shown.item, nullptr);
    QQuickItem* card = findItem(shown.item, "legacy");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(findItem(card, "legacySymbol")->property("name").toString().toStdString(), "megaphone.fill");
    EXPECT_TRUE(findItem(card, "legacyVerified")->isVisible());
    // 21 ends in 1 and takes the singular form.
    EXPECT_EQ(findItem(card, "legacyChannelLine")->property("text").toString().toStdString(), "Plimo News · 21 подписчик");
    EXPECT_LE(findItem(card, "legacyBody")->height(), 40);  // two lines at most
    // A card's title is heavy (not black), a strip's semibold.
    for (const auto& [banner, weight] : {std::pair{"snowCard", QFont::ExtraBold}, {"confettiCard", QFont::ExtraBold},
                                         {"sparklesStrip", QFont::DemiBold}}) {
      QQuickItem* title = findShownItem(findItem(shown.item, banner), QStringLiteral("announcementTitle"));
      ASSERT_NE(title, nullptr) << banner;
      EXPECT_EQ(title->property("font").value<QFont>().weight(), weight) << banner;
    }
    // The close button closes only.
    QSignalSpy tapped(card, SIGNAL(tapped()));
    QSignalSpy closed(card, SIGNAL(closed()));
    QQuickItem* close = findItem(card, "legacyClose");
    // The point (11, 11) lies within the close button. The click must stop there: if it also
    // reached the card below, "tapped" would count it.
    QTest::mouseClick(shown.window.get(), Qt::LeftButton, {}, close->mapToScene(QPointF(11, 11)).toPoint());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(tapped.count(), 0);
    // Away from the close button, the card itself takes the click, which also shows that the zero
    // above was not due to a dead signal.
    QTest::mouseClick(shown.window.get(), Qt::LeftButton, {}, card->mapToScene(QPointF(60, 20)).toPoint());
    EXPECT_EQ(tapped.count(), 1);
    const QImage image = shown.window->grabWindow();
    EXPECT_TRUE(image.save(outputDir() + (dark ? "/announcement-effects-dark.png" : "/announcement-effects-light.png")));
    // Takes the view out of the window's scene before the snapshot of this pass is destroyed.
    shown.item->setParentItem(nullptr);
  }
}

}  // namespace plimo::announcement_views_test
