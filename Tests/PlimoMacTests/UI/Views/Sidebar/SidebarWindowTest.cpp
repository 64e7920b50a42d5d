// The sidebar in the real window, driven by the mouse and the keyboard: a
// click on a row's story avatar opens the stories without opening that chat,
// the avatar of a row without stories takes no click, the rest of the row
// (the corners of the avatar's square included) opens it; Escape typed into
// the search field lets the keyboard go, keeping the text and never closing
// the open chat; a search that finds nothing says so
// (build/test-output/sidebar-nothing-found-light.png); a chat's menu offers
// «Добавить в папку» only while there are folders, and the chevron that
// folds the stories strip is 10 points (sidebar-row-menu-light.png);
// Ctrl+F reaches the search from anywhere, right after Escape closed the
// chat too.

#include "Harness/Await.h"
#include "PlimoMac/Shell/Theme.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "Support/ShownTexts.h"
#include "TestMain/TestPaths.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace plimo::sidebar_window_test {

using namespace plimo::test;

namespace {

const char* kRoot = R"(
import QtQuick
import Plimo
RootView {}
)";

QVariantMap stateProps(AppState& state) { return {{"appState", QVariant::fromValue<QObject*>(&state)}}; }

void clickAt(QQuickWindow* window, QQuickItem* item, QPointF point) {
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, item->mapToScene(point).toPoint());
}

void clickCentre(QQuickWindow* window, QQuickItem* item) {
  clickAt(window, item, QPointF(item->width() / 2, item->height() / 2));
}

// The title in the open chat's header; empty with no chat open.
std::string headerTitle(QQuickItem* root) {
  QQuickItem* title = findShownItem(root, "headerTitle");
  return title ? title->property("text").toString().toStdString() : std::string();
}

// The row wears the selection colour.
bool looksSelected(QQuickItem* row) {
  QQuickItem* background = findItem(row, "rowBackground");
  return background && background->property("color").value<QColor>() == Theme::color(Theme::Role::selection, false);
}

void rightClickAt(QQuickWindow* window, QQuickItem* item, QPointF point) {
  QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, item->mapToScene(point).toPoint());
}

}  // namespace

TEST(SidebarWindow, AStoryAvatarOpensTheStoriesAndTheRestOfTheRowOpensTheChat) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo("stories");
  auto shown = snapshot.show(kRoot, "sidebar-avatar-click", false, stateProps(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();
  ASSERT_TRUE(waitForSettledScene(*window));
  QQuickItem* dmitry = findShownItem(shown.item, "row-peer:dmitry");
  QQuickItem* katya = findShownItem(shown.item, "row-peer:katya");
  ASSERT_NE(dmitry, nullptr);
  ASSERT_NE(katya, nullptr);
  ASSERT_NE(findShownItem(dmitry, "storyRing"), nullptr);
  ASSERT_EQ(findShownItem(katya, "storyRing"), nullptr) << "her chat's row has no stories";
  QQuickItem* dmitryAvatar = findShownItem(dmitry, "avatar");
  QQuickItem* katyaAvatar = findShownItem(katya, "avatar");

  // Her title opens her chat.
  clickCentre(window, findShownItem(katya, "rowTitle"));
  ASSERT_TRUE(waitUntil([&] { return headerTitle(shown.item) == "Катя Морозова"; }));

  // Inside his ring: his stories, while her chat stays open behind them and
  // after they close.
  clickCentre(window, dmitryAvatar);
  QQuickItem* viewer = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    viewer = findShownItem(shown.item, "storyViewer");
    return viewer && window->activeFocusItem() == viewer;
  }));
  EXPECT_EQ(state.stories()->storiesViewerUserID(), std::optional<std::string>("dmitry"));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return findShownItem(shown.item, "storyViewer") == nullptr; }));
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_EQ(headerTitle(shown.item), "Катя Морозова");
  EXPECT_TRUE(looksSelected(katya));
  EXPECT_FALSE(looksSelected(dmitry));

  // A corner of the avatar's square lies outside its circle: the row's click.
  clickAt(window, dmitryAvatar, QPointF(1, 1));
  ASSERT_TRUE(waitUntil([&] { return headerTitle(shown.item) == "Дмитрий Орлов"; }));
  EXPECT_FALSE(state.stories()->storiesViewerUserID().has_value());

  // Without stories the avatar's circle does nothing: no stories, and the
  // open chat stays.
  clickCentre(window, katyaAvatar);
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_EQ(headerTitle(shown.item), "Дмитрий Орлов");
  EXPECT_FALSE(state.stories()->storiesViewerUserID().has_value());
  EXPECT_FALSE(looksSelected(katya));
  shown.item->setParentItem(nullptr);
}

