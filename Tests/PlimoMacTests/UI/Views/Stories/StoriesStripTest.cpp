// The stories strip and its collapsed stack: labels, the stack's choice and
// order, the add badge and the upload indicator of the own entry, what a
// click opens, and the pictures of the sidebar with the strip and with the
// stack in light and dark (build/test-output/stories-*.png).

#include "Harness/Await.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Stories/StoriesStrip.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace plimo::stories_strip_test {

using namespace plimo::test;

namespace {

// The own-entry flag defaults to false, so a case has to pass it only for the user's own entry.
StoryPerson person(std::string id, std::string name, bool unseen, bool me = false) {
  return StoryPerson{std::move(id), std::move(name), unseen, me};
}

// Reducing people to ids lets one comparison check both who was chosen and in which order, and a
// failure prints readable ids.
std::vector<std::string> ids(const std::vector<StoryPerson>& people) {
  std::vector<std::string> out;
  for (const auto& p : people) out.push_back(p.id);
  return out;
}

}  // namespace

TEST(StoriesStripRules, LabelsByFirstWord) {
  // Leading spaces are skipped and the label ends at the next space, so "  Борис  Ким" gives
  // "Борис". A name of spaces alone holds no word and comes back unchanged instead of empty. The
  // own entry ignores its name and takes the fixed label.
  const std::pair<StoryPerson, const char*> cases[] = {
      {person("u1", "Анна Петрова", true), "Анна"},
      {person("u2", "  Борис  Ким", false), "Борис"},
      {person("u3", "Вера", false), "Вера"},
      {person("u4", "", false), ""},
      {person("u5", "   ", false), "   "},
      {person("me", "Сергей Иванов", false, true), "Моя история"},
  };
  for (const auto& [p, expected] : cases) EXPECT_EQ(stories::label(p), expected) << p.name;
  // The names are empty here, so neither key can depend on them: the own entry gives "me", another
  // person gives their id behind "peer:".
  EXPECT_EQ(stories::avatarKey(person("me", "", false, true)), "me");
  EXPECT_EQ(stories::avatarKey(person("u1", "", false)), "peer:u1");
}

