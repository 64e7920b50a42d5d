// The conversation pane on the real QML, in the main window: its scenes in
// light and dark (build/test-output/conversation-*.png), the composer's keys
// reaching the pane, the order of its window monitors, a list at its end
// keeping its newest message in sight as the composer grows, the window's
// one Escape key beside an open sheet, and paging in a long chat that keeps
// the reading position.

#include "Harness/Await.h"
#include "Support/ItemSearch.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Services/Demo/MockPeople.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Conversation/ChatThreadView.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace plimo::conversation_pane_test {

using namespace std::chrono_literals;
using namespace test;

namespace {

const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

QVariantMap withState(AppState& state) { return {{"appState", QVariant::fromValue<QObject*>(&state)}}; }

ChatThreadViewLogic* paneLogic(QQuickItem* root) {
  QQuickItem* pane = findItem(root, "conversationPane");
  return pane ? qobject_cast<ChatThreadViewLogic*>(pane->property("logic").value<QObject*>()) : nullptr;
}

// The app clock of the pictures, which the delayed steps of the pane run on.
VirtualClock& viewClock() { return dynamic_cast<VirtualClock&>(appClock()); }

void typeText(QWindow* window, const QString& text) {
  for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

// A text item showing `text` anywhere in the window, its popups included.
bool showsText(QQuickItem* root, const QString& text) {
  if (!root || !root->isVisible()) return false;
  if (root->inherits("QQuickText") && root->property("text").toString() == text) return true;
  for (QQuickItem* child : root->childItems())
    if (showsText(child, text)) return true;
  return false;
}

bool near(QColor a, QColor b, int tolerance = 8) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

void save(QQuickWindow& window, const QString& name, bool dark) {
  const QImage image = window.grabWindow();
  const QString file = test::outputDir() + "/conversation-" + name + (dark ? "-dark.png" : "-light.png");
  EXPECT_TRUE(image.save(file)) << file.toStdString();
}

}  // namespace

// Each demonstration scene of the pane, in both appearances, with what its
// picture must show checked on the live items.
TEST(ConversationScenes, PicturesOfThePane) {
  struct Scene {
    const char* name;
    std::optional<std::string> demo;
    std::function<void(AppState&, ChatThreadViewLogic&)> setUp;
    std::function<void(QQuickItem*, ChatThreadViewLogic&)> check;
  };
  const std::vector<Scene> scenes{
      {"main", std::nullopt, nullptr,
       [](QQuickItem* root, ChatThreadViewLogic& pane) {
         EXPECT_EQ(pane.status().toStdString(), "печатает…");
         EXPECT_EQ(findShownItem(root, "headerStatus")->property("color").value<QColor>(), Theme::shared().accentText());
         EXPECT_TRUE(findShownItem(root, "messageList")->isVisible());
       }},
      {"composer-short", std::string("composer-short"), nullptr,
       [](QQuickItem* root, ChatThreadViewLogic&) {
         auto* input = findShownItem(root, "composerInput");
         const double line = input->property("lineHeight").toDouble();
         // Three lines: grown, not yet capped.
         EXPECT_EQ(input->height(), composerHeight(3 * line, line));
       }},
      {"composer-long", std::string("composer-long"), nullptr,
       [](QQuickItem* root, ChatThreadViewLogic&) {
         auto* input = findShownItem(root, "composerInput");
         const double line = input->property("lineHeight").toDouble();
         EXPECT_EQ(input->height(), composerHeight(100 * line, line));  // capped at eight lines
       }},
      {"album", std::string("album"), nullptr,
       [](QQuickItem* root, ChatThreadViewLogic& pane) {
         const auto* rows = pane.rows();
         int albums = 0;
         for (int row = 0; row < rows->rowCount(); ++row)
           if (rows->data(rows->index(row, 0), MessageRows::AlbumSizeRole).toInt() >= 2) ++albums;
         EXPECT_GE(albums, 1);
         EXPECT_NE(findShownItem(root, "messageList"), nullptr);
       }},
      {"request", std::string("request"), nullptr,
       [](QQuickItem* root, ChatThreadViewLogic& pane) {
         EXPECT_EQ(pane.placeholder().toStdString(), "Ответьте, чтобы принять запрос");
         EXPECT_EQ(findShownItem(root, "composerPlaceholder")->property("text").toString().toStdString(),
                   "Ответьте, чтобы принять запрос");
         EXPECT_EQ(pane.status().toStdString(), "не в контактах");
         EXPECT_EQ(findShownItem(root, "callButtons")->opacity(), 0.4);
       }},
      {"blocked", std::string("blocked"), nullptr,
       [](QQuickItem* root, ChatThreadViewLogic& pane) {
         EXPECT_EQ(pane.status().toStdString(), "заблокирован");
         EXPECT_EQ(findShownItem(root, "callButtons")->opacity(), 0.4);
         EXPECT_FALSE(findItem(root, "composerPanel")->isVisible());
         EXPECT_TRUE(findShownItem(root, "blockedBarSlot")->isVisible());
       }},
      {"search", std::nullopt,
       [](AppState& state, ChatThreadViewLogic& pane) {
         state.navigation()->setSearchingInChat(true);
         pane.setSearchQuery("макет");
       },
       [](QQuickItem* root, ChatThreadViewLogic& pane) {
         EXPECT_TRUE(findShownItem(root, "chatSearchField")->isVisible());
         EXPECT_TRUE(pane.searchHasMatches());
         EXPECT_EQ(findShownItem(root, "searchCounter")->property("text").toString(), pane.searchCounter());
         EXPECT_EQ(pane.searchCounter().left(4).toStdString(), "1 из");
       }},
  };
  for (const Scene& scene : scenes) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(std::string(scene.name) + (dark ? " dark" : " light"));
      QmlSnapshot snapshot;
      PaneWorld world;
      AppState& state = world.demo(scene.demo);
      auto shown = snapshot.show(kWindow, QString("conversation-") + scene.name, dark, withState(state),
                                 QSize(1360, 860));
      ASSERT_NE(shown.item, nullptr);
      ChatThreadViewLogic* pane = paneLogic(shown.item);
      ASSERT_NE(pane, nullptr);
      if (scene.setUp) scene.setUp(state, *pane);
      spin(300);
      scene.check(shown.item, *pane);
      save(*shown.window, scene.name, dark);
      // The pane's canvas below the header, and the header's hairline.
      const QImage image = shown.window->grabWindow();
      // Below the header: the search bar's or the request banner's surface,
      // or the pane's canvas (probed between the columns of incoming and own
      // bubbles, which a photo scrolled under the header would cover on the
      // right).
      const bool search = std::string(scene.name) == "search";
      const bool banner = std::string(scene.name) == "request";
      const auto below = search || banner ? Theme::Role::surface : Theme::Role::canvas;
      // (The banner's buttons sit at the right; its free middle is probed.)
      EXPECT_TRUE(near(image.pixelColor(search ? 1300 : banner ? 700 : 880, 70), Theme::color(below, dark)));
      shown.item->setParentItem(nullptr);
    }
  }
}

