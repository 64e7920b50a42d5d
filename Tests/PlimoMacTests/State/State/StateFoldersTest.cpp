// Chat folders: the record kept on this computer, the sync with the user's
// other devices through the sealed preferences blob, and the folder rules of
// the chat list.

#include "PlimoCrypto/Primitives.h"
#include "PlimoCrypto/SealedPrefs.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"
#include "Support/ServerSession.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

ChatThread chat(const std::string& id, std::int64_t unread = 0, bool muted = false) {
  ChatThread t;
  t.id = ThreadID(id);
  t.kind = id.starts_with("group:") ? ThreadKind::group
           : id.starts_with("channel:") ? ThreadKind::channel
           : id == "notes:self"         ? ThreadKind::notes
                                        : ThreadKind::peer;
  t.title = id;
  t.unreadCount = unread;
  t.isMuted = muted;
  return t;
}

std::vector<std::string> ids(const std::vector<ChatThread>& threads) {
  std::vector<std::string> out;
  for (const auto& t : threads) out.push_back(t.id.rawValue());
  return out;
}

std::vector<std::string> ids(const std::vector<const ChatThread*>& threads) {
  std::vector<std::string> out;
  for (const ChatThread* t : threads) out.push_back(t->id.rawValue());
  return out;
}

// The blob as another device writes it.
void putBlob(ServerSession& s, const Json& object, const Bytes& key) {
  const auto sealed = SealedPrefs::seal(object.get<Json::object_t>(), key);
  const Json body{{"nonce", base64Encode(sealed.nonce)}, {"ciphertext", base64Encode(sealed.ciphertext)}};
  const auto answer = s.server.call("PUT", "/v1/users/me/sealed-prefs", QByteArray::fromStdString(body.dump()),
                                    {{"Content-Type", "application/json"},
                                     {"Authorization", QByteArray::fromStdString("Bearer " + s.me.token)}});
  if (answer.status != 204) throw std::runtime_error("blob not stored");
  s.forget();
}

Json openBlob(ServerSession& s, const Bytes& key) {
  const auto answer = s.server.call("GET", "/v1/users/me/sealed-prefs", {},
                                    {{"Authorization", QByteArray::fromStdString("Bearer " + s.me.token)}});
  const Json blob = Json::parse(answer.body.toStdString());
  return Json(SealedPrefs::open(*base64Any(blob["nonce"].get<std::string>()),
                                *base64Any(blob["ciphertext"].get<std::string>()), key));
}

// A second device of the same account, booted over the same server.
struct SecondDevice {
  StateWorld world;
  AppState* state = nullptr;
  SecondDevice(ServerSession& s, const Bytes& key) {
    const TestDevice device = s.server.createDevice(s.me.userId);
    world.server = ServerConfig(s.server.apiBase(), s.server.wsURL());
    world.secrets().setData(key, Keychain::Account::sealedPrefsKey);
    state = &world.bootSignedIn(s.me.userId, device.token);
    s.settle();  // its start-up sync has run
  }
};

}  // namespace

