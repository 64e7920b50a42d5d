// Playlist keys, membership and share links: creating, joining, redeeming
// track links, the share texts, visibility and leaving.

#include "MusicTestWorld.h"

#include "PlimoModels/Base64.h"

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// The constructor starts `me`, so each test begins with a running owner account, while `anna` is
// only built. A test calls anna.start() once the playlist or link she needs exists, which keeps
// the owner's set-up apart from what she does.
class MusicKeys : public MusicWorld {
 protected:
  MusicKeys() { me.start(); }

  // gtest's ASSERT macros need a void function, so a body that does not parse as an invite is
  // recorded with EXPECT and an empty invite is returned. The test then runs on instead of
  // dereferencing a missing link.
  MusicLink::PlaylistInvite inviteOf(const std::string& body) {
    const auto link = MusicLink::parse(body);
    EXPECT_TRUE(link && link->playlist());
    return link && link->playlist() ? *link->playlist() : MusicLink::PlaylistInvite{};
  }
  MusicLink::Track trackLinkOf(const std::string& body) {
    const auto link = MusicLink::parse(body);
    EXPECT_TRUE(link && link->track());
    return link && link->track() ? *link->track() : MusicLink::Track{};
  }
  // A track with sealed audio in one of my playlists.
  PlaylistTrack addTrack(const std::string& playlistID, const Bytes& plain, std::int64_t durationMs = 0) {
    // The blob has to be sealed under the playlist's own content key, because that is the key a
    // joining account receives and later opens the audio with.
    const Bytes key = await(me.library.requireKey(playlistID));
    const std::string media = await(me.api->uploadPlaylistBlob(PlaylistKeys::encrypt(plain, key)));
    // A duration of 0 stands for unknown and is sent as no value at all. The size sent is that of
    // the plain bytes, not of the longer sealed blob that was uploaded.
    const PlaylistTrackDTO added =
        await(me.api->addPlaylistTrack(playlistID, media, "Песня", std::string("Группа"),
                                       durationMs > 0 ? std::optional<std::int64_t>(durationMs) : std::nullopt,
                                       static_cast<std::int64_t>(plain.size()), std::nullopt, std::nullopt));
    return added.model();
  }

  // Shares the server and the temporary root with `me` but has a wrap key of its own, so a
  // playlist key can reach this account only through a link or a server reply.
  MusicAccount anna{server, "anna", newWrapKey(), root.path()};
};

}  // namespace

TEST_F(MusicKeys, CreatingStoresTheWrappedKeyForThisAccount) {
  const Playlist p = await(me.library.create("Новый", true, false));
  EXPECT_EQ(me.library.playlists().size(), 1u);
  const auto sent = requestsTo("POST", "/v1/playlists/" + p.id.rawValue() + "/my-wrapped-key");
  ASSERT_EQ(sent.size(), 1u);
  const std::string wrapped = sent[0].json()["wrapped_key_b64"].get<std::string>();
  // In padded Base64, 84 characters hold 61 to 63 bytes, while a bare 32-byte key would take 44
  // characters. The length alone shows that the content key was not sent as it is.
  EXPECT_EQ(wrapped.size(), 84u);
  // Opening the uploaded copy with the session's wrap key and comparing it with what the library
  // uses proves that the account could get the same key back from the server alone.
  const auto unwrapped = PlaylistKeys::unwrap(*base64Any(wrapped), *me.session.wrapKey);
  ASSERT_TRUE(unwrapped);
  EXPECT_EQ(*unwrapped, await(me.library.requireKey(p.id.rawValue())));
}

