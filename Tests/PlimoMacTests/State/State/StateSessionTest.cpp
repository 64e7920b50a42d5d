// Signing in with a pairing grant and signing out: which secrets are written,
// kept or deleted, and that sign-out leaves nothing of the account behind
// (its chats, people, channels, stories, folders, stickers and invites in the
// state; its decrypted attachments and story media on disk; its session's
// work on the server).

#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Services/Stickers/StickerLibrary.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "Support/ServerSession.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using namespace std::chrono_literals;

namespace plimo::test::session {

// Filled with one repeated byte, so the value itself shows which write a stored key came from: in
// the key table below, 9 is the earlier key and 7 the new one.
Bytes bytesOf(std::size_t size, std::uint8_t fill) { return Bytes(size, fill); }

// Gives the text form of a key as a grant carries it. The default is the standard alphabet with
// padding, so 32 bytes become 44 characters ending in one "="; with urlSafe the "=" is left off
// and the text is 43 characters long.
std::string base64(const Bytes& bytes, bool urlSafe = false) {
  const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  return raw.toBase64(urlSafe ? QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                              : QByteArray::Base64Encoding)
      .toStdString();
}

// The smallest grant the tests sign in with: a token, a session id, a user and a backup key. The
// wrap key and the prefs key stay unset, so a test that needs one adds it, and the "no wrap key"
// and "no prefs key" cases can use the grant as it is.
LinkGrant grant() {
  LinkGrant g;
  g.v = 2;
  g.deviceToken = "token-9";
  g.sessionID = "sess-9";
  // Mixed case on purpose: sign-in must store and use the id as "me-user", which the first SignIn
  // test checks both in the secrets and on the engine.
  g.userID = "Me-User";
  g.selfDisplayName = "Аня";
  g.backupKeyB64 = base64(bytesOf(32, 1));
  return g;
}

// Every secret a session leaves, and the three that outlive it.
const std::vector<std::string> kSessionSecrets = {
    "paired_user_id", "paired_self_display_name", "device_token",     "session_id",   "backup_key",
    "playlist_wrap_key", "history_restored",      "user_device_id",   "ratchet_sessions", "device_identity_seed",
    "device_spk_priv", "device_spk_id",           "device_otks",      "device_otk_next_id"};
const std::vector<std::string> kLastingSecrets = {"archive_key.v1", "media_repair.v1", "sealed_prefs_key.v1"};

}  // namespace plimo::test::session

using namespace plimo::test::session;

TEST(SignIn, TheGrantIsStoredAndTheSessionBoots) {
  StateWorld world;
  // A marker left by an earlier session. It has to be there before signIn, or the later check that
  // it is gone would pass without signIn deleting anything.
  world.secrets().setString("1", "history_restored");
  AppState& state = world.make();  // behind the pairing screen, with the demo chats
  ASSERT_FALSE(state.session()->isPaired());

  LinkGrant g = grant();
  g.playlistWrapKeyB64 = base64(bytesOf(32, 2));
  // For this key the two forms differ only in the padding: the byte 3 repeated encodes to "AwMD"
  // groups, which contain neither of the two characters that the alphabets disagree on. What is
  // tested here is that a 43-character text without "=" still decodes to 32 bytes.
  g.sealedPrefsKeyB64 = base64(bytesOf(32, 3), true);  // either base64 alphabet
  state.session()->signIn(g);

  const SecretStore secrets = world.secrets();
  EXPECT_EQ(secrets.getString("device_token"), std::string("token-9"));
  EXPECT_EQ(secrets.getString("paired_user_id"), std::string("me-user"));
  EXPECT_EQ(secrets.getString("paired_self_display_name"), std::string("Аня"));
  EXPECT_EQ(secrets.getString("session_id"), std::string("sess-9"));
  EXPECT_EQ(secrets.getData("backup_key"), bytesOf(32, 1));
  EXPECT_EQ(secrets.getData("playlist_wrap_key"), bytesOf(32, 2));
  EXPECT_EQ(secrets.getData("sealed_prefs_key.v1"), bytesOf(32, 3));
  EXPECT_EQ(secrets.getData("history_restored"), std::nullopt);  // the restore runs again

  // Nothing has been settled since signIn, so the paired flag, the name, the engine and the API
  // client must all be in place when the call returns. The connection still reads connecting for
  // the same reason.
  EXPECT_TRUE(state.session()->isPaired());
  EXPECT_EQ(state.session()->connection(), ConnectionState::connecting);
  EXPECT_EQ(state.session()->selfDisplayName(), "Аня");
  // An assertion that ends the test, because the next line reads through this pointer.
  ASSERT_TRUE(world.engine);
  EXPECT_EQ(world.engine->selfUserID(), "me-user");
  EXPECT_TRUE(state.chatList()->threadRows().empty());  // the demo chats are gone
  EXPECT_TRUE(state.player()->queue().empty());
  EXPECT_FALSE(state.player()->nowPlaying());
  EXPECT_TRUE(state.api());
}

