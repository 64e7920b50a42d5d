// Signing this computer out from the account menu and in again with the
// phone: the phone hands the account's keys over once more, so the folders
// synced through the server, a playlist made here and the chats of the
// phone's backup all come back, as they were when the user left: what was
// deleted for everyone stays deleted, an edit stays made, and the reactions
// of both sides stay on their messages. A group the user owns comes back
// too, with its messages and its key: the user writes in it again.

#include "../../Music/AudioFixtures.h"
#include "Harness/StillCentre.h"
#include "PhoneDouble/PhoneAtWindow.h"
#include "PlimoCrypto/SealedPrefs.h"
#include "PlimoModels/Base64.h"
#include "Support/FirstHour.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

class FirstHourSignInAgain : public FirstHour {
 protected:
  // Out, from the account menu: the pairing code again.
  void signOut() {
    ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("accountMenuButton")));
    QQuickItem* entry = menuEntry(QStringLiteral("Выйти из аккаунта на этом компьютере"));
    ASSERT_NE(entry, nullptr);
    click(entry);
    ASSERT_NE(waitShown(QStringLiteral("qrImage"), 15000), nullptr);
  }

  // In again, the phone reading the new code; true once the window has read
  // the phone's backup.
  void signInAgain() {
    const std::size_t backupReadsBefore = server().requests("GET", "/v1/backups/current").size();
    const auto trouble = holdPhoneToWindow(
        server(), window(), [&](const std::string& offer) { world().answerOffer(offer); },
        [&] { return item(QStringLiteral("sidebar")) != nullptr; });
    ASSERT_FALSE(trouble) << *trouble;
    // The chats come from the phone's backup: the new session got no copy of
    // anything said before it.
    ASSERT_TRUE(
        stepUntil([&] { return server().requests("GET", "/v1/backups/current").size() > backupReadsBefore; }));
  }

  // In as another account of the same server, its phone (not the world's)
  // reading the code off the window; true once the main window shows.
  void signInAs(const TestDevice& computer, const std::string& name, const PhoneAccountKeys& keys) {
    const auto trouble = holdPhoneToWindow(server(), window(), grantBytes(pairingGrant(computer, name, keys)),
                                           [&] { return item(QStringLiteral("sidebar")) != nullptr; });
    ASSERT_FALSE(trouble) << *trouble;
  }

  // Whether the chat list holds the row of that name; a row it keeps aside
  // for reuse does not count.
  bool listed(const QString& name) const {
    QQuickItem* list = shown(QStringLiteral("chatList"));
    const int count = list ? list->property("count").toInt() : 0;
    for (int i = 0; i < count; ++i) {
      QQuickItem* at = nullptr;
      QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, at), Q_ARG(int, i));
      if (at && (at->objectName() == name || findItem(at, name))) return true;
    }
    return false;
  }

  // The texts of a chat as the phone last backed it up, oldest first.
  std::vector<std::string> backedUpTexts(const std::string& threadId) {
    std::vector<std::string> texts;
    const Json& chats = world().backedUpChats();
    const auto messages = chats.find("messages");
    if (messages == chats.end() || !messages->contains(threadId)) return texts;
    for (const Json& m : (*messages)[threadId]) texts.push_back(m.value("body", ""));
    return texts;
  }

  // The texts of a chat as the window holds them, oldest first.
  std::vector<std::string> textsOf(const std::string& threadId) {
    std::vector<std::string> texts;
    for (const ChatMessage& m : state().messageState()->messages(ThreadID(threadId))) texts.push_back(m.body);
    return texts;
  }

  // A message of Анна's chat as the phone last backed it up, by its text;
  // null when the backup does not hold it.
  const Json* backedUp(const std::string& body) {
    const Json& chats = world().backedUpChats();
    const auto messages = chats.find("messages");
    if (messages == chats.end() || !messages->contains(annaChat().rawValue())) return nullptr;
    for (const Json& m : (*messages)[annaChat().rawValue()])
      if (m.value("body", "") == body) return &m;
    return nullptr;
  }

  // A shown message bubble whose text is `body`; a row the list keeps aside
  // for reuse (a deleted message's, say) shows nothing.
  QQuickItem* bubbleWith(const std::string& body) const {
    const auto pooled = [](QQuickItem* item) {
      for (; item; item = item->parentItem())
        if (item->property("pooled").toBool()) return true;
      return false;
    };
    for (QQuickItem* found : shownOfType(QString()))
      if (found->objectName() == QStringLiteral("bubbleText") &&
          found->property("body").toString() == QString::fromStdString(body) && !pooled(found))
        return found;
    return nullptr;
  }

  // The reaction chip `emoji` under the row of the message with `body`.
  QQuickItem* chipUnder(const std::string& body, const QString& emoji) const {
    const ChatMessage* m = messageWithBody(body);
    QQuickItem* row = m ? rowOf(*m) : nullptr;
    return row ? findShownItem(row, QStringLiteral("chip-") + emoji) : nullptr;
  }
};

