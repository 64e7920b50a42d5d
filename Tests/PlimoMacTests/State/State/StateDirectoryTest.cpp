// The directory: the five lists of a refresh merged into contacts, requests,
// blocks, names, avatars, verified marks and chat titles; the request and
// block operations; and the chat list's view of them.

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Json.h"
#include "Support/ServerSession.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

// Two hashes on either side of the length rule: 64 characters is accepted, 63 is not. The capitals
// of the first show that it is lower-cased when stored.
const std::string kHashUpper = std::string(64, 'A');
const std::string kHashShort = std::string(63, 'b');

// Builds a chat whose kind follows from the id's prefix; an id with neither "group:" nor
// "channel:" is a peer chat. activity is in seconds since the Unix epoch, and chats made without
// it all tie at 0.
ChatThread chat(const std::string& id, const std::string& title, double activity = 0) {
  ChatThread t;
  t.id = ThreadID(id);
  t.kind = id.starts_with("group:") ? ThreadKind::group : id.starts_with("channel:") ? ThreadKind::channel
                                                                                       : ThreadKind::peer;
  t.title = title;
  t.lastActivity = Date::sinceUnixEpoch(activity);
  return t;
}

// Contacts alpha, beta and one without a name; a request from "req", one
// sent to "out", "blocky" blocked; the group "fam".
void seedDirectory(ServerSession& s) {
  s.server.createUser("alpha", "Alpha");
  s.server.createUser("beta", "beta");
  // Created without a name, to see that a missing name makes no entry among the known names.
  s.server.createUser("noname");
  s.server.createUser("req", "Requester");
  s.server.createUser("out", "Outy");
  s.server.createUser("blocky", "Blocky");
  s.server.hook("POST", "/test/users/alpha/profile", Json{{"avatar_hash", kHashUpper}, {"is_verified", true}});
  s.server.hook("POST", "/test/users/beta/profile", Json{{"avatar_hash", kHashShort}, {"handle", "bee"}});
  // Added in an order that differs from the expected one, so the refresh test can tell a sorted
  // list from one kept as it was seeded.
  for (const char* peer : {"beta", "alpha", "noname"})
    s.server.hook("POST", "/test/relations", Json{{"user_id", s.me.userId}, {"peer_user_id", peer}, {"kind", "contact"}});
  // The direction of a request lies in user_id: "req" asking this account is an incoming request,
  // this account asking "out" is an outgoing one.
  s.server.hook("POST", "/test/relations", Json{{"user_id", "req"}, {"peer_user_id", s.me.userId}, {"kind", "request"}});
  s.server.hook("POST", "/test/relations", Json{{"user_id", s.me.userId}, {"peer_user_id", "out"}, {"kind", "request"}});
  s.server.hook("POST", "/test/relations", Json{{"user_id", s.me.userId}, {"peer_user_id", "blocky"}, {"kind", "block"}});
  s.server.hook("POST", "/test/groups",
                Json{{"group_id", "fam"}, {"name", "Family"}, {"is_verified", true},
                     {"members", Json::array({Json{{"user_id", s.me.userId}}})}});
  // Drops the requests recorded while seeding, so that a test's look at s.sent() starts from
  // nothing.
  s.forget();
}

// Keeps the order and any duplicates of the entries, unlike the state's own contactIDs(), which is
// a set.
std::vector<std::string> contactIDs(const std::vector<RosterEntryDTO>& entries) {
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.peer_user_id);
  return ids;
}

}  // namespace

