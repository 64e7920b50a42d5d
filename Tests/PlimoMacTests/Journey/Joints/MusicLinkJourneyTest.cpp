// Music links from outside the window, against the test server: a playlist
// invite and a track link handed to the running application (as a later
// launch with a "plimo:" link hands them) ask first; «Не сейчас» forgets the
// link, «Добавить» joins the playlist on the server and shows it in the
// library, «Слушать» redeems the track and plays it (on a private sound
// server: without a sound device nothing plays).

#include "Harness/SoundServer.h"
#include "MusicJourney.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::journey;

namespace {

class StopSoundServer : public ::testing::Environment {
 public:
  void TearDown() override { SoundServer::stopShared(); }
};
const auto* const stopSoundServer = ::testing::AddGlobalTestEnvironment(new StopSoundServer);

// The ids of the playlists the server lists for the holder of `api`.
std::vector<std::string> playlistsOnServer(const std::shared_ptr<APIClient>& api) {
  std::vector<std::string> ids;
  for (const Playlist& p : await(api->playlistLibrary()).playlists()) ids.push_back(p.id.rawValue());
  return ids;
}

}  // namespace

TEST(MusicLinkJourney, APlaylistInviteAndATrackLinkAskBeforeTheyJoinOrPlay) {
  QString why;
  if (!SoundServer::shared(&why)) GTEST_SKIP() << "no private sound server: " << why.toStdString();
  FreshLibrary emptyLibrary;
  TestServer server;
  QTemporaryDir root;
  MusicAccount boris{server, "boris", PlaylistKeys::newContentKey(), root.path()};
  boris.start();
  // Four seconds of tone: long enough to watch it play.
  const Playlist evening = playlistWithATone(boris, "Вечер", root.path(), 4000);
  const std::string playlistID = evening.id.rawValue();
  const PlaylistTrack track = boris.library.tracks().at(playlistID).at(0);
  const std::string invite = await(boris.library.inviteBody(evening, false));
  const std::string trackLink = await(boris.library.trackShareBody(playlistID, track));
  const std::string trackTitle = track.displayTitle();

  QTemporaryDir folder(outputDir() + QStringLiteral("/journey-music-XXXXXX"));
  const TestDevice anna = server.createAccount("anna");
  WindowApp app(server, folder, anna);
  ASSERT_TRUE(showSignedIn(app));
  RunningIntake intake(*app.state);
  ASSERT_TRUE(intake.listening());
  // The server's own answer on what Анна holds.
  const auto annasServer = std::make_shared<APIClient>(ServerConfig{server.apiBase(), server.wsURL()});
  annasServer->setDeviceToken(anna.token);
  const auto holdsEvening = [&] {
    const std::vector<std::string> ids = playlistsOnServer(annasServer);
    return std::find(ids.begin(), ids.end(), playlistID) != ids.end();
  };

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
  // Gone once it has faded out.
  ASSERT_TRUE(waitUntil([&] { return app.shown("musicLinkAccept") == nullptr; }));
  EXPECT_EQ(requestsTo(server, "POST", "/v1/playlists/join/"), 0u);
  EXPECT_FALSE(holdsEvening());
  EXPECT_EQ(app.shown("librarySlot"), nullptr);

  // Asked again, «Добавить» joins on the server, and the library shows the
  // playlist with its track (which the server gives its members only).
  ASSERT_TRUE(intake.launchWith(invite));
  ASSERT_TRUE(app.clickWhenStill("musicLinkAccept"));
  ASSERT_TRUE(waitUntil([&] { return requestsTo(server, "POST", "/v1/playlists/join/") == 1; }));
  EXPECT_TRUE(holdsEvening());
  ASSERT_TRUE(waitUntil([&] { return app.shown(QString::fromStdString("trackRow-" + track.id)) != nullptr; }));
  EXPECT_NE(app.shown("librarySlot"), nullptr);
  EXPECT_EQ(app.text("musicTitle"), "Вечер");
  ASSERT_TRUE(waitUntil([&] { return app.shown("musicLinkAccept") == nullptr; }));

  // The track link asks too; «Слушать» redeems it on the server and plays
  // it: the dock names it, offers to pause, and its clock runs.
  ASSERT_TRUE(intake.launchWith(trackLink));
  ASSERT_TRUE(waitUntil([&] { return app.shown("musicLinkAccept") != nullptr; }));
  EXPECT_EQ(app.text("musicLinkHeading"), "Трек по ссылке");
  EXPECT_EQ(app.text("musicLinkTitle"), trackTitle);
  EXPECT_EQ(app.text("musicLinkNote"), "Он заиграет вместо текущей очереди.");
  EXPECT_EQ(app.text("musicLinkAccept"), "Слушать");
  EXPECT_EQ(app.shown("dockTitle"), nullptr) << "something plays before the answer";
  app.window->grabWindow().save(outputDir() + "/journey-music-track-prompt.png");
  ASSERT_TRUE(app.clickWhenStill("musicLinkAccept"));
  ASSERT_TRUE(waitUntil([&] { return requestsTo(server, "POST", "/v1/playlists/join-track/") == 1; }));
  ASSERT_TRUE(waitUntil([&] { return app.text("dockElapsed") == "0:01"; }, 15000)) << app.text("dockElapsed");
  EXPECT_EQ(app.text("dockTitle"), trackTitle);
  QQuickItem* playSymbol = app.shown("playSymbol");
  ASSERT_NE(playSymbol, nullptr);
  EXPECT_EQ(playSymbol->property("name").toString(), QStringLiteral("pause.fill"));
  EXPECT_EQ(app.shown("musicLinkPrompt"), nullptr);
  app.window->grabWindow().save(outputDir() + "/journey-music-track-playing.png");
  ASSERT_TRUE(app.clickWhenStill("dockCloseButton"));
}