TEST(SidebarWindow, EscapeInTheSearchLetsTheFieldGoWithoutClosingTheChatAndNothingFoundIsSaid) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo();
  auto shown = snapshot.show(kRoot, "sidebar-search", false, stateProps(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();
  ASSERT_TRUE(waitForSettledScene(*window));
  ASSERT_EQ(headerTitle(shown.item), "Дмитрий Орлов");
  QQuickItem* field = findShownItem(shown.item, "searchField");
  QQuickItem* list = findShownItem(shown.item, "chatList");
  ASSERT_NE(field, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(findShownItem(shown.item, "nothingFound"), nullptr);

  clickCentre(window, field);
  ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
  for (const char c : {'z', 'z', 'z'}) QTest::keyClick(window, c);
  ASSERT_TRUE(waitUntil([&] { return findShownItem(shown.item, "nothingFound") != nullptr; }));
  QQuickItem* nothing = findShownItem(shown.item, "nothingFound");
  EXPECT_EQ(nothing->property("text").toString().toStdString(), "Ничего не найдено");
  EXPECT_EQ(list->property("count").toInt(), 0);
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_EQ(findShownItem(list, "row-peer:dmitry"), nullptr);
  EXPECT_TRUE(window->grabWindow().save(outputDir() + "/sidebar-nothing-found-light.png"));

  // Escape lets the keyboard go; the text stays and the chat stays open.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(field->hasActiveFocus());
  EXPECT_EQ(field->property("text").toString().toStdString(), "zzz");
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_EQ(headerTitle(shown.item), "Дмитрий Орлов");

  // The clear button empties the field; the list comes back.
  clickCentre(window, findShownItem(shown.item, "clearSearch"));
  EXPECT_EQ(field->property("text").toString().toStdString(), "");
  ASSERT_TRUE(waitUntil([&] { return findShownItem(list, "row-peer:dmitry") != nullptr; }));
  EXPECT_EQ(findShownItem(shown.item, "nothingFound"), nullptr);

  // Outside the field, Escape is the conversation's again: it closes the chat.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return headerTitle(shown.item).empty(); }));
  EXPECT_FALSE(state.navigation()->selectedThreadID().has_value());
  shown.item->setParentItem(nullptr);
}

TEST(SidebarWindow, AChatsMenuOffersFoldersOnlyWhileThereAreAnyAndTheStripFoldsByASmallChevron) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo("stories");
  ASSERT_FALSE(state.folders()->folders().empty());
  auto shown = snapshot.show(kRoot, "sidebar-row-menu", false, stateProps(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();
  ASSERT_TRUE(waitForSettledScene(*window));
  QQuickItem* katya = findShownItem(shown.item, "row-peer:katya");
  ASSERT_NE(katya, nullptr);
  const auto addToFolder = [&] { return findShownItem(window->contentItem(), "addToFolderEntry"); };

  rightClickAt(window, katya, QPointF(katya->width() / 2, katya->height() / 2));
  ASSERT_TRUE(waitUntil([&] { return addToFolder() != nullptr; }));
  EXPECT_EQ(addToFolder()->property("text").toString().toStdString(), "Добавить в папку");
  EXPECT_TRUE(addToFolder()->isEnabled());
  EXPECT_GT(addToFolder()->height(), 0);
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_TRUE(window->grabWindow().save(outputDir() + "/sidebar-row-menu-light.png"));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return addToFolder() == nullptr; }));

  // Every folder gone: the entry is not there at all, while the rest of the
  // menu is.
  state.folders()->setFolders({});
  ASSERT_TRUE(waitForSettledScene(*window));
  rightClickAt(window, katya, QPointF(katya->width() / 2, katya->height() / 2));
  const auto menuReads = [&] { return textsShownUnder(window->contentItem()); };
  ASSERT_TRUE(waitUntil([&] { return menuReads().contains("Без звука"); }));
  EXPECT_EQ(addToFolder(), nullptr);
  EXPECT_FALSE(menuReads().contains("Добавить в папку"));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !menuReads().contains("Без звука"); }));

  // The strip of this scene starts open: the chevron that folds it is 10
  // points, folds it, and the stack that takes its place opens it again.
  ASSERT_TRUE(state.stories()->storiesExpanded());
  const auto chevron = [&] {
    QQuickItem* symbol = findShownItem(shown.item, "storiesToggleSymbol");
    return symbol && symbol->property("name").toString() == "chevron.up" ? symbol : nullptr;
  };
  ASSERT_NE(chevron(), nullptr);
  EXPECT_EQ(chevron()->width(), 10);
  EXPECT_EQ(chevron()->height(), 10);
  clickCentre(window, chevron());
  QQuickItem* stack = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    stack = findShownItem(shown.item, "storiesStack");
    return stack && !state.stories()->storiesExpanded();
  }));
  ASSERT_TRUE(waitForSettledScene(*window));
  clickCentre(window, stack);
  ASSERT_TRUE(waitUntil([&] { return chevron() != nullptr; }));
  EXPECT_TRUE(state.stories()->storiesExpanded());
  shown.item->setParentItem(nullptr);
}