constexpr const char* kQuestion = "Как дела? Это до выхода из аккаунта.";

// The folder names of an account's synced preferences blob as `request` (a
// PUT of it) carried them, opened with the account's key.
std::vector<std::string> pushedFolders(const RecordedRequest& request, const Bytes& key) {
  const Json body = request.json();
  const Json prefs(SealedPrefs::open(*base64Any(body["nonce"].get<std::string>()),
                                     *base64Any(body["ciphertext"].get<std::string>()), key));
  std::vector<std::string> names;
  for (const Json& folder : prefs["folders"]["folders"]) names.push_back(folder.value("name", ""));
  return names;
}

}  // namespace

TEST_F(FirstHourSignInAgain, FoldersAPlaylistMadeHereAndTheChatsComeBack) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string answer = LocalWorld::answerTo(kQuestion);

  // A chat with Анна, which her phone and the user's phone keep too.
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  ASSERT_NO_FATAL_FAILURE(send(QString::fromUtf8(kQuestion)));
  ASSERT_TRUE(stepUntil([&] {
    const ChatMessage* m = messageWithBody(answer);
    return m && rowOf(*m);
  }));

  // A folder of the user's own, which goes to the server sealed.
  ASSERT_NO_FATAL_FAILURE(makeFolder(QStringLiteral("Близкие")));
  ASSERT_TRUE(waitUntil([&] { return !server().requests("PUT", "/v1/users/me/sealed-prefs").empty(); }, 15000));

  // A playlist made here, with one track added through the file dialog.
  const QString home = useHomeFolder();
  QDir(home).mkpath(QStringLiteral("Music"));
  ASSERT_TRUE(makeTone(home + QStringLiteral("/Music/Прибой.ogg"), 1500, ToneFormat::opus));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicButton")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicCreate")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("playlistTitleField")));
  type(QStringLiteral("Море"));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicSheetPrimary")));
  QQuickItem* card = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (card = shownText(QStringLiteral("Море"))) != nullptr; }, 15000));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(card));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("playlistAdd")));
  QQuickItem* file = dialogRow(QStringLiteral("Прибой.ogg"));
  ASSERT_NE(file, nullptr) << "the dialog does not list the track";
  doubleClick(file);
  ASSERT_TRUE(waitUntil([&] { return shownText(QStringLiteral("Прибой")) != nullptr; }, 30000));
  snap("signin-again-1-playlist");

  // The user's phone has backed up the chat, answer included.
  ASSERT_TRUE(stepUntil([&] { return world().backedUpMessages() >= 3; }));

  ASSERT_NO_FATAL_FAILURE(signOut());
  ASSERT_TRUE(waitUntil([&] { return shownText(QStringLiteral("Близкие")) == nullptr; }, 5000));
  ASSERT_NO_FATAL_FAILURE(signInAgain());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  for (const std::string& body : {std::string(kQuestion), answer}) {
    const ChatMessage* m = nullptr;
    EXPECT_TRUE(stepUntil([&] { return (m = messageWithBody(body)) != nullptr && rowOf(*m) != nullptr; }, 40)) << body;
  }

  // The folder, synced through the server under the account's key.
  EXPECT_TRUE(waitUntil([&] { return shownText(QStringLiteral("Близкие")) != nullptr; }, 15000));
  snap("signin-again-2-chat");

  // The playlist opens with its track and its key.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("musicButton")));
  ASSERT_TRUE(waitUntil([&] { return (card = shownText(QStringLiteral("Море"))) != nullptr; }, 15000));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(card));
  QQuickItem* track = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (track = shownText(QStringLiteral("Прибой"))) != nullptr; }, 15000));
  EXPECT_EQ(shown(QStringLiteral("keyBanner")), nullptr) << text(QStringLiteral("keyBanner"));
  snap("signin-again-3-playlist");
}

