// The main window, its sheets and the composer input on the real QML:
// pictures in light and dark (build/test-output/), the colours the layout
// fixes, what the pointer hits at the QA probe points, the window buttons,
// and the composer's keys, growth, caret and undo.

#include "Harness/Await.h"
#include "Support/ItemSearch.h"
#include "PlimoMac/App/AppWindow.h"
#include "PlimoMac/Shell/ComposerTextView.h"
#include "PlimoMac/App/DesignSnapshot.h"
#include "PlimoMac/Shell/Theme.h"
#include "Support/QmlSnapshot.h"
#include "Support/ViewState.h"
#include "TestMain/TestPaths.h"

#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QTest>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using Role = Theme::Role;

namespace {

// Compares red, green and blue one by one and ignores alpha, so a translucent expected colour has
// to go through over() first. The default tolerance takes in small differences from drawing: a
// channel of 100 matches 106 but not 107.
bool near(QColor a, QColor b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Lays a translucent colour on an opaque one the way the window draws it; the result is opaque
// whatever the alpha of the base. Black at alpha 64 covers 64/255, about a quarter, so a base
// channel of 200 comes out near 150.
QColor over(QColor top, QColor base) {
  const double a = top.alphaF();
  return QColor::fromRgbF(top.redF() * a + base.redF() * (1 - a), top.greenF() * a + base.greenF() * (1 - a),
                          top.blueF() * a + base.blueF() * (1 - a));
}

// For failure messages: #AARRGGBB, so the alpha that near() leaves out of the comparison can still
// be read.
std::string colourText(QColor c) { return c.name(QColor::HexArgb).toStdString(); }

// Sends one key click per byte, so the text has to be ASCII; a Cyrillic letter is two bytes in
// UTF-8 and would arrive as two wrong keys. The keys go to whatever holds the focus in the window,
// so the focus must be settled before the call.
void type(QWindow* window, const char* text) {
  for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
}

// The map holds a bare pointer and owns nothing: the state has to outlive the scene that is shown
// with it.
QVariantMap withState(AppState& state) { return {{"appState", QVariant::fromValue<QObject*>(&state)}}; }

// RootView names no appState here; each test hands it over in the map from withState().
const char* kRoot = R"(
import QtQuick
import Plimo
RootView {}
)";

}  // namespace

// Renders the same state twice and samples three points on one horizontal line, y = 780: the
// sidebar at x = 150, the border at 300 and the pane at 900. The points hold only for a window of
// 1360 by 860, so a change of size or column width means choosing them again.
TEST(MainWindowScreens, SidebarAndPanesInLightAndDark) {
  QmlSnapshot snapshot;
  ViewState view;
  view.fillSample();
  view.state().directory()->setRequests({ViewState::request("u-x", "Ирина")});
  for (const bool dark : {false, true}) {
    const QImage image = snapshot.render(kRoot, "main-window", dark, withState(view.state()), QSize(1360, 860));
    // Ends the test here, since the pixels of a null image say nothing about the colours.
    ASSERT_FALSE(image.isNull());
    // The expected colours come from Theme, so the test fixes which role paints which area and not
    // the colour values themselves.
    const QColor sidebar = Theme::color(Role::sidebar, dark);
    const QColor canvas = Theme::color(Role::canvas, dark);
    // An empty stretch of the sidebar below the rows, and the canvas of the pane.
    EXPECT_TRUE(near(image.pixelColor(150, 780), sidebar)) << colourText(image.pixelColor(150, 780));
    EXPECT_TRUE(near(image.pixelColor(900, 780), canvas)) << colourText(image.pixelColor(900, 780));
    // The hairline between them.
    EXPECT_TRUE(near(image.pixelColor(300, 780), over(Theme::color(Role::hairline, dark), canvas)))
        << colourText(image.pixelColor(300, 780));
  }
}