TEST(FoldersRecord, ReadFromThisComputer) {
  StateWorld world;
  AppState& state = world.make();
  FoldersState& folders = *state.folders();
  const QString mine = FoldersState::recordKey("me");
  const std::vector<std::pair<std::optional<std::string>, std::size_t>> cases = {
      {std::nullopt, 3},                            // defaults
      {"not json", 3},                              // defaults
      {"[1]", 3},                                   // defaults
      {R"({"userID": "me", "updatedAt": 5})", 0},   // no list: empty, not the defaults
      {R"({"userID": "me", "updatedAt": 5, "folders": [{"id": "", "name": "x"}, {"id": "a"}, {"id": "b", "name": "B"}, 7]})", 1},
  };
  for (const auto& [stored, count] : cases) {
    if (stored) world.defaults.setString(mine, QString::fromStdString(*stored));
    else world.defaults.remove(mine);
    folders.loadLocalFolders("me", false);
    EXPECT_EQ(folders.folders().size(), count) << stored.value_or("<none>");
  }
  EXPECT_EQ(folders.foldersUpdatedAt(), 5);
  world.defaults.setString(mine, QStringLiteral(R"({"userID": "me", "updatedAt": 1e300, "folders": []})"));
  folders.loadLocalFolders("me", false);
  EXPECT_EQ(folders.foldersUpdatedAt(), 0);
  world.defaults.setString(mine, QStringLiteral(R"({"userID": "me", "updatedAt": 12.9, "folders": []})"));
  folders.loadLocalFolders("me", false);
  EXPECT_EQ(folders.foldersUpdatedAt(), 12);

  // A save stamps the version with the clock and keeps the record, named
  // after the account.
  folders.setSelectedFolderID("gone");
  folders.saveFolders(ChatFolder::defaults());
  EXPECT_EQ(folders.foldersUpdatedAt(), world.clock.wallNow().toMSecsSinceEpoch());
  EXPECT_FALSE(folders.selectedFolderID());
  EXPECT_EQ(json::tryParse(world.defaults.string(mine)->toStdString())->at("userID"), "me");
  folders.loadLocalFolders("me", false);
  EXPECT_EQ(folders.folders(), ChatFolder::defaults());
  EXPECT_FALSE(folders.foldersSynced());

  // Each account's key holds its id lower-cased, with anything but letters,
  // digits and "-._~" escaped, so no id reaches the settings file's own
  // syntax (its "/" opens a group).
  EXPECT_EQ(FoldersState::recordKey("U-A"), QStringLiteral("plimo.chatFolders.v1.u-a"));
  EXPECT_EQ(FoldersState::recordKey("a/b c"), QStringLiteral("plimo.chatFolders.v1.a%2Fb%20c"));
}

// Every account keeps its own record. The single record of earlier versions
// goes over to the account it names, or, naming nobody, to an account that
// was signed in all along; it is then written under that account's key, and
// the old key is gone. Any other account starts from the defaults at version
// 0 (so it has nothing to push), leaving the earlier record alone.
TEST(FoldersRecord, EachAccountKeepsItsOwnAndTheEarlierOneGoesToItsOwner) {
  StateWorld world;
  AppState& state = world.make();
  FoldersState& folders = *state.folders();
  const QString earlier = QString::fromUtf8(FoldersState::kFoldersKey);
  const std::string record = R"("updatedAt": 7, "folders": [{"id": "w", "name": "Работа"}])";
  struct Case {
    const char* name;
    std::string stored;
    std::string user;
    bool claimUnnamed;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"its own", "{\"userID\": \"u-a\", " + record + "}", "u-a", false, true},
      {"its own, other capitals", "{\"userID\": \"U-A\", " + record + "}", "u-a", false, true},
      {"another account's", "{\"userID\": \"u-a\", " + record + "}", "u-b", true, false},
      {"a name that is not text", "{\"userID\": 5, " + record + "}", "u-a", true, false},
      {"unnamed, at a new sign-in", "{" + record + "}", "u-b", false, false},
      {"unnamed, signed in all along", "{" + record + "}", "u-a", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.defaults.remove(FoldersState::recordKey(c.user));
    world.defaults.setString(earlier, QString::fromStdString(c.stored));
    folders.loadLocalFolders(c.user, c.claimUnnamed);
    const auto own = json::tryParse(world.defaults.string(FoldersState::recordKey(c.user)).value_or("").toStdString());
    ASSERT_TRUE(own && own->is_object());
    EXPECT_EQ(own->at("userID"), c.user);
    if (c.taken) {
      ASSERT_EQ(folders.folders().size(), 1u);
      EXPECT_EQ(folders.folders()[0].name, "Работа");
      EXPECT_EQ(folders.foldersUpdatedAt(), 7);
      EXPECT_EQ(own->at("updatedAt"), 7);
      EXPECT_EQ(own->at("folders")[0]["name"], "Работа");
      EXPECT_FALSE(world.defaults.string(earlier));
    } else {
      EXPECT_EQ(folders.folders(), ChatFolder::defaults());
      EXPECT_EQ(folders.foldersUpdatedAt(), 0);
      EXPECT_EQ(world.defaults.string(earlier)->toStdString(), c.stored);
    }
  }

  // An account with a record of its own never looks at the earlier one.
  world.defaults.setString(earlier, QString::fromStdString("{" + record + "}"));
  folders.loadLocalFolders("u-b", true);
  EXPECT_EQ(folders.folders(), ChatFolder::defaults());
  EXPECT_TRUE(world.defaults.string(earlier));

  // Two accounts taking turns: each one's save leaves the other's record.
  folders.loadLocalFolders("u-a", false);
  folders.saveFolders({ChatFolder("a", "Работа")});
  folders.loadLocalFolders("u-b", false);
  EXPECT_EQ(folders.folders(), ChatFolder::defaults());
  folders.saveFolders({ChatFolder("b", "Дача")});
  folders.loadLocalFolders("u-a", false);
  EXPECT_EQ(folders.folders(), (std::vector<ChatFolder>{ChatFolder("a", "Работа")}));
  folders.loadLocalFolders("u-b", false);
  EXPECT_EQ(folders.folders(), (std::vector<ChatFolder>{ChatFolder("b", "Дача")}));

  // Signed out, nothing is kept: the folders in memory are nobody's.
  const auto before = world.defaults.string(FoldersState::recordKey("u-b"));
  folders.forgetFolders();
  folders.saveFolders({ChatFolder("x", "Чужая")});
  EXPECT_EQ(world.defaults.string(FoldersState::recordKey("u-b")), before);
  EXPECT_FALSE(world.defaults.string(FoldersState::recordKey("")));
}

