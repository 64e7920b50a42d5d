// The demonstration content and its scenes. Nothing here creates a server
// client, touches the secret store or writes the local database; the only
// files written are the drawn demo pictures in their caches. The state is
// filled through its public setters and operations, as any other caller
// fills it, so every change is announced as usual.

#include "PlimoMac/Demo/DemoContent.h"

#include "PlimoMac/Demo/CallDemoScenes.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/Platform/FirstFrame.h"
#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Demo/MockPeople.h"
#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Services/Media/MediaLoader.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Music/MusicFiles.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Polls/PollStore.h"
#include "PlimoMac/Services/Stickers/StickerLibrary.h"
#include "PlimoMac/Shell/Theme.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Numbers.h"
#include "PlimoModels/UnicodeText.h"

#include <QCoreApplication>
#include <QPromise>
#include <QThreadPool>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace plimo {

namespace {

using namespace MockPeople;

InviteLoad inviteLoad(const MockInvite& invite) {
  if (!invite.ready) return InviteLoad{InviteLoad::Dead{}};
  const MockInvitePreview& p = *invite.ready;
  InvitePreview preview;
  preview.isGroup = p.isGroup;
  preview.id = p.id;
  preview.name = p.name;
  preview.verified = p.verified;
  preview.description = p.description;
  preview.members = p.members;
  preview.online = p.online;
  preview.alreadyMember = p.alreadyMember;
  preview.requiresApproval = p.requiresApproval;
  preview.requestPending = p.requestPending;
  for (const auto& person : p.mutual) preview.mutual.push_back({person.id, person.name});
  preview.mutualCount = p.mutualCount;
  return InviteLoad{std::move(preview)};
}

CommentsPane paneOf(const MockCommentsPane& mock) {
  CommentsPane pane;
  pane.postID = mock.postID;
  pane.channelID = mock.channelID;
  pane.items = mock.items;
  pane.enabled = mock.enabled;
  pane.total = mock.total;
  pane.loading = mock.loading;
  pane.loadFailed = mock.loadFailed;
  pane.failed = mock.failed;
  return pane;
}

StoryItem textStory(std::string id, Date createdAt, std::string text, QColor background, bool viewed) {
  StoryItem item;
  item.id = std::move(id);
  item.kind = StoryItem::Kind::text;
  item.createdAt = createdAt;
  item.text = std::move(text);
  item.background = background;
  item.duration = 5;
  item.viewed = viewed;
  return item;
}

// The music cache: the drawn covers are the cached artwork of the demo tracks.
QString musicFolder() { return AppFolders::caches() + QStringLiteral("/PlimoMusic"); }

// The demo polls in the shared poll store, which starts empty in
// demonstration mode.
void fillDemoPolls(const MockTime& time) {
  for (auto& [id, poll] : MockData::polls(time)) PollStore::shared().setPoll(id, poll);
}

bool isOneOf(const std::string& scene, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), scene) != names.end();
}

MockTime demoTime(const AppState& state) { return MockTime(state.environment().clock->wallNow(), appTimeZone()); }

// The main chat holds the long feed of the timing probes: for PLIMO_PERF, and
// for the project's own timing runs (PLIMO_TIMING), which time the same feed.
bool demoPerf(const AppState& state) {
  const auto& variables = state.environment().variables;
  return variables.count("PLIMO_PERF") != 0 || variables.count("PLIMO_TIMING") != 0;
}

// A drawn demo photo in the attachment cache. Drawing and encoding it takes a
// good part of the window's start, and the window's first frame shows no
// photo (a bubble decodes its picture after it): it is drawn on a worker
// thread once the window is up, and a look for it meanwhile waits for its
// write (MediaLoader::localURL).
void writeDemoPhoto(AppState& state, const MediaRef& media, int variant) {
  MediaLoader& loader = state.mediaLoader();
  auto drawn = std::make_shared<QPromise<Bytes>>();
  drawn->start();
  loader.store(drawn->future(), media);
  FirstFrame::whenShown(&loader, [drawn, variant] {
    QThreadPool::globalInstance()->start([drawn, variant] {
      drawn->addResult(MockData::photoPNG(variant));
      drawn->finish();
    });
  });
}

}  // namespace

