// The music library endpoints against the test server: a playlist's life
// from creation to deletion with every request as the server saw it, blob
// uploads, and the replies the client refuses.

#include "ApiTestSupport.h"

#include "PlimoModels/Base64.h"

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// The tests call the playlist endpoints through two clients on one test server: the fixture's
// `client`, which creates the playlists, and `bobClient`, which joins them. The server records the
// requests of both in a single sequence, and `expectRequests` compares that sequence with an
// expected list, entry by entry. The long test walks one playlist from creation to deletion, where
// each step uses ids and tokens returned by earlier ones. The later tests cover sharing bodies,
// uploads and refused replies, with injected faults supplying answers the server would not give by
// itself.
class PlaylistsTest : public ApiTest {
 protected:
  // The user comes before the device made for it. The token is set here, not in the member
  // initialiser, because `bobClient` is built before this body has run.
  PlaylistsTest() {
    server.createUser("bob", "Боб");
    bob = server.createDevice("bob");
    bobClient.setDeviceToken(bob.token);
  }

  // A wrapped content key (61 bytes: version byte, nonce, key, tag) and a
  // content key (32 bytes) as base64.
  const std::string wrapped = base64Encode(Bytes(61, 7));
  const std::string contentKey = base64Encode(Bytes(32, 9));

  TestDevice bob;
  APIClient bobClient{config};
};

struct Expected {
  std::string method;
  std::string path;
  // Without a value the request carries no JSON: it is either a blob upload or has no body.
  std::optional<Json> body;
};

void expectRequests(const std::vector<RecordedRequest>& seen, const std::vector<Expected>& want) {
  // This leaves the function when the counts differ, so the loop below can't index past the end of
  // `seen`.
  ASSERT_EQ(seen.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].method + " " + want[i].path);
    EXPECT_EQ(seen[i].method, want[i].method);
    EXPECT_EQ(seen[i].path, want[i].path);
    EXPECT_EQ(seen[i].query, "");
    EXPECT_EQ(seen[i].header("accept"), "application/json");
    // Only the presence of the token is checked, as the requests of both users pass through here.
    EXPECT_FALSE(seen[i].header("authorization").empty());
    if (want[i].body) {
      EXPECT_EQ(seen[i].header("content-type"), "application/json");
      EXPECT_EQ(seen[i].json(), *want[i].body);
    } else if (seen[i].header("content-type") != "application/octet-stream") {
      // A request with neither JSON nor a blob must have no body and no content type. Uploads skip
      // this branch; their bytes are checked in the upload test below.
      EXPECT_FALSE(seen[i].hasHeader("content-type"));
      EXPECT_TRUE(seen[i].body.isEmpty());
    }
  }
}

}  // namespace

