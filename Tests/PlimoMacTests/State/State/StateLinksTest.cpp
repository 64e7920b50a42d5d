// Opened links and invites: where openLink sends each kind of link, what
// opening one does, and the invite flow against the test server (previews and
// their dead and offline states, joining, join requests, the joined chat).

#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "Support/ServerSession.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using namespace std::chrono_literals;

namespace plimo::test::links {

// Two different 64-character hashes, so the avatar checks can tell the group's picture from the
// mutual contact's.
const std::string kAvatar(64, 'a');
const std::string kMutualAvatar(64, 'b');

// Lets spawned work run and the toast timers stand still.
void runSpawned(StateWorld& world) { world.settle(); }

// Null covers two cases: no entry for the token, and an entry that holds another state such as
// dead or offline. The pointer leads into the entry kept by links(), so tests look it up again
// after a load or a join instead of holding on to it.
const InvitePreview* readyPreview(const AppState& state, const std::string& token) {
  const auto it = state.links()->invitePreviews().find(token);
  if (it == state.links()->invitePreviews().end()) return nullptr;
  return std::get_if<InvitePreview>(&it->second.state);
}

// A token that was not loaded is not dead: false means either no entry or an entry in another
// state. Ready, dead and offline are alternatives of one variant, so at most one of these three
// helpers holds for a token.
bool isDead(const AppState& state, const std::string& token) {
  const auto it = state.links()->invitePreviews().find(token);
  return it != state.links()->invitePreviews().end() && std::holds_alternative<InviteLoad::Dead>(it->second.state);
}

bool isOffline(const AppState& state, const std::string& token) {
  const auto it = state.links()->invitePreviews().find(token);
  return it != state.links()->invitePreviews().end() && std::holds_alternative<InviteLoad::Offline>(it->second.state);
}

// The key is the one a link carries in its k parameter. Tests that compare a parsed link with this
// one therefore expect the key as well as the token.
PlimoLink groupLink(const std::string& token, const std::string& key = "") {
  return PlimoLink(PlimoLink::GroupInvite{token, key});
}

// Unlike a group invite, a channel invite carries a token and no key.
PlimoLink channelLink(const std::string& token) { return PlimoLink(PlimoLink::ChannelInvite{token}); }

// A group "Team-1" owned by another user, with an open invite "open-1", one
// used up ("used-1"), and a second group that wants to approve its members
// ("ask-1"); a channel "News-1" with the invite "chan-1".
void seedInvites(ServerSession& s) {
  s.server.createUser("owner", std::string("Олег"));
  s.server.createUser("friend", std::string("Фёдор"));
  s.server.hook("POST", "/test/users/friend/profile", Json{{"avatar_hash", kMutualAvatar}});
  // Only "friend" becomes a contact of the signed-in user. Team-1 has two members, so its preview
  // must count two members but one mutual: "owner" is in the group and not among the contacts.
  s.server.hook("POST", "/test/relations", Json{{"user_id", s.me.userId}, {"peer_user_id", "friend"}, {"kind", "contact"}});
  // The capital letter in "Team-1" is deliberate test data: a group's id has to come back
  // unchanged, while the channel "News-1" below is expected as "news-1".
  s.server.hook("POST", "/test/groups",
                Json{{"group_id", "Team-1"},
                     {"name", "Команда"},
                     {"avatar_hash", kAvatar},
                     {"description", "Про всё"},
                     {"members", Json::array({Json{{"user_id", "owner"}}, Json{{"user_id", "friend"}}})}});
  s.server.hook("POST", "/test/groups/Team-1/invites", Json{{"token", "open-1"}});
  // With max_uses at 0 the invite has no use left from the start, so resolving it is refused
  // without anyone having to join first.
  s.server.hook("POST", "/test/groups/Team-1/invites", Json{{"token", "used-1"}, {"max_uses", 0}});
  s.server.hook("POST", "/test/groups",
                Json{{"group_id", "closed"},
                     {"name", "Клуб"},
                     {"requires_approval", true},
                     {"members", Json::array({Json{{"user_id", "owner"}}})}});
  s.server.hook("POST", "/test/groups/closed/invites", Json{{"token", "ask-1"}});
  // The handle is stored as "news_room", while the routing test opens "News-Room". The link must
  // find the channel despite the different case and the hyphen.
  s.server.hook("POST", "/test/channels",
                Json{{"channel_id", "News-1"}, {"name", "Новости"}, {"invite_token", "chan-1"}, {"handle", "news_room"}});
  // Drops the requests recorded so far, so a test that counts requests starts from none.
  s.forget();
}

}  // namespace plimo::test::links

