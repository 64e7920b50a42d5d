// Writing to Анна in the README's run: her phone is on, so she shows online;
// she reads what the user wrote before she answers, so the user's ticks turn
// to read. A sticker from her pack (already in the user's panel, added on
// the phone) shows as a sticker in the user's chat, and so does the one she
// answers with; the user's own sticker offers no editing.

#include "Support/FirstHour.h"

#include "PlimoModels/Stickers.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

namespace {

class FirstHourChat : public FirstHour {
 protected:
  // The delivery mark the row of the user's message with `body` shows.
  std::string ticksOf(const std::string& body) const {
    const ChatMessage* m = messageWithBody(body);
    QQuickItem* row = m ? rowOf(*m) : nullptr;
    if (!row) return "<no row>";
    const auto ticks = shownOfType(QStringLiteral("DeliveryTicks"), row);
    return ticks.empty() ? "<no ticks>" : ticks.front()->property("deliveryState").toString().toStdString();
  }
};

}  // namespace

TEST_F(FirstHourChat, AnnaShowsOnlineAndReadsWhatTheUserWrote) {
  ASSERT_NO_FATAL_FAILURE(start());
  snap("01-signed-in");
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  // Her phone is on: the header says so, not "был(а) недавно".
  EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("headerStatus")) == "в сети"; }, 15000))
      << text(QStringLiteral("headerStatus"));

  const QString typed = QStringLiteral("Привет, Анна! Ты тут?");
  ASSERT_NO_FATAL_FAILURE(send(typed));
  ASSERT_TRUE(stepUntil([&] { return messageWithBody(LocalWorld::answerTo(typed.toStdString())) != nullptr; }));
  // She read it before answering: the user's message shows read.
  EXPECT_TRUE(stepUntil([&] { return ticksOf(typed.toStdString()) == "read"; }, 40)) << ticksOf(typed.toStdString());
  EXPECT_EQ(text(QStringLiteral("headerStatus")), "в сети");
  snap("02-read-and-online");
}

TEST_F(FirstHourChat, AStickerFromHerPackShowsAsAStickerOnBothSides) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());

  // Her pack waits in the panel: the user's phone added it to the account.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("stickerButton")));
  ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("stickerPackTitle")) == LocalWorld::kStickerPackTitle; },
                        15000))
      << text(QStringLiteral("stickerPackTitle"));
  QQuickItem* cell = waitShown(QStringLiteral("stickerCell"), 15000);
  ASSERT_NE(cell, nullptr);
  snap("03-sticker-panel");
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(cell));

  // The user's own copy is a sticker, not its address as text.
  const auto ownSticker = [&]() -> const ChatMessage* {
    for (const ChatMessage& m : state().messageState()->messages(annaChat()))
      if (m.isMine && m.body.find("/v1/stickers/files/") != std::string::npos) return &m;
    return nullptr;
  };
  ASSERT_TRUE(waitUntil([&] { return ownSticker() != nullptr; }, 10000));
  const std::string ownBody = ownSticker()->body;
  const auto stickerRow = [&](const std::string& body, bool mine) -> QQuickItem* {
    for (const ChatMessage& m : state().messageState()->messages(annaChat()))
      if (m.isMine == mine && m.body == body) return rowOf(m);
    return nullptr;
  };
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* row = stickerRow(ownBody, true);
    return row && !shownOfType(QStringLiteral("StickerTile"), row).empty();
  }, 15000));
  QQuickItem* ownRow = stickerRow(ownBody, true);
  EXPECT_TRUE(shownOfType(QStringLiteral("TextBubble"), ownRow).empty()) << "the address shows as text";
  // The link names the server the app talks to, port and all.
  EXPECT_NE(ownBody.find(server().apiBase().toString(QUrl::RemovePath | QUrl::StripTrailingSlash).toStdString() +
                         "/v1/stickers/files/"),
            std::string::npos)
      << ownBody;

  // Her phone opens it as a sticker, and she answers with one of hers.
  const std::string herAnswer = LocalWorld::answerTo(ownBody);
  ASSERT_TRUE(stepUntil([&] {
    QQuickItem* row = stickerRow(herAnswer, false);
    return row && !shownOfType(QStringLiteral("StickerTile"), row).empty();
  }));
  const auto received = world().textsFromUser();
  EXPECT_TRUE(std::any_of(received.begin(), received.end(), [&](const std::string& t) {
    return StickerMessage::parse(t, StickerFiles::origin()).has_value();
  }));
  snap("04-stickers-both-sides");

  // The user's sticker cannot be edited: its menu offers no «Изменить».
  ownRow = stickerRow(ownBody, true);
  ASSERT_NE(ownRow, nullptr);
  const auto tiles = shownOfType(QStringLiteral("StickerTile"), ownRow);
  ASSERT_FALSE(tiles.empty());
  click(tiles.front(), Qt::RightButton);
  ASSERT_NE(waitShown(QStringLiteral("menuItem-Удалить у себя")), nullptr);
  EXPECT_EQ(shown(QStringLiteral("menuItem-Изменить")), nullptr);
  EXPECT_NE(shown(QStringLiteral("menuItem-Ответить")), nullptr);
  snap("05-sticker-menu");
  key(Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("menuItem-Удалить у себя")) == nullptr; }, 5000));
}