// The folder editor needs its live item tree for the visibility check, so it is shown and grabbed
// by hand. The picker only has to produce a picture, and render() does that in one call.
TEST(MainWindowScreens, FolderEditorAndPickerSheets) {
  QmlSnapshot snapshot;
  ViewState view;
  view.fillSample();
  // A copy: the changes below reach only the draft given to the editor, and the stored folder
  // stays as the sample made it.
  ChatFolder folder = view.state().folders()->folders()[0];
  folder.include = {"peer:anna", "peer:gone"};
  folder.excludeMuted = true;
  // Opening the editor is a change of state and not a call on the sheet: a folder set here shows
  // the sheet, and nullopt further down closes it.
  view.state().folders()->setFolderEditor(folder);
  for (const bool dark : {false, true}) {
    auto shown = snapshot.show(kRoot, "folder-editor", dark, withState(view.state()), QSize(1360, 860));
    ASSERT_NE(shown.item, nullptr);
    auto* sheet = shown.item->findChild<QObject*>("folderEditor");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->property("visible").toBool());
    const QImage image = shown.window->grabWindow();
    // save() returns false when the file can't be written, so a missing output directory fails the
    // test instead of leaving an old picture behind.
    EXPECT_TRUE(image.save(outputDir() + (dark ? "/folder-editor-dark.png" : "/folder-editor-light.png")));
    // The window behind the sheet is dimmed by a quarter.
    EXPECT_TRUE(near(image.pixelColor(150, 780), over(QColor(0, 0, 0, 64), Theme::color(Role::sidebar, dark)), 8))
        << colourText(image.pixelColor(150, 780));
    // Takes the scene out of its window before both are destroyed at the end of the pass; the
    // other tests that use show() end the same way.
    shown.item->setParentItem(nullptr);
  }
  // The picker is drawn from the same state, so the editor is closed first.
  view.state().folders()->setFolderEditor(std::nullopt);

  // The state is set on the root item, so the wrapper declares appState and the picker reads it
  // from its parent. begin() runs once the component is complete and its properties have their
  // values.
  const QString picker = R"(
import QtQuick
import Plimo
Item {
    property QtObject appState
    ChatPicker {
        appState: parent.appState
        title: "Добавить чаты"
        Component.onCompleted: begin(["peer:anna", "peer:gone"])
    }
})";
  for (const bool dark : {false, true})
    EXPECT_FALSE(snapshot.render(picker, "chat-picker", dark, withState(view.state()), QSize(600, 640)).isNull());
}

// Loads the whole main window through loadMainWindow() instead of a snapshot scene, because the
// window's own minimum width is checked as well as its contents. The probe points are fixed pixels
// and hold only at the size set below.
TEST(MainWindowScreens, ProbesHitTheirControlsAndButtonsSitInTheStrip) {
  QmlSnapshot snapshot;  // the clock and time zone of screenshots
  ViewState view;
  view.fillSample();
  // The engine owns the root objects it creates, so it has to stay in scope for as long as window
  // is used.
  auto engine = plimo::mac::loadMainWindow(&view.state());
  ASSERT_NE(engine, nullptr);
  auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
  ASSERT_NE(window, nullptr);
  window->resize(1360, 860);
  // Positions are right only after the new size has gone through layout; probing earlier could hit
  // controls where they stood at the old size.
  ASSERT_TRUE(waitForSettledScene(*window));

  // Looks for the name anywhere in the chain, so the point may land on a part inside the button
  // and still count.
  EXPECT_TRUE(DesignSnapshot::hitChain(*window, {282, 26}).contains("newChatButton"))
      << DesignSnapshot::hitChain(*window, {282, 26}).join(" < ").toStdString();
  // Any chat row will do. Which chat lies at this height depends on the order of the sample, and
  // the probe doesn't rely on it.
  const QStringList row = DesignSnapshot::hitChain(*window, {136, 329});
  EXPECT_TRUE(std::any_of(row.begin(), row.end(), [](const QString& name) { return name.startsWith("row-"); }))
      << row.join(" < ").toStdString();

  auto* close = findItem(window->contentItem(), "window-close");
  ASSERT_NE(close, nullptr);
  // The top left corner in window coordinates. The vertical check adds half the height, so it
  // fixes the button's centre line at 26, the same height at which the new chat button was probed.
  const QPointF at = close->mapToScene({0, 0});
  EXPECT_EQ(at.x(), 20);
  EXPECT_EQ(at.y() + close->height() / 2, 26);

  // The window may not get narrower than its columns with the inspector open.
  EXPECT_EQ(window->minimumWidth(), 1040);
  // The limit follows the state at once, with no wait in between, and opening the inspector raises
  // it by 42.
  view.state().navigation()->setInspectorVisible(true);
  EXPECT_EQ(window->minimumWidth(), 1082);
  // Unlinking returns the window to the pairing screen.
  view.state().session()->setIsPaired(false);
  // Searched for without a wait: the pairing screen has to exist as soon as the state changes.
  EXPECT_NE(findItem(window->contentItem(), "pairingScreen"), nullptr);
}