TEST(StoriesStripRules, TheStackPrefersOthersAndUnseenAndKeepsThree) {
  const auto me = person("me", "Я", false, true);
  // Five others; the third and the fifth have unseen stories.
  const std::vector<StoryPerson> five{me,
                                      person("a", "A", false),
                                      person("b", "B", false),
                                      person("c", "C", true),
                                      person("d", "D", false),
                                      person("e", "E", true)};
  // The own entry is left out, the unseen c and e come first in their given order, and a, the
  // first of the seen, fills the third place. That leaves b and d out.
  EXPECT_EQ(ids(stories::stackShown(five)), (std::vector<std::string>{"c", "e", "a"}));
  // The own entry appears only when there is nobody else; with a single other person, as in the
  // next check, the stack stays at one and is not filled up with it.
  EXPECT_EQ(ids(stories::stackShown({me})), (std::vector<std::string>{"me"}));
  EXPECT_EQ(ids(stories::stackShown({me, person("a", "A", false)})), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(stories::stackShown({}).empty());
}

TEST(StoriesStripEntries, OwnEntryBadgeUploadAndClicks) {
  PaneWorld world;
  AppState& state = world.demo();
  state.stories()->setStoryPeople({person("me", "Я", false, true), person("u-anna", "Анна Петрова", true)});
  // No items at all means the user has no story of their own, which is what puts the badge on
  // entry 0.
  state.stories()->setStoryItems({});
  StoriesStripLogic strip;
  strip.setState(&state);
  // Reads the rows anew on each call, so a check sees the values after the latest change. Nothing
  // spins the event loop in between, so the rows must be up to date by the time a setter returns.
  auto entry = [&](int i) { return strip.entries()->rows().at(i); };
  EXPECT_TRUE(entry(0).value("addBadge").toBool());
  EXPECT_TRUE(entry(0).value("labelStrong").toBool());
  EXPECT_FALSE(entry(1).value("addBadge").toBool());
  EXPECT_EQ(entry(1).value("label").toString().toStdString(), "Анна");

  state.stories()->setStoryUploading(true);
  EXPECT_TRUE(entry(0).value("uploading").toBool());
  EXPECT_FALSE(entry(1).value("uploading").toBool());
  state.stories()->setStoryUploading(false);

  // Someone's stories open the viewer on them.
  strip.open("u-anna");
  ASSERT_TRUE(state.stories()->storiesViewerUserID().has_value());
  EXPECT_EQ(*state.stories()->storiesViewerUserID(), "u-anna");
  // Cleared so that the check after opening "me" cannot be met by a value left from this click.
  state.stories()->setStoriesViewerUserID(std::nullopt);

  // With an own story there is no badge, and the own entry opens the viewer.
  StoryItem own;
  // An id is enough: the badge goes away because an item is listed under "me", whatever the item
  // holds.
  own.id = "s1";
  state.stories()->setStoryItems({{"me", {own}}});
  EXPECT_FALSE(entry(0).value("addBadge").toBool());
  strip.open("me");
  ASSERT_TRUE(state.stories()->storiesViewerUserID().has_value());
  EXPECT_EQ(*state.stories()->storiesViewerUserID(), "me");
}

// The strip scrolled to its end: watching the last person's stories there
// (their ring turns seen) keeps the entries where they are.
TEST(StoriesStripScenes, TheStripKeepsItsPlaceAsStoriesAreSeen) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo();
  std::vector<StoryPerson> people{person("me", "Я", false, true)};
  std::map<std::string, std::vector<StoryItem>> items;
  for (int i = 1; i <= 9; ++i) {
    const std::string id = "u" + std::to_string(i);
    people.push_back(person(id, "Человек " + std::to_string(i), true));
    StoryItem item;
    item.id = id + "-s1";
    // One unseen item each, so viewing that single item is enough to turn a person seen.
    items[id] = {item};
  }
  state.stories()->setStoryPeople(people);
  state.stories()->setStoryItems(items);
  state.stories()->setStoriesExpanded(true);
  auto shown = snapshot.show("import QtQuick\nimport Plimo\nRootView {}", "stories-scrolled", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  QQuickItem* row = nullptr;
  // The row is looked up again on every try because it may not exist yet; ten entries are the own
  // one plus the nine added above.
  ASSERT_TRUE(waitUntil([&] {
    row = findShownItem(shown.item, "storiesRow");
    return row && row->property("count").toInt() == 10;
  }));
  ASSERT_TRUE(waitForSettledScene(*window));
  // If everything fitted, the offset would stay at 0 and the rest of the test would prove nothing.
  ASSERT_GT(row->property("contentWidth").toDouble(), row->width()) << "the strip does not scroll";
  const QPointF middle = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
  // An angle delta of -1200 is ten wheel notches of 120 sideways, towards the end of the row.
  QWheelEvent wheel(middle, window->mapToGlobal(middle), QPoint(), QPoint(-1200, 0), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(window, &wheel);
  // Being at the end is not enough: the row must also have come to rest, or the offset recorded
  // next could still change by itself.
  ASSERT_TRUE(waitUntil([&] { return row->property("atXEnd").toBool() && !row->property("moving").toBool(); }));
  const double scrolled = row->property("contentX").toDouble();
  ASSERT_GT(scrolled, 0);
  // A QPointer turns null when its item is destroyed, so an entry that was rebuilt shows up below
  // as a failed check and not as a dangling pointer.
  QPointer<QQuickItem> last = findShownItem(shown.item, "story-u9");
  ASSERT_TRUE(last);
  const QPointF lastAt = last->mapToScene(QPointF());

  state.stories()->markStoryViewed("u9", "u9-s1");
  // Confirms that the person really turned seen and is still last; otherwise an unmoved strip
  // would mean nothing.
  ASSERT_FALSE(state.stories()->storyPeople().back().hasUnseen);
  // Delivers the work the change has posted, so the checks do not pass merely because an update is
  // still waiting.
  drainPostedEvents();
  ASSERT_TRUE(last) << "the strip made its entries anew";
  EXPECT_EQ(row->property("contentX").toDouble(), scrolled);
  EXPECT_EQ(last->mapToScene(QPointF()), lastAt);
  shown.item->setParentItem(nullptr);
}

TEST(StoriesStripScenes, TheStripAndTheStackInTheSidebar) {
  const char* qml = R"(
import QtQuick
import Plimo
RootView {}
)";
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // Everything is built anew for each theme, so the collapsed state at the end of the light pass
    // does not carry over into the dark one.
    QmlSnapshot snapshot;
    PaneWorld world;
    AppState& state = world.demo();
    ASSERT_FALSE(state.stories()->storyPeople().empty());
    state.stories()->setStoriesExpanded(true);
    auto shown = snapshot.show(qml, "stories", dark, {{"appState", QVariant::fromValue<QObject*>(&state)}},
                               QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    spin(300);
    QQuickItem* row = findShownItem(shown.item, "storiesRow");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->height(), 78);
    QQuickItem* own = findShownItem(shown.item, "story-me");
    ASSERT_NE(own, nullptr);
    // Every entry is 62 points wide; «Моя история», longer in this font,
    // is cut short at the end.
    QQuickItem* ownLabel = findShownItem(own, "storyLabel");
    ASSERT_NE(ownLabel, nullptr);
    EXPECT_EQ(own->width(), 62);
    EXPECT_EQ(ownLabel->width(), 62);
    EXPECT_GT(ownLabel->property("implicitWidth").toDouble(), 62);
    EXPECT_TRUE(ownLabel->property("truncated").toBool());
    const QImage expanded = shown.window->grabWindow();
    // Only the saving is checked; the picture is not compared with anything.
    EXPECT_TRUE(expanded.save(outputDir() + "/stories" + (dark ? "-dark.png" : "-light.png")));

    state.stories()->setStoriesExpanded(false);
    spin(300);
    QQuickItem* stack = findShownItem(shown.item, "storiesStack");
    ASSERT_NE(stack, nullptr);
    // Three pictures of 24 that overlap by 8 at two joins take 72 - 16 = 56. This is an upper
    // limit, since fewer people make a narrower stack.
    EXPECT_LE(stack->implicitWidth(), 3 * 24 - 2 * 8);
    const QImage collapsed = shown.window->grabWindow();
    EXPECT_TRUE(collapsed.save(outputDir() + "/stories-stack" + (dark ? "-dark.png" : "-light.png")));
    shown.item->setParentItem(nullptr);
  }
}

}  // namespace plimo::stories_strip_test