TEST_F(PlaylistsTest, APlaylistsLifeOnTheWire) {
  const PlaylistDetailDTO created = await(client.createPlaylist("Лето", true, false));
  const std::string id = created.summary.id;
  EXPECT_EQ(created.model().role, PlaylistRole::owner);
  EXPECT_FALSE(created.model().allowSaveTracks);
  EXPECT_EQ(await(client.setMyPlaylistKey(id, wrapped)).my_wrapped_key_b64, wrapped);

  // Audio and cover go through the same call and the same endpoint; what a blob is for is settled
  // later by the request that names its id.
  const std::string audio = await(client.uploadPlaylistBlob(Bytes{1, 2, 3}));
  const std::string cover = await(client.uploadPlaylistBlob(Bytes{4}));
  // The options without a value are left out of the body, which then holds just the media id and
  // the title.
  const PlaylistTrackDTO first = await(client.addPlaylistTrack(id, audio, "Песня", std::nullopt, std::nullopt,
                                                               std::nullopt, std::nullopt, std::nullopt));
  // Position 0 puts the new track before the one already there.
  const PlaylistTrackDTO second =
      await(client.addPlaylistTrack(id, audio, "Intro", "Band", 61000, 3, "la la", 0));
  EXPECT_EQ(second.position, 0);
  const PlaylistTrackDTO edited = await(client.updatePlaylistTrack(id, first.id, TrackPatch{"", std::nullopt, std::nullopt}));
  EXPECT_EQ(edited.title, "");
  const PlaylistDetailDTO reordered = await(client.reorderPlaylistTracks(id, {first.id, second.id}));
  EXPECT_EQ(reordered.tracks.front().id, first.id);
  // The first track was added without a duration, so the total is 0 + 61000.
  EXPECT_EQ(reordered.model().totalDurationMs, 61000);

  // An empty patch is still sent, as an empty object, and the reply is the playlist unchanged.
  const PlaylistDetailDTO unchanged = await(client.updatePlaylist(id, PlaylistPatch{}));
  EXPECT_EQ(unchanged.summary.title, "Лето");
  PlaylistPatch withCover;
  withCover.coverKind = "image";
  withCover.coverMediaID = std::optional<std::string>(cover);
  EXPECT_EQ(await(client.updatePlaylist(id, withCover)).model().imageCoverID(), cover);
  PlaylistPatch noCover;
  noCover.coverKind = "gradient";
  // The empty inner value goes out as null and removes the cover; leaving the member unset would
  // not mention the cover at all.
  noCover.coverMediaID = std::optional<std::string>();
  noCover.showOnProfile = false;
  const Playlist plain = await(client.updatePlaylist(id, noCover)).model();
  EXPECT_FALSE(plain.coverMediaID.has_value());
  EXPECT_FALSE(plain.showOnProfile);

  EXPECT_EQ(await(client.setPlaylistPublic(id, true, contentKey)).public_content_key_b64, contentKey);
  // Going private sends no key, so the body holds the flag alone.
  EXPECT_EQ(await(client.setPlaylistPublic(id, false, std::nullopt)).model().visibility, "private");
  const std::string invitation = await(client.createPlaylistShare(id, false));
  // Without a wrapped key the join body is an empty object, not one with a null member.
  const PlaylistDetailDTO joined = await(bobClient.joinPlaylist(invitation, std::nullopt));
  EXPECT_EQ(joined.model().role, PlaylistRole::viewer);
  const auto bobsLibrary = await(bobClient.playlistLibrary());
  ASSERT_TRUE(bobsLibrary.shared_with_me.has_value());
  EXPECT_EQ(bobsLibrary.playlists().front().id.rawValue(), id);
  const TrackShareDTO link = await(client.createTrackShare(id, second.id));
  const TrackShareRedeemDTO opened = await(bobClient.redeemTrackShare(link.token));
  EXPECT_EQ(opened.playlist_id, id);
  EXPECT_EQ(opened.track.title, "Intro");
  // Bob leaves by removing himself with his own client.
  await(bobClient.removePlaylistMember(id, "bob"));
  await(client.removePlaylistTrack(id, first.id));
  EXPECT_EQ(await(client.playlistDetail(id)).tracks.size(), 1u);
  await(client.deletePlaylist(id));
  // The failed fetch is recorded too, which is why the list below ends with a GET after the
  // DELETE.
  EXPECT_EQ(apiErrorOf(client.playlistDetail(id)).status(), 404);

  // The expected paths can be built only now, since the ids and tokens in them come from the
  // server's replies.
  const std::string p = "/v1/playlists/" + id;
  expectRequests(
      server.requests(),
      {
          {"POST", "/v1/playlists",
           Json{{"title", "Лето"}, {"cover_kind", "gradient"}, {"show_on_profile", true}, {"allow_save_tracks", false}}},
          {"POST", p + "/my-wrapped-key", Json{{"wrapped_key_b64", wrapped}}},
          {"POST", "/v1/playlists/audio", std::nullopt},
          {"POST", "/v1/playlists/audio", std::nullopt},
          {"POST", p + "/tracks", Json{{"media_id", audio}, {"title", "Песня"}}},
          {"POST", p + "/tracks",
           Json{{"media_id", audio},
                {"title", "Intro"},
                {"artist", "Band"},
                {"duration_ms", 61000},
                {"byte_size", 3},
                {"lyrics", "la la"},
                {"position", 0}}},
          {"PATCH", p + "/tracks/" + first.id, Json{{"title", ""}, {"artist", nullptr}, {"lyrics", nullptr}}},
          {"POST", p + "/tracks/reorder", Json{{"track_ids", {first.id, second.id}}}},
          {"PATCH", p, Json::object()},
          {"PATCH", p, Json{{"cover_kind", "image"}, {"cover_media_id", cover}}},
          {"PATCH", p, Json{{"cover_kind", "gradient"}, {"cover_media_id", nullptr}, {"show_on_profile", false}}},
          {"POST", p + "/public", Json{{"public", true}, {"public_content_key_b64", contentKey}}},
          {"POST", p + "/public", Json{{"public", false}}},
          {"POST", p + "/share", Json{{"role_granted", "viewer"}}},
          {"POST", "/v1/playlists/join/" + invitation, Json::object()},
          {"GET", "/v1/playlists", std::nullopt},
          {"POST", p + "/tracks/" + second.id + "/share", Json::object()},
          {"POST", "/v1/playlists/join-track/" + link.token, Json::object()},
          {"DELETE", p + "/members/bob", std::nullopt},
          {"DELETE", p + "/tracks/" + first.id, std::nullopt},
          {"GET", p, std::nullopt},
          {"DELETE", p, std::nullopt},
          {"GET", p, std::nullopt},
      });
}

