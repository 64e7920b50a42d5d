// The player state: the music queue, a chat message's audio fetched from the
// attachment cache or the server, round videos, and the next unheard voice or
// round video following by itself.

#include "Harness/NetworkQuiet.h"
#include "Harness/TestServer.h"
#include "PlimoCrypto/BlobCipher.h"
#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "PlimoModels/Base64.h"
#include "Support/StateWorld.h"

#include <QFile>
#include <QPromise>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// The audio media ID is derived from the id, so track("a") carries "media-a", the value
// SeekingMovesTheSharedPosition later matches an attachment against. A test passes a duration of 0
// when it wants to see a length filled in afterwards.
PlaybackItem track(const std::string& id, std::int64_t durationMs = 1000) {
  PlaybackItem item;
  item.id = id;
  item.title = "Трек " + id;
  item.durationMs = durationMs;
  item.audioMediaID = "media-" + id;
  return item;
}

// Takes the message by value and returns the changed copy, so the caller's own stays as it was.
// The fixed length of 4200 ms is what ChatAudioIsNamedByKindAuthorAndFile expects to find on the
// playing item. Key and IV are not set here; uploaded() adds them for attachments that really are
// encrypted.
ChatMessage withMedia(ChatMessage m, MessageKind kind, const std::string& blobID) {
  m.kind = kind;
  MediaRef media;
  media.blobID = blobID;
  media.mime = kind == MessageKind::videoCircle ? "video/mp4" : "audio/mp4";
  media.durationMs = 4200;
  m.media = media;
  return m;
}

// The blob id follows from the message id: voice("srv:a", 10) refers to "blob-srv:a". The tests
// compare that string with loadingAudioID() and with the id of the playing item, so changing the
// prefix breaks them.
ChatMessage voice(const std::string& id, double at, bool isMine = false, const std::string& sender = "peer-1") {
  return withMedia(message(id, "peer:p", at, isMine, "", sender), MessageKind::voice, "blob-" + id);
}

// Runs the player on a booted, signed-in state without a test server. Audio therefore has to be
// put into the attachment cache with cache() before it is played, and messages have to go through
// receive() before loaded() can find them.
class StatePlayback : public ::testing::Test {
 protected:
  StatePlayback() : state(world.bootSignedIn()) {}

  // Puts messages into the chat as the engine would; the chat is on screen,
  // where its messages are played.
  void receive(const std::vector<ChatMessage>& messages) {
    // Each message comes with the chat title "Анна". The naming test relies on it: a sender
    // without a known name is shown under that title.
    std::vector<AppState::Incoming> items;
    for (const ChatMessage& m : messages) items.push_back({m, std::string("Анна"), std::nullopt});
    state.upsertLive(items, true);
    for (const ChatMessage& m : messages) shownMessages(state, m.threadID);
  }

  // The attachment is already in the cache, so it plays without a download.
  void cache(const ChatMessage& m) { await(state.mediaLoader().store(Bytes{1, 2, 3}, *m.media)); }

  // Looks the message up afresh in the shown chat, so a test sees what the state has changed since
  // receive(), such as the played flag, which the test's own copy does not get. An id that is
  // missing throws with its name instead of returning a wrong message.
  const ChatMessage& loaded(const std::string& id) {
    for (const ChatMessage& m : shownMessages(state, ThreadID("peer:p")))
      if (m.id.rawValue() == id) return m;
    throw std::runtime_error("not loaded: " + id);
  }

  // Must be declared before state: members are initialised in this order, and state is bound to
  // what world.bootSignedIn() returns.
  StateWorld world;
  AppState& state;
};

}  // namespace

TEST_F(StatePlayback, QueueStartsOnlyAtAnIndexInside) {
  const std::vector<PlaybackItem> items = {track("a"), track("b")};
  // With two items the valid indices are 0 and 1, so -1 and 2 are the nearest values outside on
  // either side. An empty list has no valid index, so even 0 is refused. A refused call leaves the
  // queue as it was, here empty.
  for (const std::int64_t bad : {-1, 2}) state.player()->setQueue(items, bad);
  state.player()->setQueue({}, 0);
  EXPECT_TRUE(state.player()->queue().empty());
  EXPECT_FALSE(state.player()->nowPlaying());

  // A leftover from earlier playback, planted to show that starting a new queue clears the record
  // of played items.
  state.player()->playback()->played = {"x"};
  state.player()->setQueue(items, 1);
  EXPECT_EQ(state.player()->queue(), items);
  EXPECT_EQ(state.player()->nowPlaying(), items[1]);
  EXPECT_TRUE(state.player()->isPlaying());
  EXPECT_TRUE(state.player()->playback()->played.empty());
  EXPECT_TRUE(state.player()->playerBarVisible());
}

