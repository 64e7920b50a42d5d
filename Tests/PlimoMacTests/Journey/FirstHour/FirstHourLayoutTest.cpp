// What the window lays out in the first hour: folder tabs that scroll under
// the wheel and bring a new selected tab into view, menus as wide as their
// longest entry, the stories strip's own label in its 62 points, the list
// still at its newest message after an edit, and this computer named as
// what it is. At the narrowest pane the window allows (its least width, the
// inspector open), with people, a channel and a group of long names, every
// one-line text stops short of its neighbours with an ellipsis, at the
// distance its row keeps.

#include "../../Music/AudioFixtures.h"
#include "../../UI/Support/TextRoom.h"
#include "Support/FirstHour.h"

#include "PlimoMac/Platform/ThisComputer.h"
#include "PhoneDouble/PhoneDouble.h"

#include <QElapsedTimer>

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

  // The window as narrow as it goes with the inspector open: the inspector
  // opened from the header, then the window drawn in to its least width.
  void narrowWithInspector() {
    if (!state().navigation()->inspectorVisible()) {
      ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("infoButton")));
    }
    ASSERT_NE(waitShown(QStringLiteral("inspectorColumn")), nullptr);
    window()->setWidth(window()->minimumWidth());
    EXPECT_EQ(window()->width(), 1082);
    ASSERT_TRUE(waitUntil([&] {
      QQuickItem* pane = shown(QStringLiteral("detailPane"));
      QQuickItem* column = shown(QStringLiteral("inspectorColumn"));
      return pane && column && pane->width() == 460 && column->opacity() == 1 &&
             sceneBox(column).right() <= window()->width() + 0.5;
    }, 5000));
  }

  // What one screen shows at that width: a picture of it, and no text of
  // the pane (or of what covers it), the inspector, the dock or the chat
  // list running into another part or past an edge.
  void expectTextsApart(const std::string& screen, const char* pane = "detailPane") {
    // The pointer rests below the chat list, so no row shows what it shows
    // under the pointer (a message's toolbar floats over its neighbours).
    moveTo(QPoint(150, window()->height() - 80));
    const std::vector<const char*> roots = {pane, "inspectorColumn", "playerDockSlot", "sidebar"};
    EXPECT_TRUE(textsStill(roots)) << screen << ": the texts never came to rest";
    snap("narrow-" + screen);
    for (const char* root : roots)
      if (QQuickItem* found = shown(QString::fromLatin1(root)))
        for (const std::string& crossing : crossings(found)) ADD_FAILURE() << screen << ", " << root << ": " << crossing;
  }

  // True once every text drawn under `roots` has stood in its place, as
  // wide and as opaque, for 300 ms: a sheet, a bar or a page just shown may
  // still slide, grow or fade in, and a list still lay out its rows. A
  // clock that ticks each second leaves room for that. False after ten
  // seconds.
  bool textsStill(const std::vector<const char*>& roots) {
    const auto looks = [&] {
      std::vector<qreal> at;
      for (const char* root : roots) {
        QQuickItem* found = shown(QString::fromLatin1(root));
        if (!found) continue;
        for (QQuickItem* part : drawnParts(found)) {
          if (!isText(part)) continue;
          qreal opacity = 1;
          for (const QQuickItem* up = part; up; up = up->parentItem()) opacity *= up->opacity();
          const QRectF box = sceneBox(part);
          const QRectF glyphs = paintedBox(part);
          at.insert(at.end(), {box.x(), box.y(), box.width(), box.height(), glyphs.width(), opacity});
        }
      }
      return at;
    };
    auto last = looks();
    QElapsedTimer sinceChange;
    sinceChange.start();
    return waitUntil([&] {
      if (auto now = looks(); now != last) {
        last = std::move(now);
        sinceChange.restart();
      }
      return sinceChange.elapsed() >= 300;
    }, 10000);
  }

  // Each tab of the inspector clicked in turn, and its page looked at.
  void eachInspectorTab(const std::string& screen) {
    QStringList tabs;
    for (QQuickItem* tab : shownOfType(QString(), shown(QStringLiteral("inspectorTabs"))))
      if (tab->objectName().startsWith(QStringLiteral("tab-"))) tabs << tab->objectName();
    ASSERT_FALSE(tabs.isEmpty());
    for (const QString& tab : tabs) {
      ASSERT_NO_FATAL_FAILURE(clickWhenStill(tab));
      expectTextsApart(screen + tab.mid(4).toStdString());
    }
  }

  // Whether a shown text is cut short with an ellipsis.
  bool cutShort(const QString& name) {
    QQuickItem* found = shown(name);
    if (!found) ADD_FAILURE() << name.toStdString() << " is not shown";
    return found && found->property("truncated").toBool();
  }

  // The room between the end of a text's glyphs and a neighbour, both shown.
  qreal room(const QString& text, const QString& neighbour) {
    QQuickItem* a = shown(text);
    QQuickItem* b = shown(neighbour);
    if (!a || !b) {
      ADD_FAILURE() << (a ? neighbour : text).toStdString() << " is not shown";
      return 0;
    }
    return roomAfter(a, b);
  }
};

