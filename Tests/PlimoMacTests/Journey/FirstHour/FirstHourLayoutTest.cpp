// What the window lays out in the first hour: folder tabs that scroll under
// the wheel and bring a new selected tab into view, menus as wide as their
// longest entry, the stories strip's own label whole, the list still at its
// newest message after an edit, and this computer named as what it is.

#include "Support/FirstHour.h"

#include "PlimoMac/Platform/ThisComputer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

namespace {

class FirstHourLayout : public FirstHour {
 protected:
  std::vector<QQuickItem*> shownMenuEntries() {
    std::vector<QQuickItem*> entries;
    for (QQuickItem* entry : shownOfType(QString()))
      if (entry->inherits("QQuickMenuItem")) entries.push_back(entry);
    return entries;
  }
  QQuickItem* selectedPill() {
    const auto id = state().folders()->selectedFolderID();
    return shown(QStringLiteral("pill-") + (id ? QString::fromStdString(*id) : QStringLiteral("all")));
  }
};

}  // namespace

TEST_F(FirstHourLayout, FolderTabsScrollAndKeepTheSelectedTabInView) {
  ASSERT_NO_FATAL_FAILURE(start());
  QQuickItem* strip = waitShown(QStringLiteral("folderStrip"));
  ASSERT_NE(strip, nullptr);
  for (const QString& name : {QStringLiteral("Работа и проекты"), QStringLiteral("Семья"),
                              QStringLiteral("Каналы о путешествиях"), QStringLiteral("Друзья по университету")}) {
    ASSERT_NO_FATAL_FAILURE(makeFolder(name));
    // The new folder is selected, and its tab is brought into view.
    EXPECT_TRUE(waitUntil([&] { return wholeOnScreen(selectedPill(), strip); }, 5000)) << name.toStdString();
  }
  snap("14-new-folder-in-view");
  ASSERT_FALSE(wholeOnScreen(shown(QStringLiteral("pill-all")), strip)) << "the strip does not overflow";

  // The wheel turned over the strip scrolls it back to the first tab, notch
  // by notch.
  const qreal before = strip->property("contentX").toReal();
  wheel(strip, QPoint(0, 120));
  EXPECT_LT(strip->property("contentX").toReal(), before);
  for (int i = 0; i < 30 && !wholeOnScreen(shown(QStringLiteral("pill-all")), strip); ++i) wheel(strip, QPoint(0, 120));
  EXPECT_TRUE(wholeOnScreen(shown(QStringLiteral("pill-all")), strip));
  EXPECT_FALSE(wholeOnScreen(selectedPill(), strip));
  snap("15-folders-scrolled");
  // And forward again.
  for (int i = 0; i < 30 && !wholeOnScreen(selectedPill(), strip); ++i) wheel(strip, QPoint(0, -120));
  EXPECT_TRUE(wholeOnScreen(selectedPill(), strip));
}

TEST_F(FirstHourLayout, MenusAndStripsShowTheirTextsWhole) {
  ASSERT_NO_FATAL_FAILURE(start());

  // The own entry of the stories strip, opened out: "Моя история", not cut.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("storiesStack")));
  QQuickItem* own = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (own = shownText(QStringLiteral("Моя история"))) != nullptr; }, 10000));
  EXPECT_FALSE(own->property("truncated").toBool());

  // The account menu is as wide as its longest entry.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("accountMenuButton")));
  QQuickItem* signOut = menuEntry(QStringLiteral("Выйти из аккаунта на этом компьютере"));
  ASSERT_NE(signOut, nullptr);
  ASSERT_NE(menuEntry(QStringLiteral("Проверить обновления…")), nullptr);
  for (QQuickItem* entry : shownMenuEntries())
    EXPECT_GE(entry->width() + 0.5, entry->implicitWidth()) << entry->property("text").toString().toStdString();
  snap("16-account-menu");

  // The devices sheet names this computer by its system.
  click(menuEntry(QStringLiteral("Связанные устройства…")));
  QQuickItem* tag = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (tag = shownText(QStringLiteral("этот компьютер"))) != nullptr; }, 15000));
  EXPECT_EQ(text(QStringLiteral("deviceSubtitle")), (ThisComputer::systemName() + " · активно сейчас").toStdString());
  EXPECT_EQ(shownText(QStringLiteral("этот Mac")), nullptr);
  snap("17-devices-sheet");
}