TEST_F(MusicKeys, CreatingFailsCleanlyWithoutAWrapKeyOrWhenTheKeyIsRefused) {
  MusicAccount keyless{server, "nokey", std::nullopt, root.path()};
  keyless.start();
  // Counted after start(), so that requests made while starting are not put down to create().
  const std::size_t before = server.requests().size();
  try {
    await(keyless.library.create("X", false, false));
    FAIL();
  } catch (const MusicError& error) {
    EXPECT_EQ(error.kind(), MusicError::Kind::noWrapKey);
  }
  EXPECT_EQ(server.requests().size(), before);  // nothing sent

  // The wildcard is needed because the playlist's id does not exist until create() has been
  // answered. The playlist is therefore made first, and only the upload of its key is refused.
  server.injectFault("POST", "/v1/playlists/*/my-wrapped-key", 403, R"({"detail":"no"})");
  try {
    await(me.library.create("Отказ", false, false));
    FAIL();
  } catch (const APIError& error) {
    EXPECT_EQ(error.status(), 403);
  }
  // The trailing slash matters: it matches paths below the collection, which leaves the key upload
  // as the single hit.
  const auto keyed = requestsTo("POST", "/v1/playlists/");
  ASSERT_EQ(keyed.size(), 1u);
  const std::string path = keyed[0].path;
  // create() threw, so the id can only be read from the request path. For
  // "/v1/playlists/abc/my-wrapped-key", 32 characters less 14 in front and 15 behind leave the 3
  // of "abc".
  const std::string id = path.substr(std::string("/v1/playlists/").size(),
                                     path.size() - std::string("/v1/playlists/").size() - std::string("/my-wrapped-key").size());
  // The DELETE must name the same id: a playlist whose key could not be stored is taken back from
  // the server, or it would stay there with no stored key to open it.
  const auto deleted = requestsTo("DELETE", "/v1/playlists/");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].path, "/v1/playlists/" + id);
  EXPECT_TRUE(me.library.playlists().empty());
}

TEST_F(MusicKeys, AContactJoinsThroughAnInviteAndOpensTheTrack) {
  const Playlist p = await(me.library.create("Для Анны", false, true));
  const Bytes plain(3000, 0x42);
  const PlaylistTrack track = addTrack(p.id.rawValue(), plain, 2000);
  // `p` was returned before the track was added. Loading first lets the invite be built from the
  // library's current copy rather than from that older value.
  await(me.library.load(p.id.rawValue()));
  const std::string body = await(me.library.inviteBody(*me.library.playlist(p.id.rawValue()), true));
  EXPECT_NE(body.find("&o=%D0%90"), std::string::npos);  // the owner's name travels with an owned playlist
  anna.start();

  const MusicLink::PlaylistInvite invite = inviteOf(body);
  const std::string id = await(anna.library.join(invite));
  EXPECT_EQ(id, p.id.rawValue());
  ASSERT_TRUE(anna.library.joinedPlaylist(invite));
  // The joiner's wrapped copy went to the server with the join.
  const auto joins = requestsTo("POST", "/v1/playlists/join/");
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0].json()["wrapped_key_b64"].get<std::string>().size(), 84u);

  await(anna.library.load(id));
  const std::vector<PlaybackItem> items = anna.library.items(id);
  ASSERT_EQ(items.size(), 1u);
  // Anna was given nothing but the invite text, so getting the plain bytes back shows that the key
  // travelled in the link and fits the audio the owner sealed.
  const QString file = await(anna.library.audioFile(items[0]));
  EXPECT_TRUE(file.startsWith(anna.cacheFolder + "/"));
  QFile opened(file);
  ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
  const QByteArray read = opened.readAll();
  EXPECT_EQ(Bytes(read.begin(), read.end()), plain);
  EXPECT_EQ(items[0].id, "pl:" + id + ":" + track.id);
}

TEST_F(MusicKeys, JoiningTakesOnlyWellFormedLinkKeysAndKeepsAuthenticatedOnes) {
  const Playlist p = await(me.library.create("Ключи", false, true));
  const std::string body = await(me.library.inviteBody(p, false));
  MusicLink::PlaylistInvite bad = inviteOf(body);
  // The text is valid Base64 and only the length is wrong, so the check has to be made on the
  // decoded bytes. The join itself still goes through, just without a wrapped key.
  bad.keyB64 = base64Encode(Bytes(31, 1));  // not a 32-byte key
  anna.start();
  await(anna.library.join(bad));
  EXPECT_FALSE(requestsTo("POST", "/v1/playlists/join/").back().json().contains("wrapped_key_b64"));

  // Joining again with a forged key: the key this account already holds from
  // its own wrapped copy stays.
  MusicLink::PlaylistInvite good = inviteOf(body);
  await(anna.library.join(good));
  const Bytes real = await(anna.library.requireKey(p.id.rawValue()));
  // Unlike the 31-byte key, this one is well formed, so a length check cannot turn it away. What
  // protects the held key is where it came from.
  MusicLink::PlaylistInvite forged = good;
  forged.keyB64 = base64Encode(PlaylistKeys::newContentKey());
  await(anna.library.join(forged));
  EXPECT_EQ(await(anna.library.requireKey(p.id.rawValue())), real);
  // Comparing with the owner's key rules out that `real` was a wrong key which merely stayed the
  // same across the joins.
  EXPECT_EQ(real, await(me.library.requireKey(p.id.rawValue())));

  // Without a wrap key the link's key is still kept locally, and nothing
  // wrapped is sent.
  MusicAccount keyless{server, "keyless", std::nullopt, root.path()};
  keyless.start();
  await(keyless.library.join(good));
  EXPECT_FALSE(requestsTo("POST", "/v1/playlists/join/").back().json().contains("wrapped_key_b64"));
  EXPECT_EQ(await(keyless.library.requireKey(p.id.rawValue())), real);
}