// The timing run scrolls the open chat, even where the chat list is far
// taller than the few messages the chat has; the scroll probe takes the
// tallest list, here the chat list.
TEST(MainWindowScreens, ScrollRunTakesTheOpenChatsMessagesOverATallerChatList) {
  // Sets up the case where choosing by height alone goes wrong: 300 chats in the list against a
  // single message in the open chat.
  QmlSnapshot snapshot;
  ViewState view;
  view.fillSample();
  std::vector<ChatThread> many;
  for (int i = 0; i < 300; ++i) many.push_back(ViewState::chat("peer:p" + std::to_string(i), "Чат " + std::to_string(i), i));
  view.state().chatList()->setThreads(many);
  // The message belongs to the first chat made by the loop. Its threadID, the key given to
  // setMessages() and the selected thread have to be the same id, or the open chat would have
  // nothing to show.
  ChatMessage hello;
  hello.id = MessageID("srv:hello");
  hello.threadID = ThreadID("peer:p0");
  hello.kind = MessageKind::text;
  hello.body = "Привет";
  view.state().messageState()->setMessages(hello.threadID, {hello});
  view.state().navigation()->setSelectedThreadID(hello.threadID);
  auto engine = plimo::mac::loadMainWindow(&view.state());
  ASSERT_NE(engine, nullptr);
  auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
  ASSERT_NE(window, nullptr);
  window->resize(1360, 860);
  ASSERT_TRUE(waitForSettledScene(*window));

  auto* chats = findItem(window->contentItem(), "chatList");
  QQuickItem* target = DesignSnapshot::scrollTarget(*window);
  ASSERT_NE(chats, nullptr);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->objectName(), "messageList");
  // Proves that the setup is the hard case. If the messages were the taller list, the name check
  // above would pass without telling the two ways of choosing apart.
  EXPECT_GT(chats->property("contentHeight").toDouble(), target->property("contentHeight").toDouble());
  // Compares the items themselves, so the scroll probe must return this very list and not just one
  // of the same name.
  EXPECT_EQ(DesignSnapshot::tallestScrollView(*window), chats);
}