using namespace plimo::test::links;

// ---- routing -------------------------------------------------------------------------------

TEST(OpenLink, WebMailAndPhoneLinksGoToTheDesktopAndOthersAreIgnored) {
  StateWorld world;
  AppState& state = world.make();
  struct Case {
    std::string text;
    // Empty when the link must be ignored, otherwise the exact address the desktop has to receive.
    std::optional<std::string> opened;
  };
  const std::vector<Case> cases = {
      {" \thttps://example.com/a?b=1\n", "https://example.com/a?b=1"},
      {"example.com/путь", "https://example.com/путь"},
      {"mailto:anna@example.com", "mailto:anna@example.com"},
      {"tel:+79990001122", "tel:+79990001122"},
      {"HTTP://Example.com", "HTTP://Example.com"},  // the scheme counts lower-cased; the text goes unchanged
      {"", std::nullopt},
      {" \n\t ", std::nullopt},
      {"ftp://example.com/file", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},  // "https://javascript:alert(1)" is no URL
      {"two words", std::nullopt},
  };
  for (const Case& c : cases) {
    // The platform collects addresses across calls, so one left from the case before would spoil
    // the comparison with a single expected address.
    world.platform.openedURLs.clear();
    state.links()->openLink(c.text);
    // Needed above all for the ignored links: checked before spawned work has run, an empty list
    // would prove nothing.
    runSpawned(world);
    if (c.opened) EXPECT_EQ(world.platform.openedURLs, std::vector<std::string>{*c.opened}) << c.text;
    else EXPECT_TRUE(world.platform.openedURLs.empty()) << c.text;
    // An ignored link is ignored silently: it gives no toast, no invite sheet and no music offer,
    // just as an opened web link gives none.
    EXPECT_FALSE(state.navigation()->toast()) << c.text;
    EXPECT_FALSE(state.links()->inviteTarget()) << c.text;
    EXPECT_FALSE(state.links()->musicLinkOffer()) << c.text;
  }
}

TEST(OpenLink, MessengerLinksOnlyThePhoneOpensSayWhat) {
  StateWorld world;
  AppState& state = world.make();
  struct Case {
    std::string text;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"plimo://invite/ab12", "Приглашение в контакты пока открывается только на телефоне"},
      {"plimo://x/y", "Эта ссылка пока открывается только на телефоне"},
      {"plimo://", "Эта ссылка пока открывается только на телефоне"},
      {"plimo://invites/ab12", "Эта ссылка пока открывается только на телефоне"},
  };
  for (const Case& c : cases) {
    state.links()->openLink(c.text);
    // Read without settling: the toast is already up when openLink returns.
    ASSERT_TRUE(state.navigation()->toast()) << c.text;
    EXPECT_EQ(state.navigation()->toast()->title, c.title);
    EXPECT_EQ(state.navigation()->toast()->subtitle, std::nullopt);
  }
  EXPECT_TRUE(world.platform.openedURLs.empty());
}