TEST_F(StatePlayback, DurationsEditsAndRepeat) {
  // Both lengths start at 0, so a length that is accepted later is visible.
  state.player()->setQueue({track("a", 0), track("b", 0)}, 0);
  // Zero and negative lengths are ignored. If they were taken, a failed measurement could wipe out
  // a length already known.
  state.player()->noteDuration(0, "a");
  state.player()->noteDuration(-5, "a");
  EXPECT_EQ(state.player()->nowPlaying()->durationMs, 0);
  // The length has to arrive in two places, the playing item and its entry in the queue; a change
  // to one alone would make the views disagree.
  state.player()->noteDuration(185000, "a");
  EXPECT_EQ(state.player()->nowPlaying()->durationMs, 185000);
  EXPECT_EQ(state.player()->queue()[0].durationMs, 185000);
  state.player()->noteDuration(90000, "b");  // not playing: only the queue learns it
  EXPECT_EQ(state.player()->queue()[1].durationMs, 90000);
  EXPECT_EQ(state.player()->nowPlaying()->durationMs, 185000);

  // The edit comes with the same id and audio media ID as the playing track, but with a length of
  // 1. Finding 185000 afterwards proves that the edit is merged field by field and does not
  // replace the item.
  PlaybackItem edited = track("a");
  edited.title = "Новое имя";
  edited.artist = "Исполнитель";
  edited.lyrics = "слова";
  edited.durationMs = 1;  // only title, artist and lyrics are taken
  state.player()->trackEdited(edited);
  for (const PlaybackItem& item : {*state.player()->nowPlaying(), state.player()->queue()[0]}) {
    EXPECT_EQ(item.title, "Новое имя");
    EXPECT_EQ(item.artist, "Исполнитель");
    EXPECT_EQ(item.lyrics, "слова");
    EXPECT_EQ(item.durationMs, 185000);
  }

  std::vector<RepeatMode> seen;
  // The mode is read before each step, so the first value seen is the one the player starts with.
  // Four readings with three steps between them show the whole cycle and its return to the start:
  // all, one, off, all.
  for (int i = 0; i < 4; ++i) {
    seen.push_back(state.player()->repeatMode());
    state.player()->cycleRepeatMode();
  }
  EXPECT_EQ(seen, (std::vector<RepeatMode>{RepeatMode::all, RepeatMode::one, RepeatMode::off, RepeatMode::all}));
}

TEST_F(StatePlayback, ChatAudioIsNamedByKindAuthorAndFile) {
  // Gives a name to "peer-2" alone. "stranger" stays unknown and so falls back to the chat's
  // title.
  state.names()->setKnownNames({{"peer-2", "Пётр"}});
  struct Case {
    const char* name;
    ChatMessage message;
    std::string title;
    std::optional<std::string> artist;
  };
  ChatMessage named = withMedia(message("m4", "peer:p", 4, false, "Песня"), MessageKind::audioTrack, "b4");
  ChatMessage file = withMedia(message("m5", "peer:p", 5, false, ""), MessageKind::audioTrack, "b5");
  file.media->fileName = "demo.m4a";
  const std::vector<Case> cases = {
      {"own voice", voice("m1", 1, true, "me-user"), "Голосовое сообщение", "Вы"},
      {"known sender", voice("m2", 2, false, "peer-2"), "Голосовое сообщение", "Пётр"},
      {"unknown sender: the chat's title", voice("m3", 3, false, "stranger"), "Голосовое сообщение", "Анна"},
      {"audio with a body", named, "Песня", std::nullopt},
      {"audio with a file name", file, "demo.m4a", std::nullopt},
      {"audio with neither",
       withMedia(message("m6", "peer:p", 6, false, ""), MessageKind::audioTrack, "b6"), "Аудио", std::nullopt},
  };
  // One message is enough to create the chat whose title the third case needs. The later cases are
  // played without being received, so naming and starting do not depend on the message being in
  // the chat.
  receive({cases[0].message});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cache(c.message);
    state.player()->playMessageAudio(c.message);
    // Waits for this case's blob id and not just for something to play: from the second case on,
    // the item of the case before is still there and would end the wait too early.
    ASSERT_TRUE(waitUntil([&] { return state.player()->nowPlaying() && state.player()->nowPlaying()->id == c.message.media->blobID; }));
    EXPECT_EQ(state.player()->nowPlaying()->title, c.title);
    EXPECT_EQ(state.player()->nowPlaying()->artist, c.artist);
    EXPECT_EQ(state.player()->nowPlaying()->durationMs, 4200);
    EXPECT_EQ(state.player()->nowPlaying()->audioMediaID, c.message.media->blobID);
    // Voice messages play without the player dock; audio files show it.
    EXPECT_EQ(state.player()->playerBarVisible(), c.message.kind != MessageKind::voice);
  }
}

