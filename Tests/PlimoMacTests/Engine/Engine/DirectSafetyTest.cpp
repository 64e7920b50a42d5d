// Who may open a session in whose name, which prekeys an opening may use, who
// may edit or delete which message, and ids that must not match each other.

#include "Support/EngineWorld.h"
#include "PlimoMac/Engine/EditAuthority.h"
#include "Support/SendRecords.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

// Device-list fetches that one client made.
int fetchesBy(TestServer& server, const MacClient& client, const std::string& userId) {
  int n = 0;
  for (const auto& r : server.requests())
    if (r.method == "GET" && r.path == "/v1/users/" + userId + "/devices" &&
        r.header("authorization") == "Bearer " + client.device.token)
      ++n;
  return n;
}

class DirectSafetyTest : public ::testing::Test {
 protected:
  DirectSafetyTest() : alice(world.addUser("alice")), bob(world.addUser("bob")) {}

  EngineWorld world;
  TestUser& alice;
  TestUser& bob;
};

TEST_F(DirectSafetyTest, AnOpeningThatNamesAOneTimePrekeyIsOpenedWithIt) {
  PhoneSendOptions withPrekeys;
  withPrekeys.useOneTimePrekeys = true;
  await(bob.phone->sendAsUser("alice", MessagePayload::text("с одноразовым ключом"), withPrekeys));
  const auto copy = SendRecord::all(world.server).back().copyFor(alice.mac->deviceId());
  ASSERT_TRUE(copy.envelope.contains("opk"));
  const auto opk = copy.envelope["opk"].get<std::int64_t>();
  EXPECT_GE(opk, 1);
  EXPECT_LE(opk, 30);

  const auto events = alice.mac->receive();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].as<DirectInbound::Message>()->message.body, "с одноразовым ключом");
  EXPECT_TRUE(alice.mac->app.logLines("undecryptable").empty());

  // A prekey this computer never handed out cannot open anything.
  bob.phone->forgetSession("alice", alice.mac->deviceId());
  await(bob.phone->sendAsUser("alice", MessagePayload::text("x"), withPrekeys));
  auto pending = alice.mac->pending();
  ASSERT_EQ(pending.size(), 1u);
  auto env = Json::parse(QByteArray::fromBase64(QByteArray::fromStdString(pending[0].ciphertext)).toStdString());
  env["opk"] = 999;
  pending[0].ciphertext = QByteArray::fromStdString(env.dump()).toBase64().toStdString();
  EXPECT_FALSE(await(alice.mac->direct->open(pending[0])));
  EXPECT_EQ(alice.mac->app.logLines("kind=initial").size(), 1u);
}

TEST_F(DirectSafetyTest, ASessionOpenedWithAnotherSignedPrekeyThanThePublishedOneIsRefused) {
  alice.mac->sendText("bob", "привет");  // Alice's computer now holds Bob's device list
  const int fetches = fetchesBy(world.server, *alice.mac, "bob");

  // Someone who can deliver messages in the name of Bob's phone, but does not
  // hold its signed prekey, opens a session with his own.
  PhoneSendOptions impostor;
  impostor.impostorSignedPrekey = crypto::X25519PrivateKey::generate();
  bob.phone->forgetSession("alice", alice.mac->deviceId());
  const std::string id = await(bob.phone->sendAsUser("alice", MessagePayload::text("это я, Боб"), impostor));

  EXPECT_TRUE(alice.mac->receive().empty());
  EXPECT_TRUE(alice.mac->app.messages("peer:bob").empty());
  const auto refused = alice.mac->app.logLines("refused 1:1 row " + id + " from bob/" + bob.phone->deviceId() +
                                               ": signed prekey differs from the published one");
  EXPECT_EQ(refused.size(), 1u);
  EXPECT_EQ(alice.mac->app.logLines("undecryptable 1:1 row " + id).size(), 1u);
  // The cached list did not vouch for it, so it was fetched once more.
  EXPECT_EQ(fetchesBy(world.server, *alice.mac, "bob"), fetches + 1);

  // The real phone's next opening is accepted on the cached list.
  bob.phone->forgetSession("alice", alice.mac->deviceId());
  await(bob.phone->sendAsUser("alice", MessagePayload::text("это правда я")));
  const auto events = alice.mac->receive();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].as<DirectInbound::Message>()->message.body, "это правда я");
  EXPECT_EQ(fetchesBy(world.server, *alice.mac, "bob"), fetches + 1);
}

