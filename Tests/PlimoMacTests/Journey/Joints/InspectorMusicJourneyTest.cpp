// The inspector's music page in the window, against the test server: it
// lists the playlists of the user's library (made on the user's phone), each
// with its cover, title and count, and a click on one plays it.

#include "MusicJourney.h"
#include "PlimoStore/Keychain.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::journey;
using Json = nlohmann::json;

TEST(InspectorMusicJourney, TheMusicPageListsTheLibrarysPlaylistsAndPlaysOne) {
  FreshLibrary emptyLibrary;
  TestServer server;
  const TestDevice computer = server.createAccount("u-me");
  server.createUser("u-anna", std::string("Анна"));
  server.hook("POST", QStringLiteral("/test/relations"),
              Json{{"user_id", "u-me"}, {"peer_user_id", "u-anna"}, {"kind", "contact"}});
  // The user's phone made two playlists under the account's wrap key, which
  // the computer got with its sign-in.
  const Bytes wrapKey = PlaylistKeys::newContentKey();
  QTemporaryDir root;
  MusicAccount phone{server, server.createDevice("u-me"), wrapKey, root.path()};
  phone.start();
  const Playlist work = playlistWithATone(phone, "Для работы", root.path());
  const PlaylistTrack track = phone.library.tracks().at(work.id.rawValue()).at(0);
  const Playlist newPlaylist = await(phone.library.create("Новый", false, true));

  QTemporaryDir folder(outputDir() + QStringLiteral("/journey-inspector-XXXXXX"));
  WindowApp app(server, folder, computer, QSize(1280, 800), [&](AppEnvironment& env) {
    env.secrets.setData(wrapKey, Keychain::Account::playlistWrapKey);
  });
  ASSERT_TRUE(showSignedIn(app));

  // A chat with the contact, from the new-chat sheet; its inspector's
  // «Музыка» tab.
  ASSERT_TRUE(app.clickWhenStill("newChatButton"));
  ASSERT_TRUE(app.clickWhenStill("sheetRow-u-anna"));
  ASSERT_TRUE(app.clickWhenStill("infoButton"));
  ASSERT_TRUE(app.clickWhenStill("tab-music"));

  const QString workRow = QString::fromStdString("playlist-" + work.id.rawValue());
  const QString newRow = QString::fromStdString("playlist-" + newPlaylist.id.rawValue());
  ASSERT_TRUE(waitUntil([&] { return app.shown(workRow) != nullptr && app.shown(newRow) != nullptr; }));
  EXPECT_TRUE(showsText(app.shown(workRow), "Для работы"));
  EXPECT_TRUE(showsText(app.shown(workRow), "1 трек"));
  EXPECT_TRUE(showsText(app.shown(newRow), "Новый"));
  EXPECT_TRUE(showsText(app.shown(newRow), "0 треков"));
  EXPECT_FALSE(showsText(app.shown("inspectorPane"), "Нет плейлистов"));
  app.window->grabWindow().save(outputDir() + "/journey-inspector-music.png");

  // A click on a playlist plays its first track.
  ASSERT_TRUE(app.clickWhenStill(workRow));
  ASSERT_TRUE(waitUntil(
      [&] { return app.shown("dockTitle") != nullptr && app.text("dockTitle") == track.displayTitle(); }));
  ASSERT_TRUE(app.clickWhenStill("dockCloseButton"));
}