TEST_F(MusicKeys, JoinedPlaylistIsFoundByTokenOrByTitleAndCount) {
  const Playlist p = await(me.library.create("Совпадение", false, true));
  const MusicLink::PlaylistInvite invite = inviteOf(await(me.library.inviteBody(p, false)));
  EXPECT_TRUE(me.library.joinedPlaylist(invite));  // listed with the same title and count
  // The playlist is empty, so its count is 0. An invite without a count must not be read as one
  // with 0 tracks, and the title alone is not enough for a match.
  MusicLink::PlaylistInvite uncounted = invite;
  uncounted.trackCount.reset();
  EXPECT_FALSE(me.library.joinedPlaylist(uncounted));
}

TEST_F(MusicKeys, RedeemingATrackLinkAsksOnceAndKeepsTheKnownKey) {
  const Playlist p = await(me.library.create("Треки", false, true));
  const PlaylistTrack track = addTrack(p.id.rawValue(), Bytes(500, 7), 1234);
  const std::string body = await(me.library.trackShareBody(p.id.rawValue(), track));
  EXPECT_NE(body.find("&s=1"), std::string::npos);
  EXPECT_NE(body.find("&d=1234"), std::string::npos);
  const MusicLink::Track link = trackLinkOf(body);

  anna.start();
  const PlaybackItem item = await(anna.library.redeem(link));
  EXPECT_EQ(item.id, "pl:" + p.id.rawValue() + ":" + track.id);
  EXPECT_EQ(item.playlistID, p.id.rawValue());
  // Answered from memory, every time: the memo is returned as a copy.
  EXPECT_EQ(await(anna.library.redeem(link)), item);
  // The third call is the telling one: had the second moved the remembered item out instead of
  // copying it, this one would get an emptied item.
  EXPECT_EQ(await(anna.library.redeem(link)), item);
  EXPECT_EQ(requestsTo("POST", "/v1/playlists/join-track/").size(), 1u);
  // The link's key opens the audio.
  const QString file = await(anna.library.audioFile(item));
  EXPECT_TRUE(QFileInfo(file).isFile());

  // The owner redeeming its own link: its own key stays under the id, the
  // link's (same) key only widens the candidates.
  MusicLink::Track forged = link;
  forged.token = link.token;
  const Bytes mine = await(me.library.requireKey(p.id.rawValue()));
  await(me.library.redeem(forged));
  EXPECT_EQ(await(me.library.requireKey(p.id.rawValue())), mine);
}

// A track link sent with saving off withholds saving the track played from
// it; once a link that allows it led to the same track, it may be saved.
TEST_F(MusicKeys, ALinkSentWithSavingOffWithholdsSavingItsTrack) {
  // The last argument is the saving permission. It is false here, and the share text made from
  // this playlist carries it to the receiver.
  const Playlist p = await(me.library.create("Только слушать", false, false));
  const PlaylistTrack track = addTrack(p.id.rawValue(), Bytes(300, 5));
  const MusicLink::Track closed = trackLinkOf(await(me.library.trackShareBody(p.id.rawValue(), track)));
  ASSERT_FALSE(closed.allowSave);

  anna.start();
  // Built by hand in the form "pl:<playlist>:<track>", because the library is asked about the item
  // before any link to it has been redeemed. An item no link led to is not withheld.
  const std::string itemID = "pl:" + p.id.rawValue() + ":" + track.id;
  EXPECT_FALSE(anna.library.linkForbidsSaving(itemID));
  EXPECT_EQ(await(anna.library.redeem(closed)).id, itemID);
  EXPECT_TRUE(anna.library.linkForbidsSaving(itemID));
  // Answered from memory, the link still says the same.
  await(anna.library.redeem(closed));
  EXPECT_TRUE(anna.library.linkForbidsSaving(itemID));

  PlaylistPatch allow;
  allow.allowSaveTracks = true;
  await(me.library.update(p.id.rawValue(), allow));
  const MusicLink::Track open = trackLinkOf(await(me.library.trackShareBody(p.id.rawValue(), track)));
  ASSERT_TRUE(open.allowSave);
  await(anna.library.redeem(open));
  EXPECT_FALSE(anna.library.linkForbidsSaving(itemID));
  // The order is the point: redeeming the closed link again after the open one must not take the
  // permission back.
  await(anna.library.redeem(closed));
  EXPECT_FALSE(anna.library.linkForbidsSaving(itemID));

  anna.library.reset();
  EXPECT_FALSE(anna.library.linkForbidsSaving(itemID));
}