TEST(MainWindowScreens, RowClickSelectsAndShortcutsReachTheSidebar) {
  QmlSnapshot snapshot;
  ViewState view;
  view.fillSample();
  // With the library open beforehand, the click has two effects to prove: it selects the chat and
  // it leaves the library.
  view.state().navigation()->setShowingLibrary(true);
  auto shown = snapshot.show(kRoot, "main-window-interaction", false, withState(view.state()), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  // An item has active focus only while its window is active, and the shortcuts need an active
  // window too, so nothing is sent before that.
  shown.window->requestActivate();
  ASSERT_TRUE(waitUntil([&] { return shown.window->isActive(); }, 2000));
  auto* row = findItem(shown.item, "row-peer:anna");
  ASSERT_NE(row, nullptr);
  // The click lands 20 from the right edge and halfway down the row, worked out from the row's own
  // size, so it follows the row if the layout moves it.
  QTest::mouseClick(shown.window.get(), Qt::LeftButton, Qt::NoModifier,
                    row->mapToScene({row->width() - 20, row->height() / 2}).toPoint());
  EXPECT_EQ(view.state().navigation()->selectedThreadID(), std::optional(ThreadID("peer:anna")));
  EXPECT_FALSE(view.state().navigation()->showingLibrary());

  QTest::keyClick(shown.window.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(view.state().navigation()->showingNewChat());
  // Closed again through the state, so that the next shortcut meets the plain window.
  view.state().navigation()->setShowingNewChat(false);

  // Ctrl+F puts the typing into the search field; a search hides the tabs.
  QTest::keyClick(shown.window.get(), Qt::Key_F, Qt::ControlModifier);
  auto* search = findItem(shown.item, "searchField");
  ASSERT_NE(search, nullptr);
  // Typing before the focus has moved would send the letters somewhere else.
  ASSERT_TRUE(waitUntil([&] { return search->hasActiveFocus(); }, 2000));
  type(shown.window.get(), "plimo");
  auto* list = findItem(shown.item, "chatList");
  ASSERT_NE(list, nullptr);
  // Two chats of the sample match. The count is read straight after the last key, so the list has
  // to filter while the text is typed.
  EXPECT_EQ(list->property("count").toInt(), 2);
  EXPECT_FALSE(findItem(shown.item, "folderTabs")->isVisible());
  shown.item->setParentItem(nullptr);
}

// One scene runs through the whole life of a draft, and each step starts from the text and caret
// the step before left, so the order of the blocks matters.
TEST(Composer, KeysGrowthCaretAndUndoOnTheLiveInput) {
  QmlSnapshot snapshot;
  // The host plays the part of the app: edited writes the draft, and the draft comes back as text.
  // It only counts submits and doesn't clear the draft, so the test does the clearing itself. The
  // height is bound to contentHeightTarget, which makes growth visible as the composer's own
  // height.
  const QString qml = R"(
import QtQuick
import Plimo
Item {
    id: host
    width: 400
    height: 300
    property string draft: ""
    property int submits: 0
    property int escapes: 0
    property alias composer: composer
    ComposerTextView {
        id: composer
        objectName: "composer"
        width: 400
        height: contentHeightTarget
        text: host.draft
        placeholder: "Сообщение"
        onEdited: (text) => host.draft = text
        onSubmitted: host.submits += 1
        onEscaped: host.escapes += 1
    }
})";
  auto shown = snapshot.show(qml, "composer", false, {}, QSize(400, 300));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();
  ASSERT_TRUE(waitUntil([&] { return window->isActive(); }, 2000));
  auto* composer = shown.item->findChild<QQuickItem*>("composer");
  // The inner item holds the caret, the selection and the focus; the outer one gives the height
  // and the signals.
  auto* text = shown.item->findChild<QQuickItem*>("composerText");
  ASSERT_NE(composer, nullptr);
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(waitUntil([&] { return text->hasActiveFocus(); }, 2000));  // focus on first showing
  // Measured against the composer's own property and not a number, so the check doesn't depend on
  // the font.
  const double minHeight = composer->property("minHeight").toDouble();
  EXPECT_EQ(composer->height(), minHeight);
  EXPECT_TRUE(shown.item->findChild<QQuickItem*>("composerPlaceholder")->isVisible());

  type(window, "ab");
  QTest::keyClick(window, Qt::Key_Return, Qt::ShiftModifier);
  type(window, "c");
  EXPECT_EQ(shown.item->property("draft").toString(), "ab\nc");
  EXPECT_EQ(shown.item->property("submits").toInt(), 0);
  // Return without Shift submits and adds no line. The host keeps the draft, so the text is still
  // there and the placeholder stays hidden.
  QTest::keyClick(window, Qt::Key_Return);
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_EQ(shown.item->property("submits").toInt(), 1);
  EXPECT_EQ(shown.item->property("escapes").toInt(), 1);
  EXPECT_FALSE(shown.item->findChild<QQuickItem*>("composerPlaceholder")->isVisible());

  // The host writing back the typed text moves nothing.
  text->setProperty("cursorPosition", 1);
  // The caret stands at 1 in a text of four characters, so a reset that threw it to the start or
  // the end would show.
  shown.item->setProperty("draft", "ab\nc");
  EXPECT_EQ(text->property("cursorPosition").toInt(), 1);

  // Nine lines grow it to eight and no further.
  for (int line = 0; line < 9; ++line) QTest::keyClick(window, Qt::Key_Return, Qt::ShiftModifier);
  // Two lines are there already, and nine breaks make eleven, well over the limit. Asking
  // composerHeight() about the height of 100 lines gives the capped value without repeating the
  // limit here.
  const double lineHeight = composer->property("lineHeight").toDouble();
  ASSERT_TRUE(waitUntil([&] { return composer->height() == composerHeight(100 * lineHeight, lineHeight); }, 2000))
      << composer->height();

  // Sent: the host clears; the input shrinks, and undo brings nothing back.
  shown.item->setProperty("draft", "");
  // The height may settle later than the text, so it is waited for.
  ASSERT_TRUE(waitUntil([&] { return composer->height() == minHeight; }, 2000)) << composer->height();
  QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(text->property("text").toString(), "");
  EXPECT_EQ(text->property("cursorPosition").toInt(), 0);

  // Another view types at the caret, replacing the selection.
  ComposerInserter inserter;
  // A fresh text for the insertion: "привет" takes positions 0 to 5, the space 6 and "мир" 7 to 9,
  // so selecting from 7 to 10 covers exactly the last word.
  shown.item->setProperty("draft", "привет мир");
  composer->setProperty("inserter", QVariant::fromValue<QObject*>(&inserter));
  QMetaObject::invokeMethod(text, "select", Q_ARG(int, 7), Q_ARG(int, 10));
  // The result is read from the host's draft, so the inserted text has to be reported as an edit
  // like typed text and not only appear in the input.
  inserter.insert("🙂");
  EXPECT_EQ(shown.item->property("draft").toString(), "привет 🙂");
  shown.item->setParentItem(nullptr);
  // The inserter lives on the stack and outlasts the composer here, so it mustn't hold on to the
  // deleted item.
  shown.root.reset();
  inserter.insert("gone");  // the composer is gone: nothing happens
}

// Drives the sheet by keyboard alone: a Return that is refused, then Escape. The refusal has to
// leave the editor open, or the Escape step would have nothing to close.
TEST(MainWindowScreens, FolderEditorKeysReturnSavesEscapeCloses) {
  QmlSnapshot snapshot;
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  state.folders()->setFolderEditor(ChatFolder("fnew", ""));
  auto shown = snapshot.show(kRoot, "folder-editor-keys", false, withState(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();
  ASSERT_TRUE(waitUntil([&] { return window->isActive(); }, 2000));
  auto* name = findItem(window->contentItem(), "folderName");
  ASSERT_NE(name, nullptr);
  // Puts the focus in the name field explicitly, so the typed letters don't depend on where the
  // sheet places it at first.
  name->forceActiveFocus();
  type(window, "Inbox");

  // Return saves; a name alone is refused and the sheet stays.
  QTest::keyClick(window, Qt::Key_Return);
  auto* error = findItem(window->contentItem(), "editorError");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->property("text").toString(), "Добавьте хотя бы один чат или тип чатов");
  EXPECT_TRUE(state.folders()->folderEditor().has_value());

  // Escape closes it without saving.
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !state.folders()->folderEditor().has_value(); }, 2000));
  // Still the sample's two folders: neither the refused Return nor Escape has added the new one.
  EXPECT_EQ(state.folders()->folders().size(), 2u);
  shown.item->setParentItem(nullptr);
}