TEST(Directory, RefreshMergesListsNamesAvatarsMarksAndChatTitles) {
  ServerSession s;
  seedDirectory(s);
  AppState& state = s.state();
  // The chats must be there before the refresh, since it retitles chats already in the list. The
  // placeholder titles show which ones it touched.
  state.chatList()->setThreads({chat("peer:alpha", "old"), chat("peer:beta", "old"), chat("peer:req", "?"),
                    chat("group:fam", "x"), chat("group:gone", "Kept")});
  state.names()->setContactAliases({{"beta", "Бета"}});

  await(state.directory()->refreshDirectory());
  // Seeded as beta, alpha, noname, the contacts come out with the nameless entry first and "Alpha"
  // before "beta".
  EXPECT_EQ(contactIDs(state.directory()->contacts()), (std::vector<std::string>{"noname", "alpha", "beta"}));
  EXPECT_EQ(state.directory()->contactIDs(), (std::set<std::string>{"alpha", "beta", "noname"}));
  EXPECT_EQ(contactIDs(state.directory()->requests()), (std::vector<std::string>{"req"}));
  EXPECT_EQ(state.directory()->outgoingIDs(), (std::set<std::string>{"out"}));
  EXPECT_EQ(state.directory()->blockedIDs(), (std::set<std::string>{"blocky"}));
  EXPECT_TRUE(state.directory()->rosterLoaded());
  // Names are gathered from the block list as well as from the contacts, which is why "blocky" has
  // one.
  EXPECT_EQ(state.names()->knownNames().at("alpha"), "Alpha");
  EXPECT_EQ(state.names()->knownNames().at("blocky"), "Blocky");
  EXPECT_EQ(state.names()->knownNames().count("noname"), 0u);

  // Avatar hashes: 64 characters, stored lower-cased; others ignored.
  EXPECT_EQ(s.world.avatars.hashFor("peer:alpha"), std::string(64, 'a'));
  // The 63-character hash is dropped, leaving beta without an avatar entry.
  EXPECT_FALSE(s.world.avatars.hashFor("peer:beta"));

  // Contacts and groups share one set of marks, told apart by the prefix of the chat id.
  EXPECT_TRUE(state.names()->verified().count("peer:alpha"));
  EXPECT_TRUE(state.names()->verified().count("group:fam"));
  EXPECT_TRUE(s.world.defaults.string(QStringLiteral("plimo.verified"))->contains(QStringLiteral("peer:alpha")));

  // Titles: an alias wins over the server's name; an unknown group keeps its
  // title; the changed chats are stored.
  const auto titleOf = [&](const std::string& id) {
    // Reads the title from the list in memory; the stored rows are checked separately below.
    for (const auto& t : state.chatList()->threadRows())
      if (t.id.rawValue() == id) return t.title;
    return std::string("<missing>");
  };
  EXPECT_EQ(titleOf("peer:alpha"), "Alpha");
  EXPECT_EQ(titleOf("peer:beta"), "Бета");
  EXPECT_EQ(titleOf("group:fam"), "Family");
  EXPECT_EQ(titleOf("group:gone"), "Kept");
  // Joining id and title lets one lookup check both: a store still holding the title "old" would
  // have no "peer:alpha=Alpha".
  std::set<std::string> stored;
  for (const auto& t : state.store()->listThreads()) stored.insert(t.id.rawValue() + "=" + t.title);
  EXPECT_TRUE(stored.count("peer:alpha=Alpha"));
  EXPECT_TRUE(stored.count("group:fam=Family"));

  // The chat list leaves out chats that are still requests.
  std::set<std::string> listed;
  for (const auto& t : state.chatList()->listedThreads()) listed.insert(t.id.rawValue());
  EXPECT_FALSE(listed.count("peer:req"));
  EXPECT_TRUE(listed.count("peer:alpha"));
  // The chat made here carries no handle, so "bee" comes from beta's contact entry, found despite
  // the capitals in the id.
  EXPECT_EQ(state.directory()->handle(chat("peer:BETA", "b")), "bee");
  EXPECT_TRUE(state.directory()->isRequest(chat("peer:REQ", "r")));
  EXPECT_TRUE(state.directory()->isOutgoingRequest(chat("peer:out", "o")));
  EXPECT_TRUE(state.directory()->isBlocked(chat("peer:blocky", "b")));
}

// The lists of a refresh stand or fall one by one: a failed contact list does not hold back
// requests, blocks or names.
TEST(Directory, AFailedRosterLoadKeepsTheOldContactsAndAppliesTheRest) {
  ServerSession s;
  seedDirectory(s);
  AppState& state = s.state();
  // A contact the server does not know, so that keeping the old list can be told from loading a
  // new one or clearing it.
  state.directory()->setContacts({RosterEntryDTO{.peer_user_id = "earlier"}});
  state.directory()->setContactIDs({"earlier"});
  s.server.injectFault("GET", "/v1/contacts/list", 500);

  await(state.directory()->refreshDirectory());
  // Stays false, so code that asks whether the roster is known does not take the leftover contacts
  // for a loaded list.
  EXPECT_FALSE(state.directory()->rosterLoaded());
  EXPECT_EQ(contactIDs(state.directory()->contacts()), (std::vector<std::string>{"earlier"}));
  EXPECT_EQ(state.directory()->contactIDs(), (std::set<std::string>{"earlier"}));
  EXPECT_EQ(contactIDs(state.directory()->requests()), (std::vector<std::string>{"req"}));
  EXPECT_EQ(state.directory()->blockedIDs(), (std::set<std::string>{"blocky"}));
  // This name arrives with the outgoing requests, which loaded although the contacts did not.
  EXPECT_EQ(state.names()->knownNames().at("out"), "Outy");
}

