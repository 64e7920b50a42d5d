// The library store: refresh, load and ingest, the event sync, and a
// sign-out while replies are still on their way.

#include "MusicTestWorld.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoModels/Base64.h"

#include <QFile>
#include <QSignalSpy>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

class MusicStore : public MusicWorld {
 protected:
  // A playlist of this account with one uploaded track.
  Playlist playlistWithTrack(const std::string& title, std::int64_t durationMs) {
    const Playlist p = await(me.library.create(title, false, true));
    const Bytes key = await(me.library.requireKey(p.id.rawValue()));
    const std::string media = await(me.api->uploadPlaylistBlob(PlaylistKeys::encrypt(Bytes(64, 1), key)));
    await(me.api->addPlaylistTrack(p.id.rawValue(), media, title + " трек", std::nullopt, durationMs, 64,
                                   std::nullopt, std::nullopt));
    return p;
  }

  PlaylistDetailDTO detail(const Json& j) { return PlaylistDetailDTO::fromJson(j); }
};

std::vector<std::string> ids(const std::vector<Playlist>& list) {
  std::vector<std::string> out;
  for (const Playlist& p : list) out.push_back(p.id.rawValue());
  return out;
}

}  // namespace

TEST_F(MusicStore, RefreshListsTheLibraryAndKeepsOnlyTracksOfListedPlaylists) {
  me.start();
  const Playlist kept = playlistWithTrack("Утро", 1500);
  const Playlist gone = playlistWithTrack("Вечер", 2500);
  await(me.library.load(kept.id.rawValue()));
  await(me.library.load(gone.id.rawValue()));
  ASSERT_EQ(me.library.tracks().size(), 2u);

  // Deleted behind the library's back: the next refresh no longer lists it.
  await(me.api->deletePlaylist(gone.id.rawValue()));
  await(me.library.refresh());
  EXPECT_EQ(ids(me.library.playlists()), std::vector<std::string>{kept.id.rawValue()});
  EXPECT_EQ(me.library.tracks().count(gone.id.rawValue()), 0u);
  EXPECT_TRUE(me.library.hasKey(gone.id.rawValue()));  // a refresh never removes keys
  // Loaded playlists carry the sum of their tracks' durations.
  EXPECT_EQ(me.library.playlist(kept.id.rawValue())->totalDurationMs, 1500);

  // A failed refresh changes nothing.
  const auto before = me.library.playlists();
  server.injectFault("GET", "/v1/playlists", 500, "down");
  await(me.library.refresh());
  EXPECT_EQ(me.library.playlists(), before);
}

TEST_F(MusicStore, IngestKeepsPlaylistsWithoutARoleOutOfTheLibrary) {
  const Bytes key = PlaylistKeys::newContentKey();
  const Json foreign{{"id", "PL-X"},
                     {"title", "Чужой"},
                     {"tracks", Json::array({{{"id", "t1"}, {"media_id", "m1"}, {"position", 0}, {"duration_ms", 900}}})},
                     {"public_content_key_b64", base64Encode(key)}};
  me.library.ingest(detail(foreign));
  EXPECT_TRUE(me.library.playlists().empty());
  EXPECT_EQ(me.library.tracks().at("pl-x").size(), 1u);  // ids lower-cased

  Json member = foreign;
  member["my_role"] = "viewer";
  member["title"] = "Теперь мой";
  me.library.ingest(detail(member));
  ASSERT_EQ(me.library.playlists().size(), 1u);
  EXPECT_EQ(me.library.playlists()[0].title, "Теперь мой");
  EXPECT_EQ(me.library.playlists()[0].totalDurationMs, 900);
  EXPECT_EQ(me.library.playlists()[0].previewMediaIDs, std::vector<std::string>{"m1"});
}

