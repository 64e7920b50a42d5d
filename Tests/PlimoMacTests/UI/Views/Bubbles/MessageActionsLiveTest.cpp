// Reactions, the hover toolbar, the message menu and the picker sheets on the
// real window of a signed-in session: clicks and keys as a user makes them,
// and what reaches the state and the engine. Pictures of each in light and
// dark: build/test-output/actions-*.png.

#include "Harness/Await.h"
#include "Harness/StillCentre.h"
#include "PlimoMac/Shell/Theme.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QClipboard>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace plimo::message_actions_test {

using test::PaneWorld;
using test::QmlSnapshot;
using test::drainPostedEvents;
using test::spin;
using test::waitUntil;

namespace {

const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

// Only shown items.
QQuickItem* named(QQuickItem* root, const QString& name) {
  if (!root || !root->isVisible()) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = named(child, name)) return found;
  return nullptr;
}

// Menus and sheets live in the window's overlay.
QQuickItem* inWindow(QQuickWindow* window, const QString& name) { return named(window->contentItem(), name); }

// The centre of an item once it has stopped moving.
QPoint centreOf(QQuickItem* item) {
  EXPECT_NE(item, nullptr);
  return item ? plimo::test::stillCentre(item) : QPoint();
}

const ThreadID kChat("peer:anna");

class MessageActions : public ::testing::TestWithParam<bool> {
 protected:
  void open(bool dark = false) {
    ChatMessage mine = PaneWorld::message("srv:1", "peer:anna", 600, true, "Созвон в пять?", std::nullopt);
    mine.clientMessageID = "c1";
    mine.reactionByUser = {{"anna", "👍"}, {"me-user", "👍"}, {"bob", "🔥"}};
    ChatMessage theirs = PaneWorld::message("srv:2", "peer:anna", 300, false, "Да, давай", "anna");
    ChatMessage sticker = PaneWorld::message("srv:3", "peer:anna", 200, false, "😂", "anna");
    sticker.reactionByUser = {{"me-user", "❤️"}};
    AppState& s = world.signedIn({ChatThread{.id = kChat, .kind = ThreadKind::peer, .title = "Анна"},
                                  ChatThread{.id = ThreadID("peer:oleg"), .kind = ThreadKind::peer, .title = "Олег"}},
                                 {mine, theirs, sticker});
    state = &s;
    state->navigation()->setSelectedThreadID(kChat);
    shown = snapshot.show(kWindow, "actions", dark, {{"appState", QVariant::fromValue<QObject*>(state)}},
                          QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    window = shown.window.get();
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }, 2000));
    ASSERT_TRUE(waitUntil([&] { return row("srv:2") != nullptr; }, 3000));
  }

  QQuickItem* row(const char* id) { return named(shown.item, QStringLiteral("row-") + id); }
  QQuickItem* content(const char* id) { return named(row(id), QStringLiteral("content")); }

  // Rests the pointer on a message until its toolbar is there to click: in
  // sight and not on its way out (it fades in and out).
  void hover(const char* id) {
    QTest::mouseMove(window, centreOf(content(id)));
    ASSERT_TRUE(waitUntil(
        [&] {
          QQuickItem* toolbar = named(row(id), "hoverToolbar");
          return toolbar && toolbar->isVisible() && toolbar->isEnabled();
        },
        3000));
  }

  void save(const QString& name, bool dark) {
    const QImage image = window->grabWindow();
    EXPECT_TRUE(image.save(test::outputDir() + "/actions-" + name + (dark ? "-dark.png" : "-light.png")));
  }

  void TearDown() override {
    if (shown.item) shown.item->setParentItem(nullptr);
  }

  PaneWorld world;
  QmlSnapshot snapshot;
  QmlSnapshot::Shown shown;
  AppState* state = nullptr;
  QQuickWindow* window = nullptr;
};

}  // namespace