TEST(Directory, RequestAndBlockChangesShowAtOnceAndReachTheServer) {
  ServerSession s;
  seedDirectory(s);
  AppState& state = s.state();
  await(state.directory()->refreshDirectory());
  state.chatList()->setThreads({chat("peer:req", "Requester"), chat("peer:out", "Outy"), chat("peer:blocky", "B")});
  // setThreads fills the list in memory; the rows are put into the store here so that their later
  // deletion can be seen.
  state.store()->upsertThreads(state.chatList()->threadRows());
  s.forget();

  state.navigation()->setSelectedThreadID(ThreadID("peer:req"));
  // Nothing is awaited between the call and the checks, so they see the local change before the
  // server can have answered.
  state.directory()->declineRequest("req");
  EXPECT_TRUE(state.directory()->requests().empty());
  EXPECT_FALSE(state.navigation()->selectedThreadID());
  EXPECT_FALSE(state.chatList()->threadsModel()->indexOf(ThreadID("peer:req")));
  state.directory()->cancelOutgoingRequest("out");
  EXPECT_TRUE(state.directory()->outgoingIDs().empty());
  // The declined chat's history goes once the server has agreed.
  const auto stored = [&state] {
    std::set<std::string> ids;
    for (const auto& t : state.store()->listThreads()) ids.insert(t.id.rawValue());
    return ids;
  };
  // Both chats leave the store, the declined one and the cancelled one; only "peer:blocky"
  // remains.
  EXPECT_TRUE(s.settleUntil([&] { return stored() == std::set<std::string>{"peer:blocky"}; }));

  state.navigation()->setSelectedThreadID(ThreadID("peer:blocky"));
  // Two opposite changes in a row must end in the later one, and neither may close the open chat,
  // unlike declining a request.
  state.directory()->unblock("blocky");
  state.directory()->block("blocky");
  EXPECT_EQ(state.directory()->blockedIDs(), (std::set<std::string>{"blocky"}));
  EXPECT_EQ(state.navigation()->selectedThreadID(), ThreadID("peer:blocky"));
  // No request from "newbie" is needed: accepting adds the id to the contacts at once.
  state.directory()->acceptRequest("newbie");
  EXPECT_TRUE(state.directory()->contactIDs().count("newbie"));

  // Five calls are expected: decline, cancel, unblock, block and accept. Settling afterwards gives
  // a surplus sixth time to show up.
  ASSERT_TRUE(s.settleUntil([&] { return s.sent().size() >= 5; }));
  s.settle();
  // A multiset ignores the order in which the requests went out but still counts repeats, so a
  // decline sent twice would fail.
  std::multiset<std::string> calls;
  for (const auto& r : s.sent()) calls.insert(r.method + " " + r.path);
  EXPECT_EQ(calls, (std::multiset<std::string>{"POST /v1/contacts/requests/req/decline",
                                               "DELETE /v1/contacts/requests/outgoing/out",
                                               "DELETE /v1/contacts/blocks/blocky", "POST /v1/contacts/blocks",
                                               "POST /v1/contacts/requests/newbie/accept"}));
  EXPECT_EQ(s.sent("POST", "contacts/blocks").at(0).json(), (Json{{"peer_user_id", "blocky"}}));
}