TEST_F(DirectSafetyTest, ADeviceMissingFromTheCachedListIsLookedUpOnceAndAnUnknownSenderOnce) {
  alice.mac->sendText("bob", "привет");
  const int fetches = fetchesBy(world.server, *alice.mac, "bob");
  auto second = std::make_unique<PhoneDouble>(
      world.server, world.server.createDevice("bob", Json{{"is_companion", false}, {"kind", "ios"}}));
  await(second->registerDevice());
  await(second->sendAsUser("alice", MessagePayload::text("с нового телефона")));
  ASSERT_EQ(alice.mac->receive().size(), 1u);
  EXPECT_EQ(fetchesBy(world.server, *alice.mac, "bob"), fetches + 1);

  // A user never seen before: one fetch; when it fails, the opening is refused.
  world.addUser("carol");
  TestUser& carol = *world.users.back();
  await(carol.phone->sendAsUser("alice", MessagePayload::text("я Кэрол")));
  ASSERT_EQ(alice.mac->receive().size(), 1u);
  EXPECT_EQ(fetchesBy(world.server, *alice.mac, "carol"), 1);

  world.addUser("dave");
  TestUser& dave = *world.users.back();
  const std::string id = await(dave.phone->sendAsUser("alice", MessagePayload::text("я Дэйв")));
  world.server.injectFault("GET", "/v1/users/dave/devices", 500, R"({"detail":"down"})");
  EXPECT_TRUE(alice.mac->receive().empty());
  EXPECT_EQ(
      alice.mac->app
          .logLines("refused 1:1 row " + id + " from dave/" + dave.phone->deviceId() + ": device list unavailable")
          .size(),
      1u);
}

// A device that lost only its seed signs its old prekey with a new identity:
// the change is written down, not refused.
TEST_F(DirectSafetyTest, AChangedIdentityKeyIsLoggedAndNotRefused) {
  alice.mac->sendText("bob", "привет");
  await(bob.phone->receive());
  await(bob.phone->replaceIdentityKey());

  // The next fetch of Bob's devices (here the retry after a mismatch) sees it.
  world.server.injectFault("POST", "/v1/messages/send", 409, R"({"detail":"device_mismatch"})");
  alice.mac->sendText("bob", "снова привет");
  EXPECT_EQ(alice.mac->app.logLines("identity key of bob/" + bob.phone->deviceId() + " changed").size(), 1u);
  EXPECT_TRUE(alice.mac->app.logLines("identity key of bob/" + bob.mac->deviceId()).empty());
  await(bob.phone->receive());
  EXPECT_EQ(bob.phone->payloadsFrom("alice").back().body, "снова привет");

  // Its new sessions still come from the published prekey and are accepted.
  bob.phone->forgetSession("alice", alice.mac->deviceId());
  await(bob.phone->sendAsUser("alice", MessagePayload::text("я сменил ключ")));
  const auto events = alice.mac->receive();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].as<DirectInbound::Message>()->message.body, "я сменил ключ");
}