TEST(ConversationScenes, NothingSelectedShowsTheInvitation) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo();
  state.navigation()->setSelectedThreadID(std::nullopt);
  for (const bool dark : {false, true}) {
    auto shown = snapshot.show(kWindow, "conversation-none", dark, withState(state), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    EXPECT_FALSE(paneLogic(shown.item)->selected());
    EXPECT_TRUE(findShownItem(shown.item, "conversationEmptyState")->isVisible());
    EXPECT_EQ(findShownItem(shown.item, "headerTitle"), nullptr);
    save(*shown.window, "none", dark);
    shown.item->setParentItem(nullptr);
  }
}

// Return in the composer sends through the pane; Shift+Return breaks the
// line; the pane writing back the typed text keeps the caret; Escape in the
// composer runs the pane's chain.
TEST(ConversationComposer, KeysReachThePane) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.signedIn();
  const ThreadID anna("peer:u-anna");
  state.chatList()->setThreads({test::ViewState::chat(anna.rawValue(), "Анна")});
  state.messageState()->setMessages(anna, {PaneWorld::message("srv:1", anna.rawValue(), 60, false, "Привет", "u-anna")});
  state.navigation()->setSelectedThreadID(anna);
  auto shown = snapshot.show(kWindow, "conversation-composer-keys", false, withState(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();
  ASSERT_TRUE(waitUntil([&] { return window->isActive(); }, 2000));
  ChatThreadViewLogic* pane = paneLogic(shown.item);
  auto* text = findShownItem(shown.item, "composerText");
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(waitUntil([&] { return text->hasActiveFocus(); }, 2000));

  typeText(window, "ok");
  QTest::keyClick(window, Qt::Key_Return, Qt::ShiftModifier);
  typeText(window, "go");
  EXPECT_EQ(pane->draft().toStdString(), "ok\ngo");
  EXPECT_TRUE(findShownItem(shown.item, "sendButton")->isVisible());
  // The pane writes back the same text: the caret stays where it is.
  text->setProperty("cursorPosition", 1);
  pane->setDraft("ok\ngo");
  EXPECT_EQ(text->property("cursorPosition").toInt(), 1);
  text->setProperty("cursorPosition", 5);

  QTest::keyClick(window, Qt::Key_Return);
  PaneWorld::settle();
  ASSERT_EQ(world.engine()->sent.size(), 1u);
  EXPECT_EQ(state.messageState()->messages(anna).back().body, "ok\ngo");
  EXPECT_TRUE(pane->draft().isEmpty());
  EXPECT_EQ(text->property("text").toString(), "");
  EXPECT_TRUE(findShownItem(shown.item, "recordButton")->isVisible());

  // A pack emoji from the panel goes in at the caret.
  pane->setDraft("ab");
  text->setProperty("cursorPosition", 1);
  pane->inserter()->insert("🙂");
  EXPECT_EQ(pane->draft(), "a🙂b");

  // Escape in the composer: the reply ends, the draft stays; then the chat
  // closes.
  state.navigation()->setReplyTarget(state.messageState()->messages(anna).front());
  ASSERT_TRUE(waitUntil([&] { return findShownItem(shown.item, "composerContext")->isVisible(); }, 2000));
  ASSERT_TRUE(waitUntil([&] { return text->hasActiveFocus(); }, 2000));
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(state.navigation()->replyTarget());
  EXPECT_EQ(pane->draft(), "a🙂b");
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(state.navigation()->selectedThreadID());
  shown.item->setParentItem(nullptr);
}

// The pane's two window monitors: Ctrl+V's is installed before the swipe's
// when the pane comes on screen, and removed before it when the pane goes
// (the music library taking its place).
TEST(ConversationMonitors, ThePasteMonitorComesFirstAndGoesFirst) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.signedIn();
  const ThreadID anna("peer:u-anna");
  state.chatList()->setThreads({test::ViewState::chat(anna.rawValue(), "Анна")});
  state.navigation()->setSelectedThreadID(anna);
  auto shown = snapshot.show(kWindow, "conversation-monitors", false, withState(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  ChatThreadViewLogic* pane = paneLogic(shown.item);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->monitors().join(' ').toStdString(), "paste swipe");

  std::vector<std::string> left;
  QObject::connect(pane, &ChatThreadViewLogic::monitorsChanged, pane,
                   [&] { left.push_back(pane->monitors().join(' ').toStdString()); });
  QQuickItem* music = findShownItem(shown.item, "musicButton");
  ASSERT_NE(music, nullptr);
  QTest::mouseClick(shown.window.get(), Qt::LeftButton, Qt::NoModifier,
                    music->mapToScene(QPointF(music->width() / 2, music->height() / 2)).toPoint());
  ASSERT_TRUE(waitUntil([&] { return paneLogic(shown.item) == nullptr; }, 5000));
  EXPECT_EQ(left, (std::vector<std::string>{"swipe", ""}));
  shown.item->setParentItem(nullptr);
}

// A long chat at its newest message keeps that message in sight at the
// bottom edge while the list gets shorter under it (the composer grows line
// by line, the reply bar comes) and taller again: the list keeps its bottom
// edge itself, with no scroll of its own.
TEST(ConversationComposer, AListAtItsEndKeepsItsNewestMessageAsTheComposerGrows) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.signedIn();
  const ThreadID anna("peer:u-anna");
  state.chatList()->setThreads({test::ViewState::chat(anna.rawValue(), "Анна")});
  std::vector<ChatMessage> messages;
  for (int i = 0; i < 40; ++i)
    messages.push_back(PaneWorld::message("srv:" + std::to_string(i), anna.rawValue(), (40 - i) * 61.0, i % 2 == 0,
                                          "Сообщение " + std::to_string(i),
                                          i % 2 == 0 ? std::nullopt : std::optional<std::string>("u-anna")));
  state.messageState()->setMessages(anna, messages);
  state.navigation()->setSelectedThreadID(anna);
  auto shown = snapshot.show(kWindow, "conversation-list-end", false, withState(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();
  ASSERT_TRUE(waitUntil([&] { return window->isActive(); }, 2000));
  auto* list = findShownItem(shown.item, "messageList");
  auto* text = findShownItem(shown.item, "composerText");
  ASSERT_TRUE(list && text);
  ASSERT_TRUE(waitUntil([&] { return text->hasActiveFocus(); }, 2000));
  // The newest message's bottom, from the list's bottom edge.
  const auto newestGap = [&] {
    QQuickItem* newest = findShownItem(shown.item, "row-srv:39");
    return newest ? list->height() - newest->mapToItem(list, {0, newest->height()}).y() : -1000.0;
  };
  const double atEnd = newestGap();
  ASSERT_GE(atEnd, 0);
  ASSERT_LT(atEnd, 40);

  const double fullHeight = list->height();
  for (int line = 0; line < 8; ++line) {
    typeText(window, "line");
    QTest::keyClick(window, Qt::Key_Return, Qt::ShiftModifier);
  }
  ASSERT_TRUE(waitUntil([&] { return list->height() < fullHeight - 100; }, 2000)) << list->height();
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_NEAR(newestGap(), atEnd, 1.0) << "the composer grew over the newest message";
  state.navigation()->setReplyTarget(messages.front());
  ASSERT_TRUE(waitUntil([&] { return findShownItem(shown.item, "composerContext") != nullptr; }, 2000));
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_NEAR(newestGap(), atEnd, 1.0) << "the reply bar came over the newest message";
  save(*window, "list-end-composer-grown", false);

  // Back to one line and no reply: the list is as tall as before, still at
  // its end.
  state.navigation()->setReplyTarget(std::nullopt);
  paneLogic(shown.item)->setDraft(QString());
  ASSERT_TRUE(waitUntil([&] { return list->height() == fullHeight; }, 2000)) << list->height();
  ASSERT_TRUE(waitForSettledScene(*window));
  EXPECT_NEAR(newestGap(), atEnd, 1.0);
  shown.item->setParentItem(nullptr);
}

// One Escape key for the window: an open sheet takes it first and the chat
// stays; the search field's Escape closes the search; no shortcut is ever
// ambiguous.
TEST(ConversationComposer, OneEscapeKeyBesideSheetsAndSearch) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.demo();
  auto shown = snapshot.show(kWindow, "conversation-escape", false, withState(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();
  ASSERT_TRUE(waitUntil([&] { return window->isActive(); }, 2000));
  auto* router = shown.item->findChild<QObject*>("escapeRouter");
  ASSERT_NE(router, nullptr);
  QSignalSpy ambiguous(router, SIGNAL(activatedAmbiguously()));
  const auto selected = state.navigation()->selectedThreadID();
  ASSERT_TRUE(selected);

  // A sheet over the window takes Escape once its opening is over.
  state.navigation()->setShowingDevices(true);
  QObject* sheet = shown.item->findChild<QObject*>("devicesSheet");
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }, 5000));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !state.navigation()->showingDevices(); }, 2000));
  EXPECT_EQ(state.navigation()->selectedThreadID(), selected);

  // The search field has the focus: Escape closes the search, not the chat.
  state.navigation()->setSearchingInChat(true);
  auto* field = findShownItem(shown.item, "chatSearchField");
  ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }, 2000));
  typeText(window, "ok");
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(state.navigation()->searchingInChat());
  EXPECT_EQ(state.navigation()->selectedThreadID(), selected);
  EXPECT_TRUE(paneLogic(shown.item)->searchQuery().isEmpty());

  // Nothing focused in the pane, a tooltip up: the window's key runs the
  // chain.
  auto* info = findShownItem(shown.item, "infoButton");
  QTest::mouseMove(window, info->mapToScene({14, 14}).toPoint());
  ASSERT_TRUE(waitUntil([&] { return showsText(window->contentItem(), QStringLiteral("Информация")); }, 5000));
  window->contentItem()->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(state.navigation()->selectedThreadID());
  EXPECT_EQ(ambiguous.count(), 0);
  shown.item->setParentItem(nullptr);
}

