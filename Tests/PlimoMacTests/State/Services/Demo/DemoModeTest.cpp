// Demonstration mode and its scenes, on a state over a private environment:
// what the window holds without a server, one scene at a time, and the demo
// content behind the pairing screen.

#include "Support/StateWorld.h"

#include "PlimoMac/Demo/DemoContent.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Platform/FirstFrame.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Demo/MockPeople.h"
#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Polls/PollStore.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "PlimoMac/Services/Stickers/StickerLibrary.h"
#include "PlimoMac/Views/Conversation/ChatThreadView.h"
#include "PlimoMac/Views/Music/MusicSheetPresenter.h"
#include "PlimoMac/Views/Music/MusicSheetViews.h"
#include "PlimoMac/Views/Music/PlayerScreenView.h"
#include "PlimoMac/Views/Polls/PollComposer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>

namespace plimo {
namespace {

using namespace std::chrono_literals;

// Both sides of the comparisons come from MockPeople: these ids are built from the same constants
// as the demo content, so changing an id there does not need a matching edit here.
const ThreadID mainChat(MockPeople::lead.chat());
const ThreadID team(MockPeople::teamChat);
const ThreadID requester(MockPeople::requester1.chat());

// Each test gets its own StateWorld. A test sets the clock and the environment variables first and
// only then asks the world for an AppState, because the launch reads them while the state is being
// built.
class DemoMode : public ::testing::Test {
 protected:
  DemoMode() {
    // 29 September 2026, 16:00 in Moscow: every clock time of today has passed.
    world.clock = VirtualClock(QDateTime(QDate(2026, 9, 29), QTime(13, 0), Qt::UTC));
    // The zone is set through a free function and not through the world, so it does not go away
    // with the fixture. The destructor puts back a null QTimeZone.
    setAppTimeZone(QTimeZone("Europe/Moscow"));
  }
  ~DemoMode() override { setAppTimeZone(QTimeZone()); }

  // The value of PLIMO_MOCK is empty on purpose: its presence is enough to turn the mode on. A
  // call without a scene leaves a PLIMO_SCENE written by an earlier call in place, so within one
  // test the plain demo has to come before a scene or the variable must be erased.
  AppState& demo(std::optional<std::string> scene = std::nullopt) {
    world.variables["PLIMO_MOCK"] = "";
    if (scene) world.variables["PLIMO_SCENE"] = *scene;
    return world.make();
  }