// In a one-to-one chat the peer may change only the peer's messages and the
// user's own devices only the user's.
TEST_F(DirectSafetyTest, EditsAndDeletionsApplyOnlyWhereTheirAuthorMay) {
  const MessagePayload fromAlice = MessagePayload::text("от Алисы");
  await(alice.mac->direct->send("bob", fromAlice, std::string("text"), false, false));
  const MessagePayload fromBob = MessagePayload::text("от Боба");
  await(bob.phone->sendAsUser("alice", fromBob));  // Bob's computer gets his own copy
  ASSERT_EQ(bob.mac->receive().size(), 2u);
  const auto bodyOf = [&](const std::string& cid) -> std::optional<std::string> {
    const auto m = bob.mac->app.findMessage(ThreadID("peer:alice"), cid);
    return m ? std::optional<std::string>(m->body) : std::nullopt;
  };

  MessagePayload relayedEdit = MessagePayload::edit(*fromAlice.cid, "Алиса поправила (через телефон Боба)");
  relayedEdit.relayed = true;
  struct Case {
    const char* name;
    std::function<void()> send;
    std::string cid;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"the peer edits the user's message",
       [&] {
         await(alice.mac->direct->send("bob", MessagePayload::edit(*fromBob.cid, "взлом"), std::string("text"), false,
                                       false));
       },
       *fromBob.cid, "от Боба"},
      {"the peer deletes the user's message",
       [&] {
         await(alice.mac->direct->send("bob", MessagePayload::revokeMessage(*fromBob.cid), std::nullopt, false, false));
       },
       *fromBob.cid, "от Боба"},
      {"an own device edits the peer's message",
       [&] { await(bob.phone->sendAsUser("alice", MessagePayload::edit(*fromAlice.cid, "подмена"))); }, *fromAlice.cid,
       "от Алисы"},
      {"the peer edits the peer's message",
       [&] {
         await(alice.mac->direct->send("bob", MessagePayload::edit(*fromAlice.cid, "Алиса поправила"),
                                       std::string("text"), false, false));
       },
       *fromAlice.cid, "Алиса поправила"},
      {"an own device edits the user's message",
       [&] { await(bob.phone->sendAsUser("alice", MessagePayload::edit(*fromBob.cid, "Боб поправил"))); }, *fromBob.cid,
       "Боб поправил"},
      {"the phone relays the peer's edit",
       [&] {
         await(bob.phone->sendToOwnDevices([&] {
           auto p = relayedEdit;
           p.selfSyncPeerId = "alice";
           return p;
         }()));
       },
       *fromAlice.cid, "Алиса поправила (через телефон Боба)"},
      {"the peer deletes the peer's message",
       [&] {
         await(
             alice.mac->direct->send("bob", MessagePayload::revokeMessage(*fromAlice.cid), std::nullopt, false, false));
       },
       *fromAlice.cid, std::nullopt},
  };
  std::size_t refusals = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.send();
    ASSERT_EQ(bob.mac->receive().size(), 1u);
    EXPECT_EQ(bodyOf(c.cid), c.expected);
    if (c.expected && (*c.expected == "от Боба" || *c.expected == "от Алисы")) ++refusals;
    EXPECT_EQ(bob.mac->app.logLines("refused a").size(), refusals);
  }
  EXPECT_EQ(bob.mac->app.logLines("refused an edit of " + *fromBob.cid + " in peer:alice by alice").size(), 1u);
  EXPECT_EQ(bob.mac->app.logLines("refused a deletion of " + *fromBob.cid + " in peer:alice by alice").size(), 1u);
  EXPECT_EQ(bob.mac->app.logLines("refused an edit of " + *fromAlice.cid + " in peer:alice by own device").size(), 1u);
}

TEST(EditAuthority, WhoMayChangeWhichMessage) {
  ChatMessage mine;
  mine.isMine = true;
  mine.senderID = UserID("me");
  ChatMessage peers;
  peers.senderID = UserID("peer");
  ChatMessage someoneElses;
  someoneElses.senderID = UserID("other");
  ChatMessage noSender;
  struct Case {
    const char* name;
    const ChatMessage& target;
    EditAuthor author;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"me, my message", mine, {true, "me"}, true},
      {"me, the peer's message", peers, {true, "me"}, false},
      {"the peer, their message", peers, {false, "peer"}, true},
      {"the peer, my message", mine, {false, "peer"}, false},
      {"the peer, another member's message", someoneElses, {false, "peer"}, false},
      {"the peer, a message without sender", noSender, {false, "peer"}, false},
      {"a peer named like me, my message", mine, {false, "me"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(mayEdit(c.target, c.author), c.allowed) << c.name;
}

// An empty client message id is no id: such messages never take each
// other's place, and an edit naming an empty id edits nothing.
TEST_F(DirectSafetyTest, AnEmptyClientMessageIdCountsAsAbsent) {
  const auto raw = [](const Json& payload) { return toBytes(payload.dump()); };
  const Json first{{"v", 2}, {"kind", "text"}, {"body", "первое"}, {"cid", ""}};
  const Json second{{"v", 2}, {"kind", "text"}, {"body", "второе"}, {"cid", ""}};
  const Json edit{{"v", 2}, {"kind", "edit"}, {"body", "правка"}, {"edit_to", ""}};
  for (const auto& p : {first, second, edit}) {
    Json own = p;
    own["sp"] = "alice";
    await(bob.phone->sendRawAsUser("alice", raw(p), raw(own)));
  }
  const auto events = alice.mac->receive();
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) {
    ASSERT_NE(e.as<DirectInbound::Message>(), nullptr);
    EXPECT_EQ(e.as<DirectInbound::Message>()->message.clientMessageID, std::nullopt);
  }
  const auto& held = alice.mac->app.messages("peer:bob");
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].body, "первое");
  EXPECT_EQ(held[1].body, "второе");
  EXPECT_EQ(held[2].body, "правка");
}

}  // namespace
}  // namespace plimo::test