TEST_F(StatePlayback, TappingThePlayingVoiceMessagePausesAndResumes) {
  const ChatMessage a = voice("srv:a", 10);
  receive({a});
  cache(a);
  // Set by hand, without a real round video, to show that starting a voice message clears the
  // active one.
  state.player()->setActiveCircleID(MessageID("srv:circle"));
  state.player()->playMessageAudio(a);
  // Checked without waiting: the loading mark is set and the round video cleared inside the call
  // itself, before the file is there. A view can therefore show progress from the moment of the
  // click.
  EXPECT_EQ(state.player()->loadingAudioID(), "blob-srv:a");
  EXPECT_FALSE(state.player()->activeCircleID());
  ASSERT_TRUE(waitUntil([&] { return state.player()->isPlaying(); }));
  EXPECT_FALSE(state.player()->loadingAudioID());
  // Heard: in memory and in the cache.
  EXPECT_EQ(loaded("srv:a").played, true);
  EXPECT_EQ(state.store()->message(MessageID("srv:a"))->played, true);

  // For the message that is already current the same call acts as a toggle. It pauses and resumes
  // at once, with no new load, which is why nothing is awaited from here on.
  state.player()->playMessageAudio(a);
  EXPECT_FALSE(state.player()->isPlaying());
  EXPECT_FALSE(state.player()->loadingAudioID());
  state.player()->playMessageAudio(a);
  EXPECT_TRUE(state.player()->isPlaying());
  EXPECT_EQ(state.player()->nowPlaying()->id, "blob-srv:a");
}

// The played flag stays unset, not false: for the user's own messages the call changes nothing.
TEST_F(StatePlayback, OwnMessagesAreNeverMarkedPlayed) {
  const ChatMessage mine = voice("srv:mine", 10, true, "me-user");
  receive({mine});
  state.messageState()->markPlayed(mine);
  EXPECT_EQ(loaded("srv:mine").played, std::nullopt);
}

TEST_F(StatePlayback, TheNextUnheardVoiceOrRoundVideoFollows) {
  // The messages differ so that each one skipped has its own reason. After the user's own at 12
  // come one already heard (13), an audio file, which is no voice message (14), and a voice
  // message without media (15). The first that qualifies is at 16, then the round video at 17. The
  // text at 11 lies before the start.
  ChatMessage text = message("srv:t", "peer:p", 11);
  ChatMessage heard = voice("srv:heard", 13);
  heard.played = true;
  const ChatMessage track = withMedia(message("srv:track", "peer:p", 14), MessageKind::audioTrack, "blob-track");
  ChatMessage noMedia = voice("srv:empty", 15);
  noMedia.media.reset();
  const ChatMessage next = voice("srv:next", 16);
  const ChatMessage circle = withMedia(message("srv:circle", "peer:p", 17), MessageKind::videoCircle, "blob-c");
  const ChatMessage own = voice("srv:mine", 12, true, "me-user");
  receive({own, text, heard, track, noMedia, next, circle});
  cache(next);

  // The user's own voice message ends: the next unheard incoming one starts.
  cache(own);
  state.player()->playMessageAudio(own);
  ASSERT_TRUE(waitUntil([&] { return state.player()->isPlaying(); }));
  state.player()->chatAudioFinished();
  // The current message changes inside the call, while nowPlaying follows once the file has been
  // opened; hence a plain check here and a wait on the next line.
  EXPECT_EQ(state.player()->currentChatAudio()->id, next.id);
  ASSERT_TRUE(waitUntil([&] { return state.player()->nowPlaying() && state.player()->nowPlaying()->id == "blob-srv:next"; }));
  EXPECT_EQ(loaded("srv:next").played, true);

  // After it, the round video: it plays inline and the voice player stops.
  state.player()->chatAudioFinished();
  // No wait and no cached file are needed: the round video becomes active inside the call, and the
  // voice player is cleared in the same step.
  EXPECT_EQ(state.player()->activeCircleID(), circle.id);
  EXPECT_FALSE(state.player()->nowPlaying());
  EXPECT_FALSE(state.player()->currentChatAudio());
  EXPECT_EQ(loaded("srv:circle").played, true);

  // The round video ends and nothing unheard is left.
  state.player()->circleFinished(loaded("srv:circle"));
  EXPECT_FALSE(state.player()->activeCircleID());
  // Nothing follows the last message, and nothing follows one that the chat does not hold.
  EXPECT_FALSE(state.player()->nextUnheard(loaded("srv:circle")));
  EXPECT_FALSE(state.player()->nextUnheard(voice("srv:unknown", 1)));
}