  // Owns the AppState that demo() hands out by reference. As a member it is destroyed after the
  // destructor's body, so the time zone is already reset when the world goes.
  test::StateWorld world;
};

// This is the baseline the scene tests are measured against: 7 messages in the main chat, 3
// requests and a queue of 6 tracks with nothing playing. A change to these counts in the demo
// content usually means the scene counts below change too.
TEST_F(DemoMode, WithoutASceneTheMainChatIsOpenOnline) {
  AppState& app = demo();
  EXPECT_TRUE(app.session()->isPaired());
  EXPECT_EQ(app.session()->connection(), ConnectionState::online);
  EXPECT_EQ(app.session()->selfDisplayName(), MockPeople::selfName);
  EXPECT_EQ(app.chatList()->threadRows().size(), 13u);
  EXPECT_EQ(app.navigation()->selectedThreadID(), mainChat);
  // The whole set is compared, so a second typing chat would fail as well as a missing one.
  EXPECT_EQ(app.chats()->typingThreads(), std::set<ThreadID>{mainChat});
  EXPECT_EQ(app.messageState()->messages(mainChat).size(), 7u);
  // A chat without a message list would have to ask a server for it, and here there is none.
  for (const ChatThread& t : app.chatList()->threadRows()) EXPECT_TRUE(app.messageState()->hasMessageList(t.id)) << t.id.rawValue();
  EXPECT_EQ(app.directory()->requests().size(), 3u);
  // The folder has to be the last one, since the folder editor scene below is compared with
  // folders().back().
  EXPECT_EQ(app.folders()->folders().back().id, "fwork");
  EXPECT_EQ(app.stories()->storyPeople().size(), 6u);
  EXPECT_TRUE(app.stories()->storyPeople().front().isMe);
  EXPECT_EQ(app.stories()->storyItems().at(std::string(MockPeople::lead.id)).size(), 2u);
  EXPECT_EQ(app.player()->queue().size(), 6u);
  EXPECT_FALSE(app.player()->nowPlaying().has_value());
  EXPECT_FALSE(app.navigation()->inspectorVisible() || app.navigation()->showingDevices() ||
               app.navigation()->showingRequests());
  // The window names the people who write in the groups.
  EXPECT_EQ(app.names()->displayName(UserID(MockPeople::father.id)), "Папа");
  // No session: no server client, no engine, no local database.
  EXPECT_EQ(app.api(), nullptr);
  EXPECT_EQ(app.sync(), nullptr);
  EXPECT_EQ(app.store(), nullptr);
  // The demo photo reaches the attachment cache, and the drawn stickers and
  // covers theirs.
  MediaRef photo;
  photo.blobID = "mock-photo";
  photo.mime = "image/png";
  // The loader answers through a coroutine. await runs it to its end, and the result is asserted
  // before it is dereferenced.
  const std::optional<QString> photoFile = test::await(app.mediaLoader().localURL(photo));
  ASSERT_TRUE(photoFile);
  EXPECT_FALSE(QImage(*photoFile).isNull());
  // The stickers are drawn on a worker thread and arrive shortly.
  EXPECT_TRUE(test::waitUntil([] { return QDir(StickerFiles::dir()).entryList(QDir::Files).size() == 48; }));
  // The sticker library answers from the demo catalog.
  const StickerLibrary& stickers = StickerLibrary::shared();
  EXPECT_TRUE(stickers.mockCatalog().has_value());
  EXPECT_EQ(stickers.mine().size(), 3u);
  EXPECT_EQ(stickers.load(), StickerLibrary::Load::ready);
}

// Each row names a scene and checks the state built for it. The loop makes a new AppState per row
// and quits it before the next, so rows do not depend on one another through the state; what lives
// in shared singletons is put back by hand.
TEST_F(DemoMode, ScenesSetUpTheirState) {
  // True when the requester has left the list and the other two remain. The plain demo has 3
  // requests, so the size check of 2 catches a scene that empties the list instead of removing one
  // entry.
  const auto requesterGone = [](const AppState& app) {
    for (const RosterEntryDTO& r : app.directory()->requests())
      if (r.peer_user_id == MockPeople::requester1.id) return false;
    return app.directory()->requests().size() == 2;
  };
  const struct {
    const char* scene;
    // std::function lets lambdas with and without captures share one table. An ASSERT inside a
    // check returns from that lambda alone, so the loop still quits the world and goes on with the
    // next scene.
    std::function<void(AppState&)> check;
  } cases[] = {
      {"signin", [](AppState& app) { EXPECT_FALSE(app.session()->isPaired()); }},
      {"devices", [](AppState& app) { EXPECT_TRUE(app.navigation()->showingDevices()); }},
      {"requests", [](AppState& app) { EXPECT_TRUE(app.navigation()->showingRequests()); }},
      {"request", [](AppState& app) { EXPECT_EQ(app.navigation()->selectedThreadID(), requester); }},
      {"report",
       [](AppState& app) {
         EXPECT_EQ(app.navigation()->selectedThreadID(), requester);
         ASSERT_TRUE(app.directory()->reportTarget().has_value());
         EXPECT_EQ(app.directory()->reportTarget()->userID, MockPeople::requester1.id);
         // The report must point at the newest message of the requester's own chat, not just at
         // the person.
         EXPECT_EQ(app.directory()->reportTarget()->message->id, app.messageState()->messages(requester).back().id);
         EXPECT_FALSE(app.directory()->reportTarget()->blockByDefault);
       }},
      {"blocked",
       [&](AppState& app) {
         EXPECT_TRUE(requesterGone(app));
         EXPECT_EQ(app.directory()->blockedIDs(), std::set<std::string>{std::string(MockPeople::requester1.id)});
         // The chat stays selected although its request is gone from the list, so the inspector
         // still has a chat to show.
         EXPECT_EQ(app.navigation()->selectedThreadID(), requester);
         EXPECT_TRUE(app.navigation()->inspectorVisible());
       }},
      {"outgoing",
       [&](AppState& app) {
         EXPECT_TRUE(requesterGone(app));
         // The requester moves from the incoming requests to the outgoing ones, and the next check
         // shows that this does not count as a block.
         EXPECT_EQ(app.directory()->outgoingIDs(), std::set<std::string>{std::string(MockPeople::requester1.id)});
         EXPECT_TRUE(app.directory()->blockedIDs().empty());
       }},
      {"groupadmin",
       [](AppState& app) {
         EXPECT_EQ(app.navigation()->selectedThreadID(), team);
         EXPECT_EQ(app.navigation()->inspectorMode(), InspectorMode::joinRequests);
         EXPECT_EQ(app.directory()->joinRequests().at("team").size(), 3u);
         EXPECT_EQ(app.directory()->groupReports().at("team").size(), 2u);
         EXPECT_EQ(app.directory()->groupMembers().at("team").size(), 6u);
         // The user's own name is stored under the plain id "me", which lets the member list name
         // the user like the other members.
         EXPECT_EQ(app.names()->knownNames().at("me"), MockPeople::selfName);
       }},
      {"groupreports",
       [](AppState& app) {
         EXPECT_EQ(app.navigation()->inspectorMode(), InspectorMode::groupReports);
         // Unlike "groupadmin", this scene leaves no entry for the team at all, which count()
         // tells apart from an entry with an empty list.
         EXPECT_FALSE(app.directory()->joinRequests().count("team"));
         EXPECT_TRUE(app.navigation()->inspectorVisible());
       }},
      {"circle",
       [](AppState& app) {
         // The size is asserted first because index 7 is read next. With 9 messages that is the
         // last but one, so the playing circle is not simply the newest message.
         ASSERT_EQ(app.messageState()->messages(mainChat).size(), 9u);
         EXPECT_EQ(app.player()->activeCircleID(), app.messageState()->messages(mainChat)[7].id);
         EXPECT_EQ(app.messageState()->messages(mainChat)[7].kind, MessageKind::videoCircle);
         EXPECT_DOUBLE_EQ(CircleFeed::shared().progress(), 0.8);
       }},
      {"stories", [](AppState& app) { EXPECT_TRUE(app.stories()->storiesExpanded()); }},
      {"verified-peer",
       [](AppState& app) {
         EXPECT_EQ(app.names()->verified().size(), 3u);
         // The set holds raw chat ids, so the typed id is unwrapped for the lookup.
         EXPECT_TRUE(app.names()->verified().count(mainChat.rawValue()));
         ASSERT_EQ(app.channels()->channelThreads().size(), 1u);
         EXPECT_EQ(app.channels()->channelInfo().at("news").subscriber_count, 12'840);
         EXPECT_EQ(app.navigation()->selectedThreadID(), mainChat);
         EXPECT_TRUE(app.navigation()->inspectorVisible());
       }},
      {"invite-group",
       [](AppState& app) {
         ASSERT_TRUE(app.links()->inviteTarget().has_value());
         // The link can be of several kinds, and groupInvite() gives the group invite only when it
         // is of that kind. The token therefore checks the kind and the content at once.
         EXPECT_EQ(app.links()->inviteTarget()->link.groupInvite()->token, "mockGroup");
         // A dead invite is kept as a loaded preview with its own state, so its absence would
         // throw in at() instead of passing as "not loaded yet".
         EXPECT_TRUE(std::holds_alternative<InviteLoad::Dead>(app.links()->invitePreviews().at("mockDead").state));
       }},
      {"invite-bubble",
       [](AppState& app) {
         EXPECT_EQ(app.messageState()->messages(mainChat).size(), 10u);
         // The plain demo shows the main chat typing. This scene must clear that, as well as bring
         // the chat from 7 messages to 10.
         EXPECT_TRUE(app.chats()->typingThreads().empty());
         EXPECT_FALSE(app.links()->inviteTarget().has_value());
       }},
      {"poll",
       [](AppState& app) {
         EXPECT_EQ(app.navigation()->selectedThreadID(), team);
         EXPECT_EQ(app.messageState()->messages(team).size(), 4u);
       }},
      {"stickers-group",
       [](AppState& app) {
         EXPECT_EQ(app.navigation()->selectedThreadID(), team);
         // The scene fills both chats: the team gets 9 messages, against 4 in the poll scenes, and
         // the main chat 8, against 7 in the plain demo.
         EXPECT_EQ(app.messageState()->messages(team).size(), 9u);
         EXPECT_EQ(app.messageState()->messages(mainChat).size(), 8u);
         EXPECT_TRUE(app.chats()->typingThreads().empty());
       }},
      {"poll-create",
       [](AppState& app) {
         EXPECT_EQ(app.messageState()->messages(team).size(), 4u);
         const Poll* quiz = PollStore::shared().poll("poll-3");
         // poll() returns a pointer that is null for an unknown id, so it is asserted before the
         // quiz is read.
         ASSERT_NE(quiz, nullptr);
         EXPECT_TRUE(quiz->closed);
         ASSERT_TRUE(PollStore::shared().composer().has_value());
         EXPECT_EQ(PollStore::shared().composer()->contextID, "team");
         // The composer sits in the shared store and not in this AppState, so the check closes it
         // itself instead of leaving it open for the scenes after it.
         PollStore::shared().setComposer(std::nullopt);
       }},
      {"sticker-pack",
       [](AppState& app) {
         EXPECT_EQ(app.messageState()->messages(mainChat).size(), 8u);
         ASSERT_TRUE(StickerLibrary::shared().packSheet().has_value());
         EXPECT_EQ(StickerLibrary::shared().packSheet()->id, MockData::packID(1));
         // The sheet belongs to the shared library, so it is closed here for the same reason as
         // the poll composer above.
         StickerLibrary::shared().setPackSheet(std::nullopt);
       }},
      {"folders", [](AppState& app) { EXPECT_EQ(app.folders()->selectedFolderID(), "fwork"); }},
      {"foldereditor",
       [](AppState& app) { EXPECT_EQ(app.folders()->folderEditor(), app.folders()->folders().back()); }},
      {"storyviewer", [](AppState& app) { EXPECT_EQ(app.stories()->storiesViewerUserID(), MockPeople::lead.id); }},
      {"videos",
       [](AppState& app) {
         ASSERT_EQ(app.messageState()->messages(mainChat).size(), 9u);
         // A video message carries its file name twice, as the body and in the media reference,
         // and the two must agree.
         EXPECT_EQ(app.messageState()->messages(mainChat).back().media->fileName, app.messageState()->messages(mainChat).back().body);
       }},
      {"viewer",
       [](AppState& app) {
         ASSERT_TRUE(app.navigation()->viewerMessage().has_value());
         EXPECT_EQ(app.navigation()->viewerMessage()->kind, MessageKind::image);
       }},
      {"player-full",
       [](AppState& app) {
         EXPECT_EQ(app.player()->nowPlaying(), MockData::nowPlaying());
         // Playing and showing the full player are separate flags, and this scene needs both. The
         // "inspector" scene plays the same track at the same 84 seconds, with the inspector open
         // instead.
         EXPECT_TRUE(app.player()->isPlaying() && app.player()->showingPlayer());
         EXPECT_EQ(PlaybackClock::shared().positionMs(), 84'000);
       }},
      {"music-cards",
       [](AppState& app) {
         // The scene replaces the queue of 6 with the single track that is playing. The main chat
         // grows from 7 to 12 messages, five more, which is as many as MockData::musicMessages
         // returns.
         ASSERT_EQ(app.player()->queue().size(), 1u);
         EXPECT_EQ(app.player()->nowPlaying(), app.player()->queue().front());
         EXPECT_EQ(app.messageState()->messages(mainChat).size(), 12u);
         EXPECT_EQ(PlaybackClock::shared().positionMs(), 97'000);
       }},
      {"music-playlist",
       [](AppState& app) {
         EXPECT_TRUE(app.navigation()->showingLibrary());
         EXPECT_EQ(app.player()->openedPlaylistID(), "p-205");
       }},
      {"inspector",
       [](AppState& app) {
         EXPECT_TRUE(app.navigation()->inspectorVisible());
         EXPECT_EQ(app.player()->nowPlaying(), MockData::nowPlaying());
         EXPECT_TRUE(app.player()->isPlaying());
         EXPECT_EQ(PlaybackClock::shared().positionMs(), 84'000);
       }},
      // Names are exact: these are no scene at all.
      {"Requests", [](AppState& app) { EXPECT_FALSE(app.navigation()->showingRequests()); }},
      {"request ", [](AppState& app) { EXPECT_EQ(app.navigation()->selectedThreadID(), mainChat); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    // The shared playback position and round-video progress start at rest,
    // so each scene shows only what it set itself.
    PlaybackClock::shared().setPositionMs(0);
    CircleFeed::shared().setProgress(0);
    // demo() writes the scene into the environment before it builds the state, so the order within
    // the loop is reset, build, check, quit.
    c.check(demo(c.scene));
    world.quit();
  }
  // The loop resets these only before a scene. What the last one leaves is cleared here, for tests
  // that run later in the same process.
  PlaybackClock::shared().setPositionMs(0);
  CircleFeed::shared().setProgress(0);
}

// Two scenes run in one test, so the first state is quit before the second is built, and app is
// not used after that.
TEST_F(DemoMode, ChannelScenesOpenTheDemoChannel) {
  AppState& app = demo("comments-failed");
  EXPECT_EQ(app.navigation()->selectedThreadID(), ThreadID(MockPeople::channelChat));
  EXPECT_EQ(app.channels()->channelPosts().at("news").size(), 4u);
  ASSERT_TRUE(app.channels()->commentsPane().has_value());
  // The failed comment must be visible at rest: one entry in the failed list and no loading in
  // progress.
  EXPECT_EQ(app.channels()->commentsPane()->failed.size(), 1u);
  EXPECT_FALSE(app.channels()->commentsPane()->loading);
  EXPECT_TRUE(app.channels()->channelDetails().count("news"));
  ASSERT_TRUE(app.selectedThread().has_value());
  EXPECT_EQ(app.selectedThread()->kind, ThreadKind::channel);
  world.quit();

  AppState& focused = demo("channel-post");
  // A focused post is told by chat and post id together. The scene brings the post into focus
  // without opening its comments.
  EXPECT_EQ(focused.channels()->focusPost(), (ChannelFocus{"news", "p1"}));
  EXPECT_FALSE(focused.channels()->commentsPane().has_value());
}

// The delay runs on the virtual clock, so nothing really waits. At 499 ms the channel still has 63
// posts, and one more millisecond reaches the 500 ms at which the 64th arrives.
TEST_F(DemoMode, LongChannelDeliversItsLastPostHalfASecondLater) {
  AppState& app = demo("channel-long");
  EXPECT_EQ(app.channels()->channelPosts().at("news").size(), 63u);
  world.clock.advance(499ms);
  EXPECT_EQ(app.channels()->channelPosts().at("news").size(), 63u);
  world.clock.advance(1ms);
  ASSERT_EQ(app.channels()->channelPosts().at("news").size(), 64u);
  EXPECT_EQ(app.channels()->channelPosts().at("news").back().post_id, "p9");
}

// Each album photo is drawn as the variant one above the number in its id
// ("al-0" the variant 1, "al-9" the variant 10), so no two look alike and
// none looks like the chat's single demo photo (the variant 0).
TEST_F(DemoMode, AlbumPhotosAreWrittenEachInItsOwnColours) {
  AppState& app = demo("album");
  const auto& album = app.messageState()->messages(mainChat);
  // The exact size is asserted because the loop reads indexes 0 to 9.
  ASSERT_EQ(album.size(), 10u);
  for (int n = 0; n < 10; ++n) {
    const ChatMessage& m = album[static_cast<std::size_t>(n)];
    ASSERT_EQ(m.id.rawValue(), "al-" + std::to_string(n));
    // A failed load becomes an empty path and thus a null image, so it shows up as a failed
    // comparison for that photo and the loop goes on.
    const QImage photo(test::await(app.mediaLoader().localURL(*m.media)).value_or(QString()));
    const Bytes drawn = MockData::photoPNG(n + 1);
    // The images are compared after decoding, pixel by pixel, so the file does not have to match
    // the generator byte for byte.
    EXPECT_EQ(photo, QImage::fromData(drawn.data(), static_cast<int>(drawn.size()))) << m.id.rawValue();
  }
  // The loop above would also pass if the generator ignored its variant. Comparing the first
  // photo, variant 1, with variant 0 rules that out for this pair.
  const Bytes single = MockData::photoPNG(0);
  const QImage first(test::await(app.mediaLoader().localURL(*album.front().media)).value_or(QString()));
  EXPECT_NE(first, QImage::fromData(single.data(), static_cast<int>(single.size())));
}

// Opens the first-frame gate when the test leaves, whichever way.
struct GateOpenedAfter {
  // A failed ASSERT returns from the test body early, and a gate left closed would hold up the
  // drawing in later tests. On the normal path the gate has been opened already, so open() is
  // called twice.
  ~GateOpenedAfter() { FirstFrame::open(); }
};

TEST_F(DemoMode, PhotosAreDrawnAfterTheFirstFrameAndALookMeanwhileWaitsForThem) {
  const GateOpenedAfter opened;
  // The gate has to be closed before the state is built, since building it is what queues the
  // drawing of the photos.
  FirstFrame::hold(std::nullopt);
  AppState& app = demo("album");
  const ChatMessage& photo = app.messageState()->messages(mainChat).front();
  ASSERT_TRUE(photo.media);
  // The lookup starts while the gate is closed and is kept as a task, so the test can see it
  // pending first and finish it later.
  QCoro::Task<std::optional<QString>> look = app.mediaLoader().localURL(*photo.media);
  // Work started already would have ended and been heard of by now.
  QThreadPool::globalInstance()->waitForDone(10'000);
  // Results of worker threads reach this thread as posted events. Without handling them, an
  // unfinished lookup would prove nothing.
  test::drainPostedEvents();
  EXPECT_FALSE(look.isReady());
  // The pending lookup alone could hide a file that is already written, so the cache path is
  // checked too.
  EXPECT_FALSE(QFile::exists(app.mediaLoader().cacheURL(*photo.media)));

  FirstFrame::open();
  // A QCoro task can be moved but not copied, so it is handed over, and look is not used
  // afterwards.
  const std::optional<QString> file = test::await(std::move(look));
  ASSERT_TRUE(file);
  // A file that cannot be decoded would give a null image of size 0 by 0, so the size also shows
  // that the file is complete.
  EXPECT_EQ(QImage(*file).size(), QSize(600, 400));
}

TEST_F(DemoMode, PerformanceFeedFillsTheMainChat) {
  // The variable is set before demo(), which only adds its own and leaves this one in place. The
  // feed then takes the place of the usual 7 messages.
  world.variables["PLIMO_PERF"] = "";
  AppState& app = demo();
  EXPECT_EQ(app.messageState()->messages(mainChat).size(), 1500u);
}

TEST_F(DemoMode, BehindThePairingScreenTheDemoContentShowsWithoutScene) {
  // No demonstration mode and nothing stored: the launch fills the window
  // the pairing screen covers with the demo, and the scene is ignored.
  world.variables["PLIMO_SCENE"] = "stories";
  // The world is asked directly and not through demo(), because PLIMO_MOCK must stay unset here.
  AppState& app = world.make();
  fillAtLaunch(app);
  const QString photo = app.mediaLoader().cacheURL(MediaRef{.blobID = "mock-photo", .mime = "image/png"});
  // The lookup must end at the very path cacheURL names, which shows that the photo is served from
  // the cache although there is no server client.
  EXPECT_EQ(test::await(app.mediaLoader().localURL(MediaRef{.blobID = "mock-photo", .mime = "image/png"})), photo);
  EXPECT_FALSE(app.session()->isPaired());
  EXPECT_EQ(app.session()->connection(), ConnectionState::signedOut);
  // Only the content is the demo's. The session keeps its signed-out state and a neutral name
  // instead of MockPeople::selfName.
  EXPECT_EQ(app.session()->selfDisplayName(), "Plimo");
  EXPECT_EQ(app.chatList()->threadRows().size(), 13u);
  EXPECT_EQ(app.navigation()->selectedThreadID(), mainChat);
  EXPECT_EQ(app.directory()->requests().size(), 3u);
  EXPECT_EQ(app.stories()->storyPeople().size(), 6u);
  // The "stories" scene would have expanded them, so this is the proof that the scene was ignored.
  EXPECT_FALSE(app.stories()->storiesExpanded());
  EXPECT_EQ(app.api(), nullptr);
  // Asked again, it is not built anew over what the user changed since.
  app.navigation()->setSelectedThreadID(team);
  // The selection was moved off the main chat just before. A second fill would move it back, so
  // the team still being selected shows that the call changed nothing.
  loadDemoContent(app);
  EXPECT_EQ(app.navigation()->selectedThreadID(), team);

  // The pairing's grant replaces all of it: nothing of the demo is taken
  // for the account's own.
  LinkGrant grant;
  grant.v = 2;
  grant.deviceToken = "token-1";
  grant.sessionID = "session-1";
  grant.userID = "u1";
  grant.selfDisplayName = "Аня";
  app.session()->signIn(grant);
  EXPECT_TRUE(app.session()->isPaired());
  EXPECT_TRUE(app.chatList()->threadRows().empty());
  EXPECT_FALSE(app.navigation()->selectedThreadID());
  EXPECT_TRUE(app.chats()->typingThreads().empty());
  EXPECT_TRUE(app.directory()->requests().empty());
  EXPECT_TRUE(app.names()->knownNames().empty());
  EXPECT_TRUE(app.stories()->storyPeople().empty());
  EXPECT_TRUE(app.stories()->storyItems().empty());
  // Other folders may remain after signing in, so the list is not required to be empty, only free
  // of the demo's own folder.
  for (const ChatFolder& folder : app.folders()->folders()) EXPECT_NE(folder.id, "fwork");
  EXPECT_TRUE(app.player()->queue().empty());
}

// Both entry points are called, so each has to refuse on its own. The session is asserted first,
// since without a pairing the demo content would be expected.
TEST_F(DemoMode, ASignedInSessionNeverTakesTheDemoContent) {
  AppState& app = world.bootSignedIn("u1", "tok");
  ASSERT_TRUE(app.session()->isPaired());
  fillAtLaunch(app);
  loadDemoContent(app);
  EXPECT_TRUE(app.chatList()->threadRows().empty());
  EXPECT_TRUE(app.directory()->requests().empty());
  EXPECT_TRUE(app.stories()->storyPeople().empty());
}

// Outside demonstration mode a scene sets no state up, but the views that
// start from one still do: the composer's draft and sticker panel, the
// music picker's search, the now-playing screen's lyrics and the poll
// composer's sample quiz.
TEST_F(DemoMode, TheViewsStartFromTheSceneInASignedInSessionToo) {
  struct Case {
    const char* scene;
    std::function<void(AppState&)> check;
  };
  const std::vector<Case> cases{
      {"sticker-panel",
       [](AppState& app) {
         ChatThreadViewLogic chat;
         chat.setState(&app);
         EXPECT_TRUE(chat.stickersOpen());
         // Checked before the comparison below, which two empty strings would pass as well.
         EXPECT_FALSE(chat.draft().isEmpty());
         EXPECT_EQ(chat.draft().toStdString(), MockData::sceneDraft(std::string("sticker-panel")));
       }},
      {"composer-short",
       [](AppState& app) {
         ChatThreadViewLogic chat;
         chat.setState(&app);
         EXPECT_FALSE(chat.stickersOpen());
         EXPECT_TRUE(chat.draft().startsWith(QStringLiteral("Привет! Посмотрела макеты.")));
       }},
      {"player-lyrics",
       [](AppState& app) {
         PlayerScreenLogic screen;
         screen.setState(&app);
         EXPECT_TRUE(screen.showLyrics());
       }},
      {"music-picker-search",
       [](AppState& app) {
         MusicSheetPresenter::shared().openPicker(QStringLiteral("u-anna"));
         MusicPickerLogic picker;
         picker.setState(&app);
         // The picker does not look at the presenter itself but is given the presentation, so the
         // sheet has to be opened before this line. The query then comes from the scene, with
         // nothing typed.
         picker.setPresentation(MusicSheetPresenter::shared().presentation());
         EXPECT_EQ(picker.query().toStdString(), "ночь");
         // The presenter is shared, so the sheet is closed for the cases that follow.
         MusicSheetPresenter::shared().close();
       }},
      {"poll-create",
       [](AppState& app) {
         // A local store keeps the sample quiz out of the shared one. It is declared before the
         // composer, which holds a pointer to it, and is therefore destroyed after it.
         PollStore store;
         PollComposerLogic composer(nullptr, &store);
         composer.setState(&app);
         // Setting the target is what opens the composer, so the state must be attached before it
         // for the form to start from the scene.
         store.setComposer(PollComposerTarget("group", "g1", nullptr));
         EXPECT_TRUE(composer.form().quiz);
         EXPECT_FALSE(composer.form().question.empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    world.variables["PLIMO_SCENE"] = c.scene;
    AppState& app = world.bootSignedIn("u1", "tok");
    // Guards the point of the test: the scene is set, yet the state is an ordinary signed-in one.
    ASSERT_FALSE(app.isDemonstration());
    c.check(app);
  }
  // No scene: nothing of one.
  world.variables.erase("PLIMO_SCENE");
  // The same views in the same kind of session, now with the variable erased, show that the draft
  // and the panel came from the scene and not from the session.
  AppState& plain = world.bootSignedIn("u1", "tok");
  ChatThreadViewLogic chat;
  chat.setState(&plain);
  EXPECT_TRUE(chat.draft().isEmpty());
  EXPECT_FALSE(chat.stickersOpen());
}

}  // namespace
}  // namespace plimo