// Chips inside a text bubble and under a bare emoji; a chip click toggles
// the user's reaction; the picker from the toolbar replaces it, and Escape
// closes an open picker without closing the chat. Pictures of the chips,
// the toolbar with the picker open, and both.
TEST_P(MessageActions, ReactionsChipsPickerAndEscape) {
  const bool dark = GetParam();
  open(dark);
  QSignalSpy ambiguous(shown.item->findChild<QObject*>("escapeRouter"), SIGNAL(activatedAmbiguously()));

  // Own text: 👍 2 (the user's) then 🔥 inside the bubble; the bare emoji's
  // ❤️ hangs under it.
  QQuickItem* pills = named(row("srv:1"), "bubblePills");
  ASSERT_NE(pills, nullptr);
  QQuickItem* thumbs = named(pills, "chip-👍");
  ASSERT_NE(thumbs, nullptr);
  EXPECT_NE(named(pills, "chip-🔥"), nullptr);
  EXPECT_LT(thumbs->x(), named(pills, "chip-🔥")->x());
  EXPECT_NE(named(row("srv:3"), "reactionsRow"), nullptr);
  EXPECT_EQ(named(row("srv:2"), "reactionsRow"), nullptr);
  save("reactions", dark);

  // The user's own chip takes the reaction back.
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(thumbs));
  ASSERT_TRUE(waitUntil([&] { return !world.engine()->reactions.empty(); }, 2000));
  EXPECT_EQ(world.engine()->reactions.back().serverID, "1");
  EXPECT_EQ(world.engine()->reactions.back().emoji, std::nullopt);
  EXPECT_EQ(state->messageState()->messages(kChat).at(0).reactionByUser.count("me-user"), 0u);

  // Toolbar, then the picker: 🔥 goes on the other user's message.
  hover("srv:2");
  QQuickItem* toolbar = named(row("srv:2"), "hoverToolbar");
  ASSERT_NE(toolbar, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(named(toolbar, "toolbar-react")));
  ASSERT_TRUE(waitUntil([&] { return named(row("srv:2"), "reactionPicker") != nullptr; }, 2000));
  spin(200);
  save("picker", dark);
  QTest::mouseClick(window, Qt::LeftButton, {},
                    centreOf(named(named(row("srv:2"), "reactionPicker"), "pick-🔥")));
  ASSERT_TRUE(waitUntil([&] { return named(row("srv:2"), "reactionPicker") == nullptr; }, 2000));
  EXPECT_EQ(state->messageState()->messages(kChat).at(1).reactionByUser.at("me-user"), "🔥");

  // Escape with the picker open closes only the picker.
  hover("srv:2");
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(named(named(row("srv:2"), "hoverToolbar"), "toolbar-react")));
  ASSERT_TRUE(waitUntil([&] { return named(row("srv:2"), "reactionPicker") != nullptr; }, 2000));
  window->contentItem()->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return named(row("srv:2"), "reactionPicker") == nullptr; }, 2000));
  EXPECT_EQ(state->navigation()->selectedThreadID(), std::optional(kChat));
  // With no picker open the toolbar takes nothing: Escape reaches the pane.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(state->navigation()->selectedThreadID());
  EXPECT_EQ(ambiguous.count(), 0);
}

// The picker stands over the message above its own: opened on the bare
// emoji, its first emoji lies over the text bubble above and must be drawn
// there, not hidden under that bubble.
TEST_P(MessageActions, PickerIsDrawnOverTheMessageAbove) {
  const bool dark = GetParam();
  open(dark);
  hover("srv:3");
  const QImage before = window->grabWindow();
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(named(named(row("srv:3"), "hoverToolbar"), "toolbar-react")));
  // Fully out: it shows from its first frame and grows and fades in.
  ASSERT_TRUE(waitUntil(
      [&] {
        QQuickItem* slot = named(row("srv:3"), "pickerSlot");
        return slot && std::abs(slot->opacity() - 1) < 1e-3 && slot->scale() > 0.999;
      },
      2000));
  QQuickItem* heart = named(named(row("srv:3"), "reactionPicker"), "pick-❤️");
  ASSERT_NE(heart, nullptr);
  // Where the heart's cell lies over the bubble above.
  QQuickItem* above = content("srv:2");
  const QRect cell = heart->mapRectToScene(QRectF(0, 0, heart->width(), heart->height())).toRect() &
                     above->mapRectToScene(QRectF(0, 0, above->width(), above->height())).toRect();
  ASSERT_GE(cell.height(), 10) << "the fixture puts the picker over the bubble above";
  const QImage after = window->grabWindow();
  save("picker-over-the-message-above", dark);
  // Device pixels: the grabs may be larger than the window's points.
  const double ratio = double(after.width()) / window->width();
  const QRect pixels(QPoint(int(cell.left() * ratio), int(cell.top() * ratio)),
                     QPoint(int(cell.right() * ratio), int(cell.bottom() * ratio)));
  int changed = 0;
  for (int y = pixels.top(); y <= pixels.bottom(); ++y)
    for (int x = pixels.left(); x <= pixels.right(); ++x) {
      const QColor a = before.pixelColor(x, y);
      const QColor b = after.pixelColor(x, y);
      if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60)
        ++changed;
    }
  EXPECT_GT(changed, pixels.width() * pixels.height() / 10) << "the picker's ❤️ does not show over the message above";
}