TEST(OpenLink, ChannelLinksFocusTheirPostBeforeTheChannelOpens) {
  StateWorld world;
  AppState& state = world.make();
  ChatThread channel;
  channel.id = ThreadID("channel:news-1");
  channel.title = "Новости";
  // The channel is put in the list beforehand under its lower-cased id, so "News-1" can be found
  // there although this world has no session to ask a server with.
  state.channels()->setChannelThreads({channel});

  // The focus is there when the selection changes.
  std::optional<ChannelFocus> focusAtSelection;
  // The slot runs inside the selection change and copies the focus as it is at that moment.
  // Whatever reacts to the selection can then read the post to scroll to; a focus set after the
  // selection would leave the copy empty and fail the comparison below.
  QObject::connect(state.navigation(), &NavigationState::selectedThreadIDChanged,
                   [&] { focusAtSelection = state.channels()->focusPost(); });
  state.links()->openLink("plimo://channel/News-1/post/P-7");
  ASSERT_TRUE(state.channels()->focusPost());
  // Both parts of the link are lower-cased: "News-1" gives "news-1" and "P-7" gives "p-7".
  EXPECT_EQ(*state.channels()->focusPost(), (ChannelFocus{"news-1", "p-7"}));
  EXPECT_EQ(focusAtSelection, state.channels()->focusPost());
  EXPECT_EQ(state.navigation()->selectedThreadID(), channel.id);

  // Without a post the old focus goes.
  state.navigation()->setSelectedThreadID(std::nullopt);
  // The selection was cleared just before, so this call has to select the channel itself;
  // otherwise the last check would pass on the earlier selection.
  state.links()->openLink("plimo://channel/news-1");
  EXPECT_FALSE(state.channels()->focusPost());
  EXPECT_EQ(state.navigation()->selectedThreadID(), channel.id);
}

TEST(OpenLink, InvitesPresentTheSheetAnewEachTime) {
  StateWorld world;
  AppState& state = world.make();
  state.links()->openLink("plimo://group-invite/tok?k=KEY");
  ASSERT_TRUE(state.links()->inviteTarget());
  // A copy, because the second openLink replaces the target it is compared with.
  const InviteTarget first = *state.links()->inviteTarget();
  EXPECT_EQ(first.link, groupLink("tok", "KEY"));
  state.links()->openLink("plimo://group-invite/tok?k=KEY");
  ASSERT_TRUE(state.links()->inviteTarget());
  // The link is the same, only the id is new. The id takes part in the comparison of targets, so
  // opening the same invite twice counts as a change and the sheet can come up again.
  EXPECT_NE(state.links()->inviteTarget()->id, first.id);
  EXPECT_FALSE(*state.links()->inviteTarget() == first);
  EXPECT_TRUE(state.links()->invitePreviews().empty());  // the sheet asks for the preview
}

TEST(OpenLink, MusicLinksWaitForTheUserAndWithoutMusicSayWhy) {
  StateWorld world;
  AppState& state = world.make();
  MusicLibrary::shared().reset();  // no session's client left from an earlier test
  // A web share link of a playlist opens in the music library, never in the browser.
  state.links()->openLink("https://plimo.example/p/Tok_1#k=S0VZ");
  ASSERT_TRUE(state.links()->musicLinkOffer());
  ASSERT_TRUE(state.links()->musicLinkOffer()->playlist());
  // The link has no t parameter, so the offer falls back to a general title. With "t=Mix", as in a
  // later test, the title is "Mix".
  EXPECT_EQ(state.links()->musicLinkOffer()->playlist()->title, "Плейлист");
  EXPECT_TRUE(world.platform.openedURLs.empty());
  // Until the user accepts, the link only makes an offer: the library stays closed.
  EXPECT_FALSE(state.navigation()->showingLibrary());

  state.links()->dismissMusicLinkOffer();
  EXPECT_FALSE(state.links()->musicLinkOffer());
  state.links()->acceptMusicLinkOffer();  // nothing on offer: nothing happens
  runSpawned(world);
  EXPECT_FALSE(state.navigation()->toast());

  // Confirmed without a session: the library has no server to ask.
  const std::vector<PlaybackItem> demoQueue = state.player()->queue();
  state.links()->openLink("plimo://playlist-track/tr?t=Song");
  ASSERT_TRUE(state.links()->musicLinkOffer());
  state.links()->acceptMusicLinkOffer();
  // The offer is taken down as soon as it is accepted, before the spawned work runs; the failure
  // comes afterwards, as a toast.
  EXPECT_FALSE(state.links()->musicLinkOffer());
  runSpawned(world);
  ASSERT_TRUE(state.navigation()->toast());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось открыть ссылку");
  EXPECT_EQ(state.navigation()->toast()->subtitle, std::string("Нет связи с сервером."));
  EXPECT_EQ(state.player()->queue(), demoQueue);
}

