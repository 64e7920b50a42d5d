// The composer's keys in the real window: Tab is typed into the message as
// in any text view, Ctrl+Tab takes the keys on to the next control and
// Ctrl+Shift+Tab brings them back; a draft of only blanks, tabs among them,
// sends nothing when Return is pressed; the next real text is the only
// message the contact gets.

#include "Support/AttachmentPeer.h"
#include "Support/ContactChatTest.h"
#include "Support/WindowApp.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

class ComposerKeysEndToEnd : public ContactChatTest {};

TEST_F(ComposerKeysEndToEnd, TabIsTypedCtrlTabLeavesAndABlankDraftSendsNothing) {
  WindowApp app(server, folder, computer);
  ASSERT_TRUE(openChatWithContact(app, world));
  QQuickItem* input = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (input = app.shown("composerText")) != nullptr; }, 5000));
  ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }, 5000));
  const auto draft = [&] { return input->property("text").toString(); };

  // Tab is typed like any character.
  QTest::keyClick(app.window, Qt::Key_A);
  QTest::keyClick(app.window, Qt::Key_Tab);
  EXPECT_EQ(draft(), QStringLiteral("a\t"));
  EXPECT_TRUE(input->hasActiveFocus());

  // Ctrl+Tab leaves the text as it is and takes the keys on to the next
  // control; Shift+Tab there brings them back; Ctrl+Shift+Tab, and Shift+Tab
  // itself as in any text view, take them from the composer the other way.
  QTest::keyClick(app.window, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(draft(), QStringLiteral("a\t"));
  EXPECT_FALSE(input->hasActiveFocus()) << "Ctrl+Tab stayed in the composer";
  QTest::keyClick(app.window, Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(input->hasActiveFocus()) << "Shift+Tab did not come back to the composer";
  QTest::keyClick(app.window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(draft(), QStringLiteral("a\t"));
  EXPECT_FALSE(input->hasActiveFocus()) << "Ctrl+Shift+Tab stayed in the composer";
  ASSERT_TRUE(app.clickWhenStill(input));
  ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }, 5000));
  QTest::keyClick(app.window, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(draft(), QStringLiteral("a\t"));
  EXPECT_FALSE(input->hasActiveFocus()) << "Shift+Tab stayed in the composer";

  // Blanks and tabs typed: Return sends nothing and empties the composer.
  ASSERT_TRUE(app.clickWhenStill(input));
  ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }, 5000));
  QTest::keyClick(app.window, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(app.window, Qt::Key_Backspace);
  QTest::keyClick(app.window, Qt::Key_Backspace);
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space, Qt::Key_Tab, Qt::Key_Space})
    QTest::keyClick(app.window, key);
  ASSERT_EQ(draft(), QStringLiteral(" \t\t \t "));
  // Any character shows the send button; what is sent is trimmed, and a
  // blank text is not sent at all.
  EXPECT_NE(app.shown("sendButton"), nullptr);
  QTest::keyClick(app.window, Qt::Key_Return);
  EXPECT_EQ(draft(), QString());

  // A real text goes; it is the only thing she receives.
  for (const QChar c : QStringLiteral("Привет"))
    QTest::sendKeyEvent(QTest::Click, app.window, Qt::Key_unknown, QString(c), Qt::NoModifier);
  QTest::keyClick(app.window, Qt::Key_Return);
  ASSERT_TRUE(stepWorldUntil(world, [&] { return !world.textsFromUser().empty(); }));
  EXPECT_EQ(world.textsFromUser(), std::vector<std::string>{"Привет"});
}