TEST_F(FirstHourSignInAgain, ADeletionAnEditAndBothSidesReactionsComeBackAsTheyWere) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string gone = "Это сообщение я удалю у всех.";
  const std::string typo = "Встретимся в сем.";
  const std::string fixed = "Встретимся в семь.";
  const std::string answer = LocalWorld::answerTo(typo);

  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  ASSERT_NO_FATAL_FAILURE(send(QString::fromStdString(gone)));
  ASSERT_NO_FATAL_FAILURE(send(QString::fromStdString(typo)));
  ASSERT_TRUE(stepUntil([&] {
    const ChatMessage* m = messageWithBody(answer);
    return m && rowOf(*m) && messageWithBody(LocalWorld::answerTo(gone));
  }));

  // «Удалить у всех» from the message's menu.
  const ChatMessage* m = messageWithBody(gone);
  ASSERT_NE(m, nullptr);
  click(findShownItem(rowOf(*m), QStringLiteral("content")), Qt::RightButton);
  QQuickItem* entry = waitShown(QStringLiteral("menuItem-Удалить у всех"), 5000);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(bubbleWith(gone), nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(entry));
  ASSERT_TRUE(waitUntil([&] { return bubbleWith(gone) == nullptr; }, 10000));

  // The typo mended through «Изменить».
  m = messageWithBody(typo);
  ASSERT_NE(m, nullptr);
  click(findShownItem(rowOf(*m), QStringLiteral("content")), Qt::RightButton);
  entry = waitShown(QStringLiteral("menuItem-Изменить"), 5000);
  ASSERT_NE(entry, nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(entry));
  ASSERT_NE(waitShown(QStringLiteral("composerContext")), nullptr);
  key(Qt::Key_A, Qt::ControlModifier);
  type(QString::fromStdString(fixed));
  key(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return bubbleWith(fixed) != nullptr && bubbleWith(typo) == nullptr; }, 10000));

  // The user reacts to Анна's answer from its menu; she puts 🔥 on the mended
  // message from her phone.
  m = messageWithBody(answer);
  ASSERT_NE(m, nullptr);
  click(findShownItem(rowOf(*m), QStringLiteral("content")), Qt::RightButton);
  entry = waitShown(QStringLiteral("menuReact-😮"), 5000);
  ASSERT_NE(entry, nullptr);
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(entry));
  ASSERT_TRUE(waitUntil([&] { return chipUnder(answer, QStringLiteral("😮")) != nullptr; }, 10000));
  m = messageWithBody(fixed);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->id.rawValue().starts_with("srv:")) << m->id.rawValue();
  await(world().sendContactReaction(m->id.rawValue().substr(4), std::string("🔥")));
  ASSERT_TRUE(waitUntil([&] { return chipUnder(fixed, QStringLiteral("🔥")) != nullptr; }, 10000));
  snap("signin-again-4-before");

  // The phone has it all in its backup.
  const std::string me = world().people().userId;
  const std::string anna = world().people().contactId;
  ASSERT_TRUE(stepUntil([&] {
    const Json* mended = backedUp(fixed);
    const Json* answered = backedUp(answer);
    return !backedUp(gone) && !backedUp(typo) && mended && answered &&
           mended->value("reactionByUser", Json::object()) == Json{{anna, "🔥"}} &&
           answered->value("reactionByUser", Json::object()) == Json{{me, "😮"}};
  })) << world().backedUpChats().dump(2);

  ASSERT_NO_FATAL_FAILURE(signOut());
  ASSERT_NO_FATAL_FAILURE(signInAgain());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());

  // The chat as it was: the answers and the mended text, the reactions on
  // their messages (the user's own marked as his), the deleted text nowhere.
  ASSERT_TRUE(stepUntil([&] {
    for (const std::string& body : {LocalWorld::answerTo(gone), answer, fixed}) {
      const ChatMessage* shownMessage = messageWithBody(body);
      if (!shownMessage || !rowOf(*shownMessage)) return false;
    }
    return true;
  }, 40));
  EXPECT_EQ(bubbleWith(gone), nullptr);
  EXPECT_EQ(bubbleWith(typo), nullptr);
  EXPECT_NE(bubbleWith(fixed), nullptr);
  EXPECT_EQ(messageWithBody(gone), nullptr);
  EXPECT_EQ(messageWithBody(typo), nullptr);
  QQuickItem* hers = nullptr;
  QQuickItem* mine = nullptr;
  EXPECT_TRUE(waitUntil([&] {
    hers = chipUnder(fixed, QStringLiteral("🔥"));
    mine = chipUnder(answer, QStringLiteral("😮"));
    return hers && mine;
  }, 10000));
  EXPECT_FALSE(hers && hers->property("mine").toBool());
  EXPECT_TRUE(mine && mine->property("mine").toBool());
  snap("signin-again-5-after");
}

