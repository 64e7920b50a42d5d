// Opening a chat from the keyboard alone, as the desktop's lists allow: the
// search (Ctrl+F), a few letters, then Down or Tab into the results, where
// the arrows move a visible mark and Return opens the chat; «Новый чат»
// (Ctrl+N) opens with its field taking the letters, and its rows are
// buttons: no arrow or Return picks one, Tab reaches a row and Space presses
// it. Return in a search field itself opens nothing.

#include "Support/FirstHour.h"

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