void loadDemoContent(AppState& state) {
  // Without a session the chat list holds nothing but the demo content (a
  // sign-in or a sign-out empties it): a list there means the content is
  // there already, perhaps changed by the user since.
  if (state.session()->isPaired() || !state.chatList()->threadRows().empty()) return;
  const MockTime time = demoTime(state);

  auto threads = MockData::threads(time);
  for (ChatThread& t : MockData::requestThreads(time)) threads.push_back(std::move(t));
  state.chatList()->setThreads(threads);

  state.names()->setKnownNames({{std::string(admin.id), std::string(admin.name)},
                                {std::string(designer.id), std::string(designer.name)},
                                {std::string(father.id), std::string(father.name)},
                                {std::string(lead.id), std::string(lead.name)},
                                {std::string(spammer.id), std::string(spammer.name)}});
  state.directory()->setRequests(MockData::requests());

  auto folders = ChatFolder::defaults();
  ChatFolder work("fwork", "Работа", "💼");
  work.include = {std::string(teamChat), std::string(designChat), contactB.chat()};
  folders.push_back(std::move(work));
  state.folders()->setFolders(std::move(folders));

  state.stories()->setStoryItems(
      {{std::string(lead.id),
        {textStory("s1", time.ago(10'800), "Новый дизайн Plimo для Mac почти готов 🎉", Theme::shared().accent(), true),
         textStory("s2", time.ago(3'600), "Кружки теперь играют прямо в ленте", QColor::fromRgbF(0.24f, 0.41f, 0.72f),
                   false)}}});
  const auto person = [](const Person& p, bool unseen) {
    return StoryPerson{std::string(p.id), std::string(p.name), unseen, false};
  };
  state.stories()->setStoryPeople({StoryPerson{std::string(selfID), std::string(selfName), false, true},
                                   person(lead, true), person(contactA, true), person(contactC, true),
                                   person(contactD, false), person(contactE, false)});

  const ThreadID main(lead.chat());
  state.navigation()->setSelectedThreadID(main);
  state.chats()->setTypingThreads({main});

  const bool perf = demoPerf(state);
  for (const ChatThread& t : threads) state.messageState()->setMessages(t.id, MockData::messages(t.id, time, perf));

  state.player()->setQueue(MockData::queue());

  MediaRef photo;
  photo.blobID = "mock-photo";
  photo.mime = "image/png";
  writeDemoPhoto(state, photo, 0);
}

namespace {

// Several demonstrations in one process share the music folder: one seeding
// writes at a time, and the next finds its files there. They queue in a pool
// of their own: the covers are drawn side by side on the global pool, which
// seedings waiting their turn there would fill, the first one then waiting
// for its covers forever. The application waits for this pool as it ends
// (its post routines run before the global pool goes): a seeding still
// queued then would reach for the global pool after it is gone, and write
// into folders being removed.
QThreadPool& seedingPool() {
  static QThreadPool* const pool = [] {
    auto* made = new QThreadPool;
    made->setMaxThreadCount(1);
    qAddPostRoutine([] { seedingPool().waitForDone(); });
    return made;
  }();
  return *pool;
}

// The covers of the demo's music take longer to draw than the window takes
// to show, and its first frame need not wait for them: they are drawn on
// worker threads once it is up, and a cover asked for sooner waits for them.
void seedDemoCovers() {
  MusicFiles& files = MusicFiles::shared();
  auto filled = std::make_shared<QPromise<void>>();
  filled->start();
  files.setFilling(filled->future());
  FirstFrame::whenShown(&files, [filled, folder = musicFolder()] {
    seedingPool().start([filled, folder] {
      MockData::seedMusic(folder);
      filled->finish();
    });
  });
}

// The demo playlists, their tracks and the redeemed demo links reach the
// music library, which then works without a server.
void fillDemoMusic(const MockTime& time, const std::string& scene) {
  MusicLibrary& music = MusicLibrary::shared();
  music.setPlaylists(MockData::playlists(time));
  for (auto& [id, tracks] : MockData::playlistTracks()) music.setTracks(id, std::move(tracks));
  for (auto& [token, item] : MockData::redeemedTracks()) music.setRedeemed(token, std::move(item));
  if (scene == "music-upload") music.mockUpload("p-205");
}

void applyDemoScene(AppState& state, const std::string& scene);
void applyDemoMusicSheet(AppState& state, const std::string& scene, const ThreadID& mainChat);
void applyDemoChannel(AppState& state, const std::string& scene);

}  // namespace

void fillAtLaunch(AppState& state) {
  if (state.isDemonstration()) {
    startDemonstration(state);
    return;
  }
  // The pairing screen covers the window; what it covers is the demo.
  if (!state.session()->isPaired()) loadDemoContent(state);
}

void startDemonstration(AppState& state) {
  loadDemoContent(state);

  const auto& variables = state.environment().variables;
  const auto found = variables.find("PLIMO_SCENE");
  const std::string scene = found == variables.end() ? std::string() : found->second;

  state.session()->setIsPaired(scene != "signin");
  state.session()->setConnection(ConnectionState::online);
  state.stories()->setAnnouncements(StoriesState::mockAnnouncements(variables));
  state.session()->setSelfDisplayName(std::string(selfName));
  MockData::seedStickers();
  seedDemoCovers();
  state.session()->attachMusic();
  fillDemoMusic(demoTime(state), scene);
  if (scene == "devices") state.navigation()->setShowingDevices(true);

  if (found != variables.end()) applyDemoScene(state, scene);

  if (scene == "inspector") {
    state.navigation()->setInspectorVisible(true);
    state.player()->setNowPlaying(MockData::nowPlaying());
    state.player()->setIsPlaying(true);
    PlaybackClock::shared().setPositionMs(84'000);
  }
}

namespace {

void applyDemoScene(AppState& state, const std::string& scene) {
  const MockTime time = demoTime(state);
  const ThreadID main(lead.chat());
  const ThreadID team(teamChat);
  const ThreadID requester(requester1.chat());
  const std::string requesterID(requester1.id);

  const auto appendToMain = [&](std::vector<ChatMessage> more) {
    auto messages = state.messageState()->messages(main);
    for (ChatMessage& m : more) messages.push_back(std::move(m));
    state.messageState()->setMessages(main, std::move(messages));
  };
  const auto removeRequest = [&] {
    auto requests = state.directory()->requests();
    std::erase_if(requests, [&](const RosterEntryDTO& r) { return lowercased(r.peer_user_id) == requesterID; });
    state.directory()->setRequests(std::move(requests));
  };
  const auto fillTeamAdmin = [&](bool withJoinRequests, bool namesFromMembers) {
    auto details = state.directory()->groupDetails();
    if (auto team = MockData::teamDetails()) details.insert_or_assign(std::string(teamGroupID), std::move(*team));
    state.directory()->setGroupDetails(std::move(details));
    auto members = state.directory()->groupMembers();
    members[std::string(teamGroupID)] = MockData::teamMembers();
    state.directory()->setGroupMembers(members);
    if (withJoinRequests) {
      auto requests = state.directory()->joinRequests();
      requests[std::string(teamGroupID)] = MockData::teamJoinRequests(time);
      state.directory()->setJoinRequests(std::move(requests));
    }
    if (!namesFromMembers) return;
    auto names = state.names()->knownNames();
    for (const GroupMemberDTO& m : members[std::string(teamGroupID)]) {
      if (m.display_name) names[m.user_id] = *m.display_name;
      else names.erase(m.user_id);
    }
    state.names()->setKnownNames(std::move(names));
  };

  if (scene == "requests") {
    state.navigation()->setShowingRequests(true);
  } else if (scene == "request") {
    state.navigation()->setSelectedThreadID(requester);
  } else if (scene == "report") {
    state.navigation()->setSelectedThreadID(requester);
    ReportTarget target;
    target.userID = requesterID;
    target.name = std::string(requester1.name);
    const auto messages = MockData::messages(requester, time, false);
    if (!messages.empty()) target.message = messages.back();
    state.directory()->setReportTarget(std::move(target));
  } else if (scene == "blocked") {
    removeRequest();
    state.directory()->setBlockedIDs({requesterID});
    state.navigation()->setSelectedThreadID(requester);
    state.navigation()->setInspectorVisible(true);
  } else if (auto calls = isCallDemoScene(scene) ? makeCallDemoScene(scene, state, *state.environment().clock)
                                                 : nullptr) {
    state.callState()->setCalls(std::move(calls));
  } else if (isOneOf(scene, {"groupadmin", "groupinfo", "groupreports"})) {
    state.navigation()->setSelectedThreadID(team);
    fillTeamAdmin(scene != "groupreports", true);
    auto reports = state.directory()->groupReports();
    reports[std::string(teamGroupID)] = MockData::teamReports(time);
    state.directory()->setGroupReports(std::move(reports));
    state.navigation()->setInspectorVisible(true);
    state.navigation()->setInspectorMode(scene == "groupadmin"  ? InspectorMode::joinRequests
                                         : scene == "groupinfo" ? InspectorMode::info
                                                                : InspectorMode::groupReports);
  } else if (scene == "circle") {
    auto circle = mock::message("c-1", main.rawValue(), lead.id, MessageKind::videoCircle, "", time.ago(300),
                                DeliveryState::sent);
    circle.media = mock::media("mock-circle-1", "video/mp4", 1'800'000);
    circle.media->durationMs = 12'000;
    auto voice = mock::message("c-2", main.rawValue(), lead.id, MessageKind::voice, "", time.ago(200),
                               DeliveryState::sent);
    voice.media = mock::media("mock-voice-2", "audio/mp4");
    voice.media->durationMs = 18'000;
    voice.media->waveform = MockData::waveform();
    appendToMain({circle, voice});
    state.player()->setActiveCircleID(circle.id);
    // The round video shows as playing, most of the way through.
    CircleFeed::shared().setProgress(0.8);
  } else if (scene == "stories") {
    state.stories()->setStoriesExpanded(true);
  } else if (scene == "verified" || scene == "verified-peer") {
    state.names()->setVerified({main.rawValue(), designer.chat(), std::string(teamChat)});
    if (const auto channel = MockData::verifiedChannel()) {
      auto info = state.channels()->channelInfo();
      info.insert_or_assign(channel->channel_id, *channel);
      state.channels()->setChannelInfo(std::move(info));
      state.channels()->setChannelThreads({MockData::channelThread(*channel, time)});
    }
    fillTeamAdmin(false, false);
    if (scene == "verified") state.navigation()->setSelectedThreadID(team);
    state.navigation()->setInspectorVisible(true);
  } else if (isOneOf(scene, {"invite-channel", "invite-group", "invite-bubble"})) {
    std::map<std::string, InviteLoad> previews;
    for (const auto& [token, invite] : MockData::invitePreviews()) previews.emplace(token, inviteLoad(invite));
    state.links()->setInvitePreviews(std::move(previews));
    if (scene == "invite-channel") {
      state.links()->setInviteTarget(InviteTarget{.link = PlimoLink(PlimoLink::ChannelInvite{"mockChannel"})});
    } else if (scene == "invite-group") {
      state.links()->setInviteTarget(InviteTarget{.link = PlimoLink(PlimoLink::GroupInvite{"mockGroup", ""})});
    } else {
      appendToMain(MockData::inviteMessages(time));
      state.chats()->setTypingThreads({});
    }
  } else if (scene == "poll" || scene == "poll-create") {
    state.navigation()->setSelectedThreadID(team);
    state.messageState()->setMessages(team, MockData::pollMessages(time));
    fillDemoPolls(time);
    if (scene == "poll-create")
      PollStore::shared().setComposer(PollComposerTarget("group", "team", [](const Poll&) {}));
  } else if (isOneOf(scene, {"channel", "channel-post", "poll-channel", "channel-long", "channel-comments", "comments",
                             "comments-failed"})) {
    // The poll card of the channel's poll post reads its poll from the store.
    if (scene == "poll-channel") fillDemoPolls(time);
    applyDemoChannel(state, scene);
  } else if (isOneOf(scene, {"stickers", "stickers-group", "sticker-panel", "sticker-catalog", "sticker-pack"})) {
    state.messageState()->setMessages(main, MockData::stickerMessages(time));
    if (state.messageState()->hasMessageList(team)) {
      auto messages = state.messageState()->messages(team);
      for (ChatMessage& m : MockData::groupStickerMessages(time)) messages.push_back(std::move(m));
      state.messageState()->setMessages(team, std::move(messages));
    }
    state.chats()->setTypingThreads({});
    if (scene == "stickers-group") state.navigation()->setSelectedThreadID(team);
    if (scene == "sticker-catalog") StickerLibrary::shared().setCatalogOpen(true);
    if (scene == "sticker-pack") StickerLibrary::shared().setPackSheet(StickerPackTarget{MockData::packSheetScene()});
  } else if (scene == "folders") {
    state.folders()->setSelectedFolderID("fwork");
  } else if (scene == "foldereditor") {
    if (!state.folders()->folders().empty()) state.folders()->setFolderEditor(state.folders()->folders().back());
  } else if (scene == "storyviewer") {
    state.stories()->setStoriesViewerUserID(std::string(lead.id));
  } else if (scene == "videos") {
    const auto video = [&](std::string id, std::string_view sender, std::string name, std::int64_t bytes,
                           std::int64_t durationMs, std::int64_t width, std::int64_t height, std::string blob,
                           double secondsAgo, DeliveryState state) {
      auto m = mock::message(id, main.rawValue(), sender, MessageKind::file, name, time.ago(secondsAgo), state);
      m.media = mock::media(blob, "video/mp4", bytes);
      m.media->durationMs = durationMs;
      m.media->width = width;
      m.media->height = height;
      m.media->fileName = name;
      return m;
    };
    appendToMain(
        {video("v-1", lead.id, "Закат.mp4", 14'400'000, 44'000, 1920, 1080, "mock-v1", 120, DeliveryState::sent),
         video("v-2", {}, "Сторис.mp4", 6'100'000, 12'000, 1080, 1920, "mock-v2", 60, DeliveryState::read)});
  } else if (scene == "album") {
    const auto album = MockData::albumMessages(time);
    state.messageState()->setMessages(main, album);
    state.chats()->setTypingThreads({});
    for (const ChatMessage& m : album) {
      if (!m.media) continue;
      // Each photo its own colours: the variant is the number after the id's
      // first three characters plus one, or 1 when no number is there (the
      // variant 0 is the chat's single demo photo).
      const std::string number = m.id.rawValue().substr(std::min<std::size_t>(3, m.id.rawValue().size()));
      const std::optional<std::int64_t> n = parseDecimalInteger(number);
      const int variant = n && *n >= std::numeric_limits<int>::min() && *n < std::numeric_limits<int>::max()
                              ? static_cast<int>(*n) + 1
                              : 1;
      writeDemoPhoto(state, *m.media, variant);
    }
  } else if (scene == "viewer") {
    const auto messages = MockData::messages(main, time, demoPerf(state));
    const auto image = std::find_if(messages.begin(), messages.end(),
                                    [](const ChatMessage& m) { return m.kind == MessageKind::image; });
    if (image != messages.end()) state.navigation()->setViewerMessage(*image);
  } else if (isOneOf(scene, {"player", "player-full", "player-lyrics"})) {
    state.player()->setNowPlaying(MockData::nowPlaying());
    state.player()->setIsPlaying(true);
    PlaybackClock::shared().setPositionMs(84'000);
    state.player()->setShowingPlayer(scene != "player");
  } else if (scene == "music-cards") {
    appendToMain(MockData::musicMessages(time));
    state.chats()->setTypingThreads({});
    state.player()->setQueue({MockData::queue().at(3)});
    state.player()->setNowPlaying(state.player()->queue().front());
    state.player()->setIsPlaying(true);
    PlaybackClock::shared().setPositionMs(97'000);
  } else if (isOneOf(scene, {"music", "music-new", "music-playlist", "music-upload", "music-track-edit",
                             "music-playlist-edit"})) {
    state.navigation()->setShowingLibrary(true);
    if (scene != "music" && scene != "music-new") state.player()->setOpenedPlaylistID("p-205");
    applyDemoMusicSheet(state, scene, main);
  } else if (isOneOf(scene, {"music-picker", "music-picker-playlist", "music-picker-search"})) {
    applyDemoMusicSheet(state, scene, main);
  } else if (scene == "outgoing") {
    removeRequest();
    state.directory()->setOutgoingIDs({requesterID});
    state.navigation()->setSelectedThreadID(requester);
  }
}

void applyDemoMusicSheet(AppState& state, const std::string& scene, const ThreadID& mainChat) {
  MusicLibrary& music = MusicLibrary::shared();
  MusicSheet sheet;
  if (scene == "music-new") {
    sheet.kind = MusicSheet::Kind::newPlaylist;
  } else if (scene == "music-playlist-edit") {
    sheet.kind = MusicSheet::Kind::editPlaylist;
    sheet.playlist = music.playlist("p-205");
  } else if (scene == "music-track-edit") {
    // The track with lyrics.
    const auto tracks = music.tracks().find("p-205");
    if (tracks == music.tracks().end() || tracks->second.size() < 3) return;
    sheet.kind = MusicSheet::Kind::editTrack;
    sheet.playlistID = "p-205";
    sheet.track = tracks->second[2];
  } else if (scene.rfind("music-picker", 0) == 0) {
    sheet.kind = MusicSheet::Kind::picker;
    sheet.threadID = mainChat.rawValue();
  } else {
    return;
  }
  music.setSheet(std::move(sheet));
}

void applyDemoChannel(AppState& state, const std::string& scene) {
  const MockChannelSetup setup = MockData::channelSetup(scene, demoTime(state));
  if (setup.focusPost) state.channels()->setFocusPost(ChannelFocus{setup.focusPost->first, setup.focusPost->second});
  if (setup.channels) {
    auto info = state.channels()->channelInfo();
    for (const ChannelDTO& channel : *setup.channels) info.insert_or_assign(channel.channel_id, channel);
    state.channels()->setChannelInfo(std::move(info));
  }
  if (setup.channelThreads) state.channels()->setChannelThreads(*setup.channelThreads);
  if (setup.posts) {
    const std::string news(MockPeople::channelID);
    auto posts = state.channels()->channelPosts();
    if (setup.lastPostLater) {
      // The newest post arrives while the channel is open.
      const std::vector<ChannelPostDTO> all = *setup.posts;
      posts[news] = std::vector<ChannelPostDTO>(all.begin(), all.end() - (all.empty() ? 0 : 1));
      QPointer<AppState> self(&state);
      state.environment().clock->startTimer(std::chrono::milliseconds(500), [self, news, all] {
        if (!self) return;
        auto later = self->channels()->channelPosts();
        later[news] = all;
        self->channels()->setChannelPosts(std::move(later));
      });
    } else {
      posts[news] = *setup.posts;
    }
    state.channels()->setChannelPosts(std::move(posts));
  }
  if (setup.commentsPane) state.channels()->setCommentsPane(paneOf(*setup.commentsPane));
  else state.channels()->setCommentsPane(std::nullopt);
  if (setup.details) {
    auto details = state.channels()->channelDetails();
    details.insert_or_assign(setup.details->channel_id, *setup.details);
    state.channels()->setChannelDetails(std::move(details));
  }
  state.navigation()->setSelectedThreadID(setup.select);
}

}  // namespace

}  // namespace plimo