// The user clicks the next voice message while the one before it still
// plays; the end of the earlier one comes while the later one's file is on
// its way. The later one is not skipped: it plays once its file is there,
// and only its own end moves on to the message after it.
TEST_F(StatePlayback, TheEndOfAVoiceMessageDoesNotSkipTheOneClickedAfterIt) {
  const ChatMessage first = voice("srv:a", 10);
  const ChatMessage clicked = voice("srv:b", 11);
  const ChatMessage after = voice("srv:c", 12);
  receive({first, clicked, after});
  cache(first);
  cache(after);
  // The clicked message's file is still being made until the test gives it.
  QPromise<Bytes> making;
  making.start();
  // The loader accepts bytes that are still to come, so a request for this blob stays pending
  // until the promise is finished. The task is awaited only after that; awaiting it here would
  // wait for bytes the test has yet to hand over.
  QCoro::Task<> writing = state.mediaLoader().store(making.future(), *clicked.media);

  FakeAudioOutput& output = *world.playback.output;
  state.player()->playMessageAudio(first);
  // The end can be signalled only for something that plays, so the first message must have reached
  // the output before the second click.
  ASSERT_TRUE(waitUntil([&] { return output.playing; }));
  state.player()->playMessageAudio(clicked);
  EXPECT_EQ(state.player()->loadingAudioID(), "blob-srv:b");

  // This is the end of srv:a, arriving while srv:b is already current but has no sound yet. Were
  // it taken for the end of srv:b, the player would move on to srv:c, which is cached and would
  // start at once; the checks below exclude exactly that.
  output.finish();
  world.settle();
  EXPECT_EQ(state.player()->currentChatAudio()->id, clicked.id);
  EXPECT_EQ(state.player()->loadingAudioID(), "blob-srv:b");
  EXPECT_FALSE(state.player()->isPlaying());
  EXPECT_NE(loaded("srv:c").played, true);

  // Finishing the promise lets the store complete, and the pending request for srv:b then gets its
  // file.
  making.addResult(Bytes{4, 5, 6});
  making.finish();
  await(std::move(writing));
  ASSERT_TRUE(waitUntil([&] { return state.player()->isPlaying(); }));
  EXPECT_EQ(state.player()->nowPlaying()->id, "blob-srv:b");
  EXPECT_NE(loaded("srv:c").played, true);

  output.finish();
  // isPlaying() was already true for srv:b, so its end has to be handled before the wait below
  // means anything. The id checked after it tells the two messages apart.
  world.settle();
  ASSERT_TRUE(waitUntil([&] { return state.player()->isPlaying(); }));
  EXPECT_EQ(state.player()->nowPlaying()->id, "blob-srv:c");
  EXPECT_EQ(state.player()->currentChatAudio()->id, after.id);
}

