// Menus and overlays as a hand uses them: the hover toolbar's «Ещё» menu
// stays open while the pointer travels from the row into it, and its entry
// is what the click reaches, not the picture beneath; Escape closes the
// topmost thing over the chat first (the viewer, a sheet, a menu), leaves
// the inspector beside the chat alone and then closes the chat; the viewer's ✕ closes the viewer and nothing else; Ctrl+F
// reaches the search right after Escape closed the chat.

#include "Support/FirstHour.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

namespace {

class FirstHourOverlays : public FirstHour {
 protected:
  // The picture's message, sent at the start of each journey.
  const ChatMessage* pictureMessage() const {
    for (const ChatMessage& m : state().messageState()->messages(annaChat()))
      if (m.isMine && m.kind == MessageKind::image) return &m;
    return nullptr;
  }
  bool viewerShown() const { return shown(QStringLiteral("photoViewer")) != nullptr; }
  bool inspectorShown() const {
    QQuickItem* column = item(QStringLiteral("inspectorColumn"));
    return column && column->isVisible() && column->opacity() == 1 && wholeOnScreen(column);
  }
  bool menuShown() const { return shown(QStringLiteral("menuItem-Удалить у себя")) != nullptr; }
};

}  // namespace

TEST_F(FirstHourOverlays, TheMoreMenuReachedWithAMovingPointerTakesItsClick) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  QQuickItem* picture = sendPicture();
  ASSERT_NE(picture, nullptr);
  ASSERT_TRUE(waitUntil([&] { return pictureMessage() && pictureMessage()->id.rawValue().starts_with("srv:"); }, 20000));
  QQuickItem* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = rowOf(*pictureMessage())) != nullptr; }, 10000));

  // The pointer comes to rest on the picture: the toolbar shows.
  moveTo(picture);
  QQuickItem* more = waitShown(QStringLiteral("toolbar-more"), 5000);
  ASSERT_NE(more, nullptr);
  // Over to «Ещё», across the row, and a click opens the menu under it.
  moveTo(more, 10);
  click(more);
  QQuickItem* reply = waitShown(QStringLiteral("menuItem-Ответить"), 5000);
  ASSERT_NE(reply, nullptr);
  snap("09-more-menu");

  // From the button down into the menu, leaving the row on the way: the
  // menu stays, every step of the way.
  QQuickItem* last = waitShown(QStringLiteral("menuItem-Удалить у себя"));
  ASSERT_NE(last, nullptr);
  const QPoint start = centreOf(more);
  const QPoint end = centreOf(last);
  for (int i = 1; i <= 20; ++i) {
    moveTo(start + (end - start) * i / 20, 1);
    ASSERT_TRUE(menuShown()) << "the menu closed at step " << i;
  }
  // Back up to «Ответить» and a click: the reply starts; the picture under
  // the menu got no click.
  reply = shown(QStringLiteral("menuItem-Ответить"));
  ASSERT_NE(reply, nullptr);
  moveTo(reply, 6);
  click(reply);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("composerContext")) != nullptr; }, 5000));
  EXPECT_FALSE(menuShown());
  EXPECT_FALSE(viewerShown()) << "the click went through the menu to the picture";
  EXPECT_TRUE(state().navigation()->replyTarget().has_value());
  snap("10-reply-from-menu");

  // A click outside an open menu only closes it.
  moveTo(picture);
  ASSERT_NE(waitShown(QStringLiteral("toolbar-more"), 5000), nullptr);
  click(shown(QStringLiteral("toolbar-more")));
  ASSERT_NE(waitShown(QStringLiteral("menuItem-Ответить"), 5000), nullptr);
  click(centreOf(picture) + QPoint(0, 40));
  ASSERT_TRUE(waitUntil([&] { return !menuShown(); }, 5000));
  EXPECT_FALSE(viewerShown()) << "the click that closed the menu opened the picture";
}