TEST(OpenLink, PlaylistsShowInTheLibraryOverTheOtherPages) {
  StateWorld world;
  AppState& state = world.make();
  // Both pages are opened first, so that closing them emits change signals. The slots are
  // connected only after this, which keeps the two openings out of the recorded order.
  state.navigation()->setShowingRequests(true);
  state.player()->setShowingPlayer(true);
  std::vector<std::string> order;
  QObject::connect(state.navigation(), &NavigationState::showingRequestsChanged, [&] { order.push_back("requests"); });
  QObject::connect(state.player(), &PlayerState::showingPlayerChanged, [&] { order.push_back("player"); });
  QObject::connect(state.player(), &PlayerState::openedPlaylistIDChanged, [&] { order.push_back("playlist"); });
  QObject::connect(state.navigation(), &NavigationState::showingLibraryChanged, [&] { order.push_back("library"); });
  state.links()->showPlaylist("p-205");
  // The covering pages close first, then the playlist is set, and the library shows last, so it
  // already knows which playlist to open when it appears. The comparison of the whole list also
  // catches a signal emitted twice.
  EXPECT_EQ(order, (std::vector<std::string>{"requests", "player", "playlist", "library"}));
  EXPECT_FALSE(state.navigation()->showingRequests());
  EXPECT_FALSE(state.player()->showingPlayer());
  EXPECT_EQ(state.player()->openedPlaylistID(), std::string("p-205"));
  EXPECT_TRUE(state.navigation()->showingLibrary());
}