TEST_F(MusicKeys, PublicPlaylistsShareTheirKeyAndPrivateOnesSendNone) {
  const Playlist p = await(me.library.create("Публичный", false, true));
  const PlaylistTrack track = addTrack(p.id.rawValue(), Bytes(100, 3));
  await(me.library.setPublic(p.id.rawValue(), true));
  // Making a playlist public sends the content key itself in Base64, not a wrapped copy, since
  // accounts without the owner's wrap key have to be able to use it.
  const auto published = requestsTo("POST", "/v1/playlists/" + p.id.rawValue() + "/public").back().json();
  EXPECT_EQ(published["public_content_key_b64"].get<std::string>(),
            base64Encode(await(me.library.requireKey(p.id.rawValue()))));
  EXPECT_EQ(me.library.playlist(p.id.rawValue())->visibility, "public");

  // A link without a key, for a public playlist: the reply's key is used.
  MusicLink::Track keyless = trackLinkOf(await(me.library.trackShareBody(p.id.rawValue(), track)));
  keyless.keyB64.reset();
  anna.start();
  const PlaybackItem item = await(anna.library.redeem(keyless));
  EXPECT_TRUE(anna.library.hasKey(p.id.rawValue()));
  EXPECT_TRUE(QFileInfo(await(anna.library.audioFile(item))).isFile());

  await(me.library.setPublic(p.id.rawValue(), false));
  // The whole body is compared, so any extra field, above all a key, would fail the test when the
  // playlist goes private.
  EXPECT_EQ(requestsTo("POST", "/v1/playlists/" + p.id.rawValue() + "/public").back().json(),
            (Json{{"public", false}}));
  EXPECT_EQ(me.library.playlist(p.id.rawValue())->visibility, "private");
}

TEST_F(MusicKeys, LeavingAndDeletingForgetThePlaylistButNotRedeemedLinks) {
  const Playlist p = await(me.library.create("Уходим", false, true));
  const PlaylistTrack track = addTrack(p.id.rawValue(), Bytes(100, 3));
  const MusicLink::Track link = trackLinkOf(await(me.library.trackShareBody(p.id.rawValue(), track)));
  anna.start();
  const std::string id = await(anna.library.join(inviteOf(await(me.library.inviteBody(p, false)))));
  const PlaybackItem item = await(anna.library.redeem(link));

  await(anna.library.leave(id));
  // Leaving is the removal of one's own membership, so the path must end in this account's user
  // id.
  EXPECT_EQ(requestsTo("DELETE", "/v1/playlists/" + id + "/members/").back().path,
            "/v1/playlists/" + id + "/members/" + anna.device.userId);
  EXPECT_FALSE(anna.library.playlist(id));
  EXPECT_FALSE(anna.library.hasKey(id));
  const std::size_t redeems = requestsTo("POST", "/v1/playlists/join-track/").size();
  EXPECT_EQ(await(anna.library.redeem(link)), item);  // still answered from memory
  EXPECT_EQ(requestsTo("POST", "/v1/playlists/join-track/").size(), redeems);

  // A refused delete changes nothing; an accepted one forgets the playlist.
  server.injectFault("DELETE", "/v1/playlists/" + id, 500, "{}");
  // The local entry may go only after the server has accepted the delete. Dropping it earlier
  // would hide a playlist that still exists.
  EXPECT_THROW(await(me.library.deletePlaylist(id)), APIError);
  EXPECT_TRUE(me.library.playlist(id));
  await(me.library.deletePlaylist(id));
  EXPECT_FALSE(me.library.playlist(id));
}