// Two accounts on one computer: the folders the first one made stay its own.
// The second one, signing in after it, sees its own synced folders (older
// than the first one's), never the first one's, and never gets them pushed
// into its synced preferences; the first one, back, finds its folders.
TEST_F(FirstHourSignInAgain, AnotherAccountSigningInHereNeverSeesNorPushesTheFirstOnesFolders) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(makeFolder(QStringLiteral("Близкие")));
  ASSERT_TRUE(waitUntil([&] { return !server().requests("PUT", "/v1/users/me/sealed-prefs").empty(); }, 15000));

  // Борис has an account of his own on the server, whose phone synced one
  // folder long ago.
  const PhoneAccountKeys boris = PhoneAccountKeys::generate();
  const TestDevice borisPhone = server().createAccount("u-boris");
  const TestDevice borisComputer = server().createDevice("u-boris");
  ChatFolder dacha("f-dacha", "Дача");
  dacha.contacts = true;
  const auto sealed = SealedPrefs::seal(
      Json{{"v", 1}, {"folders", {{"updatedAt", 1000}, {"folders", Json::array({dacha.json()})}}}}
          .get<Json::object_t>(),
      boris.sealedPrefsKey);
  const TestServer::Answer stored = server().call(
      "PUT", QStringLiteral("/v1/users/me/sealed-prefs"),
      QByteArray::fromStdString(
          Json{{"nonce", base64Encode(sealed.nonce)}, {"ciphertext", base64Encode(sealed.ciphertext)}}.dump()),
      {{"Content-Type", "application/json"}, {"Authorization", QByteArray::fromStdString("Bearer " + borisPhone.token)}});
  ASSERT_EQ(stored.status, 204);

  ASSERT_NO_FATAL_FAILURE(signOut());
  ASSERT_NO_FATAL_FAILURE(signInAs(borisComputer, "Борис", boris));
  // His own folder comes from his synced preferences; the first account's
  // is nowhere in his window.
  EXPECT_TRUE(waitUntil([&] { return shownText(QStringLiteral("Дача")) != nullptr; }, 15000));
  EXPECT_EQ(shownText(QStringLiteral("Близкие")), nullptr);
  snap("two-accounts-1-boris");
  // Nor in what his computer sent to his account.
  for (const RecordedRequest& put : server().requests("PUT", "/v1/users/me/sealed-prefs")) {
    if (put.header("authorization") != "Bearer " + borisComputer.token) continue;
    const auto names = pushedFolders(put, boris.sealedPrefsKey);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Близкие"), 0) << "pushed into Борис's preferences";
  }

  // The first account, back, finds its folder, and not his.
  ASSERT_NO_FATAL_FAILURE(signOut());
  ASSERT_NO_FATAL_FAILURE(signInAgain());
  EXPECT_TRUE(waitUntil([&] { return shownText(QStringLiteral("Близкие")) != nullptr; }, 15000));
  EXPECT_EQ(shownText(QStringLiteral("Дача")), nullptr);
  snap("two-accounts-2-back");
}

