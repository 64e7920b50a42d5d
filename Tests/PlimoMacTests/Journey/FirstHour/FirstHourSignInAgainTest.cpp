// Signing this computer out from the account menu and in again with the
// phone: the phone hands the account's keys over once more, so the folders
// synced through the server, a playlist made here and the chats of the
// phone's backup all come back.

#include "../../Music/AudioFixtures.h"
#include "Support/FirstHour.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

class FirstHourSignInAgain : public FirstHour {};

constexpr const char* kQuestion = "Как дела? Это до выхода из аккаунта.";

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

  // Out, from the account menu: the pairing code again.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("accountMenuButton")));
  QQuickItem* signOut = menuEntry(QStringLiteral("Выйти из аккаунта на этом компьютере"));
  ASSERT_NE(signOut, nullptr);
  click(signOut);
  ASSERT_NE(waitShown(QStringLiteral("qrImage"), 15000), nullptr);
  ASSERT_TRUE(waitUntil([&] { return shownText(QStringLiteral("Близкие")) == nullptr; }, 5000));
  const std::size_t backupReadsBefore = server().requests("GET", "/v1/backups/current").size();

  // In again: the phone reads the new code.
  bool granted = false;
  ASSERT_TRUE(waitUntil([&] {
    granted = granted || world().pairFrom(window()->grabWindow());
    return granted && item(QStringLiteral("sidebar")) != nullptr;
  }, 30000));

  // The chats come from the phone's backup: the new session got no copy of
  // anything said before it.
  ASSERT_TRUE(stepUntil([&] { return server().requests("GET", "/v1/backups/current").size() > backupReadsBefore; }));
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