TEST(FoldersSync, DevicesShareTheNewerListAndKeepEachOthersKeys) {
  const Bytes key = crypto::randomBytes(32);
  ServerSession s("me-user", key);
  AppState& a = s.state();
  EXPECT_TRUE(a.folders()->foldersSynced());
  // Defaults at version 0 and no blob on the server: nothing was pushed.
  EXPECT_TRUE(s.server.requests().size() > 0);
  for (const auto& r : s.server.requests()) EXPECT_NE(r.method + r.path, "PUT/v1/users/me/sealed-prefs");

  // The phone wrote aliases and a key of its own.
  putBlob(s, Json{{"v", 1}, {"aliases", {{"anna", "Мама"}}}, {"theme", "dark"}}, key);
  await(a.syncFolders());
  EXPECT_EQ(a.names()->contactAliases(), (std::map<std::string, std::string>{{"anna", "Мама"}}));
  EXPECT_TRUE(s.sent("PUT", "users/me/sealed-prefs").empty());  // both at no version

  ChatFolder work("work", "Работа");
  work.include = {"peer:anna"};
  a.folders()->saveFolders({work});
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("PUT", "users/me/sealed-prefs").empty(); }));
  const Json blob = openBlob(s, key);
  EXPECT_EQ(blob["v"], 1);
  EXPECT_EQ(blob["theme"], "dark");
  EXPECT_EQ(blob["aliases"]["anna"], "Мама");
  EXPECT_EQ(blob["folders"]["updatedAt"], a.folders()->foldersUpdatedAt());
  EXPECT_EQ(blob["folders"]["folders"][0]["id"], "work");

  // The other device adopts the newer list (at its start-up), and later
  // drops a selection that a newer list no longer has.
  SecondDevice b(s, key);
  ASSERT_EQ(b.state->folders()->folders().size(), 1u);
  EXPECT_EQ(b.state->folders()->folders()[0], work);
  EXPECT_EQ(b.state->folders()->foldersUpdatedAt(), a.folders()->foldersUpdatedAt());
  EXPECT_EQ(b.state->names()->contactAliases().at("anna"), "Мама");
  b.state->folders()->setSelectedFolderID("work");
  s.world.clock.advance(std::chrono::milliseconds(1000));
  s.forget();
  a.folders()->saveFolders(ChatFolder::defaults());
  ASSERT_TRUE(s.settleUntil([&] { return !s.sent("PUT", "users/me/sealed-prefs").empty(); }));
  await(b.state->syncFolders());
  EXPECT_EQ(b.state->folders()->folders(), ChatFolder::defaults());
  EXPECT_FALSE(b.state->folders()->selectedFolderID());

  // A newer version without a list replaces nothing and pushes nothing.
  s.forget();
  putBlob(s, Json{{"v", 1}, {"folders", {{"updatedAt", a.folders()->foldersUpdatedAt() + 10}}}}, key);
  await(a.syncFolders());
  EXPECT_EQ(a.folders()->folders(), ChatFolder::defaults());
  EXPECT_TRUE(s.sent("PUT", "users/me/sealed-prefs").empty());

  // A blob without folders counts as no version: the local list goes in.
  putBlob(s, Json{{"aliases", {{"petr", "Петя"}}}}, key);
  await(a.syncFolders());
  EXPECT_EQ(s.sent("PUT", "users/me/sealed-prefs").size(), 1u);
  EXPECT_EQ(openBlob(s, key)["aliases"]["petr"], "Петя");
  EXPECT_EQ(a.names()->contactAliases().count("anna"), 0u);

  // A blob this computer cannot open is never overwritten.
  const Bytes otherKey = crypto::randomBytes(32);
  putBlob(s, Json{{"v", 1}}, otherKey);
  a.folders()->saveFolders(ChatFolder::defaults());
  s.settle();
  EXPECT_TRUE(s.sent("PUT", "users/me/sealed-prefs").empty());
  EXPECT_NO_THROW(openBlob(s, otherKey));
}