// Each case stores a key first, signs in with a grant that differs in one field, and then reads
// the same secret back. A prefs key must be exactly 32 bytes long to replace the stored one; a key
// that is absent or does not decode changes nothing.
TEST(SignIn, KeysThatDoNotFitLeaveTheStoredOnesAlone) {
  struct Case {
    std::string name;
    std::function<void(LinkGrant&)> change;
    // Applied to a fresh grant(), so the other fields stay valid and only the changed one can
    // explain the outcome.
    std::string account;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"prefs key of 31 bytes", [](LinkGrant& g) { g.sealedPrefsKeyB64 = base64(bytesOf(31, 7)); }, "sealed_prefs_key.v1", false},
      {"prefs key of 33 bytes", [](LinkGrant& g) { g.sealedPrefsKeyB64 = base64(bytesOf(33, 7)); }, "sealed_prefs_key.v1", false},
      {"no prefs key", [](LinkGrant&) {}, "sealed_prefs_key.v1", false},
      {"prefs key of 32 bytes", [](LinkGrant& g) { g.sealedPrefsKeyB64 = base64(bytesOf(32, 7)); }, "sealed_prefs_key.v1", true},
      {"no wrap key", [](LinkGrant&) {}, "playlist_wrap_key", false},
      {"wrap key that does not decode", [](LinkGrant& g) { g.playlistWrapKeyB64 = "@@"; }, "playlist_wrap_key", false},
      {"backup key that does not decode", [](LinkGrant& g) { g.backupKeyB64 = "@@"; }, "backup_key", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateWorld world;
    const Bytes earlier = bytesOf(32, 9);
    // Written before the state exists, as a secret left from an earlier pairing would be.
    world.secrets().setData(earlier, c.account);
    AppState& state = world.make();
    LinkGrant g = grant();
    c.change(g);
    state.session()->signIn(g);
    // Compares the whole value, so a 31-byte key padded to fit or a 33-byte key cut to fit would
    // fail here too. Only the 32-byte prefs key case expects the bytes of 7; the others expect the
    // earlier bytes of 9.
    EXPECT_EQ(world.secrets().getData(c.account), c.replaced ? bytesOf(32, 7) : earlier);
    EXPECT_TRUE(state.session()->isPaired());  // the session boots all the same
  }
}

// The device registration names this computer by its system's name when the
// desktop reports no computer name.
TEST(SignIn, AComputerWithoutANameRegistersAsLinux) {
  ServerSession s("me-user", std::nullopt, std::nullopt, [](ServerSession& session) { session.world.platform.name = ""; });
  std::vector<std::string> labels;
  for (const RecordedRequest& r : s.server.requests())
    if (r.method == "POST" && r.path == "/v1/devices/keys") labels.push_back(r.json().value("label", "<none>"));
  EXPECT_EQ(labels, std::vector<std::string>{"Linux"});
}