// Every kind of link reaches its place, against a signed-in session; none of
// them joins, accepts or sends anything on its own.
TEST(OpenLink, EachKindOfLinkReachesItsTarget) {
  ServerSession s;
  seedInvites(s);
  AppState& state = s.state();
  struct Case {
    std::string kind;
    std::string text;
    // Asked repeatedly rather than once, since some links reach their target only after the server
    // has answered a lookup.
    std::function<bool()> reached;
  };
  const std::vector<Case> cases = {
      {"shared track", "plimo://playlist-track/tr1?k=S0VZ&t=Song&a=Band",
       [&] {
         return state.links()->musicLinkOffer() && state.links()->musicLinkOffer()->track() &&
                state.links()->musicLinkOffer()->track()->title == "Song";
       }},
      {"playlist invite", "plimo://playlist-invite/pl1?k=S0VZ&t=Mix&n=3",
       [&] {
         return state.links()->musicLinkOffer() && state.links()->musicLinkOffer()->playlist() &&
                state.links()->musicLinkOffer()->playlist()->title == "Mix";
       }},
      {"playlist share", "plimo://p/pl2#k=S0VZ",
       [&] {
         return state.links()->musicLinkOffer() && state.links()->musicLinkOffer()->playlist() &&
                state.links()->musicLinkOffer()->playlist()->token == "pl2";
       }},
      {"web playlist share", "https://plimo.example/v1/p/pl3#k=S0VZ",
       [&] {
         return state.links()->musicLinkOffer() && state.links()->musicLinkOffer()->playlist() &&
                state.links()->musicLinkOffer()->playlist()->token == "pl3";
       }},
      {"group invite", "plimo://group-invite/open-1?k=S0VZ",
       [&] {
         return state.links()->inviteTarget() && state.links()->inviteTarget()->link == groupLink("open-1", "S0VZ");
       }},
      {"channel invite", "plimo://channel-invite/chan-1",
       [&] { return state.links()->inviteTarget() && state.links()->inviteTarget()->link == channelLink("chan-1"); }},
      {"channel post", "plimo://channel/News-1/post/P1",
       [&] {
         return state.navigation()->selectedThreadID() == ThreadID("channel:news-1") &&
                state.channels()->focusPost() == ChannelFocus{"news-1", "p1"};
       }},
      {"channel handle", "plimo://News-Room/P2",
       [&] {
         // The channel is found by its handle, yet the selection and the focus use its id
         // "news-1", as they do for a link that names the channel directly. The post id is
         // lower-cased here too.
         return state.navigation()->selectedThreadID() == ThreadID("channel:news-1") &&
                state.channels()->focusPost() == ChannelFocus{"news-1", "p2"};
       }},
      {"contact invitation", "plimo://invite/x1",
       [&] {
         return state.navigation()->toast() &&
                state.navigation()->toast()->title == "Приглашение в контакты пока открывается только на телефоне";
       }},
      {"web page", "https://example.com/page",
       [&] { return s.world.platform.openedURLs == std::vector<std::string>{"https://example.com/page"}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Several cases share one kind of target: four expect a music offer and two expect the same
    // channel selected. Without this reset a later case could count as reached by what an earlier
    // one left behind.
    state.links()->setMusicLinkOffer(std::nullopt);
    state.links()->setInviteTarget(std::nullopt);
    state.channels()->setFocusPost(std::nullopt);
    state.navigation()->setSelectedThreadID(std::nullopt);
    s.world.platform.openedURLs.clear();
    s.forget();
    state.links()->openLink(c.text);
    EXPECT_TRUE(s.settleUntil(c.reached, 5000));
    // The target may be reached before all the work the link started is done; settling lets late
    // requests be recorded before their methods are checked.
    s.settle();
    // Only lookups went out: nothing joined, accepted or sent.
    for (const RecordedRequest& r : s.sent()) EXPECT_EQ(r.method, "GET") << r.path;
  }
  EXPECT_TRUE(s.world.engine->sent.empty());
  // The engine's records are not cleared between cases, so these two checks cover them all. The
  // group invite above carried a key, and merely opening it must not hand that key to the engine.
  EXPECT_TRUE(s.world.engine->inviteKeys.empty());
}

TEST(OpenLink, AHandleNobodyHasIsNotFound) {
  ServerSession s;
  s.state().links()->openLink("plimo://nobody_here");
  ASSERT_TRUE(s.settleUntil([&] { return s.state().navigation()->toast().has_value(); }));
  EXPECT_EQ(s.state().navigation()->toast()->title, "Канал по этой ссылке не найден");
  // One lookup and no second try: an unknown handle is an answer, not a failure to repeat.
  EXPECT_EQ(s.sent("GET", "channels/by-handle/nobody_here").size(), 1u);
  EXPECT_FALSE(s.state().navigation()->selectedThreadID());

  // Without a session there is nobody to ask.
  StateWorld world;
  // Made without signing in, so there is no session behind it. The user sees the same text as for
  // a handle the server does not know.
  AppState& signedOut = world.make();
  signedOut.links()->openLink("plimo://news_room");
  runSpawned(world);
  ASSERT_TRUE(signedOut.navigation()->toast());
  EXPECT_EQ(signedOut.navigation()->toast()->title, "Канал по этой ссылке не найден");
}

// ---- invites -------------------------------------------------------------------------------

TEST(Invites, PreviewsAreReadyDeadOrOfflineAndOnlyAForcedLoadAsksAgain) {
  ServerSession s;
  seedInvites(s);
  AppState& state = s.state();

  // Waits for the whole load, so its result can be read on the next line without settling.
  await(state.links()->loadInvitePreview(groupLink("open-1"), false));
  const InvitePreview* group = readyPreview(state, "open-1");
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->isGroup);
  EXPECT_EQ(group->id, "Team-1");  // a group's id as sent
  EXPECT_EQ(group->name, "Команда");
  EXPECT_EQ(group->description, std::string("Про всё"));
  EXPECT_EQ(group->members, 2);
  EXPECT_FALSE(group->alreadyMember);
  ASSERT_EQ(group->mutual.size(), 1u);
  EXPECT_EQ(group->mutual[0].id, "friend");
  EXPECT_EQ(group->mutual[0].name, "Фёдор");
  EXPECT_EQ(group->mutualCount, 1);
  // Loading a preview also registers the pictures it mentions, the group's under "group:" plus its
  // id and the contact's under "peer:" plus the user's id.
  EXPECT_EQ(s.world.avatars.hashFor("group:Team-1"), kAvatar);
  EXPECT_EQ(s.world.avatars.hashFor("peer:friend"), kMutualAvatar);

  await(state.links()->loadInvitePreview(channelLink("chan-1"), false));
  const InvitePreview* channel = readyPreview(state, "chan-1");
  ASSERT_TRUE(channel);
  EXPECT_FALSE(channel->isGroup);
  EXPECT_EQ(channel->id, "news-1");  // a channel's id lower-cased
  EXPECT_EQ(channel->name, "Новости");
  EXPECT_TRUE(channel->mutual.empty());

  // Refused by the server: dead. Not answered: offline.
  await(state.links()->loadInvitePreview(groupLink("nope"), false));
  await(state.links()->loadInvitePreview(groupLink("used-1"), false));  // 410
  EXPECT_TRUE(isDead(state, "nope"));
  EXPECT_TRUE(isDead(state, "used-1"));
  // An expired session and a server error say nothing about the invite itself, so they count as
  // offline and not as dead. The load is forced because "open-1" is already ready, and it replaces
  // that ready preview.
  for (const int status : {401, 500}) {
    SCOPED_TRACE(status);
    s.server.injectFault("POST", "/v1/groups/invites/resolve", status, R"({"detail":"x"})");
    await(state.links()->loadInvitePreview(groupLink("open-1"), true));
    EXPECT_TRUE(isOffline(state, "open-1"));
  }
  // Here the answer is about the invite, so a forced load turns a ready channel preview into a
  // dead one.
  s.server.injectFault("POST", "/v1/channels/invites/resolve", 404, R"({"detail":"gone"})");
  await(state.links()->loadInvitePreview(channelLink("chan-1"), true));
  EXPECT_TRUE(isDead(state, "chan-1"));

  // A known state is kept; a retry asks again.
  s.forget();
  // At this point "nope" is dead and "open-1" is offline from the 500 above. Neither is asked for
  // again without force, so an offline preview does not recover by itself when the sheet merely
  // opens again.
  await(state.links()->loadInvitePreview(groupLink("nope"), false));
  await(state.links()->loadInvitePreview(groupLink("open-1"), false));
  EXPECT_TRUE(s.sent("POST", "groups/invites/resolve").empty());
  await(state.links()->loadInvitePreview(groupLink("open-1"), true));
  EXPECT_EQ(s.sent("POST", "groups/invites/resolve").size(), 1u);
  EXPECT_TRUE(readyPreview(state, "open-1"));

  // Links that are no invites are not loaded.
  await(state.links()->loadInvitePreview(PlimoLink(PlimoLink::Channel{"news-1", std::nullopt}), true));
  EXPECT_TRUE(s.sent("POST", "channels/invites/resolve").empty());
}

TEST(Invites, NoServerMeansOfflineAndNoSessionMeansNothing) {
  StateWorld world;  // signed in, but nothing listens at the server's address
  AppState& state = world.bootSignedIn();
  await(state.links()->loadInvitePreview(groupLink("tok"), false));
  EXPECT_TRUE(isOffline(state, "tok"));

  StateWorld signedOut;
  AppState& none = signedOut.make();
  // Without a session the state shows demo chats, so the list is compared with this copy instead
  // of being expected empty.
  const std::vector<ChatThread> demoChats = none.chatList()->threadRows();
  await(none.links()->loadInvitePreview(groupLink("tok"), true));
  EXPECT_TRUE(none.links()->invitePreviews().empty());
  // Filled in by hand, since no preview can be loaded without a session. Accepting it must return
  // false and, unlike a join the server refuses, show no toast.
  InvitePreview preview;
  preview.isGroup = true;
  preview.id = "g";
  EXPECT_FALSE(await(none.links()->acceptInvite(groupLink("tok"), preview)));
  EXPECT_FALSE(none.navigation()->toast());
  EXPECT_EQ(none.chatList()->threadRows(), demoChats);
}

TEST(Invites, JoiningAGroupAddsItOnTopSelectsItAndKeepsTheLinksKey) {
  ServerSession s;
  seedInvites(s);
  AppState& state = s.state();
  // Puts another chat in the list first, so the check of the front row shows that the joined group
  // went above it.
  state.upsertLive({AppState::Incoming{message("m1", "peer:anna", 100), std::string("Анна"), std::nullopt}}, true);
  // The library is left open on purpose: joining has to close it, or the selected chat would stay
  // hidden behind it.
  state.navigation()->setShowingLibrary(true);

  await(state.links()->loadInvitePreview(groupLink("open-1", "S0VZ"), false));
  ASSERT_TRUE(readyPreview(state, "open-1"));
  EXPECT_TRUE(await(state.links()->acceptInvite(groupLink("open-1", "S0VZ"), *readyPreview(state, "open-1"))));

  // The engine holds the epoch-1 key before the chat opens.
  EXPECT_EQ(s.world.engine->inviteKeys,
            (std::vector<std::pair<std::string, std::string>>{{"S0VZ", "Team-1"}}));
  ASSERT_FALSE(state.chatList()->threadRows().empty());
  const ChatThread& top = state.chatList()->threadRows().front();
  EXPECT_EQ(top.id, ThreadID("group:Team-1"));
  EXPECT_EQ(top.kind, ThreadKind::group);
  EXPECT_EQ(top.title, "Команда");
  EXPECT_EQ(top.avatarHash, kAvatar);
  EXPECT_EQ(top.lastMessagePreview, std::string("Вы вступили по ссылке"));
  EXPECT_EQ(top.unreadCount, 0);
  EXPECT_EQ(state.navigation()->selectedThreadID(), top.id);
  EXPECT_FALSE(state.navigation()->showingLibrary());
  ASSERT_TRUE(readyPreview(state, "open-1"));
  // The stored preview is updated by the join itself, without another load. This flag is what lets
  // the second accept below skip the server.
  EXPECT_TRUE(readyPreview(state, "open-1")->alreadyMember);
  // Kept in the cache; on the server the user is a member now.
  const auto cached = state.store()->listThreads();
  EXPECT_TRUE(std::any_of(cached.begin(), cached.end(), [&](const ChatThread& t) { return t.id == top.id; }));
  const Json members = s.server.hook("GET", "/test/groups/Team-1")["members"];
  EXPECT_TRUE(std::any_of(members.begin(), members.end(), [&](const Json& m) { return m["user_id"] == s.me.userId; }));
  // The directory follows in the background.
  EXPECT_TRUE(s.settleUntil([&] { return !s.sent("GET", "groups").empty(); }));

  // Already a member: the chat opens without asking the server.
  state.navigation()->setSelectedThreadID(std::nullopt);
  s.forget();
  // The selection and the recorded requests were cleared first, so the chat must be selected anew
  // and an accept request would be seen. The count below shows that the existing row is used again
  // and not added twice.
  EXPECT_TRUE(await(state.links()->acceptInvite(groupLink("open-1"), *readyPreview(state, "open-1"))));
  EXPECT_EQ(state.navigation()->selectedThreadID(), ThreadID("group:Team-1"));
  EXPECT_TRUE(s.sent("POST", "groups/invites/accept").empty());
  EXPECT_EQ(std::count_if(state.chatList()->threadRows().begin(), state.chatList()->threadRows().end(),
                          [](const ChatThread& t) { return t.id == ThreadID("group:Team-1"); }),
            1);
}

TEST(Invites, AGroupThatApprovesMembersTakesARequestAndOpensNothing) {
  ServerSession s;
  seedInvites(s);
  AppState& state = s.state();
  await(state.links()->loadInvitePreview(groupLink("ask-1"), false));
  ASSERT_TRUE(readyPreview(state, "ask-1"));
  // True means the server took the request, not that the user is in the group. The stored preview
  // tells the two apart: requestPending is set while alreadyMember stays false.
  EXPECT_TRUE(await(state.links()->acceptInvite(groupLink("ask-1"), *readyPreview(state, "ask-1"))));
  ASSERT_TRUE(state.navigation()->toast());
  EXPECT_EQ(state.navigation()->toast()->title, "Заявка отправлена");
  EXPECT_EQ(state.navigation()->toast()->subtitle, std::string("Мы сообщим, когда администратор её одобрит."));
  ASSERT_TRUE(readyPreview(state, "ask-1"));
  EXPECT_TRUE(readyPreview(state, "ask-1")->requestPending);
  EXPECT_FALSE(readyPreview(state, "ask-1")->alreadyMember);
  EXPECT_TRUE(state.chatList()->threadRows().empty());
  EXPECT_FALSE(state.navigation()->selectedThreadID());
}

TEST(Invites, AFailedJoinSaysWhyAndChangesNothing) {
  ServerSession s;
  seedInvites(s);
  AppState& state = s.state();
  InvitePreview group;
  group.isGroup = true;
  group.id = "Team-1";
  // The id is that of a real group but the token is unknown, so the refusal comes from the accept
  // request itself; no preview was loaded before it.
  EXPECT_FALSE(await(state.links()->acceptInvite(groupLink("nope"), group)));
  ASSERT_TRUE(state.navigation()->toast());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось вступить");
  // The subtitle joins the status and the detail from the server's answer: 404 with its text here,
  // 500 with "down" below.
  EXPECT_EQ(state.navigation()->toast()->subtitle, std::string("ошибка сервера 404 — Приглашение не найдено"));

  InvitePreview channel;
  channel.id = "news-1";
  s.server.injectFault("POST", "/v1/channels/invites/accept", 500, R"({"detail":"down"})");
  EXPECT_FALSE(await(state.links()->acceptInvite(channelLink("chan-1"), channel)));
  ASSERT_TRUE(state.navigation()->toast());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось подписаться");
  EXPECT_EQ(state.navigation()->toast()->subtitle, std::string("ошибка сервера 500 — down"));

  // A failed join leaves no trace: no preview entry is made for the token, no row is added and no
  // key reaches the engine.
  EXPECT_TRUE(state.links()->invitePreviews().empty());
  EXPECT_TRUE(state.chatList()->threadRows().empty());
  EXPECT_TRUE(s.world.engine->inviteKeys.empty());
  // A plain channel link cannot be accepted even with a channel's preview beside it: the kind of
  // the link decides.
  EXPECT_FALSE(await(state.links()->acceptInvite(PlimoLink(PlimoLink::Channel{"news-1", std::nullopt}), channel)));
}

TEST(Invites, JoiningAChannelOpensItOnceTheListIsFresh) {
  ServerSession s;
  seedInvites(s);
  AppState& state = s.state();
  await(state.links()->loadInvitePreview(channelLink("chan-1"), false));
  ASSERT_TRUE(readyPreview(state, "chan-1"));
  EXPECT_TRUE(await(state.links()->acceptInvite(channelLink("chan-1"), *readyPreview(state, "chan-1"))));
  // Checked straight after the accept, with no settling: by the time it returns, the channel is
  // both selected and in the channel list.
  EXPECT_EQ(state.navigation()->selectedThreadID(), ThreadID("channel:news-1"));
  const auto& channels = state.channels()->channelThreads();
  EXPECT_TRUE(std::any_of(channels.begin(), channels.end(),
                          [](const ChatThread& t) { return t.id == ThreadID("channel:news-1"); }));
  EXPECT_TRUE(readyPreview(state, "chan-1")->alreadyMember);
  EXPECT_TRUE(s.world.engine->inviteKeys.empty());
  EXPECT_TRUE(state.chatList()->threadRows().empty());  // channels are not chats
}

TEST(Invites, TheJoinedGroupIsNamedAndFoundOnce) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  InvitePreview preview;
  preview.isGroup = true;
  preview.id = "g7";
  // The preview has no name, so the row is titled "Группа"; the second argument becomes the text
  // under the title.
  state.links()->openInvited(preview, std::string("Вы уже в группе"));
  ASSERT_EQ(state.chatList()->threadRows().size(), 1u);
  EXPECT_EQ(state.chatList()->threadRows()[0].title, "Группа");
  EXPECT_EQ(state.chatList()->threadRows()[0].lastMessagePreview, std::string("Вы уже в группе"));
  EXPECT_EQ(state.navigation()->selectedThreadID(), ThreadID("group:g7"));

  state.navigation()->setSelectedThreadID(std::nullopt);
  // Called again without a text: the row is found by its id, keeps the text from the first call
  // and is only selected, so the list still holds one row.
  state.links()->openInvited(preview);
  EXPECT_EQ(state.chatList()->threadRows().size(), 1u);
  EXPECT_EQ(state.chatList()->threadRows()[0].lastMessagePreview, std::string("Вы уже в группе"));
  EXPECT_EQ(state.navigation()->selectedThreadID(), ThreadID("group:g7"));
}