// The people and places of the narrow walk, with names as long as people
// give them.
const std::string kUserName = "Алексей Викторович Преображенский-Константинопольский";
const std::string kContactName = "Анна-Мария Константинопольская-Преображенская";
const std::string kStrangerId = "u-vika";
const std::string kStrangerName = "Виктория Александровна Рождественская-Оболенская";
const std::string kAskerId = "u-kostya";
const std::string kAskerName = "Константин Константинович Константинопольский";
const std::string kChannelId = "kavkaz";
const std::string kChannelName = "Путешествия по Северному Кавказу и Закавказью: заметки, маршруты и фотографии";
const std::string kGroupId = "sovet";
const std::string kGroupName = "Семейный совет рода Константинопольских-Преображенских и их друзей";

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

TEST_F(FirstHourLayout, MenusShowTheirTextsWholeAndTheStripItsLabelsInTheirRoom) {
  ASSERT_NO_FATAL_FAILURE(start());

  // The own entry of the stories strip, opened out: "Моя история" in its
  // 62 points, cut short at the end like every name longer than that.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("storiesStack")));
  QQuickItem* own = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (own = shownText(QStringLiteral("Моя история"))) != nullptr; }, 10000));
  EXPECT_EQ(own->width(), 62);
  EXPECT_EQ(own->property("truncated").toBool(), own->property("implicitWidth").toDouble() > 62);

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
  ASSERT_NO_FATAL_FAILURE(chooseInMessageMenu(rowOf(*last), QStringLiteral("Изменить")));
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
  ASSERT_NO_FATAL_FAILURE(chooseInMessageMenu(newestOwnRow(), QStringLiteral("Изменить")));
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