TEST(Unlink, TellsTheServerWipesTheSessionAndKeepsTheLastingSecrets) {
  ServerSession s;
  AppState& state = s.state();
  // Fills in only the secrets the session has not written itself, so its real values stay. With
  // every name present beforehand, finding them gone after sign-out proves that they were deleted.
  for (const std::string& account : kSessionSecrets)
    if (!s.world.secrets().getData(account)) s.world.secrets().setString("x", account);
  for (const std::string& account : kLastingSecrets) s.world.secrets().setString("kept", account);
  // Replaces whatever id the session or the loop above left, so that the sign-out request can be
  // recognised by its path, devices/sess-9.
  s.world.secrets().setString("sess-9", "session_id");
  // Puts a chat in both the window and the store. The assertion after it makes sure the store
  // really has something to lose.
  state.upsertLive({AppState::Incoming{message("m1", "peer:anna", 100), std::string("Анна"), std::nullopt}}, true);
  ASSERT_FALSE(state.store()->listThreads().empty());
  // Drops the requests recorded while the session started, so that what is found from here on was
  // sent by the sign-out.
  s.forget();

  // Taken before sign-out, so that the counts read below belong to the engine this session was
  // using.
  FakeEngine* engine = s.world.engine;
  state.unlink();
  // The engine stopped and wiped its sessions and group keys before it went.
  EXPECT_EQ(engine->stops, 1);
  EXPECT_EQ(engine->wipes, 1);
  // Checked straight after unlink, without settling: the local side of the session must be gone
  // when the call returns. Only the request to the server is waited for, further down.
  EXPECT_FALSE(state.sync());
  EXPECT_FALSE(state.store());
  EXPECT_FALSE(state.callState()->calls());
  EXPECT_FALSE(state.api());
  EXPECT_FALSE(state.session()->isPaired());
  EXPECT_EQ(state.session()->connection(), ConnectionState::signedOut);
  EXPECT_TRUE(state.chatList()->threadRows().empty());
  EXPECT_TRUE(state.messageState()->loadedThreads().empty());

  // The request goes out in the background, so the test keeps the event loop turning until the
  // server has seen it.
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("DELETE", "devices/sess-9").empty(); }));
  for (const std::string& account : kSessionSecrets) EXPECT_FALSE(s.world.secrets().getData(account)) << account;
  for (const std::string& account : kLastingSecrets) EXPECT_TRUE(s.world.secrets().getData(account)) << account;
  // Opens the store's folder anew, since the state no longer has a store to ask. Rows left on disk
  // would show up here even though the window is empty.
  EXPECT_TRUE(LocalStore(s.world.storeDirectory()).listThreads().empty());

  // The old session's loops are over: an hour later nothing has gone out.
  s.forget();
  // Four steps of 900 seconds make the hour. Settling after each step lets timers that fell due
  // run and send their requests before the clock moves on.
  for (int i = 0; i < 4; ++i) {
    s.world.clock.advance(900s);
    s.settle();
  }
  EXPECT_TRUE(s.sent().empty());

  // Twice is harmless, and without a session id nothing is asked.
  state.unlink();
  // The first unlink already deleted session_id, so the second has no session to name to the
  // server.
  s.settle();
  EXPECT_TRUE(s.sent().empty());
  EXPECT_FALSE(state.session()->isPaired());
}