// Which key a reply leaves under the playlist's id. The account's own copy
// (wrapped under its wrap key) is authenticated; a link's or a published key
// is not, and never replaces an authenticated one.
TEST_F(MusicStore, IngestChoosesKeysByWhereTheyCameFrom) {
  me.start();
  const Bytes wrapKey = *me.session.wrapKey;
  const Bytes mine = PlaylistKeys::newContentKey();
  const Bytes other = PlaylistKeys::newContentKey();
  const std::string wrapped = base64Encode(*PlaylistKeys::wrap(mine, wrapKey));
  const auto reply = [&](std::optional<Bytes> published, std::optional<std::string> wrappedText) {
    Json j{{"id", "p1"}, {"my_role", "viewer"}, {"tracks", Json::array()}};
    if (published) j["public_content_key_b64"] = base64Encode(*published);
    if (wrappedText) j["my_wrapped_key_b64"] = *wrappedText;
    return PlaylistDetailDTO::fromJson(j);
  };
  // The key a playlist's media opens with, as far as the library tells.
  const auto keyOf = [&] { return await(me.library.requireKey("p1")); };

  me.library.ingest(reply(mine, wrapped));
  EXPECT_EQ(keyOf(), mine);

  // A later reply with another published key does not replace it.
  me.library.ingest(reply(other, std::nullopt));
  EXPECT_EQ(keyOf(), mine);

  // A published key first, then the account's own copy that differs: the
  // authenticated one wins.
  me.library.forget("p1");
  me.library.ingest(reply(other, std::nullopt));
  EXPECT_EQ(keyOf(), other);
  me.library.ingest(reply(std::nullopt, wrapped));
  EXPECT_EQ(keyOf(), mine);

  // A wrapped copy that does not open under this wrap key leaves no key.
  me.library.forget("p1");
  me.library.ingest(reply(std::nullopt, base64Encode(*PlaylistKeys::wrap(mine, PlaylistKeys::newContentKey()))));
  EXPECT_FALSE(me.library.hasKey("p1"));
}

TEST_F(MusicStore, AWrappedKeyWithoutTheWrapKeyReportsTheMissingWrapKeyAfterOneLoad) {
  MusicAccount anna{server, "anna", std::nullopt, root.path()};
  anna.start();
  me.start();
  const Playlist p = await(me.library.create("Общий", false, true));
  const std::string body = await(me.library.inviteBody(p, false));
  const auto invite = MusicLink::parse(body);
  ASSERT_TRUE(invite && invite->playlist());
  MusicLink::PlaylistInvite withoutKey = *invite->playlist();
  withoutKey.keyB64.reset();
  await(anna.library.join(withoutKey));

  anna.library.forget(p.id.rawValue());
  const std::size_t before = countRequests("GET", "/v1/playlists/" + p.id.rawValue());
  try {
    await(anna.library.requireKey(p.id.rawValue()));
    FAIL() << "a key without the wrap key";
  } catch (const MusicError& error) {
    EXPECT_EQ(error.kind(), MusicError::Kind::noWrapKey);
  }
  EXPECT_EQ(countRequests("GET", "/v1/playlists/" + p.id.rawValue()), before + 1);
  EXPECT_FALSE(anna.library.canCreate());
}

TEST_F(MusicStore, ABurstOfPlaylistEventsLeadsToOneSync) {
  me.start();
  const Playlist p = playlistWithTrack("Открытый", 1000);
  const Playlist never = playlistWithTrack("Закрытый", 1000);
  await(me.library.load(p.id.rawValue()));
  me.library.forget(never.id.rawValue());  // its tracks were never loaded here
  const std::size_t lists = countRequests("GET", "/v1/playlists");
  const std::size_t details = countRequests("GET", "/v1/playlists/" + p.id.rawValue());

  const auto listed = [&] { return countRequests("GET", "/v1/playlists"); };
  const auto detailed = [&](const Playlist& of) { return countRequests("GET", "/v1/playlists/" + of.id.rawValue()); };
  // Each wait below ends on a later request: the sync of an event sent after
  // the step before, which goes out only after the library's debounce, well
  // after anything that step could still have asked.

  // Other frames are ignored: after a playlist event without an id, a
  // "message" naming the opened playlist leaves that sync a refresh.
  me.library.handleEvent("playlist_member_added", Json::object());
  me.library.handleEvent("message", Json{{"playlist_id", p.id.rawValue()}});
  ASSERT_TRUE(waitUntil([&] { return listed() == lists + 1; }));

  // A burst: one sync, which reloads the opened playlist named last.
  me.library.handleEvent("playlist_updated", Json{{"playlist_id", never.id.rawValue()}});
  me.library.handleEvent("playlist_updated", Json{{"playlist_id", p.id.rawValue()}});
  ASSERT_TRUE(waitUntil([&] { return detailed(p) == details + 1; }));
  EXPECT_EQ(listed(), lists + 2);

  // Without a playlist id: a refresh only.
  me.library.handleEvent("playlist_member_added", Json::object());
  ASSERT_TRUE(waitUntil([&] { return listed() == lists + 3; }));
  me.library.handleEvent("playlist_updated", Json{{"playlist_id", never.id.rawValue()}});
  ASSERT_TRUE(waitUntil([&] { return listed() == lists + 4; }));
  EXPECT_EQ(detailed(p), details + 1);
  EXPECT_EQ(detailed(never), 0u);
}

