// Opening a chat from the keyboard alone, as the desktop's lists allow: the
// search (Ctrl+F), a few letters, then Down or Tab into the results, where
// the arrows move a visible mark and Return opens the chat; «Новый чат»
// (Ctrl+N) opens with its field taking the letters, and its rows are
// buttons: no arrow or Return picks one, Tab reaches a row and Space presses
// it. Return in a search field itself opens nothing. While a call's screen
// covers the window, neither key reaches the chat list beneath it: no sheet
// opens under the call.

#include "Support/FirstHour.h"
#include "Support/QuietSourceRooms.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

class FirstHourKeyboard : public FirstHour {
 protected:
  // The start leaves no chat open.
  void startWithNoChatOpen() {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_FALSE(state().navigation()->selectedThreadID().has_value());
  }
  bool annaOpen() const {
    return state().navigation()->selectedThreadID() == annaChat() && shown(QStringLiteral("composerText")) != nullptr;
  }
  // The row that carries the keyboard's mark: its ring shows.
  bool marked(const QString& rowName) const {
    QQuickItem* row = shown(rowName);
    if (!row) return false;
    const auto rings = shownOfType(QStringLiteral("FocusRing"), row);
    return !rings.empty();
  }
};

}  // namespace

TEST_F(FirstHourKeyboard, SearchThenDownAndReturnOpensTheChat) {
  ASSERT_NO_FATAL_FAILURE(startWithNoChatOpen());
  const QString annaRow = QString::fromStdString("row-" + annaChat().rawValue());

  key(Qt::Key_F, Qt::ControlModifier);
  QQuickItem* search = waitShown(QStringLiteral("searchField"));
  ASSERT_NE(search, nullptr);
  ASSERT_TRUE(waitUntil([&] { return search->hasActiveFocus(); }, 5000));
  type(QStringLiteral("Ан"));
  ASSERT_TRUE(waitUntil([&] { return shown(annaRow) != nullptr; }, 5000));
  // Return in the field opens nothing.
  key(Qt::Key_Return);
  EXPECT_FALSE(state().navigation()->selectedThreadID().has_value());

  // Down: the first result carries the mark; Return opens it.
  key(Qt::Key_Down);
  ASSERT_TRUE(waitUntil([&] { return marked(annaRow); }, 5000)) << "no row shows where the keyboard is";
  snap("keys-01-search-down");
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return annaOpen(); }, 5000));
  EXPECT_EQ(text(QStringLiteral("headerTitle")), world().people().contactName);
  EXPECT_FALSE(marked(annaRow)) << "the mark stays after the list let the keyboard go";

  // Tab from the field goes into the results too; Up from the first row
  // goes back to the field.
  key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return search->hasActiveFocus(); }, 5000));
  key(Qt::Key_Tab);
  ASSERT_TRUE(waitUntil([&] { return marked(annaRow); }, 5000));
  key(Qt::Key_Up);
  ASSERT_TRUE(waitUntil([&] { return search->hasActiveFocus(); }, 5000));
  EXPECT_FALSE(marked(annaRow));
}

TEST_F(FirstHourKeyboard, NewChatTakesTheLettersAndOpensTheContactWithTabAndSpace) {
  ASSERT_NO_FATAL_FAILURE(startWithNoChatOpen());
  const QString annaRow = QString::fromStdString("sheetRow-" + world().people().contactId);

  key(Qt::Key_N, Qt::ControlModifier);
  QQuickItem* field = waitShown(QStringLiteral("sheetSearch"));
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }, 5000)) << "the sheet's field has no focus";
  type(QStringLiteral("Ан"));
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("Ан"));
  ASSERT_TRUE(waitUntil([&] { return shown(annaRow) != nullptr; }, 5000));
  // Neither Return nor Down picks a row from the field.
  key(Qt::Key_Return);
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  EXPECT_FALSE(state().navigation()->selectedThreadID().has_value());
  EXPECT_FALSE(marked(annaRow));
  EXPECT_TRUE(field->hasActiveFocus());

  // Tab reaches the row, which shows it has the keys; Return there does
  // nothing, Space presses it.
  key(Qt::Key_Tab);
  ASSERT_TRUE(waitUntil([&] { return marked(annaRow); }, 5000)) << "no row shows where the keyboard is";
  snap("keys-02-new-chat-tab");
  key(Qt::Key_Return);
  key(Qt::Key_Down);
  EXPECT_FALSE(state().navigation()->selectedThreadID().has_value());
  key(Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return annaOpen(); }, 5000));
  EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("sheetSearch")) == nullptr; }, 5000));
  EXPECT_FALSE(state().navigation()->showingNewChat());
}

TEST_F(FirstHourKeyboard, DuringACallCtrlNOpensNoSheetBeneathTheCallScreen) {
  QuietSourceRooms rooms;
  FirstHourOptions options;
  options.localMedia = true;
  options.adjust = [&](AppEnvironment& env) { env.callRooms = &rooms; };
  ASSERT_NO_FATAL_FAILURE(start(options));
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("audioCallButton")));
  ASSERT_TRUE(stepUntil([&] { return shown(QStringLiteral("callActive")) && world().contactCalls().publishing(); }, 120))
      << "the call did not connect";

  // The keys of the chat list do nothing while the call covers it.
  key(Qt::Key_N, Qt::ControlModifier);
  key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_FALSE(state().navigation()->showingNewChat());
  // A sheet asked for opens a turn later: the window draws twice first.
  QSignalSpy frames(window(), &QQuickWindow::frameSwapped);
  ASSERT_TRUE(waitUntil([&] { return frames.count() >= 2; }, 10000));
  EXPECT_EQ(shown(QStringLiteral("sheetSearch")), nullptr) << "«Новый чат» opened beneath the call";
  QQuickItem* search = shown(QStringLiteral("searchField"));
  EXPECT_FALSE(search && search->hasActiveFocus()) << "the chat list's search took the keys from the call";
  snap("keys-03-call-covers");

  // Once the call is over, Ctrl+N opens the sheet, which takes the letters
  // and closes with Escape.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("callButton-Завершить")));
  ASSERT_TRUE(stepUntil([&] { return !world().contactCalls().callId(); }, 60));
  // The screen of the ended call goes, and the window takes input again.
  ASSERT_TRUE(stepUntil([&] {
    QQuickItem* sidebar = shown(QStringLiteral("sidebar"));
    return sidebar && sidebar->isEnabled();
  }, 120));
  key(Qt::Key_N, Qt::ControlModifier);
  QQuickItem* field = waitShown(QStringLiteral("sheetSearch"));
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }, 5000)) << "the sheet's field has no focus";
  type(QStringLiteral("Ан"));
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("Ан"));
  key(Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("sheetSearch")) == nullptr; }, 5000));
  EXPECT_FALSE(state().navigation()->showingNewChat());
}
