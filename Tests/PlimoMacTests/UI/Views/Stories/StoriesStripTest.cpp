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

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace plimo::stories_strip_test {

using namespace plimo::test;

namespace {

StoryPerson person(std::string id, std::string name, bool unseen, bool me = false) {
  return StoryPerson{std::move(id), std::move(name), unseen, me};
}

std::vector<std::string> ids(const std::vector<StoryPerson>& people) {
  std::vector<std::string> out;
  for (const auto& p : people) out.push_back(p.id);
  return out;
}

}  // namespace

TEST(StoriesStripRules, LabelsByFirstWord) {
  const std::pair<StoryPerson, const char*> cases[] = {
      {person("u1", "Анна Петрова", true), "Анна"},
      {person("u2", "  Борис  Ким", false), "Борис"},
      {person("u3", "Вера", false), "Вера"},
      {person("u4", "", false), ""},
      {person("u5", "   ", false), "   "},
      {person("me", "Сергей Иванов", false, true), "Моя история"},
  };
  for (const auto& [p, expected] : cases) EXPECT_EQ(stories::label(p), expected) << p.name;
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
  EXPECT_EQ(ids(stories::stackShown(five)), (std::vector<std::string>{"c", "e", "a"}));
  EXPECT_EQ(ids(stories::stackShown({me})), (std::vector<std::string>{"me"}));
  EXPECT_EQ(ids(stories::stackShown({me, person("a", "A", false)})), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(stories::stackShown({}).empty());
}

TEST(StoriesStripEntries, OwnEntryBadgeUploadAndClicks) {
  PaneWorld world;
  AppState& state = world.demo();
  state.stories()->setStoryPeople({person("me", "Я", false, true), person("u-anna", "Анна Петрова", true)});
  state.stories()->setStoryItems({});
  StoriesStripLogic strip;
  strip.setState(&state);
  auto entry = [&](int i) { return strip.entries().at(i).toMap(); };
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
  state.stories()->setStoriesViewerUserID(std::nullopt);

  // With an own story there is no badge, and the own entry opens the viewer.
  StoryItem own;
  own.id = "s1";
  state.stories()->setStoryItems({{"me", {own}}});
  EXPECT_FALSE(entry(0).value("addBadge").toBool());
  strip.open("me");
  ASSERT_TRUE(state.stories()->storiesViewerUserID().has_value());
  EXPECT_EQ(*state.stories()->storiesViewerUserID(), "me");
}

TEST(StoriesStripScenes, TheStripAndTheStackInTheSidebar) {
  const char* qml = R"(
import QtQuick
import Plimo
RootView {}
)";
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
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
    EXPECT_TRUE(expanded.save(outputDir() + "/stories" + (dark ? "-dark.png" : "-light.png")));

    state.stories()->setStoriesExpanded(false);
    spin(300);
    QQuickItem* stack = findShownItem(shown.item, "storiesStack");
    ASSERT_NE(stack, nullptr);
    EXPECT_LE(stack->implicitWidth(), 3 * 24 - 2 * 8);
    const QImage collapsed = shown.window->grabWindow();
    EXPECT_TRUE(collapsed.save(outputDir() + "/stories-stack" + (dark ? "-dark.png" : "-light.png")));
    shown.item->setParentItem(nullptr);
  }
}

}  // namespace plimo::stories_strip_test