TEST(Directory, ChatListNamesAndMarksWithoutAServer) {
  StateWorld world;
  AppState& state = world.make();
  state.chatList()->setThreads({chat("peer:b", "B", 10), chat("peer:a", "A", 30), chat("peer:r", "R", 50)});
  // The request's id is in capitals while the chat is "peer:r"; the chat must be left out all the
  // same.
  state.directory()->setRequests({RosterEntryDTO{.peer_user_id = "R"}});

  // Without channels the chat list keeps its own order.
  std::vector<std::string> ids;
  for (const auto& t : state.chatList()->listedThreads()) ids.push_back(t.id.rawValue());
  // Chat b with activity 10 stays ahead of a with 30, which shows that nothing was sorted.
  EXPECT_EQ(ids, (std::vector<std::string>{"peer:b", "peer:a"}));
  // With channels, newest first; at equal times chats before channels.
  state.channels()->setChannelThreads({chat("channel:c", "C", 30), chat("channel:d", "D", 40)});
  ids.clear();
  for (const auto& t : state.chatList()->listedThreads()) ids.push_back(t.id.rawValue());
  // The times are 40, 30, 30 and 10. Chat a and channel c tie at 30, so the chat goes first;
  // "peer:r" would lead with 50 but is still a request.
  EXPECT_EQ(ids, (std::vector<std::string>{"channel:d", "peer:a", "channel:c", "peer:b"}));

  state.names()->setKnownNames({{"known", "Known"}});
  // The name is chosen in steps: known name, then the entry's own display name, then "@" and the
  // handle, and at last a fixed text. The known name is found in spite of the capitals.
  EXPECT_EQ(state.directory()->contactName(RosterEntryDTO{.peer_user_id = "KNOWN", .display_name = "Other"}), "Known");
  EXPECT_EQ(state.directory()->contactName(RosterEntryDTO{.peer_user_id = "x", .display_name = "Shown"}), "Shown");
  EXPECT_EQ(state.directory()->contactName(RosterEntryDTO{.peer_user_id = "x", .handle = "h"}), "@h");
  EXPECT_EQ(state.directory()->contactName(RosterEntryDTO{.peer_user_id = "x"}), "Без имени");
  ChatThread withHandle = chat("peer:a", "A");
  withHandle.handle = "";
  EXPECT_FALSE(state.directory()->handle(withHandle));
  // A handle on the chat itself is returned as it stands, without a contact entry for it.
  withHandle.handle = "own";
  EXPECT_EQ(state.directory()->handle(withHandle), "own");

  // Opening a roster entry selects its chat, making it when missing.
  state.navigation()->setShowingLibrary(true);
  // "A" is matched to the existing "peer:a", so the list stays at three chats and no second one
  // appears.
  state.chatList()->openChat(RosterEntryDTO{.peer_user_id = "A"});
  EXPECT_EQ(state.chatList()->threadRows().size(), 3u);
  EXPECT_FALSE(state.navigation()->showingLibrary());
  EXPECT_EQ(state.navigation()->selectedThreadID(), ThreadID("peer:a"));
  state.chatList()->openChat(RosterEntryDTO{.peer_user_id = "New"});
  // A chat made on opening gets a lower-cased id and goes to the front. Without any name its title
  // is "Контакт", not the "Без имени" that contactName gives.
  EXPECT_EQ(state.chatList()->threadRows().front().id, ThreadID("peer:new"));
  EXPECT_EQ(state.chatList()->threadRows().front().title, "Контакт");

  // Marks are written only when they change.
  state.names()->noteVerified({{"PEER:A", true}});
  EXPECT_TRUE(state.names()->isVerified(chat("peer:a", "A")));
  // Removing the stored value by hand makes a needless write visible: "peer:a" is already marked
  // and "peer:zz" already unmarked, so the key must stay absent.
  world.defaults.remove(QStringLiteral("plimo.verified"));
  state.names()->noteVerified({{"peer:a", true}, {"peer:zz", false}});
  EXPECT_FALSE(world.defaults.string(QStringLiteral("plimo.verified")));

  // A channel's mark comes from its details, else its list entry.
  ChannelDTO info;
  info.channel_id = "c";
  info.is_verified = true;
  state.channels()->setChannelInfo({{"c", info}});
  EXPECT_TRUE(state.names()->isVerified(chat("channel:c", "C")));
  ChannelDetailsDTO details;
  // An explicit false in the details overrides the true of the list entry, so false and unset must
  // be kept apart.
  details.is_verified = false;
  state.channels()->setChannelDetails({{"c", details}});
  EXPECT_FALSE(state.names()->isVerified(chat("channel:c", "C")));
  // Details that carry no flag leave the decision to the list entry.
  details.is_verified = std::nullopt;
  state.channels()->setChannelDetails({{"c", details}});
  EXPECT_TRUE(state.names()->isVerified(chat("channel:c", "C")));
}