// A sign-out while replies of the old session are on their way: none of them
// lands in the library, and a pending event sync never runs.
TEST_F(MusicStore, RepliesOfASignedOutSessionNeverRefillTheLibrary) {
  me.start();
  const Playlist p = playlistWithTrack("Старый", 1000);
  const std::string id = p.id.rawValue();
  const Bytes key = await(me.library.requireKey(id));
  const Json summary{{"id", id}, {"title", "Старый"}, {"my_role", "owner"}};
  Json detailed = summary;
  detailed["tracks"] = Json::array({{{"id", "t1"}, {"media_id", "m1"}, {"position", 0}}});
  detailed["public_content_key_b64"] = base64Encode(key);
  server.injectFault("GET", "/v1/playlists", 200, Json{{"mine", Json::array({summary})}}.dump(), 1,
                     Json{{"delay_ms", 400}, {"content_type", "application/json"}});
  server.injectFault("GET", "/v1/playlists/" + id, 200, detailed.dump(), 1,
                     Json{{"delay_ms", 400}, {"content_type", "application/json"}});
  // The event sync's delay runs on the app's clock, moved by hand here.
  VirtualClock clock;
  setAppClock(&clock);
  struct Restore {
    ~Restore() { setAppClock(nullptr); }
  } restore;
  me.library.reset();
  me.library.start(me.session);
  auto refresh = me.library.refresh();
  auto load = me.library.load(id);
  me.library.handleEvent("playlist_updated", Json{{"playlist_id", id}});
  ASSERT_EQ(clock.pendingTimers(), 1u) << "the event sync is armed";
  me.library.reset();

  await(std::move(refresh));
  EXPECT_THROW(await(std::move(load)), MusicError);
  drainPostedEvents();
  const std::size_t lists = countRequests("GET", "/v1/playlists");
  // Well past the event sync's delay: it was called off with the session.
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(clock.pendingTimers(), 0u);
  drainPostedEvents();
  EXPECT_TRUE(me.library.playlists().empty());
  EXPECT_TRUE(me.library.tracks().empty());
  EXPECT_EQ(countRequests("GET", "/v1/playlists"), lists);
}

// Without a client only the demonstration's library, which its window has
// attached itself to, offers to create playlists (a session's library does
// not before it starts), and it tells the window's notices when an upload
// or a reorder finds no server. A session offers it with the wrap key only.
TEST_F(MusicStore, WithoutAClientOnlyTheDemonstrationCreatesAndItsFailuresShow) {
  MusicFiles files(root.filePath(QStringLiteral("demo/PlimoMusic")));
  MusicLibrary demo(&files);
  EXPECT_FALSE(demo.canCreate());
  auto window = std::make_unique<QObject>();  // stands for the application state
  MusicSession attached = me.session;
  attached.app = window.get();
  demo.attach(attached);
  EXPECT_TRUE(demo.canCreate());
  EXPECT_EQ(demo.api(), nullptr);  // the window's hooks, not a client

  Playlist p;
  p.id = PlaylistID("p");
  p.isOwner = true;
  p.role = PlaylistRole::owner;
  demo.setPlaylists({p});
  PlaylistTrack a, b;
  a.id = "a";
  b.id = "b";
  demo.setTracks("p", {a, b});
  await(demo.moveTrack("p", "b", "a"));
  QFile song(root.filePath(QStringLiteral("Песня.mp3")));
  ASSERT_TRUE(song.open(QIODevice::WriteOnly));
  song.write("not really sound");
  song.close();
  await(demo.upload({song.fileName()}, "p"));
  EXPECT_EQ(me.notices, (std::vector<Notice>{{"Не удалось изменить порядок", std::nullopt},
                                             {"Не удалось добавить треки", std::string("Нет связи с сервером.")}}));
  // The window stays attached across a sign-out, and not beyond its own life.
  demo.reset();
  EXPECT_TRUE(demo.canCreate());
  window.reset();
  EXPECT_FALSE(demo.canCreate());

  me.start();
  EXPECT_TRUE(me.library.canCreate());
  MusicAccount anna{server, "anna", std::nullopt, root.path()};
  anna.start();
  EXPECT_FALSE(anna.library.canCreate());
}

TEST(MusicSheetIds, NameWhatTheyPresent) {
  MusicSheet created;
  EXPECT_EQ(created.id(), "new");
  MusicSheet send{.kind = MusicSheet::Kind::send, .body = "plimo://x", .title = "a"};
  MusicSheet sameBody{.kind = MusicSheet::Kind::send, .body = "plimo://x", .title = "b", .directOnly = true};
  EXPECT_EQ(send.id(), sameBody.id());
  PlaylistTrack track;
  track.id = "t9";
  EXPECT_EQ((MusicSheet{.kind = MusicSheet::Kind::editTrack, .playlistID = "p", .track = track}).id(), "track:t9");
  EXPECT_EQ((MusicSheet{.kind = MusicSheet::Kind::picker, .threadID = "peer:u"}).id(), "picker:peer:u");
}
