// Shared music opened from the chat cards of a signed-in window on the test
// server: a contact creates a playlist, fills it with a tone made here with
// GStreamer and shares the playlist and one track; the window's cards join
// and redeem through the server, the library screen opens the playlist with
// its track, and the track card plays the track as a one-item queue.

#include "../E2E/Support/WindowApp.h"
#include "../Music/AudioFixtures.h"
#include "../Music/MusicTestWorld.h"

#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Views/Music/MusicCards.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

std::size_t requestsTo(TestServer& server, const std::string& method, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& r : server.requests())
    if (r.method == method && r.path.starts_with(prefix)) ++n;
  return n;
}

}  // namespace

TEST(MusicViewsEndToEnd, AContactsPlaylistAndTrackOpenFromTheirCards) {
  // The process's one library starts with the window's session only.
  MusicLibrary::shared().reset();
  TestServer server;
  QTemporaryDir root;
  MusicAccount owner{server, "boris", PlaylistKeys::newContentKey(), root.path()};
  owner.start();
  QTemporaryDir media;
  const QString tone = media.path() + "/Оркестр - Ля.ogg";
  ASSERT_TRUE(makeTone(tone, 1500, ToneFormat::opus));
  const Playlist created = await(owner.library.create("Вечер", false, true));
  const std::string id = created.id.rawValue();
  await(owner.library.upload({tone}, id));
  ASSERT_TRUE(owner.notices.empty());
  await(owner.library.refresh());
  const std::string invite = await(owner.library.inviteBody(*owner.library.playlist(id), false));
  const PlaylistTrack track = owner.library.tracks().at(id).at(0);
  const std::string trackLink = await(owner.library.trackShareBody(id, track));

  // The window of the contact, signed in.
  QTemporaryDir folder;
  WindowApp app(server, folder, server.createAccount("anna"));
  ASSERT_NE(app.window, nullptr);
  app.window->show();
  AppState& state = *app.state;
  ASSERT_TRUE(waitUntil([] { return MusicLibrary::shared().api() != nullptr; }));

  // "Добавить" joins and confirms without opening the playlist.
  MusicInviteCardLogic inviteCard;
  inviteCard.setState(&state);
  inviteCard.setBody(QString::fromStdString(invite));
  ASSERT_EQ(inviteCard.pillTitle(), "Добавить");
  inviteCard.openOrAdd();
  ASSERT_TRUE(waitUntil([&] { return state.navigation()->toast().has_value(); }));
  EXPECT_EQ(state.navigation()->toast()->title, "Плейлист добавлен");
  EXPECT_EQ(state.navigation()->toast()->subtitle, std::optional<std::string>("Вечер"));
  EXPECT_FALSE(state.navigation()->showingLibrary());
  ASSERT_TRUE(waitUntil([&] { return inviteCard.pillTitle() == "Открыть"; }));

  // "Открыть" joins again and opens the library on it, with its track.
  const std::size_t joins = requestsTo(server, "POST", "/v1/playlists/join/");
  inviteCard.openOrAdd();
  ASSERT_TRUE(
      waitUntil([&] { return state.navigation()->showingLibrary() && state.player()->openedPlaylistID() == id; }));
  EXPECT_EQ(requestsTo(server, "POST", "/v1/playlists/join/"), joins + 1);
  ASSERT_TRUE(waitUntil([&] { return app.shown(QString::fromStdString("trackRow-" + track.id)) != nullptr; }))
      << "the playlist screen lists the track";
  EXPECT_EQ(app.text("musicTitle"), "Вечер");
  EXPECT_EQ(app.text("playlistKind"), "ПЛЕЙЛИСТ · ТОЛЬКО ПРОСМОТР");

  // The track card redeems its link once on arrival and fetches the audio.
  const std::size_t redeems = requestsTo(server, "POST", "/v1/playlists/join-track/");
  MusicTrackCardLogic trackCard;
  trackCard.setState(&state);
  trackCard.setBody(QString::fromStdString(trackLink));
  trackCard.prepare();
  ASSERT_TRUE(waitUntil([&] { return !trackCard.mediaId().isEmpty(); }));
  EXPECT_EQ(requestsTo(server, "POST", "/v1/playlists/join-track/"), redeems + 1);
  ASSERT_TRUE(waitUntil([&] { return requestsTo(server, "GET", "/v1/playlists/audio/" + track.mediaID) >= 1; }));

  // A press plays it as a one-item queue, answered from memory.
  trackCard.play();
  ASSERT_TRUE(waitUntil([&] { return state.player()->queue().size() == 1; }));
  EXPECT_EQ(state.player()->nowPlaying()->audioMediaID, track.mediaID);
  EXPECT_TRUE(trackCard.active());
  EXPECT_EQ(requestsTo(server, "POST", "/v1/playlists/join-track/"), redeems + 1);
  state.player()->stopPlayback();
  MusicLibrary::shared().reset();
}
