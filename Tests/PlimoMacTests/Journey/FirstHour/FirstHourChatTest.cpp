// Writing to Анна in the README's run: her phone is on, so she shows online;
// she reads what the user wrote before she answers, so the user's ticks turn
// to read. A sticker from her pack (already in the user's panel, added on
// the phone) shows as a sticker in the user's chat, and so does the one she
// answers with; the user's own sticker offers no editing. The bar over the
// composer names the kind of the message being answered with its symbol, as
// the reply's quote will; and when the answered or edited message goes, the
// bar goes with it and what the user typed stays.

#include "Support/FirstHour.h"

#include "PlimoModels/Stickers.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

TEST_F(FirstHourChat, TheReplyBarShowsTheSymbolOfTheAnsweredMessagesKind) {
  const QString home = useHomeFolder();
  {
    QFile note(home + QStringLiteral("/список покупок на неделю.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("Хлеб, молоко, чай");
  }
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());

  // A text and her answer, a photo and a file from the user, and a voice
  // message from her.
  const QString hello = QStringLiteral("Привет! Пришлю фото и список");
  ASSERT_NO_FATAL_FAILURE(send(hello));
  ASSERT_TRUE(stepUntil([&] { return messageWithBody(LocalWorld::answerTo(hello.toStdString())) != nullptr; }));
  ASSERT_NE(sendPicture(), nullptr);
  ASSERT_NO_FATAL_FAILURE(openAttachDialog());
  QQuickItem* noteRow = dialogRow(QStringLiteral("список покупок на неделю.txt"));
  ASSERT_NE(noteRow, nullptr);
  doubleClick(noteRow);
  MediaPayload voice;
  voice.mime = "audio/mp4";
  voice.durationMs = 4000;
  await(world().sendContactAttachment(PayloadKind::voice, QByteArray("голос"), voice));
  const auto newest = [&](MessageKind kind, bool mine) -> const ChatMessage* {
    const auto& messages = state().messageState()->messages(annaChat());
    for (auto m = messages.rbegin(); m != messages.rend(); ++m)
      if (m->kind == kind && m->isMine == mine && m->id.rawValue().starts_with("srv:")) return &*m;
    return nullptr;
  };
  ASSERT_TRUE(stepUntil([&] {
    return newest(MessageKind::file, true) && newest(MessageKind::voice, false) && newest(MessageKind::image, true);
  }));

  // Right-click, «Ответить»: the bar's second line starts with the kind's
  // symbol at 11 points, 5 before the preview; a text has none.
  struct Case {
    MessageKind kind;
    bool mine;
    QString symbol;
  };
  for (const Case& c : {Case{MessageKind::text, false, QString()}, Case{MessageKind::image, true, QStringLiteral("photo")},
                        Case{MessageKind::file, true, QStringLiteral("doc")},
                        Case{MessageKind::voice, false, QStringLiteral("mic")}}) {
    SCOPED_TRACE(c.symbol.isEmpty() ? std::string("text") : c.symbol.toStdString());
    const ChatMessage* message = newest(c.kind, c.mine);
    ASSERT_NE(message, nullptr);
    const MessageID id = message->id;
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      const ChatMessage* m = newest(c.kind, c.mine);
      return m && (row = rowOf(*m)) != nullptr;
    }, 5000));
    ASSERT_NO_FATAL_FAILURE(chooseInMessageMenu(row, QStringLiteral("Ответить")));
    ASSERT_NE(waitShown(QStringLiteral("composerContext")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return state().navigation()->replyTarget() && state().navigation()->replyTarget()->id == id; }));
    QQuickItem* preview = shown(QStringLiteral("contextPreview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(preview->property("text").toString().isEmpty());
    QQuickItem* icon = shown(QStringLiteral("contextIcon"));
    if (c.symbol.isEmpty()) {
      EXPECT_EQ(icon, nullptr);
    } else {
      ASSERT_NE(icon, nullptr);
      EXPECT_EQ(icon->property("name").toString(), c.symbol);
      EXPECT_EQ(icon->width(), 11);
      const auto box = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
      // Once the bar is laid out anew.
      EXPECT_TRUE(waitUntil([&] { return std::abs(box(preview).left() - box(icon).right() - 5) < 0.5; }, 3000))
          << box(preview).left() - box(icon).right();
      EXPECT_NEAR(box(icon).center().y(), box(preview).center().y(), 1);
      snap("40-reply-bar-" + c.symbol.toStdString());
    }
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("contextCancel")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("composerContext")) == nullptr; }, 5000));
  }

  // Editing names no kind: the pencil, and the text alone.
  const ChatMessage* own = messageWithBody(hello.toStdString());
  ASSERT_NE(own, nullptr);
  ASSERT_NO_FATAL_FAILURE(chooseInMessageMenu(rowOf(*own), QStringLiteral("Изменить")));
  ASSERT_NE(waitShown(QStringLiteral("composerContext")), nullptr);
  EXPECT_EQ(shown(QStringLiteral("contextIcon")), nullptr);
  EXPECT_EQ(text(QStringLiteral("contextPreview")), hello.toStdString());
}