// Ctrl+F, which the empty pane offers, takes the keyboard to the sidebar's
// search wherever it is: from the composer of an open chat, and right after
// Escape has closed that chat. The closed chat's composer, hidden, keeps
// neither the keyboard nor what is typed.
TEST(SidebarWindow, CtrlFFindsTheSearchAlsoRightAfterEscapeClosedTheChat) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo();
  auto shown = snapshot.show(kRoot, "sidebar-find", false, stateProps(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();
  ASSERT_TRUE(waitForSettledScene(*window));
  ASSERT_EQ(headerTitle(shown.item), "Дмитрий Орлов");
  QQuickItem* field = findShownItem(shown.item, "searchField");
  ASSERT_NE(field, nullptr);
  const auto typeInto = [&](const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
  };
  // The keyboard is in the open chat's composer.
  const auto inComposer = [&] {
    QQuickItem* composer = findShownItem(shown.item, "composerInput");
    QQuickItem* focused = window->activeFocusItem();
    return composer && focused && (focused == composer || composer->isAncestorOf(focused));
  };

  // From the composer.
  QQuickItem* composer = findShownItem(shown.item, "composerInput");
  ASSERT_NE(composer, nullptr);
  clickCentre(window, composer);
  ASSERT_TRUE(waitUntil(inComposer));
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
  typeInto(QStringLiteral("dm"));
  EXPECT_EQ(field->property("text").toString(), "dm");
  clickCentre(window, findShownItem(shown.item, "clearSearch"));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !field->hasActiveFocus(); }));

  // Back in the composer, Escape closes the chat. The keyboard leaves with
  // it: what is typed now lands in no hidden draft, and Ctrl+F finds the
  // search.
  clickCentre(window, findShownItem(shown.item, "composerInput"));
  ASSERT_TRUE(waitUntil(inComposer));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return headerTitle(shown.item).empty(); }));
  ASSERT_TRUE(waitForSettledScene(*window));
  QQuickItem* hiddenText = findItem(shown.item, "composerText");
  ASSERT_NE(hiddenText, nullptr);
  EXPECT_FALSE(hiddenText->hasActiveFocus()) << "the closed chat's composer kept the keyboard";
  typeInto(QStringLiteral("zz"));
  EXPECT_EQ(hiddenText->property("text").toString(), "");
  QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(waitUntil([&] { return field->hasActiveFocus(); })) << "Ctrl+F after Escape found no search";
  typeInto(QStringLiteral("ka"));
  EXPECT_EQ(field->property("text").toString(), "ka");
  EXPECT_TRUE(window->grabWindow().save(outputDir() + "/sidebar-find-after-escape-light.png"));

  // The chat opened again has its empty draft and takes the keyboard.
  clickCentre(window, findShownItem(shown.item, "clearSearch"));
  ASSERT_TRUE(waitUntil([&] { return findShownItem(shown.item, "row-peer:dmitry") != nullptr; }));
  clickCentre(window, findShownItem(findShownItem(shown.item, "row-peer:dmitry"), "rowTitle"));
  ASSERT_TRUE(waitUntil([&] { return headerTitle(shown.item) == "Дмитрий Орлов"; }));
  EXPECT_TRUE(waitUntil(inComposer));
  EXPECT_EQ(findShownItem(shown.item, "composerText")->property("text").toString(), "");
  shown.item->setParentItem(nullptr);
}

}  // namespace plimo::sidebar_window_test