// Fills each part of the state directly through its setters, without the server, then signs out
// once and checks the parts one after another. A new piece of account data in the state needs a
// line in both halves: without the filling, its check would pass on a value that was empty all
// along.
TEST(Unlink, LeavesNothingOfTheAccountInTheState) {
  ServerSession s;
  AppState& state = s.state();
  // What a session of this account would have filled.
  state.directory()->setContacts({RosterEntryDTO{.peer_user_id = "anna"}});
  state.directory()->setContactIDs({"anna"});
  state.directory()->setRequests({RosterEntryDTO{.peer_user_id = "boris"}});
  state.directory()->setOutgoingIDs({"vera"});
  state.directory()->setBlockedIDs({"gleb"});
  state.directory()->setRosterLoaded(true);
  state.names()->setKnownNames({{"anna", "Анна"}});
  state.names()->setContactAliases({{"anna", "Аннушка"}});
  state.names()->noteVerified({{"peer:anna", true}});
  state.directory()->setGroupMembers({{"g1", {}}});
  ChatThread channel;
  channel.id = ThreadID("channel:c1");
  state.channels()->setChannelThreads({channel});
  state.channels()->setChannelPinned(channel.id, true);
  state.channels()->setChannelPosts({{"c1", {}}});
  state.stories()->setStoryPeople({StoryPerson{.id = "anna", .name = "Анна"}});
  state.stories()->setStoryItems({{"anna", {StoryItem{.id = "s1"}}}});
  state.folders()->saveFolders({ChatFolder("f1", "Работа")});
  state.folders()->setSelectedFolderID(std::string("f1"));
  state.links()->setInvitePreviews({{"tok", InviteLoad{InviteLoad::Dead{}}}});
  state.links()->setInviteTarget(InviteTarget{.link = PlimoLink(PlimoLink::ChannelInvite{"tok"})});
  state.channels()->setFocusPost(ChannelFocus{"c1", "p1"});
  state.links()->openLink("plimo://playlist-invite/pl?t=Mix");
  state.updatePresence("anna", true, Date::sinceUnixEpoch(1000));
  state.setTyping(ThreadID("peer:anna"), true);
  state.upsertLive({AppState::Incoming{message("m1", "peer:anna", 100), std::string("Анна"), std::nullopt}}, true);
  state.navigation()->setSelectedThreadID(ThreadID("peer:anna"));
  state.navigation()->setShowingDevices(true);
  // The sticker library is shared by the whole process and does not go away with a session, so
  // unlink has to clear it explicitly. The thumbnail cache below is reached without the state too
  // and needs the same.
  StickerLibrary::shared().setMine({StickerPackDTO{.pack_id = "p1"}});
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  Thumbnails::store(picture, QStringLiteral("unlink-picture"));
  ASSERT_FALSE(Thumbnails::cached(QStringLiteral("unlink-picture")).isNull());
  // These three records must exist before sign-out. The folders' record is kept under the user's
  // id and must survive; the other two carry no user id in their keys and must go, or the next
  // account on this computer would read them.
  ASSERT_TRUE(s.world.defaults.string(FoldersState::recordKey(s.me.userId)));
  ASSERT_TRUE(s.world.defaults.string(QStringLiteral("plimo.verified")));
  ASSERT_TRUE(s.world.defaults.string(QStringLiteral("plimo.channels.pinned")));

  state.unlink();
  s.settle();

  EXPECT_TRUE(state.directory()->contacts().empty());
  EXPECT_TRUE(Thumbnails::cached(QStringLiteral("unlink-picture")).isNull());
  EXPECT_TRUE(state.directory()->contactIDs().empty());
  EXPECT_TRUE(state.directory()->requests().empty());
  EXPECT_TRUE(state.directory()->outgoingIDs().empty());
  EXPECT_TRUE(state.directory()->blockedIDs().empty());
  EXPECT_FALSE(state.directory()->rosterLoaded());
  EXPECT_TRUE(state.names()->knownNames().empty());
  EXPECT_TRUE(state.names()->contactAliases().empty());
  EXPECT_TRUE(state.names()->verified().empty());
  EXPECT_TRUE(state.directory()->groupMembers().empty());
  EXPECT_TRUE(state.channels()->channelThreads().empty());
  EXPECT_TRUE(state.channels()->channelPosts().empty());
  EXPECT_TRUE(state.stories()->storyPeople().empty());
  EXPECT_TRUE(state.stories()->storyItems().empty());
  EXPECT_TRUE(state.folders()->folders().empty());
  EXPECT_FALSE(state.folders()->selectedFolderID());
  EXPECT_TRUE(state.links()->invitePreviews().empty());
  EXPECT_FALSE(state.links()->inviteTarget());
  EXPECT_FALSE(state.channels()->focusPost());
  EXPECT_FALSE(state.links()->musicLinkOffer());
  EXPECT_TRUE(state.chats()->presenceByUser().empty());
  EXPECT_TRUE(state.chats()->lastSeenByUser().empty());
  EXPECT_TRUE(state.chats()->typingThreads().empty());
  EXPECT_FALSE(state.navigation()->selectedThreadID());
  EXPECT_FALSE(state.navigation()->showingDevices());
  // With no account, the name falls back to the app's own.
  EXPECT_EQ(state.session()->selfDisplayName(), "Plimo");
  EXPECT_TRUE(StickerLibrary::shared().mine().empty());
  EXPECT_FALSE(StickerLibrary::shared().api());
  // Nor on this computer, but for the folders' record, which stays.
  EXPECT_TRUE(s.world.defaults.string(FoldersState::recordKey(s.me.userId)));
  EXPECT_FALSE(s.world.defaults.string(QStringLiteral("plimo.verified")));
  EXPECT_FALSE(s.world.defaults.string(QStringLiteral("plimo.channels.pinned")));

  // The typing indicator's timer does not bring anything back.
  s.world.clock.advance(10s);
  s.settle();
  EXPECT_TRUE(state.chats()->typingThreads().empty());
}

