// Music links from outside the window, against the test server: a playlist
// invite and a track link handed to the running application ask first;
// «Не сейчас» forgets the link, «Добавить» joins the playlist and shows it in
// the library, «Слушать» plays the track.

#include "MusicJourney.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::journey;

TEST(MusicLinkJourney, APlaylistInviteAndATrackLinkAskBeforeTheyJoinOrPlay) {
  FreshLibrary emptyLibrary;
  TestServer server;
  QTemporaryDir root;
  MusicAccount boris{server, "boris", PlaylistKeys::newContentKey(), root.path()};
  boris.start();
  const Playlist evening = playlistWithATone(boris, "Вечер", root.path());
  const std::string playlistID = evening.id.rawValue();
  const PlaylistTrack track = boris.library.tracks().at(playlistID).at(0);
  const std::string invite = await(boris.library.inviteBody(evening, false));
  const std::string trackLink = await(boris.library.trackShareBody(playlistID, track));
  const std::string trackTitle = track.displayTitle();

  QTemporaryDir folder(outputDir() + QStringLiteral("/journey-music-XXXXXX"));
  WindowApp app(server, folder, server.createAccount("anna"));
  ASSERT_TRUE(showSignedIn(app));
  RunningIntake intake(*app.state);
  ASSERT_TRUE(intake.listening());

  // The invite asks what it would do; «Не сейчас» joins nothing.
  ASSERT_TRUE(intake.launchWith(invite));
  ASSERT_TRUE(waitUntil([&] { return app.shown("musicLinkAccept") != nullptr; }));
  EXPECT_EQ(app.text("musicLinkHeading"), "Плейлист по ссылке");
  EXPECT_EQ(app.text("musicLinkTitle"), "Вечер");
  EXPECT_EQ(app.text("musicLinkDetail"), "1 трек · Алексей");
  EXPECT_EQ(app.text("musicLinkNote"), "Он появится в вашей медиатеке.");
  EXPECT_EQ(app.text("musicLinkAccept"), "Добавить");
  app.window->grabWindow().save(outputDir() + "/journey-music-invite-prompt.png");
  ASSERT_TRUE(app.clickWhenStill("musicLinkDismiss"));
  ASSERT_TRUE(waitUntil([&] { return app.shown("musicLinkPrompt") == nullptr; }));
  EXPECT_EQ(requestsTo(server, "POST", "/v1/playlists/join/"), 0u);
  EXPECT_EQ(app.shown("librarySlot"), nullptr);

  // Asked again, «Добавить» joins and the library shows the playlist.
  ASSERT_TRUE(intake.launchWith(invite));
  ASSERT_TRUE(app.clickWhenStill("musicLinkAccept"));
  ASSERT_TRUE(waitUntil([&] { return app.shown("librarySlot") != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QString::fromStdString("trackRow-" + track.id)) != nullptr; }));
  EXPECT_EQ(app.text("musicTitle"), "Вечер");
  EXPECT_EQ(requestsTo(server, "POST", "/v1/playlists/join/"), 1u);
  EXPECT_EQ(app.shown("musicLinkPrompt"), nullptr);

  // The track link asks too; «Слушать» plays it.
  ASSERT_TRUE(intake.launchWith(trackLink));
  ASSERT_TRUE(waitUntil([&] { return app.shown("musicLinkAccept") != nullptr; }));
  EXPECT_EQ(app.text("musicLinkHeading"), "Трек по ссылке");
  EXPECT_EQ(app.text("musicLinkTitle"), trackTitle);
  EXPECT_EQ(app.text("musicLinkNote"), "Он заиграет вместо текущей очереди.");
  EXPECT_EQ(app.text("musicLinkAccept"), "Слушать");
  app.window->grabWindow().save(outputDir() + "/journey-music-track-prompt.png");
  ASSERT_TRUE(app.clickWhenStill("musicLinkAccept"));
  ASSERT_TRUE(waitUntil([&] { return app.shown("dockTitle") != nullptr && app.text("dockTitle") == trackTitle; }));
  EXPECT_EQ(requestsTo(server, "POST", "/v1/playlists/join-track/"), 1u);
  ASSERT_TRUE(app.clickWhenStill("dockCloseButton"));
}
