// Shared music opened from the chat cards of a signed-in window on the test
// server: a contact creates a playlist, fills it with a tone made here with
// GStreamer and shares the playlist and one track; the window's cards join
// and redeem through the server, the library screen opens the playlist with
// its track, and the track card plays the track as a one-item queue. A
// track played from its link offers «В плейлист» on the now-playing screen,
// unless the link was sent with saving off.

#include "../E2E/Support/WindowApp.h"
#include "../Music/AudioFixtures.h"
#include "../Music/MusicTestWorld.h"

#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Views/Music/MusicCards.h"

#include <QTest>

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

// The contact shares two tracks, from playlists the user holds no part in:
// one whose playlist allows saving, one whose owner turned it off. Played
// from its card, the first offers «В плейлист» with the user's own playlist
// on the now-playing screen; the second offers nothing to save into.
TEST(MusicViewsEndToEnd, ATrackPlayedFromALinkCanBeSavedUnlessItsOwnerTurnedSavingOff) {
  MusicLibrary::shared().reset();
  TestServer server;
  QTemporaryDir root;
  MusicAccount owner{server, "boris", PlaylistKeys::newContentKey(), root.path()};
  owner.start();
  QTemporaryDir media;
  const auto shared = [&](const std::string& title, const QString& file, bool allowSave) {
    const QString tone = media.path() + "/" + file;
    EXPECT_TRUE(makeTone(tone, 1500, ToneFormat::opus));
    const Playlist created = await(owner.library.create(title, false, allowSave));
    const std::string id = created.id.rawValue();
    await(owner.library.upload({tone}, id));
    return await(owner.library.trackShareBody(id, owner.library.tracks().at(id).at(0)));
  };
  const std::string open = shared("Вечер", "Оркестр - Ля.ogg", true);
  const std::string closed = shared("Только слушать", "Оркестр - Соль.ogg", false);
  ASSERT_TRUE(owner.notices.empty());

  // The user's own playlist, made on her phone.
  const TestDevice anna = server.createAccount("anna");
  MusicAccount phone{server, anna, PlaylistKeys::newContentKey(), root.path()};
  phone.start();
  await(phone.library.create("Моё", false, true));

  QTemporaryDir folder;
  WindowApp app(server, folder, anna, QSize(1360, 860));
  ASSERT_NE(app.window, nullptr);
  app.window->show();
  AppState& state = *app.state;
  ASSERT_TRUE(waitUntil([] { return MusicLibrary::shared().playlists().size() == 1; }));

  const auto play = [&](const std::string& link) {
    MusicTrackCardLogic card;
    card.setState(&state);
    card.setBody(QString::fromStdString(link));
    card.play();
    ASSERT_TRUE(waitUntil([&] { return card.active(); }));
  };

  ASSERT_NO_FATAL_FAILURE(play(open));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("dockTrackArea")));
  ASSERT_TRUE(waitUntil([&] { return app.text(QStringLiteral("playerTitle")) == "Ля"; }));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("saveToPlaylist")) != nullptr; }))
      << "no «В плейлист» for a track from a link";
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("saveToPlaylist")));
  EXPECT_TRUE(waitUntil([&] { return app.menuEntry(QStringLiteral("Моё")) != nullptr; }));
  QTest::keyClick(app.window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return app.menuEntry(QStringLiteral("Моё")) == nullptr; }));

  ASSERT_NO_FATAL_FAILURE(play(closed));
  ASSERT_TRUE(waitUntil([&] { return app.text(QStringLiteral("playerTitle")) == "Соль"; }));
  EXPECT_EQ(app.shown(QStringLiteral("saveToPlaylist")), nullptr);
  state.player()->stopPlayback();
  MusicLibrary::shared().reset();
}