// The context menu: a right-click and a Ctrl+click open it with the reaction
// row and the entries; a reaction there closes the menu and toggles; Escape
// closes the menu and leaves the chat; entries act on the state; Ctrl+C with
// no menu open is not the menu's.
TEST_P(MessageActions, ContextMenuOpensActsAndCloses) {
  const bool dark = GetParam();
  open(dark);

  QTest::mouseClick(window, Qt::RightButton, {}, centreOf(content("srv:2")));
  ASSERT_TRUE(waitUntil([&] { return inWindow(window, "messageMenu") != nullptr ||
                                     inWindow(window, "menuReactions") != nullptr; }, 2000));
  QQuickItem* reactions = inWindow(window, "menuReactions");
  ASSERT_NE(reactions, nullptr);
  EXPECT_EQ(reactions->width(), 236);
  EXPECT_EQ(reactions->height(), 40);
  for (const char* title : {"menuItem-Ответить", "menuItem-Копировать", "menuItem-Переслать…",
                            "menuItem-Пожаловаться…", "menuItem-Удалить у себя"})
    EXPECT_NE(inWindow(window, QString::fromUtf8(title)), nullptr) << title;
  EXPECT_EQ(inWindow(window, "menuItem-Удалить у всех"), nullptr);
  spin(250);
  save("menu", dark);

  // Escape closes the menu, not the chat.
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return inWindow(window, "menuReactions") == nullptr; }, 2000));
  EXPECT_EQ(state->navigation()->selectedThreadID(), std::optional(kChat));

  // Ctrl+click opens the same menu; 😮 closes it and reacts.
  QTest::mouseClick(window, Qt::LeftButton, Qt::ControlModifier, centreOf(content("srv:2")));
  ASSERT_TRUE(waitUntil([&] { return inWindow(window, "menuReact-😮") != nullptr; }, 2000));
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(inWindow(window, "menuReact-😮")));
  ASSERT_TRUE(waitUntil([&] { return inWindow(window, "menuReactions") == nullptr; }, 2000));
  EXPECT_EQ(state->messageState()->messages(kChat).at(1).reactionByUser.at("me-user"), "😮");

  // "Ответить" by its Ctrl key while the menu is open.
  QTest::mouseClick(window, Qt::RightButton, {}, centreOf(content("srv:2")));
  ASSERT_TRUE(waitUntil([&] { return inWindow(window, "menuItem-Ответить") != nullptr; }, 2000));
  QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return state->navigation()->replyTarget().has_value(); }, 2000));
  EXPECT_EQ(state->navigation()->replyTarget()->id, MessageID("srv:2"));

  // "Копировать" puts the body on the clipboard as plain text.
  QGuiApplication::clipboard()->setText("до");
  QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);  // no menu open: not the menu's copy
  drainPostedEvents();  // the key is handled as it is delivered; what it queued has run
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "до");
  QTest::mouseClick(window, Qt::RightButton, {}, centreOf(content("srv:2")));
  ASSERT_TRUE(waitUntil([&] { return inWindow(window, "menuItem-Копировать") != nullptr; }, 2000));
  QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == "Да, давай"; }, 2000));

  // The toolbar's "Ещё" opens the menu without the reaction row; "Удалить у
  // себя" removes the message here only.
  hover("srv:2");
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(named(named(row("srv:2"), "hoverToolbar"), "toolbar-more")));
  ASSERT_TRUE(waitUntil([&] { return inWindow(window, "menuItem-Удалить у себя") != nullptr; }, 2000));
  EXPECT_EQ(inWindow(window, "menuReactions"), nullptr);
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(inWindow(window, "menuItem-Удалить у себя")));
  ASSERT_TRUE(waitUntil([&] { return state->messageState()->messages(kChat).size() == 2u; }, 2000));
}