TEST_F(StatePlayback, ARoundVideoStopsChatAudioButNotMusic) {
  const ChatMessage a = voice("srv:a", 10);
  const ChatMessage circle = withMedia(message("srv:c", "peer:p", 11), MessageKind::videoCircle, "blob-c");
  receive({a, circle});

  // Music alone keeps playing.
  state.player()->setQueue({track("x"), track("y")}, 0);
  // Traces of an earlier round video: half played, paused and collapsed. playCircle must clear all
  // three, or the new one would open in the state of the old. The progress lives in a shared
  // object and so outlasts a single video.
  CircleFeed::shared().setProgress(0.5);
  state.player()->setCirclePaused(true);
  state.player()->setCircleCollapsed(true);
  state.player()->playCircle(circle);
  // The item playing comes from the music queue and is no chat audio, so the round video leaves
  // both it and the queue in place.
  EXPECT_EQ(state.player()->nowPlaying(), track("x"));
  EXPECT_EQ(state.player()->queue().size(), 2u);
  EXPECT_EQ(state.player()->activeCircleID(), circle.id);
  EXPECT_FALSE(state.player()->circlePaused());
  EXPECT_FALSE(state.player()->circleCollapsed());
  EXPECT_EQ(CircleFeed::shared().progress(), 0);

  // A voice message playing over the queue is stopped, and the queue ends.
  cache(a);
  state.player()->playMessageAudio(a);
  ASSERT_TRUE(waitUntil([&] { return state.player()->nowPlaying() && state.player()->nowPlaying()->id == "blob-srv:a"; }));
  EXPECT_EQ(state.player()->queue().size(), 2u);  // chat audio leaves the queue alone
  // The same call as before with the opposite result, because chat audio is now current. The two
  // tracks are dropped along with it, so the music does not come back underneath the video.
  state.player()->playCircle(circle);
  EXPECT_FALSE(state.player()->nowPlaying());
  EXPECT_FALSE(state.player()->isPlaying());
  EXPECT_TRUE(state.player()->queue().empty());
  EXPECT_FALSE(state.player()->currentChatAudio());
}

TEST_F(StatePlayback, TheActiveRoundVideoShowsOnlyInItsOwnChat) {
  const ChatMessage circle = withMedia(message("srv:c", "peer:p", 11), MessageKind::videoCircle, "blob-c");
  receive({circle});
  state.player()->playCircle(circle);
  // The video is active, as its id shows, but activeCircle() yields it only while its own chat is
  // the selected one. Selecting another chat hides it again.
  EXPECT_FALSE(state.player()->activeCircle());
  state.navigation()->setSelectedThreadID(ThreadID("peer:p"));
  ASSERT_TRUE(state.player()->activeCircle());
  EXPECT_EQ(state.player()->activeCircle()->id, circle.id);
  state.navigation()->setSelectedThreadID(ThreadID("peer:other"));
  EXPECT_FALSE(state.player()->activeCircle());
}

TEST_F(StatePlayback, StoppingClosesOnlyTheNowPlayingInspector) {
  // The queue, the player view and the inspector are set up anew in each round, since
  // stopPlayback() clears them. The inspector closes in the first round, where it shows the
  // playing track, and stays open in the second, where it shows media.
  for (const InspectorMode mode : {InspectorMode::nowPlaying, InspectorMode::media}) {
    state.player()->setQueue({track("a")}, 0);
    state.player()->setShowingPlayer(true);
    state.navigation()->setInspectorMode(mode);
    state.navigation()->setInspectorVisible(true);
    // A position other than 0 in the shared clock, so that the reset by stopPlayback() can be
    // seen.
    PlaybackClock::shared().setPositionMs(1234);
    state.player()->stopPlayback();
    EXPECT_FALSE(state.player()->nowPlaying());
    EXPECT_TRUE(state.player()->queue().empty());
    EXPECT_FALSE(state.player()->showingPlayer());
    EXPECT_EQ(PlaybackClock::shared().positionMs(), 0);
    EXPECT_EQ(state.navigation()->inspectorVisible(), mode != InspectorMode::nowPlaying);
  }
}

TEST_F(StatePlayback, SeekingMovesTheSharedPosition) {
  state.player()->setQueue({track("a")}, 0);
  // The track is given as 1000 ms long, yet the position becomes 42000: seeking does not cut the
  // value to the length stored in the item.
  state.player()->seek(42000);
  EXPECT_EQ(PlaybackClock::shared().positionMs(), 42000);
  // What counts is the attachment's blob id against the item's audio media ID: "media-a" matches
  // track("a"), "other" does not, and no media at all is never current. The message id is not
  // passed in and plays no part.
  EXPECT_TRUE(state.player()->isCurrent(withMedia(message("m", "peer:p", 1), MessageKind::audioTrack, "media-a").media));
  EXPECT_FALSE(state.player()->isCurrent(std::nullopt));
  EXPECT_FALSE(state.player()->isCurrent(withMedia(message("m", "peer:p", 1), MessageKind::audioTrack, "other").media));
}