TEST_F(MusicKeys, ShareLinksNeedAKeyAndAClient) {
  const Playlist p = await(me.library.create("Ссылка", false, true));
  const std::string url = await(me.library.shareURL(p));
  // rfind with position 0 can match only at the start, so a result of 0 means that the link begins
  // with the server's address and "/p/".
  EXPECT_EQ(url.rfind(server.apiBase().toString().toStdString() + "/p/", 0), 0u);
  // The key sits in the URL fragment, which HTTP clients do not send to the server when the link
  // is opened.
  EXPECT_NE(url.find("#k="), std::string::npos);

  // A playlist this account holds no key for: no share token is asked.
  me.library.forget(p.id.rawValue());
  // Forgetting the key locally is not enough, as the library would load the playlist again and
  // find the account's wrapped copy. This canned reply has neither a wrapped nor a published key,
  // so the lookup ends in noKey.
  server.hook("POST", QStringLiteral("/test/faults"),
              Json{{"method", "GET"}, {"path", "/v1/playlists/" + p.id.rawValue()}, {"status", 200},
                   {"body", Json{{"id", p.id.rawValue()}, {"my_role", "owner"}, {"tracks", Json::array()}}.dump()},
                   {"content_type", "application/json"}});
  const std::size_t shares = requestsTo("POST", "/v1/playlists/" + p.id.rawValue() + "/share").size();
  try {
    await(me.library.shareURL(p));
    FAIL();
  } catch (const MusicError& error) {
    EXPECT_EQ(error.kind(), MusicError::Kind::noKey);
  }
  EXPECT_EQ(requestsTo("POST", "/v1/playlists/" + p.id.rawValue() + "/share").size(), shares);

  me.library.reset();
  EXPECT_THROW(await(me.library.shareURL(p)), MusicError);
  EXPECT_THROW(await(me.library.create("Офлайн", false, false)), MusicError);
}

TEST_F(MusicKeys, ALinksKeyIsHandedOnOnlyAfterItOpenedMediaOfThePlaylist) {
  const Playlist p = await(me.library.create("Из ссылки", false, true));
  const Bytes plain(2000, 0x17);
  addTrack(p.id.rawValue(), plain);
  await(me.library.load(p.id.rawValue()));
  const MusicLink::PlaylistInvite invite = inviteOf(await(me.library.inviteBody(*me.library.playlist(p.id.rawValue()), true)));

  // Without the account's wrap key, the link is the only source of the key.
  // A forged one must not be passed on in new links.
  MusicAccount forger{server, "forger", std::nullopt, root.path()};
  forger.start();
  MusicLink::PlaylistInvite forged = invite;
  forged.keyB64 = base64Encode(PlaylistKeys::newContentKey());
  await(forger.library.join(forged));
  await(forger.library.load(p.id.rawValue()));
  // The track list is readable without a fitting key. Only opening the audio fails, and so the
  // forged key is never confirmed.
  const std::vector<PlaybackItem> forgedItems = forger.library.items(p.id.rawValue());
  ASSERT_EQ(forgedItems.size(), 1u);
  EXPECT_THROW(await(forger.library.audioFile(forgedItems[0])), MusicError);

  const auto shares = [&] { return requestsTo("POST", "/v1/playlists/" + p.id.rawValue() + "/share").size(); };
  // Taken after the owner's invite was made, so that only share requests from the two linked
  // accounts can raise it.
  const std::size_t before = shares();
  try {
    await(forger.library.inviteBody(*forger.library.playlist(p.id.rawValue()), false));
    FAIL();
  } catch (const MusicError& error) {
    EXPECT_EQ(error.kind(), MusicError::Kind::noKey);
  }
  EXPECT_EQ(shares(), before);

  // The real link key, once it has opened a track, is the members' key.
  MusicAccount reader{server, "reader", std::nullopt, root.path()};
  reader.start();
  await(reader.library.join(invite));
  await(reader.library.load(p.id.rawValue()));
  // The reader's key is the right one but has not opened anything yet, so it is refused just like
  // the forged one. The audioFile() call below is what makes the difference.
  EXPECT_THROW(await(reader.library.shareURL(*reader.library.playlist(p.id.rawValue()))), MusicError);
  const std::vector<PlaybackItem> items = reader.library.items(p.id.rawValue());
  ASSERT_EQ(items.size(), 1u);
  await(reader.library.audioFile(items[0]));
  const std::string url = await(reader.library.shareURL(*reader.library.playlist(p.id.rawValue())));
  EXPECT_NE(url.find("#k="), std::string::npos);
  // Just one more than before: neither the forger's refused invite nor the reader's first attempt
  // asked the server for a share token.
  EXPECT_EQ(shares(), before + 1);
}