// The forward sheet opens for the message waiting to be forwarded, narrows
// by title, sends one copy on a click; Escape closes it sending nothing. The
// new-chat sheet lists the roster and opens a chat.
TEST_P(MessageActions, ForwardAndNewChatSheets) {
  const bool dark = GetParam();
  open(dark);

  state->sending()->setForwardTarget(state->messageState()->messages(kChat).at(1));
  ASSERT_TRUE(waitUntil([&] { return inWindow(window, "sheetRow-peer:oleg") != nullptr; }, 2000));
  spin(300);
  save("forward", dark);
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !state->sending()->forwardTarget().has_value(); }, 2000));
  // The sheet is gone, and nothing was sent (the click below sends exactly
  // one copy, to Oleg).
  EXPECT_TRUE(waitUntil([&] { return inWindow(window, "sheetRow-peer:oleg") == nullptr; }, 2000));
  EXPECT_TRUE(world.engine()->sent.empty());

  state->sending()->setForwardTarget(state->messageState()->messages(kChat).at(1));
  ASSERT_TRUE(waitUntil([&] { return inWindow(window, "sheetRow-peer:oleg") != nullptr; }, 2000));
  for (const QString& letter : {QStringLiteral("О"), QStringLiteral("Л")})
    QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, letter, Qt::NoModifier);
  ASSERT_TRUE(waitUntil([&] { return inWindow(window, "sheetRow-peer:anna") == nullptr; }, 2000));
  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(inWindow(window, "sheetRow-peer:oleg")));
  ASSERT_TRUE(waitUntil([&] { return world.engine()->sent.size() == 1u; }, 3000));
  EXPECT_EQ(world.engine()->sent[0].thread, ThreadID("peer:oleg"));
  EXPECT_EQ(world.engine()->sent[0].payload.body, "Да, давай");
  EXPECT_FALSE(state->sending()->forwardTarget().has_value());

  RosterEntryDTO oleg;
  oleg.peer_user_id = "Oleg";
  oleg.display_name = "Олег";
  oleg.handle = "oleg";
  RosterEntryDTO nina;
  nina.peer_user_id = "nina";
  nina.handle = "nina";
  state->directory()->setContacts({oleg, nina});
  state->navigation()->setShowingNewChat(true);
  ASSERT_TRUE(waitUntil([&] { return inWindow(window, "sheetRow-nina") != nullptr; }, 2000));
  spin(300);
  save("new-chat", dark);

  // A row under the pointer keeps the sheet's surface: no fill of its own.
  QQuickItem* ninaRow = inWindow(window, "sheetRow-nina");
  QTest::mouseMove(window, centreOf(ninaRow));
  ASSERT_TRUE(test::waitForSettledScene(*window));
  {
    const QImage image = window->grabWindow();
    const QPointF inside = ninaRow->mapToScene(QPointF(ninaRow->width() - 6, 6));
    const qreal ratio = image.devicePixelRatio();
    EXPECT_EQ(image.pixelColor(int(inside.x() * ratio), int(inside.y() * ratio)).rgb(), Theme::shared().surface().rgb())
        << "a hovered row is filled";
  }

  // A query that finds nobody: the shared empty state, 40 points down the
  // list, a 30-point symbol over a 12-point line.
  for (const QString& letter : {QStringLiteral("z"), QStringLiteral("z")})
    QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, letter, Qt::NoModifier);
  QQuickItem* empty = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (empty = inWindow(window, "sheetEmpty")) != nullptr; }, 2000));
  QQuickItem* rows = inWindow(window, "sheetRows");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(empty->mapToItem(rows, QPointF(0, 0)), QPointF(0, 40));
  EXPECT_EQ(empty->width(), rows->width());
  QQuickItem* emptyText = named(empty, "emptyStateText");
  ASSERT_NE(emptyText, nullptr);
  EXPECT_EQ(emptyText->property("text").toString(), QStringLiteral("Никого не нашли"));
  EXPECT_EQ(emptyText->property("font").value<QFont>().pixelSize(), 12);
  QQuickItem* emptySymbol = nullptr;
  for (QQuickItem* child : emptyText->parentItem()->childItems())
    if (child != emptyText) emptySymbol = child;
  ASSERT_NE(emptySymbol, nullptr);
  EXPECT_EQ(emptySymbol->property("name").toString(), QStringLiteral("person.2"));
  EXPECT_EQ(emptySymbol->property("size").toDouble(), 30);
  EXPECT_EQ(emptySymbol->mapToItem(rows, QPointF(0, 0)).y(), 80);
  save("new-chat-empty", dark);
  QTest::keyClick(window, Qt::Key_Backspace);
  QTest::keyClick(window, Qt::Key_Backspace);
  ASSERT_TRUE(waitUntil([&] { return inWindow(window, "sheetRow-nina") != nullptr; }, 2000));
  EXPECT_EQ(inWindow(window, "sheetEmpty"), nullptr);

  QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(inWindow(window, "sheetRow-nina")));
  ASSERT_TRUE(waitUntil([&] { return !state->navigation()->showingNewChat(); }, 2000));
  EXPECT_EQ(state->navigation()->selectedThreadID(), std::optional(ThreadID("peer:nina")));
}

INSTANTIATE_TEST_SUITE_P(Appearances, MessageActions, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace plimo::message_actions_test