// Folders kept only on this computer (no synced preferences key) outlive a
// sign-out: signed in again, the user finds them as they were, in their
// order, with the pins inside them.
TEST(Unlink, FoldersKeptOnThisComputerAreThereAfterSigningInAgain) {
  ServerSession s;
  AppState& state = s.state();
  // A precondition: with synced folders the server could bring them back, and the test would no
  // longer show that the local record does.
  ASSERT_FALSE(state.folders()->foldersSynced());
  ChatFolder work("f-work", "Работа");
  work.include = {"peer:anna"};
  work.pinned = {"peer:anna"};
  // Saved in an order that differs from the alphabetical one of neither ids nor titles alone would
  // reveal; the comparison at the end covers the order, the included chats and the pins together.
  state.folders()->saveFolders({ChatFolder("f-home", "Дом"), work});
  s.settle();

  state.unlink();
  s.settle();
  EXPECT_TRUE(state.folders()->folders().empty());  // the signed-out window shows none

  // The record is found by user id, so this must be the same account: the grant's "Me-User" is
  // stored as "me-user".
  state.session()->signIn(grant());
  s.settle();
  ASSERT_TRUE(state.session()->isPaired());
  EXPECT_EQ(state.folders()->folders(), (std::vector<ChatFolder>{ChatFolder("f-home", "Дом"), work}));
  // The time of the last change comes back with the folders; zero would mean that it was lost.
  EXPECT_GT(state.folders()->foldersUpdatedAt(), 0);
}

TEST(Unlink, AnswersOfTheOldSessionArriveTooLate) {
  ServerSession s;
  AppState& state = s.state();
  s.server.createUser("owner");
  // A real group and a real invite, so that the server's answer would be a preview worth showing
  // if the state still accepted it.
  s.server.hook("POST", "/test/groups", Json{{"group_id", "g1"}, {"members", Json::array({Json{{"user_id", "owner"}}})}});
  s.server.hook("POST", "/test/groups/g1/invites", Json{{"token", "tok"}});
  // A preview is on its way when the user signs out.
  QCoro::Task<> loading = state.links()->loadInvitePreview(PlimoLink(PlimoLink::GroupInvite{"tok", ""}), false);
  // A QCoro task starts running when it is called, so the request is already under way here, and
  // unlink falls between the question and its answer.
  state.unlink();
  // Waits for the late answer to be handled; checking earlier would find the map empty whatever
  // the code did with it.
  await(std::move(loading));
  // Shows that the question was really asked, so the empty previews mean that the answer was
  // dropped.
  EXPECT_EQ(s.sent("POST", "groups/invites/resolve").size(), 1u);
  EXPECT_TRUE(state.links()->invitePreviews().empty());
}

TEST(Unlink, DecryptedAttachmentsAndStoryMediaAreDeleted) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  MediaRef photo;
  photo.blobID = "blob-1";
  photo.mime = "image/png";
  await(state.mediaLoader().store(Bytes{1, 2, 3}, photo));
  const QString photoFile = state.mediaLoader().cacheURL(photo);
  ASSERT_TRUE(QFile::exists(photoFile));
  const QString storyFile = world.environment().storiesFolder + "/story.jpg";
  QDir().mkpath(world.environment().storiesFolder);
  {
    // The inner block closes the file before sign-out, so its content is written out and no open
    // handle is left on it.
    QFile story(storyFile);
    ASSERT_TRUE(story.open(QIODevice::WriteOnly));
    story.write("jpeg");
  }

  // A write that is still running at sign-out is not kept either.
  MediaRef late;
  late.blobID = "blob-2";
  late.mime = "image/png";
  // One mebibyte, started but not awaited, so that unlink is called before the test has waited for
  // the write to end.
  QCoro::Task<> writing = state.mediaLoader().store(Bytes(1 << 20, 7), late);
  state.unlink();
  // The write must have ended before the files are checked, or one that appeared a moment later
  // would go unnoticed.
  await(std::move(writing));

  EXPECT_FALSE(QFile::exists(photoFile));
  EXPECT_FALSE(QFile::exists(state.mediaLoader().cacheURL(late)));
  // The loader's own record of files must forget both blobs as well, or it would go on offering
  // paths to files that are gone.
  EXPECT_FALSE(state.mediaLoader().knownFile("blob-1"));
  EXPECT_FALSE(state.mediaLoader().knownFile("blob-2"));
  EXPECT_FALSE(QFile::exists(storyFile));
  // The cache folder stays, private as before.
  EXPECT_TRUE(QDir(state.mediaLoader().folder()).exists());
  // Masks out everything but the read bits for the group and for others; the result must be empty,
  // so neither can read the folder.
  EXPECT_EQ(QFile::permissions(state.mediaLoader().folder()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());
}