TEST_F(PlaylistsTest, SharingBodiesAndTheMembersKeys) {
  const std::string id = await(client.createPlaylist("p", true, true)).summary.id;
  const std::string editorLink = await(client.createPlaylistShare(id, true));
  EXPECT_EQ(await(bobClient.joinPlaylist(editorLink, wrapped)).model().role, PlaylistRole::editor);
  // Bob may reorder because he joined as an editor. The playlist has no tracks, so an empty list
  // names them all.
  EXPECT_EQ(await(bobClient.reorderPlaylistTracks(id, {})).tracks.size(), 0u);

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].json(), (Json{{"role_granted", "editor"}}));
  EXPECT_EQ(seen[2].json(), (Json{{"wrapped_key_b64", wrapped}}));
  // The empty list is written as [], neither null nor left out.
  EXPECT_EQ(seen[3].json(), (Json{{"track_ids", Json::array()}}));
  // The recorded requests show what was sent; this reads what the server stored, with the wrapped
  // key filed under Bob.
  const Json held = server.hook("GET", QStringLiteral("/test/playlists/%1").arg(QString::fromStdString(id)));
  EXPECT_EQ(held["roles"]["bob"], "editor");
  EXPECT_EQ(held["wrapped_keys"]["bob"], wrapped);
}

TEST_F(PlaylistsTest, BlobUploadsReturnTheMediaIdLowerCased) {
  server.injectFault("POST", "/v1/playlists/audio", 200, R"({"id":"ABC-Def-9"})");
  EXPECT_EQ(await(client.uploadPlaylistBlob(Bytes{1, 2})), "abc-def-9");
  const RecordedRequest upload = server.onlyRequest();
  EXPECT_EQ(upload.header("content-type"), "application/octet-stream");
  // The body is the bytes themselves, not base64 or JSON.
  EXPECT_EQ(upload.body, QByteArray("\x01\x02", 2));

  // An unusable upload reply counts as a transport error, where the other playlist calls below
  // report decoding.
  for (const std::string reply : {"{}", R"({"id":7})", "not json"}) {
    server.injectFault("POST", "/v1/playlists/audio", 200, reply);
    EXPECT_EQ(apiErrorOf(client.uploadPlaylistBlob(Bytes{1})).kind(), APIError::Kind::transport) << reply;
  }
}

TEST_F(PlaylistsTest, StatusesAndRepliesTheClientRefuses) {
  // Calls that return nothing don't read the reply: an empty 204 and a 200 with text that isn't
  // JSON both succeed.
  server.injectFault("DELETE", "/v1/playlists/p1", 204, "");
  EXPECT_NO_THROW(await(client.deletePlaylist("p1")));
  server.injectFault("DELETE", "/v1/playlists/p1/members/u", 200, "whatever");
  EXPECT_NO_THROW(await(client.removePlaylistMember("p1", "u")));

  // A 204 is a success status, but creation must return a playlist and an empty body holds none.
  server.injectFault("POST", "/v1/playlists", 204, "");
  EXPECT_EQ(apiErrorOf(client.createPlaylist("x", true, true)).kind(), APIError::Kind::decoding);
  server.injectFault("POST", "/v1/playlists/p1/share", 200, R"({"role_granted":"viewer"})");
  EXPECT_EQ(apiErrorOf(client.createPlaylistShare("p1", false)).kind(), APIError::Kind::decoding);
  // A share token keeps its case, unlike a media id; it is later sent back as part of a join path.
  server.injectFault("POST", "/v1/playlists/p1/share", 200, R"({"token":"MiXeD-Tok"})");
  EXPECT_EQ(await(client.createPlaylistShare("p1", false)), "MiXeD-Tok");
  // The track in the reply lacks its `media_id`.
  server.injectFault("PATCH", "/v1/playlists/p1/tracks/t1", 200, R"({"id":"t1"})");
  EXPECT_EQ(apiErrorOf(client.updatePlaylistTrack("p1", "t1", TrackPatch{"x", {}, {}})).kind(),
            APIError::Kind::decoding);

  // The status and the body text both reach the caller unchanged.
  for (const int status : {403, 404}) {
    server.injectFault("PATCH", "/v1/playlists/p1", status, "refused: " + std::to_string(status));
    const APIError e = apiErrorOf(client.updatePlaylist("p1", PlaylistPatch{}));
    EXPECT_EQ(e.kind(), APIError::Kind::badStatus);
    EXPECT_EQ(e.status(), status);
    EXPECT_EQ(e.text(), "refused: " + std::to_string(status));
  }
  // The test server refuses keys of the wrong size, and so reaches the caller.
  const std::string id = await(client.createPlaylist("p", true, true)).summary.id;
  // A wrapped key has 61 bytes; these 32 are the size of a bare content key.
  EXPECT_EQ(apiErrorOf(client.setMyPlaylistKey(id, base64Encode(Bytes(32, 1)))).status(), 400);
  // Going public needs the content key, though going private does not.
  EXPECT_EQ(apiErrorOf(client.setPlaylistPublic(id, true, std::nullopt)).status(), 400);
}