TEST_F(FirstHourOverlays, EscapeClosesTheTopmostOverlayFirst) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  QQuickItem* picture = sendPicture();
  ASSERT_NE(picture, nullptr);
  ASSERT_TRUE(waitUntil([&] { return pictureMessage() && pictureMessage()->id.rawValue().starts_with("srv:"); }, 20000));

  // The viewer's ✕ closes the viewer, and the info button beneath it is
  // not pressed by the same click.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(picture));
  ASSERT_NE(waitShown(QStringLiteral("photoViewer")), nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("viewerClose")));
  ASSERT_TRUE(waitUntil([&] { return !viewerShown(); }, 5000));
  EXPECT_FALSE(state().navigation()->inspectorVisible()) << "the ✕ also opened the inspector";

  // The inspector, then the viewer over it.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("infoButton")));
  ASSERT_TRUE(waitUntil([&] { return inspectorShown(); }, 5000));
  picture = waitShown(QStringLiteral("pictureArea"));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(picture));
  ASSERT_NE(waitShown(QStringLiteral("photoViewer")), nullptr);
  snap("11-viewer-over-inspector");
  // Escape: the viewer goes, the inspector stays.
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !viewerShown(); }, 5000));
  EXPECT_TRUE(state().navigation()->inspectorVisible());

  // A message's menu: Escape closes the menu only.
  picture = waitShown(QStringLiteral("pictureArea"));
  ASSERT_NE(picture, nullptr);
  click(picture, Qt::RightButton);
  ASSERT_TRUE(waitUntil([&] { return menuShown(); }, 5000));
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !menuShown(); }, 5000));
  EXPECT_TRUE(state().navigation()->inspectorVisible());

  // A sheet (forwarding, from the menu): Escape closes the sheet only.
  click(picture, Qt::RightButton);
  QQuickItem* forward = waitShown(QStringLiteral("menuItem-Переслать…"), 5000);
  ASSERT_NE(forward, nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(forward));
  ASSERT_NE(waitShown(QStringLiteral("sheetSearch"), 5000), nullptr);
  snap("12-sheet-over-inspector");
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("sheetSearch")) == nullptr; }, 5000));
  EXPECT_TRUE(state().navigation()->inspectorVisible());
  EXPECT_EQ(state().navigation()->selectedThreadID(), annaChat());

  // Nothing lies over the chat any more, and the inspector beside it takes
  // no Escape of its own: the next one closes the chat.
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !state().navigation()->selectedThreadID().has_value(); }, 5000));
  EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("composerText")) == nullptr; }, 5000));
  snap("13-escape-order-done");
}

// Escape closes the chat the user was writing in; the empty pane offers
// Ctrl+F, and Ctrl+F then takes the typing to the sidebar's search.
TEST_F(FirstHourOverlays, CtrlFFindsTheSearchRightAfterEscapeClosedTheChat) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  ASSERT_NO_FATAL_FAILURE(send(QStringLiteral("До завтра")));
  key(Qt::Key_Escape);
  ASSERT_NE(waitShown(QStringLiteral("conversationEmptyState")), nullptr);
  EXPECT_FALSE(state().navigation()->selectedThreadID().has_value());

  QQuickItem* composer = item(QStringLiteral("composerText"));
  ASSERT_NE(composer, nullptr);
  EXPECT_FALSE(composer->hasActiveFocus()) << "the closed chat's hidden composer kept the keyboard";
  QQuickItem* field = shown(QStringLiteral("searchField"));
  ASSERT_NE(field, nullptr);
  key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }, 5000)) << "Ctrl+F did not reach the search";
  type(QStringLiteral("Ан"));
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("Ан"));
  snap("14-find-after-escape");
}

// A message menu whose row goes away under it: the message deleted from the
// menu itself, and the application ended (Ctrl+C in the run's terminal)
// while a menu is open. Neither leaves an error on the terminal.
TEST_F(FirstHourOverlays, AMenuWhoseRowIsGoneClosesQuietly) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  const QString first = QStringLiteral("Это сообщение я удалю");
  ASSERT_NO_FATAL_FAILURE(send(first));
  ASSERT_TRUE(stepUntil([&] { return messageWithBody(LocalWorld::answerTo(first.toStdString())) != nullptr; }));
  const ChatMessage* mine = messageWithBody(first.toStdString());
  ASSERT_NE(mine, nullptr);
  const MessageID deleted = mine->id;

  ASSERT_NO_FATAL_FAILURE(chooseInMessageMenu(rowOf(*mine), QStringLiteral("Удалить у себя")));
  // The menu's entries are hidden once its closing fade has ended.
  ASSERT_TRUE(waitUntil([&] {
    const auto& messages = state().messageState()->messages(annaChat());
    return !menuShown() && std::none_of(messages.begin(), messages.end(),
                                        [&](const ChatMessage& m) { return m.id == deleted; });
  }, 10000));
  // A warning of the window's QML fails the test where it is printed.
  drainPostedEvents();

  // Her answer's menu open, and the application ends.
  const ChatMessage* answer = messageWithBody(LocalWorld::answerTo(first.toStdString()));
  ASSERT_NE(answer, nullptr);
  click(findShownItem(rowOf(*answer), QStringLiteral("content")), Qt::RightButton);
  ASSERT_NE(waitShown(QStringLiteral("menuItem-Ответить"), 5000), nullptr);
  snap("19-menu-open-as-the-app-ends");
  engine_.reset();
  // A warning of the window's QML fails the test where it is printed.
  drainPostedEvents();
}