// A sync of the account that signed out answers after the next account
// signed in on this computer: its folders are the old account's and stay out
// of the new one's list, record and synced preferences.
TEST(FoldersSync, TheSignedOutAccountsLateAnswerStaysOutOfTheNextAccount) {
  const Bytes keyA = crypto::randomBytes(32);
  ServerSession s("me-user", keyA);
  AppState& state = s.state();
  ChatFolder secret("secret", "Тайная");
  secret.contacts = true;
  putBlob(s, Json{{"v", 1}, {"folders", {{"updatedAt", 5000}, {"folders", Json::array({secret.json()})}}}}, keyA);

  const TestDevice other = s.server.createAccount("other-user");
  const Bytes keyB = crypto::randomBytes(32);
  LinkGrant grant;
  grant.v = 2;
  grant.deviceToken = other.token;
  grant.sessionID = other.deviceId;
  grant.userID = other.userId;
  grant.selfDisplayName = "Борис";
  grant.backupKeyB64 = base64Encode(crypto::randomBytes(32));
  grant.sealedPrefsKeyB64 = base64Encode(keyB);

  // Out and in again before the blob has come back.
  QCoro::Task<> late = state.folders()->syncFolders();
  state.unlink();
  state.session()->signIn(grant);
  await(std::move(late));
  s.settle();

  EXPECT_EQ(state.folders()->folders(), ChatFolder::defaults());
  EXPECT_EQ(state.folders()->foldersUpdatedAt(), 0);
  for (const std::string& account : {s.me.userId, other.userId}) {
    const auto record = s.world.defaults.string(FoldersState::recordKey(account));
    EXPECT_TRUE(!record || !record->contains(QStringLiteral("Тайная"))) << account << ": " << record->toStdString();
  }
  for (const RecordedRequest& put : s.server.requests("PUT", "/v1/users/me/sealed-prefs"))
    EXPECT_NE(put.header("authorization"), "Bearer " + other.token) << "the new account pushed folders";
}