TEST_F(FirstHourLayout, AtTheNarrowestPaneEveryOneLineTextStopsShortOfItsNeighbours) {
  std::unique_ptr<PhoneDouble> stranger;
  FirstHourOptions options;
  options.people.userName = kUserName;
  options.people.contactName = kContactName;
  // Before the app signs in: the user's channel; a family group of the
  // user's, its key written by Анна's phone, and someone asking to join it;
  // and someone not in the contacts, whose request waits.
  options.adjust = [&](AppEnvironment&) {
    const std::string me = world().people().userId;
    server().hook("POST", QStringLiteral("/test/channels"),
                  nlohmann::json{{"channel_id", kChannelId}, {"name", kChannelName}, {"owner_user_id", me}});
    server().createUser(kAskerId, kAskerName);
    server().hook("POST", QStringLiteral("/test/groups"),
                  nlohmann::json{{"group_id", kGroupId},
                                 {"name", kGroupName},
                                 {"members", {{{"user_id", me}, {"role", "owner"}},
                                              {{"user_id", world().people().contactId}}}}});
    await(world().contact().authorGroupKey(kGroupId));
    server().hook("POST", QString::fromStdString("/test/groups/" + kGroupId + "/join-requests"),
                  nlohmann::json{{"user_id", kAskerId}, {"message", "Здравствуйте, я двоюродный брат Анны-Марии"}});
    server().createUser(kStrangerId, kStrangerName);
    stranger = std::make_unique<PhoneDouble>(server(), server().createDevice(kStrangerId, {{"is_companion", false}}));
    await(stranger->registerDevice());
    server().hook("POST", QStringLiteral("/test/relations"),
                  nlohmann::json{{"user_id", kStrangerId}, {"peer_user_id", me}, {"kind", "request"}});
  };
  ASSERT_NO_FATAL_FAILURE(start(options));
  const std::string me = world().people().userId;

  // Анна's chat, a long message and her answer, at the narrowest pane.
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  const QString long_ = QStringLiteral("Анна-Мария, посмотри, пожалуйста, расписание поездов до Владикавказа на "
                                       "следующую неделю и напиши, какой тебе удобнее");
  ASSERT_NO_FATAL_FAILURE(send(long_));
  ASSERT_TRUE(stepUntil([&] { return messageWithBody(LocalWorld::answerTo(long_.toStdString())) != nullptr; }));
  ASSERT_NO_FATAL_FAILURE(narrowWithInspector());
  expectTextsApart("chat");
  // The header's texts end at least 12 points, with the row's 10 on either
  // side, before its buttons.
  EXPECT_GE(room(QStringLiteral("headerTitle"), QStringLiteral("searchButton")), 32 - 0.5);
  EXPECT_GE(room(QStringLiteral("headerStatus"), QStringLiteral("searchButton")), 32 - 0.5);
  EXPECT_TRUE(cutShort(QStringLiteral("headerTitle")));
  // Her row in the chat list: the name ends 4 points, a flexible 6 and 4
  // again before the time; the preview 8 and a flexible 4 before the row's
  // end.
  QQuickItem* annaRow = shown(QString::fromStdString("row-" + annaChat().rawValue()));
  ASSERT_NE(annaRow, nullptr);
  const QRectF rowTime = sceneBox(findShownItem(annaRow, QStringLiteral("rowTime")));
  EXPECT_TRUE(findShownItem(annaRow, QStringLiteral("rowTitle"))->property("truncated").toBool());
  EXPECT_GE(rowTime.left() - sceneBox(findShownItem(annaRow, QStringLiteral("rowTitle"))).right(), 14 - 0.5);
  EXPECT_GE(rowTime.right() - sceneBox(findShownItem(annaRow, QStringLiteral("rowPreview"))).right(), 12 - 0.5);

  // Every page of the inspector.
  ASSERT_NO_FATAL_FAILURE(eachInspectorTab("chat-inspector-"));

  // The sticker catalog over the chat: a pack's title ends 12 points, a
  // flexible 8 and 12 again before its button.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("stickerButton")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("stickerCatalogButton")));
  QQuickItem* pack = waitShown(QStringLiteral("stickerCatalogRow"), 15000);
  ASSERT_NE(pack, nullptr);
  ASSERT_TRUE(textsStill({"stickerCatalogRow"})) << "the sticker catalog never came to rest";
  for (const std::string& crossing : crossings(pack)) ADD_FAILURE() << "sticker catalog: " << crossing;
  EXPECT_GE(sceneBox(findShownItem(pack, QStringLiteral("stickerCatalogAdd"))).left() -
                sceneBox(findShownItem(pack, QStringLiteral("stickerCatalogTitle"))).right(),
            32 - 0.5);
  snap("narrow-sticker-catalog");
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("stickerCatalogRow")) == nullptr; }, 5000));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("stickerButton")));
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("stickerPanel")) == nullptr; }, 5000));

  // The bar over the composer, answering her long message.
  const ChatMessage* answer = messageWithBody(LocalWorld::answerTo(long_.toStdString()));
  ASSERT_NE(answer, nullptr);
  ASSERT_NO_FATAL_FAILURE(chooseInMessageMenu(rowOf(*answer), QStringLiteral("Ответить")));
  ASSERT_NE(waitShown(QStringLiteral("composerContext")), nullptr);
  EXPECT_TRUE(cutShort(QStringLiteral("contextPreview")));
  expectTextsApart("reply-bar");
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("contextCancel")));

  // The server away: the connection's notice, its text cut short 8 points,
  // a flexible 8 and 8 again before «Повторить».
  ASSERT_TRUE(server().stop());
  QQuickItem* banner = waitShown(QStringLiteral("connectionBanner"), 20000);
  ASSERT_NE(banner, nullptr);
  ASSERT_TRUE(waitUntil([&] { return findShownItem(banner, QStringLiteral("statusAction")) != nullptr; }, 15000));
  expectTextsApart("offline");
  EXPECT_GE(room(QStringLiteral("statusText"), QStringLiteral("statusAction")), 24 - 0.5);
  EXPECT_TRUE(cutShort(QStringLiteral("statusText")));
  ASSERT_TRUE(server().resume());
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("connectionBanner")) == nullptr; }, 30000));

  // Someone not in the contacts writes: the request's banner keeps its
  // sentence, cut short on its one line, 24 points before «Принять».
  await(stranger->sendAsUser(me, MessagePayload::text("Добрый вечер! Мы познакомились на конференции в Тбилиси")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("requestsEntry")));
  QQuickItem* card = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    card = shown(QStringLiteral("requestName"));
    return card && shown(QStringLiteral("requestPreview")) &&
           text(QStringLiteral("requestPreview")).find("Тбилиси") != std::string::npos;
  }, 15000)) << text(QStringLiteral("requestPreview"));
  expectTextsApart("requests");
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(card));
  ASSERT_NE(waitShown(QStringLiteral("requestBanner"), 15000), nullptr);
  expectTextsApart("request");
  EXPECT_GE(room(QStringLiteral("bannerText"), QStringLiteral("bannerAccept")), 24 - 0.5);
  EXPECT_TRUE(cutShort(QStringLiteral("bannerText")));
  EXPECT_GT(shown(QStringLiteral("bannerText"))->width(), 30) << "at least its first word and the ellipsis";
  // Its four buttons stay inside the pane, each whole or cut short.
  for (const char* button : {"bannerAccept", "bannerDecline", "bannerBlock", "bannerReport"})
    EXPECT_TRUE(wholeOnScreen(shown(QString::fromLatin1(button)), shown(QStringLiteral("detailPane")))) << button;

  // The user's channel: its header, a post, and the post's comments.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QString::fromStdString("row-channel:" + kChannelId)));
  QQuickItem* composer = waitShown(QStringLiteral("channelComposerInput"), 15000);
  ASSERT_NE(composer, nullptr);
  QQuickItem* input = findShownItem(composer, QStringLiteral("composerText"));
  ASSERT_NE(input, nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(input));
  ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }, 5000));
  type(QStringLiteral("Первый день в горах: дорога через перевал, облака ниже нас и чай у костра"));
  key(Qt::Key_Return);
  ASSERT_NE(waitShown(QStringLiteral("postCommentsRow"), 15000), nullptr);
  expectTextsApart("channel");
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("postCommentsRow")));
  ASSERT_NE(waitShown(QStringLiteral("commentInput"), 15000), nullptr);
  expectTextsApart("channel-comments", "commentsLayer");
  EXPECT_TRUE(cutShort(QStringLiteral("commentsChannelName")));
  // A comment, answered: the bar over the comment's field names its long
  // author and its text, both cut short before the cancel button.
  QQuickItem* field = findShownItem(shown(QStringLiteral("commentsComposer")), QStringLiteral("composerText"));
  ASSERT_NE(field, nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(field));
  ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }, 5000));
  type(QStringLiteral("Какой это перевал? Мы в прошлом году ехали через Крестовый, и там тоже были облака ниже дороги"));
  key(Qt::Key_Return);
  // Answered once the server has it (its row is made anew then).
  ASSERT_NE(waitShown(QStringLiteral("commentBubble"), 15000), nullptr);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("commentSending")) == nullptr; }, 15000));
  ASSERT_TRUE(textsStill({"commentsLayer"})) << "the comments never came to rest";
  QQuickItem* comment = waitShown(QStringLiteral("commentBubble"));
  ASSERT_NE(comment, nullptr);
  click(comment, Qt::RightButton);
  QQuickItem* answer_ = menuEntry(QStringLiteral("Ответить"));
  ASSERT_NE(answer_, nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(answer_));
  ASSERT_NE(waitShown(QStringLiteral("replyBar"), 5000), nullptr);
  expectTextsApart("channel-comment-reply", "commentsLayer");
  EXPECT_TRUE(cutShort(QStringLiteral("replyTitle")));
  EXPECT_TRUE(cutShort(QStringLiteral("replyBody")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("commentsBack")));

  // The family group, once Анна's phone has handed its key to this
  // computer and she wrote in it: its header, the join request's banner,
  // and the inspector's pages of it.
  bool handed = false;
  for (int i = 0; i < 120 && !handed; ++i) {
    handed = await(world().contact().serveGroupKey(kGroupId)) > 0;
    if (!handed) spin(250);
  }
  ASSERT_TRUE(handed) << "the computer never took the group's key";
  await(world().contact().sendGroupMessage(kGroupId, MessagePayload::text("Собираемся в субботу у бабушки")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QString::fromStdString("row-group:" + kGroupId)));
  ASSERT_NE(waitShown(QStringLiteral("joinBannerShow"), 15000), nullptr);
  expectTextsApart("group");
  EXPECT_GE(room(QStringLiteral("headerStatus"), QStringLiteral("searchButton")), 32 - 0.5);
  ASSERT_NO_FATAL_FAILURE(eachInspectorTab("group-inspector-"));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("joinBannerShow")));
  ASSERT_NE(waitShown(QString::fromStdString("request-" + kAskerId), 5000), nullptr);
  expectTextsApart("group-join-requests");
}

