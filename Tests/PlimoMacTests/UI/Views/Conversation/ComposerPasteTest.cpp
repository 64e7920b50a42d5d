// A long text pasted with Ctrl+V into the composer of the real window: it
// goes in over several frames, the key coming back at once, and ends up
// whole, drawn where it is scrolled to, and one step to undo; a paste sent
// with Return before it is all in goes whole.

#include "Harness/Await.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/Views/Conversation/ChatThreadView.h"
#include "Support/ItemSearch.h"
#include "Support/PaneWorld.h"
#include "Support/QmlSnapshot.h"
#include "TestMain/TestPaths.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace plimo::composer_paste_test {

using namespace test;

namespace {

const char* kWindow = R"(
import QtQuick
import Plimo
RootView {}
)";

// Short numbered lines, as a pasted log; exactly `length` characters, the
// last one a letter, so trimming takes nothing off.
QString pastedLines(qsizetype length) {
  QString text;
  for (int line = 1; text.size() < length; ++line)
    text += QStringLiteral("строка %1 из журнала сборки: всё в порядке\n").arg(line);
  text.truncate(length - 1);
  text += QLatin1Char('z');
  return text;
}

// A key pressed and let go with nothing else happening meanwhile (QTest
// lets the window run after each key event): what the key started is still
// under way when this returns.
void pressNow(QQuickWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QCoreApplication::sendEvent(window, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QCoreApplication::sendEvent(window, &release);
}

// Pixels of the item's visible part that differ from `background`.
int inkWithin(const QImage& grab, QQuickItem* item, QColor background) {
  const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect() & grab.rect();
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = grab.pixelColor(x, y);
      if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
              std::abs(c.blue() - background.blue()) > 120)
        ++ink;
    }
  return ink;
}

}  // namespace

TEST(ComposerPaste, ALongPasteGoesInOverFramesWholeAndOneStepToUndo) {
  QmlSnapshot snapshot;
  PaneWorld world;
  AppState& state = world.signedIn();
  const ThreadID anna("peer:u-anna");
  state.chatList()->setThreads({ViewState::chat(anna.rawValue(), "Анна")});
  state.messageState()->setMessages(anna, {PaneWorld::message("srv:1", anna.rawValue(), 60, false, "Пришли лог", "u-anna")});
  state.navigation()->setSelectedThreadID(anna);
  auto shown = snapshot.show(kWindow, "composer-paste", false,
                             {{"appState", QVariant::fromValue<QObject*>(&state)}}, QSize(1360, 860));
  ASSERT_NE(shown.item, nullptr);
  QQuickWindow* window = shown.window.get();
  window->requestActivate();
  ASSERT_TRUE(waitUntil([&] { return window->isActive(); }, 2000));
  QQuickItem* paneItem = findItem(shown.item, "conversationPane");
  auto* pane = qobject_cast<ChatThreadViewLogic*>(paneItem->property("logic").value<QObject*>());
  QQuickItem* input = findShownItem(shown.item, "composerInput");
  QQuickItem* field = findShownItem(shown.item, "composerText");
  ASSERT_TRUE(pane && input && field);
  ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }, 2000));
  const auto length = [&] { return field->property("length").toInt(); };

  // 100,000 characters: the key comes back with only the first part in,
  // and the window draws frames while the rest follows.
  const QString text = pastedLines(100000);
  QGuiApplication::clipboard()->setText(text);
  int frames = 0;
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
  pressNow(window, Qt::Key_V, Qt::ControlModifier);
  EXPECT_GT(length(), 0);
  EXPECT_LT(length(), text.size());
  EXPECT_TRUE(input->property("pasting").toBool());
  ASSERT_TRUE(waitUntil([&] { return !input->property("pasting").toBool(); }, 60000));
  EXPECT_GE(frames, 2);
  EXPECT_EQ(pane->draft(), text);
  EXPECT_EQ(field->property("text").toString(), text);

  // Too long to send: the notice counts it, and Return keeps it.
  QQuickItem* notice = findShownItem(shown.item, "draftNotice");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->property("text").toString(),
            "Сообщение длиннее 4096 символов (сейчас 100000). Сократите его или разделите на несколько.");
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_EQ(pane->draft(), text);

  // Its first lines, brought into view with Ctrl+Home, are drawn.
  QQuickItem* flick = field->parentItem()->parentItem();
  QTest::keyClick(window, Qt::Key_Home, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] {
    return field->property("cursorPosition").toInt() == 0 &&
           flick->property("contentY").toDouble() <= field->property("cursorRectangle").toRectF().y();
  }, 5000)) << flick->property("contentY").toDouble();
  const int framesBefore = frames;
  ASSERT_TRUE(waitUntil([&] { return frames > framesBefore; }, 5000));
  const QImage grab = window->grabWindow();
  grab.save(outputDir() + "/composer-paste-top.png");
  EXPECT_GT(inkWithin(grab, flick, Theme::color(Theme::Role::surface, false)), 500) << "the first lines are not drawn";

  // One step takes the whole paste back.
  QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(length(), 0);
  EXPECT_EQ(pane->draft(), QString());

  // Return right after Ctrl+V, with the paste not yet all in, sends it whole.
  const QString shorter = pastedLines(4000);
  QGuiApplication::clipboard()->setText(shorter);
  pressNow(window, Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(input->property("pasting").toBool());
  pressNow(window, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  PaneWorld::settle();
  ASSERT_EQ(world.engine()->sent.size(), 1u);
  EXPECT_EQ(state.messageState()->messages(anna).back().body, shorter.toStdString());
  EXPECT_EQ(length(), 0);
  shown.item->setParentItem(nullptr);
  QGuiApplication::clipboard()->clear();
}

}  // namespace plimo::composer_paste_test