TEST(Directory, ARefusedDeclineBringsTheRequestAndItsChatBack) {
  ServerSession s;
  seedDirectory(s);
  AppState& state = s.state();
  await(state.directory()->refreshDirectory());
  // The request's chat stands second, at index 1, which is the place it must return to.
  state.chatList()->setThreads({chat("peer:alpha", "Alpha"), chat("peer:req", "Requester")});
  state.store()->upsertThreads(state.chatList()->threadRows());
  state.navigation()->setSelectedThreadID(ThreadID("peer:req"));
  // Set up before the call, because declineRequest sends its request without being awaited.
  s.server.injectFault("POST", "/v1/contacts/requests/req/decline", 500);
  s.forget();

  state.directory()->declineRequest("req");
  // Gone from the screen at once...
  EXPECT_TRUE(state.directory()->requests().empty());
  EXPECT_FALSE(state.navigation()->selectedThreadID());
  EXPECT_FALSE(state.chatList()->threadsModel()->indexOf(ThreadID("peer:req")));

  // ...and back in its place with a notice once the server refused.
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->toast().has_value(); }));
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось удалить запрос");
  // ASSERT guards the element access on the next line.
  ASSERT_EQ(state.directory()->requests().size(), 1u);
  EXPECT_EQ(state.directory()->requests()[0].peer_user_id, "req");
  EXPECT_EQ(state.chatList()->threadsModel()->indexOf(ThreadID("peer:req")), std::optional<std::size_t>(1));
  // The history must have outlived the refusal: a chat back on screen without its stored row would
  // be lost at the next load.
  std::set<std::string> stored;
  for (const auto& t : state.store()->listThreads()) stored.insert(t.id.rawValue());
  EXPECT_TRUE(stored.count("peer:req"));
}

TEST(Directory, ACancelledRequestsChatIsDeletedOnlyOnceTheServerAgreed) {
  ServerSession s;
  seedDirectory(s);
  AppState& state = s.state();
  await(state.directory()->refreshDirectory());
  state.chatList()->setThreads({chat("peer:alpha", "Alpha"), chat("peer:out", "Outy")});
  state.store()->upsertThreads(state.chatList()->threadRows());
  state.navigation()->setSelectedThreadID(ThreadID("peer:out"));
  const auto stored = [&state](const char* id) {
    for (const auto& t : state.store()->listThreads())
      if (t.id.rawValue() == id) return true;
    return false;
  };
  // The server agrees, but only after 300 ms. The delay leaves a span in which the request is
  // under way and the history must still exist.
  s.server.injectFault("DELETE", "/v1/contacts/requests/outgoing/out", 204, "", 1, Json{{"delay_ms", 300}});
  s.forget();

  state.directory()->cancelOutgoingRequest("out");
  // Off the screen at once, its history kept while the server decides.
  EXPECT_TRUE(state.directory()->outgoingIDs().empty());
  EXPECT_FALSE(state.navigation()->selectedThreadID());
  EXPECT_FALSE(state.chatList()->threadsModel()->indexOf(ThreadID("peer:out")));
  // Read before the event loop has run again, so the answer cannot have arrived yet.
  EXPECT_TRUE(stored("peer:out"));
  ASSERT_TRUE(s.settleUntil([&] { return !stored("peer:out"); }));
  // The toast is kept for failures; a cancel that went through stays silent.
  EXPECT_FALSE(state.navigation()->toast());
  EXPECT_EQ(s.sent("DELETE", "contacts/requests/outgoing/out").size(), 1u);
}

TEST(Directory, ARefusedCancelBringsTheOutgoingRequestAndItsChatBack) {
  ServerSession s;
  seedDirectory(s);
  AppState& state = s.state();
  await(state.directory()->refreshDirectory());
  // Here the chat stands first, so putting it back at the end would give index 1 and not the
  // expected 0.
  state.chatList()->setThreads({chat("peer:out", "Outy"), chat("peer:alpha", "Alpha")});
  state.store()->upsertThreads(state.chatList()->threadRows());
  s.server.injectFault("DELETE", "/v1/contacts/requests/outgoing/out", 500);
  s.forget();

  state.directory()->cancelOutgoingRequest("out");
  EXPECT_FALSE(state.chatList()->threadsModel()->indexOf(ThreadID("peer:out")));

  // The notice serves as the sign that the refusal has been handled; only then are the restored
  // id, place and stored row looked at.
  ASSERT_TRUE(s.settleUntil([&] { return state.navigation()->toast().has_value(); }));
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось отменить запрос");
  EXPECT_EQ(state.directory()->outgoingIDs(), (std::set<std::string>{"out"}));
  EXPECT_EQ(state.chatList()->threadsModel()->indexOf(ThreadID("peer:out")), std::optional<std::size_t>(0));
  bool kept = false;
  // Gathers the result over all stored rows, so a later row that does not match cannot undo a
  // match.
  for (const auto& t : state.store()->listThreads()) kept |= t.id.rawValue() == "peer:out";
  EXPECT_TRUE(kept);
}