TEST_F(FirstHourSignInAgain, AGroupTheUserOwnsComesBackWithItsMessagesAndKeyAndStaysGoneOnceLeft) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string group = "g-family";
  const std::string chat = "group:" + group;
  const QString row = QString::fromStdString("row-" + chat);
  const std::string hers = "Всем привет! Это наша семейная группа.";
  const std::string mine = "Привет! Я тоже тут.";
  const std::string later = "А это уже после нового входа.";

  // The user's group with Анна, its key written by her phone; she writes
  // first, and the user answers from the window.
  server().hook("POST", QStringLiteral("/test/groups"),
                Json{{"group_id", group},
                     {"name", "Семья"},
                     {"members", Json::array({Json{{"user_id", world().people().userId}, {"role", "owner"}},
                                              Json{{"user_id", world().people().contactId}}})}});
  await(world().contact().authorGroupKey(group));
  await(world().contact().sendGroupMessage(group, MessagePayload::text(hers)));
  ASSERT_TRUE(stepUntil([&] { return shown(row) != nullptr; })) << "the group is not listed";
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(row));
  ASSERT_NO_FATAL_FAILURE(send(QString::fromStdString(mine)));
  ASSERT_TRUE(stepUntil([&] { return textsOf(chat) == std::vector<std::string>{hers, mine}; })) << "not sent";

  // The phone keeps the group as it keeps the other chats.
  EXPECT_TRUE(stepUntil([&] { return backedUpTexts(chat) == std::vector<std::string>{hers, mine}; }))
      << world().backedUpChats().dump(2);

  ASSERT_NO_FATAL_FAILURE(signOut());
  ASSERT_TRUE(waitUntil([&] { return shown(row) == nullptr; }, 5000));
  ASSERT_NO_FATAL_FAILURE(signInAgain());

  // Back in the chat list, named as it is, with both messages.
  QQuickItem* back = nullptr;
  ASSERT_TRUE(stepUntil([&] { return (back = shown(row)) != nullptr; }, 40)) << "the group did not come back";
  EXPECT_NE(shownText(QStringLiteral("Семья")), nullptr);
  // And under the groups' tab.
  const auto findGroupsTab = [this]() -> QQuickItem* {
    for (QQuickItem* pill : shownOfType(QString()))
      if (pill->objectName().startsWith(QStringLiteral("pill-")) &&
          findShownItem(pill, QStringLiteral("pillLabel")) &&
          findShownItem(pill, QStringLiteral("pillLabel"))->property("text").toString() == QStringLiteral("Группы"))
        return pill;
    return nullptr;
  };
  QQuickItem* groupsTab = findGroupsTab();
  ASSERT_NE(groupsTab, nullptr) << "no groups' tab";
  // Just after the sign-in the strip still takes in the folders and chats
  // that came back, and its tabs move: the click waits until they rest.
  settledCentre(groupsTab);
  groupsTab = findGroupsTab();
  ASSERT_NE(groupsTab, nullptr) << "the groups' tab went";
  // The strip may cut the tab short at the sidebar's edge: its shown part.
  const QRectF sidebar = shown(QStringLiteral("sidebar"))->mapRectToScene(QRectF(0, 0, 300, window()->height()));
  const QRectF tab = groupsTab->mapRectToScene(QRectF(0, 0, groupsTab->width(), groupsTab->height()));
  click(tab.intersected(sidebar).center().toPoint());
  const std::string groupsId = groupsTab->objectName().mid(5).toStdString();
  ASSERT_TRUE(waitUntil([&] { return state().folders()->selectedFolderID() == groupsId; }, 5000));
  ASSERT_TRUE(waitUntil([&] { return (back = shown(row)) != nullptr; }, 5000)) << "the groups' tab does not list it";
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(back));
  EXPECT_EQ(text(QStringLiteral("headerTitle")), "Семья");
  ASSERT_TRUE(waitUntil([&] {
    for (const ChatMessage& m : state().messageState()->messages(ThreadID(chat)))
      if (!shown(QString::fromStdString("row-" + m.id.rawValue()))) return false;
    return textsOf(chat) == std::vector<std::string>{hers, mine};
  }, 10000));
  snap("signin-again-6-group");

  // The key came back with it: what the user writes now, Анна reads.
  ASSERT_NO_FATAL_FAILURE(send(QString::fromStdString(later)));
  EXPECT_TRUE(stepUntil([&] {
    for (const PhoneDouble::GroupReceived& m : world().contact().groupMessages())
      if (m.groupId == group && m.payload.body == later) return true;
    return false;
  })) << "Анна does not read the group any more";

  // Left from its inspector, the group is no longer the phone's either: the
  // next sign-in does not bring it back.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("infoButton")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("rowLeave")));
  ASSERT_NE(waitShown(QStringLiteral("answer-leave")), nullptr) << "no question";
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("answer-leave")));
  ASSERT_TRUE(waitUntil([&] { return !listed(row); }, 10000)) << "the group stays in the list";
  EXPECT_TRUE(stepUntil([&] {
    const Json& chats = world().backedUpChats();
    return !chats.contains("messages") || !chats["messages"].contains(chat);
  })) << "the phone keeps the group";
  ASSERT_NO_FATAL_FAILURE(signOut());
  ASSERT_NO_FATAL_FAILURE(signInAgain());
  ASSERT_TRUE(stepUntil([&] { return listed(QString::fromStdString("row-" + annaChat().rawValue())); }, 40));
  EXPECT_FALSE(listed(row)) << "the group the user left came back";
}