TEST_F(FirstHourLayout, AfterAnEditTheListStillShowsTheNewestMessage) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  // Enough of a conversation to fill the list.
  std::vector<QString> sent;
  for (int i = 1; i <= 8; ++i) {
    sent.push_back(QStringLiteral("Сообщение номер %1 — чтобы список был длинным").arg(i));
    ASSERT_NO_FATAL_FAILURE(send(sent.back()));
  }
  ASSERT_TRUE(stepUntil([&] { return messageWithBody(LocalWorld::answerTo(sent.back().toStdString())) != nullptr; }));
  QQuickItem* list = waitShown(QStringLiteral("messageList"));
  ASSERT_NE(list, nullptr);
  const auto newestRow = [&] {
    const ChatMessage* newest = messageWithBody(LocalWorld::answerTo(sent.back().toStdString()));
    return newest ? rowOf(*newest) : nullptr;
  };
  ASSERT_TRUE(waitUntil([&] { return wholeOnScreen(newestRow(), list); }, 10000));

  // The last own message edited through its menu.
  const ChatMessage* last = messageWithBody(sent.back().toStdString());
  ASSERT_NE(last, nullptr);
  QQuickItem* row = rowOf(*last);
  ASSERT_NE(row, nullptr);
  click(findShownItem(row, QStringLiteral("content")), Qt::RightButton);
  QQuickItem* edit = waitShown(QStringLiteral("menuItem-Изменить"), 5000);
  ASSERT_NE(edit, nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(edit));
  ASSERT_NE(waitShown(QStringLiteral("composerContext")), nullptr);
  key(Qt::Key_A, Qt::ControlModifier);
  type(QStringLiteral("Исправлено: это сообщение стало заметно длиннее, чем было, и заняло несколько строк в пузыре, "
                      "чтобы строка выросла"));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("composerContext")) == nullptr; }, 5000));
  ASSERT_TRUE(waitUntil([&] {
    const auto& messages = state().messageState()->messages(annaChat());
    return std::any_of(messages.begin(), messages.end(), [](const ChatMessage& m) { return m.edited; });
  }, 10000));
  // The list is back at its bottom: the newest message shows whole.
  EXPECT_TRUE(waitUntil([&] { return wholeOnScreen(newestRow(), list); }, 5000));
  snap("18-after-edit");

  // The newest message the user's own, edited longer: it shows whole too.
  const QString newest = QStringLiteral("Последнее сообщение");
  ASSERT_NO_FATAL_FAILURE(send(newest));
  const auto newestOwnRow = [&] {
    const ChatMessage* m = messageWithBody(newest.toStdString());
    if (!m) {
      const auto& messages = state().messageState()->messages(annaChat());
      m = messages.empty() || !messages.back().isMine ? nullptr : &messages.back();
    }
    return m && m->id.rawValue().starts_with("srv:") ? rowOf(*m) : nullptr;
  };
  ASSERT_TRUE(waitUntil([&] { return wholeOnScreen(newestOwnRow(), list); }, 10000));
  click(findShownItem(newestOwnRow(), QStringLiteral("content")), Qt::RightButton);
  edit = waitShown(QStringLiteral("menuItem-Изменить"), 5000);
  ASSERT_NE(edit, nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(edit));
  ASSERT_NE(waitShown(QStringLiteral("composerContext")), nullptr);
  key(Qt::Key_A, Qt::ControlModifier);
  type(QStringLiteral("Последнее сообщение, исправленное и дописанное так, чтобы оно заняло в пузыре две или три "
                      "строки и строка списка выросла внизу"));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("composerContext")) == nullptr; }, 5000));
  ASSERT_TRUE(waitUntil([&] {
    const auto& messages = state().messageState()->messages(annaChat());
    return !messages.empty() && messages.back().isMine && messages.back().edited;
  }, 10000));
  EXPECT_TRUE(waitUntil([&] { return wholeOnScreen(newestOwnRow(), list); }, 5000));
  snap("18b-after-editing-the-newest");
}