TEST_F(StatePlayback, PlaylistsStartWhereAskedOrAtRandom) {
  MusicLibrary& library = MusicLibrary::shared();
  PlaylistTrack first;
  first.id = "t1";
  first.mediaID = "m1";
  first.title = "Первый";
  // A copy, so both tracks share the title "Первый"; the media ID is what tells them apart below.
  PlaylistTrack second = first;
  second.id = "t2";
  second.mediaID = "m2";
  // Stored under "P-1" and played as "p-1": the playlist is found although the case of its id
  // differs. With its tracks already in the library it needs no server.
  library.setTracks("P-1", {first, second});

  // Shuffle is on, yet index 1 must still start the second track, "m2". A given start wins over
  // the shuffle setting and does not change it.
  state.player()->setShuffle(true);
  await(state.player()->playPlaylist("p-1", 1, false));
  EXPECT_TRUE(state.player()->shuffle());  // left as the user set it
  EXPECT_EQ(state.player()->queue().size(), 2u);
  EXPECT_EQ(state.player()->nowPlaying()->audioMediaID, "m2");

  state.player()->setShuffle(false);
  // Asking for a random start turns shuffle on. Which track comes first is open, so the test
  // checks only that one is playing.
  await(state.player()->playPlaylist("p-1", 0, true));
  EXPECT_TRUE(state.player()->shuffle());
  EXPECT_TRUE(state.player()->nowPlaying());
  // The library is shared by the whole process; without the reset its tracks would still be there
  // for later tests.
  library.reset();
}

TEST_F(StatePlayback, APlaylistThatCannotLoadShowsANotice) {
  // The server is not there: the load fails.
  await(state.player()->playPlaylist("p-missing", 0, false));
  ASSERT_TRUE(state.navigation()->toast());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось загрузить плейлист");
  // The reason given under the title may vary with the failure, so the test asks only that there
  // is one.
  EXPECT_TRUE(state.navigation()->toast()->subtitle && !state.navigation()->toast()->subtitle->empty());
  EXPECT_FALSE(state.player()->nowPlaying());
}

// Against the test server: the attachment is downloaded, decrypted and
// cached once; only the latest choice plays.
class StatePlaybackDownloads : public ::testing::Test {
 protected:
  // The order matters: the account comes first because its token is needed to sign in, and the
  // server address is set before the boot so that the state starts with it. That is also why state
  // is a pointer here and not a reference bound in the initialiser list.
  StatePlaybackDownloads() {
    device = server.createAccount("me-user");
    world.server = ServerConfig(server.apiBase(), server.wsURL());
    state = &world.bootSignedIn("me-user", device.token);
    // The start-up task hands the signed-in client to the loader.
    EXPECT_TRUE(waitUntil([&] { return state->mediaLoader().api() != nullptr; }));
  }

  // Uploads the audio encrypted, as a peer's send would, and returns the
  // message that refers to it.
  ChatMessage uploaded(const std::string& id, const Bytes& audio) {
    // The server receives just the sealed bytes; key and IV travel in the message as Base64. The
    // blob id made up by voice() is replaced by the one the server returns, so the message leads
    // to a real attachment.
    const BlobCipher::EncryptedAttachment sealed = BlobCipher::encryptAttachment(audio);
    ChatMessage m = voice(id, 10);
    m.media->blobID = await(state->api()->uploadAttachment(sealed.blob));
    m.media->keyB64 = base64Encode(sealed.key);
    m.media->ivB64 = base64Encode(sealed.iv);
    return m;
  }

  // Counts requests, not successes: a fetch answered with an error counts too, which
  // ASlowFetchDoesNotOverrideALaterChoice relies on. Uploads are not GET requests and stay out.
  std::size_t downloads() {
    std::size_t count = 0;
    for (const RecordedRequest& r : server.requests())
      if (r.method == "GET" && r.path.starts_with("/v1/attachments/")) ++count;
    return count;
  }