// The message being answered or edited goes, by the user's own deletion or
// by its author's: the bar over the composer closes with it, and what the
// user typed stays, to go out with Return as a message of its own, quoting
// nothing.
TEST_F(FirstHourChat, DeletingTheAnsweredOrEditedMessageClosesItsBarAndKeepsTheText) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  const std::string me = world().people().userId;

  enum class Gone { forEveryone, forMe, revokedByHer };
  struct Case {
    const char* what;
    bool hers;
    QString entry;
    Gone gone;
  };
  const Case cases[] = {
      {"answer, deleted for everyone", false, QStringLiteral("Ответить"), Gone::forEveryone},
      {"answer, deleted for the user", false, QStringLiteral("Ответить"), Gone::forMe},
      {"edit, deleted for everyone", false, QStringLiteral("Изменить"), Gone::forEveryone},
      {"answer to her, revoked by her", true, QStringLiteral("Ответить"), Gone::revokedByHer},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    // The message: the user's own from the composer, or hers from her phone.
    const std::string body = (c.hers ? "Сейчас перезвоню " : "Пишу из звонка ") + std::to_string(n);
    std::optional<std::string> herCid;
    if (c.hers) {
      MessagePayload payload = MessagePayload::text(body);
      herCid = payload.cid;
      await(world().contact().sendAsUser(me, std::move(payload)));
    } else {
      ASSERT_NO_FATAL_FAILURE(send(QString::fromStdString(body)));
    }
    MessageID id;
    ASSERT_TRUE(stepUntil([&] {
      const ChatMessage* m = messageWithBody(body);
      if (m && m->id.rawValue().starts_with("srv:")) id = m->id;
      return !id.rawValue().empty();
    }));
    const auto row = [&]() -> QQuickItem* {
      for (const ChatMessage& m : state().messageState()->messages(annaChat()))
        if (m.id == id) return rowOf(m);
      return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return row() != nullptr; }, 5000));

    // The bar opens over the composer; the user types.
    ASSERT_NO_FATAL_FAILURE(chooseInMessageMenu(row(), c.entry));
    ASSERT_NE(waitShown(QStringLiteral("composerContext")), nullptr);
    QQuickItem* input = waitShown(QStringLiteral("composerText"));
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }, 5000));
    key(Qt::Key_End);
    type(QStringLiteral(" и ещё кое-что"));
    const std::string typed = text(QStringLiteral("composerText"));
    ASSERT_NE(typed.find("и ещё кое-что"), std::string::npos) << typed;
    // What goes out: the text without the blanks around it.
    const std::string words = QString::fromStdString(typed).trimmed().toStdString();

    switch (c.gone) {
      case Gone::forEveryone:
        ASSERT_NO_FATAL_FAILURE(chooseInMessageMenu(row(), QStringLiteral("Удалить у всех")));
        break;
      case Gone::forMe:
        ASSERT_NO_FATAL_FAILURE(chooseInMessageMenu(row(), QStringLiteral("Удалить у себя")));
        break;
      case Gone::revokedByHer:
        await(world().contact().sendAsUser(me, MessagePayload::revokeMessage(*herCid)));
        break;
    }
    ASSERT_TRUE(stepUntil([&] { return row() == nullptr; })) << "the message stays";
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("composerContext")) == nullptr; }, 5000))
        << "the bar stays: " << text(QStringLiteral("contextPreview"));
    EXPECT_EQ(text(QStringLiteral("composerText")), typed);
    snap("45-bar-gone-" + std::to_string(n));

    // Return sends the text alone: no quote in its bubble, none at Анна's.
    click(input);
    key(Qt::Key_Return);
    const ChatMessage* sent = nullptr;
    ASSERT_TRUE(stepUntil([&] {
      sent = messageWithBody(words);
      return sent && sent->id.rawValue().starts_with("srv:") && rowOf(*sent) != nullptr;
    }));
    EXPECT_FALSE(sent->replyToID);
    EXPECT_EQ(findShownItem(rowOf(*sent), QStringLiteral("quoteText")), nullptr);
    ASSERT_TRUE(stepUntil([&] {
      for (const MessagePayload& p : world().contact().payloadsFrom(me))
        if (p.body == words) return true;
      return false;
    }));
    for (const MessagePayload& p : world().contact().payloadsFrom(me)) {
      if (p.body == words) {
        EXPECT_FALSE(p.reply) << "Анна got a quote of «" << p.reply->previewBody << "»";
      }
    }
    EXPECT_EQ(text(QStringLiteral("composerText")), "");
  }
}