namespace {

// Searches depth first and returns the first visible menu item with exactly this text, or null.
// The class is compared by name, which needs no private Qt header and also matches menu items
// derived in QML. Visibility counts the parents too, so the entries of a closed menu aren't found.
QQuickItem* itemWithText(QQuickItem* root, const QString& text) {
  if (root->isVisible() && root->inherits("QQuickMenuItem") && root->property("text").toString() == text) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = itemWithText(child, text)) return found;
  return nullptr;
}

}  // namespace

// Opens the menu with a real right click and picks an entry with a left one, then reads the effect
// from the state.
TEST(MainWindowScreens, RowContextMenuActsOnItsChat) {
  QmlSnapshot snapshot;
  ViewState view;
  view.fillSample();
  AppState& state = view.state();
  // The entry for removing a chat from a folder makes sense only with a folder selected, so this
  // comes before the menu opens.
  state.folders()->setSelectedFolderID("fwork");
  auto shown = snapshot.show(kRoot, "row-menu", true, withState(state), QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  auto* row = findItem(shown.item, "row-group:club");
  ASSERT_NE(row, nullptr);
  const QPoint at = row->mapToScene({row->width() - 30, row->height() / 2}).toPoint();
  QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, at);
  ASSERT_TRUE(waitForSettledScene(*window));  // the menu is open and drawn
  const QImage image = window->grabWindow();
  EXPECT_TRUE(image.save(outputDir() + "/row-menu-dark.png"));

  // The club is muted, has unread messages and belongs to the selected folder.
  EXPECT_NE(itemWithText(window->contentItem(), "Включить уведомления"), nullptr);
  EXPECT_NE(itemWithText(window->contentItem(), "Убрать из папки"), nullptr);
  QQuickItem* markRead = itemWithText(window->contentItem(), "Отметить прочитанным");
  ASSERT_NE(markRead, nullptr);
  // Clicks the middle of the entry, where it is drawn now; the menu has to be settled for that
  // position to hold.
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    markRead->mapToScene({markRead->width() / 2, markRead->height() / 2}).toPoint());
  // Read by position: this relies on the clicked chat being the fourth in threadRows().
  EXPECT_EQ(state.chatList()->threadRows()[3].unreadCount, 0);
  shown.item->setParentItem(nullptr);
}