  // Declared before world and so destroyed after it: the state is gone before the server it talks
  // to.
  TestServer server;
  TestDevice device;
  StateWorld world;
  AppState* state = nullptr;
};

TEST_F(StatePlaybackDownloads, TheFileIsFetchedOnceAndDecrypted) {
  const Bytes audio = {'R', 'I', 'F', 'F', 0, 1, 2, 3};
  const ChatMessage m = uploaded("srv:a", audio);

  // Two askers at once share one download.
  auto first = state->mediaLoader().localURL(*m.media);
  // Asked before the first task is awaited. Awaiting that one first would test the finished cache
  // entry and not the sharing of a download in progress.
  auto second = state->mediaLoader().localURL(*m.media);
  const std::optional<QString> file = await(std::move(first));
  ASSERT_TRUE(file);
  EXPECT_EQ(await(std::move(second)), file);
  EXPECT_EQ(downloads(), 1u);
  // The cached file holds the decrypted audio, byte for byte. Because it is readable content, its
  // permissions must give neither the group nor others read access.
  QFile written(*file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray content = written.readAll();
  EXPECT_EQ(Bytes(content.begin(), content.end()), audio);
  EXPECT_EQ(written.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

  // Played from the cache: no second download.
  state->player()->playMessageAudio(m);
  ASSERT_TRUE(waitUntil([&] { return state->player()->isPlaying(); }));
  EXPECT_EQ(downloads(), 1u);
}

TEST_F(StatePlaybackDownloads, AnUnopenableAttachmentPlaysNothing) {
  struct Case {
    const char* name;
    std::function<void(ChatMessage&)> spoil;
  };
  // Each case fails at a different step. With the wrong key the blob arrives but does not decrypt;
  // the unknown blob is not on the server; ".." cannot serve as a path segment of the request.
  const std::vector<Case> cases = {
      {"wrong key", [](ChatMessage& m) { m.media->keyB64 = base64Encode(Bytes(32, 7)); }},
      {"unknown blob", [](ChatMessage& m) { m.media->blobID = "no-such-blob"; }},
      {"blob id that is no path segment", [](ChatMessage& m) { m.media->blobID = ".."; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The upload itself is sound and is spoiled only afterwards, so the failure comes from that
    // one change. The counter gives each case a message id of its own.
    ChatMessage m = uploaded("srv:" + std::to_string(n++), {1, 2, 3});
    c.spoil(m);
    state->player()->playMessageAudio(m);
    // The loading mark must go away on failure as well, or the row would show a load that never
    // ends. Its absence tells the test that the attempt is over.
    ASSERT_TRUE(waitUntil([&] { return !state->player()->loadingAudioID(); }));
    EXPECT_FALSE(state->player()->nowPlaying());
    EXPECT_FALSE(state->player()->isPlaying());
  }
}

TEST_F(StatePlaybackDownloads, ASlowFetchDoesNotOverrideALaterChoice) {
  const ChatMessage slow = uploaded("srv:slow", {1});
  const ChatMessage quick = voice("srv:quick", 11);
  await(state->mediaLoader().store(Bytes{2}, *quick.media));
  // The slow message's fetch is answered with an error after 400 ms, which leaves time for the
  // second choice. The quick one is already cached and sends no request, so the fault cannot hit
  // it.
  server.injectFault("GET", "attachments/*", 500, "{}", 1, {{"delay_ms", 400}});

  state->player()->playMessageAudio(slow);
  state->player()->playMessageAudio(quick);
  // One recorded download proves that the slow fetch really went out; without that the test could
  // pass with nothing left to compete with the later choice.
  ASSERT_TRUE(waitUntil([&] { return downloads() == 1 && state->player()->isPlaying(); }));
  ASSERT_TRUE(waitForQuiet({sharedNetworkSession()}));  // the slow fetch has failed meanwhile
  // Checked again after the failure has come in: it must neither stop the quick message nor clear
  // it as the current one.
  ASSERT_TRUE(state->player()->nowPlaying());
  EXPECT_EQ(state->player()->nowPlaying()->id, quick.media->blobID);
  EXPECT_TRUE(state->player()->isPlaying());
  EXPECT_EQ(state->player()->currentChatAudio()->id, quick.id);
}