// A long chat: reaching the top loads the next 80 older messages from the
// store and the message that was on top keeps its place on screen; paging
// waits 0.6 s after a chat is shown, and a step armed for a chat left within
// that time does not arm the next one.
TEST(ConversationPaging, TopLoadsOlderAndKeepsThePlace) {
  QmlSnapshot snapshot;
  PaneWorld world;
  const ThreadID anna("peer:u-anna");
  const ThreadID boris("peer:u-boris");
  std::vector<ChatMessage> stored;
  for (int i = 0; i < 500; ++i)
    stored.push_back(PaneWorld::message("srv:" + std::to_string(i), anna.rawValue(), (500 - i) * 61.0, i % 3 == 0,
                                        "Сообщение " + std::to_string(i), i % 3 == 0 ? std::nullopt
                                                                                     : std::optional<std::string>("u-anna")));
  stored.push_back(PaneWorld::message("srv:b", boris.rawValue(), 10, false, "Привет", "u-boris"));
  ChatThread annaThread = test::ViewState::chat(anna.rawValue(), "Анна");
  ChatThread borisThread = test::ViewState::chat(boris.rawValue(), "Борис", 1);
  AppState& state = world.signedIn({annaThread, borisThread}, stored);
  // The history is read when the chat is opened, its newest page first.
  EXPECT_FALSE(state.messageState()->hasMessageList(anna));
  state.navigation()->setSelectedThreadID(anna);
  ASSERT_EQ(state.messageState()->messages(anna).size(), static_cast<std::size_t>(MessagesState::kInitialMessages));

  auto shown = snapshot.show(kWindow, "conversation-paging", false, withState(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  ChatThreadViewLogic* pane = paneLogic(shown.item);
  auto* list = findShownItem(shown.item, "messageList");
  ASSERT_NE(list, nullptr);
  // Scrolled up as far as it goes, as a hand on the trackpad would: the list
  // learns where its top is as rows come into view.
  // It stops once a page came in.
  const auto inView = [&] { return list->property("sentinelInView").toBool(); };
  const auto topOfList = [&] {
    const std::size_t loaded = state.messageState()->messages(anna).size();
    for (int step = 0; step < 20 && !list->property("sentinelInView").toBool(); ++step) {
      list->setProperty("contentY", list->property("originY").toDouble());
      spin(10);
      if (state.messageState()->messages(anna).size() != loaded) break;
    }
  };
  const auto bottomOfList = [&] { QMetaObject::invokeMethod(list, "positionViewAtBeginning"); };

  // Shown at the newest message; the top coming into view this early loads
  // nothing (the list asks for a page the moment the top shows).
  EXPECT_NE(findShownItem(shown.item, "row-srv:499"), nullptr);
  topOfList();
  ASSERT_TRUE(inView());
  EXPECT_EQ(state.messageState()->messages(anna).size(), 60u);
  QQuickItem* top = findShownItem(shown.item, "row-srv:440");
  ASSERT_NE(top, nullptr);
  const double yBefore = top->mapToScene({0, 0}).y();

  // Armed: the next time the top comes into view, 80 older ones come in and
  // the message that was on top stays where it was.
  viewClock().advance(600ms);
  ASSERT_TRUE(pane->pagingReady());
  bottomOfList();
  ASSERT_TRUE(waitUntil([&] { return !inView(); }, 2000));
  topOfList();
  ASSERT_TRUE(waitUntil([&] { return state.messageState()->messages(anna).size() == 140u; }, 2000));
  ASSERT_TRUE(waitForSettledScene(*shown.window));  // the new rows laid out above
  top = findShownItem(shown.item, "row-srv:440");
  ASSERT_NE(top, nullptr);
  EXPECT_NEAR(top->mapToScene({0, 0}).y(), yBefore, 1.0);
  EXPECT_EQ(state.messageState()->messages(anna).front().id, MessageID("srv:360"));
  save(*shown.window, "paging", false);

  // Another chat within 0.6 s of showing one: the first chat's step finds
  // another token.
  state.navigation()->setSelectedThreadID(boris);
  viewClock().advance(300ms);
  state.navigation()->setSelectedThreadID(anna);
  viewClock().advance(350ms);  // Boris's step is due, and stale
  EXPECT_FALSE(pane->pagingReady());
  // Back from the one-message chat, the long one shows its newest message
  // at the bottom edge again.
  ASSERT_TRUE(waitForSettledScene(*shown.window));
  QQuickItem* newest = findShownItem(shown.item, "row-srv:499");
  ASSERT_NE(newest, nullptr);
  const double newestBottom = newest->mapToItem(list, {0, newest->height()}).y();
  EXPECT_GT(newestBottom, list->height() - 80);
  EXPECT_LE(newestBottom, list->height());
  bottomOfList();
  ASSERT_TRUE(waitUntil([&] { return !inView(); }, 2000));
  topOfList();
  ASSERT_TRUE(inView());
  EXPECT_EQ(state.messageState()->messages(anna).size(), 140u);
  viewClock().advance(300ms);
  EXPECT_TRUE(pane->pagingReady());
  shown.item->setParentItem(nullptr);
}

}  // namespace plimo::conversation_pane_test