TEST(FolderRules, KindsMembershipOrderBadgesAndToggles) {
  StateWorld world;
  AppState& state = world.make();
  FoldersState& folders = *state.folders();
  const ChatThread anna = chat("peer:anna", 2), stranger = chat("peer:stranger", 1),
                   fam = chat("group:fam", 3, true), news = chat("channel:news", 0), notes = chat("notes:self", 1);

  // Until the roster has loaded every direct chat counts as a contact.
  EXPECT_EQ(folders.folderKind(stranger), ChatFolder::ChatKind::contact);
  state.directory()->setRosterLoaded(true);
  state.directory()->setContactIDs({"anna"});
  EXPECT_EQ(folders.folderKind(anna), ChatFolder::ChatKind::contact);
  EXPECT_EQ(folders.folderKind(stranger), ChatFolder::ChatKind::nonContact);
  EXPECT_EQ(folders.folderKind(fam), ChatFolder::ChatKind::group);
  EXPECT_EQ(folders.folderKind(news), ChatFolder::ChatKind::channel);
  EXPECT_EQ(folders.folderKind(notes), ChatFolder::ChatKind::notes);

  ChatFolder mixed("mixed", "Mixed");
  mixed.contacts = true;
  mixed.groups = true;
  mixed.excludeMuted = true;
  mixed.pinned = {"peer:stranger", "notes:self", "peer:anna"};
  mixed.exclude = {"peer:stranger"};
  folders.setFolders({mixed});
  const std::vector<ChatThread> all = {fam, anna, stranger, news, notes};
  const std::vector<const ChatThread*> rows = {&all[0], &all[1], &all[2], &all[3], &all[4]};
  EXPECT_EQ(ids(folders.inSelectedFolder(rows)), ids(all));  // no folder selected
  folders.setSelectedFolderID("mixed");
  // Pinned first in pin order; excluded and muted chats are not shown.
  EXPECT_EQ(ids(folders.inSelectedFolder(rows)), (std::vector<std::string>{"notes:self", "peer:anna"}));
  // A pin written twice by another device lists its chat once.
  ChatFolder twice = mixed;
  twice.pinned = {"peer:anna", "notes:self", "peer:anna"};
  folders.setFolders({twice});
  EXPECT_EQ(ids(folders.inSelectedFolder(rows)), (std::vector<std::string>{"peer:anna", "notes:self"}));
  folders.setFolders({mixed});

  // Adding a muted chat includes it, yet it stays hidden while muted.
  folders.toggleChat(fam, "mixed");
  EXPECT_TRUE(folders.folders()[0].include.count("group:fam"));
  EXPECT_EQ(ids(folders.inSelectedFolder(rows)), (std::vector<std::string>{"notes:self", "peer:anna"}));
  // Removing a chat shown by its kind excludes it; one shown only by an
  // inclusion just loses it.
  folders.toggleChat(anna, "mixed");
  EXPECT_TRUE(folders.folders()[0].exclude.count("peer:anna"));
  ChatFolder byInclusion("inc", "Inc");
  byInclusion.include = {"channel:news"};
  folders.saveFolders({folders.folders()[0], byInclusion});
  folders.toggleChat(news, "inc");
  EXPECT_TRUE(folders.folders()[1].include.empty());
  EXPECT_TRUE(folders.folders()[1].exclude.empty());

  // A pinned chat is unpinned; pinning puts it first among the pinned and
  // takes it out of exclude.
  folders.togglePinInSelectedFolder(stranger);
  EXPECT_EQ(std::count(folders.folders()[0].pinned.begin(), folders.folders()[0].pinned.end(), "peer:stranger"), 0);
  EXPECT_TRUE(folders.folders()[0].exclude.count("peer:stranger"));
  folders.togglePinInSelectedFolder(stranger);
  EXPECT_EQ(folders.folders()[0].pinned.front(), "peer:stranger");
  EXPECT_FALSE(folders.folders()[0].exclude.count("peer:stranger"));

  // Badges count unread chats that are not muted.
  state.chatList()->setThreads({anna, stranger, fam, notes});
  state.channels()->setChannelThreads({news});
  EXPECT_EQ(folders.folderUnread(std::nullopt), 3);
  ChatFolder groupsOnly("g", "G");
  groupsOnly.groups = true;
  EXPECT_EQ(folders.folderUnread(groupsOnly), 0);
  ChatFolder contacts("c", "C");
  contacts.contacts = true;
  EXPECT_EQ(folders.folderUnread(contacts), 1);
}