// The music screens at the same width: a playlist of a long name whose
// tracks have long titles and artists, its track rows, the player's dock
// and the now-playing screen.
TEST_F(FirstHourLayout, AtTheNarrowestPaneTheMusicScreensCutTheirTextsShort) {
  const QString home = useHomeFolder();
  // Named as their files are: the performer, a dash, the piece.
  for (const char* file : {"Симфонический оркестр имени Светланова - Увертюра к опере «Руслан и Людмила».ogg",
                           "Симфонический оркестр имени Светланова - Вальс-фантазия, запись 1980 года.ogg"})
    ASSERT_TRUE(makeTone(home + QLatin1Char('/') + QString::fromUtf8(file), 4000, ToneFormat::opus));
  FirstHourOptions options;
  options.people.contactName = kContactName;
  ASSERT_NO_FATAL_FAILURE(start(options));
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  ASSERT_NO_FATAL_FAILURE(narrowWithInspector());

  // A playlist of a long name, from the library, and its two tracks picked
  // in the dialog with the keys.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicButton")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicCreate")));
  QQuickItem* name = waitShown(QStringLiteral("playlistTitleField"));
  ASSERT_NE(name, nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(name));
  ASSERT_TRUE(waitUntil([&] { return name->hasActiveFocus(); }));
  type(QStringLiteral("Русская классика для долгой дороги на поезде до Владикавказа"));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicSheetPrimary")));
  QQuickItem* add = waitShown(QStringLiteral("playlistAdd"), 15000);
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(waitUntil([&] { return add->isEnabled(); }));
  expectTextsApart("playlist-new");
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(add));
  ASSERT_NE(waitShown(QStringLiteral("fileDialogListView"), 15000), nullptr) << "no file dialog";
  key(Qt::Key_Down);
  key(Qt::Key_Down, Qt::ShiftModifier);
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("fileDialogListView")) == nullptr; }, 5000));
  QQuickItem* first = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QQuickItem* row : shownOfType(QString(), shown(QStringLiteral("trackList"))))
      if (row->objectName().startsWith(QStringLiteral("trackRow-")) && !first) first = row;
    return first != nullptr && shownOfType(QString(), shown(QStringLiteral("trackList"))).size() > 1;
  }, 30000));
  ASSERT_TRUE(waitUntil([&] {
    int rows = 0;
    for (QQuickItem* row : shownOfType(QString(), shown(QStringLiteral("trackList"))))
      rows += row->objectName().startsWith(QStringLiteral("trackRow-")) ? 1 : 0;
    return rows == 2;
  }, 30000));
  expectTextsApart("playlist");
  EXPECT_TRUE(cutShort(QStringLiteral("trackTitle")));

  // Played: the dock at the window's foot, then the now-playing screen.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("playlistPlay")));
  ASSERT_NE(waitShown(QStringLiteral("dockTitle"), 15000), nullptr);
  expectTextsApart("playlist-playing");
  EXPECT_TRUE(cutShort(QStringLiteral("dockTitle")));
  // The inspector's music page lists the playlist by its long name.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("tab-music")));
  ASSERT_TRUE(waitUntil([&] {
    for (QQuickItem* row : shownOfType(QString(), shown(QStringLiteral("inspectorColumn"))))
      if (row->objectName().startsWith(QStringLiteral("playlist-"))) return true;
    return false;
  }, 5000));
  expectTextsApart("playlist-inspector-music");
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("dockTrackArea")));
  ASSERT_NE(waitShown(QStringLiteral("playerTitle"), 5000), nullptr);
  expectTextsApart("now-playing", "nowPlayingSlot");
}
