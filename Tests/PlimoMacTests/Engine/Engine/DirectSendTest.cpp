// Sending one-to-one messages: who gets a copy, the one retry after a device
// mismatch (and after an unreachable peer or a bad bundle), and what a failed
// upload leaves of the sessions it opened.

#include "PlimoMac/State/MessageTexts.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Uuid.h"
#include "Support/EngineWorld.h"
#include "Support/SendRecords.h"

#include "PlimoMac/State/AppState.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

// A device of `userId` registered straight with the server, with the given
// protocol and kind; its signed prekey's signature fails when `badSignature`.
TestDevice rawDevice(TestServer& server, const std::string& userId, int protocol, const std::string& kind,
                     bool badSignature = false) {
  const TestDevice d = server.createDevice(userId, Json{{"is_companion", kind == "mac" || kind == "web"}});
  const auto identity = crypto::Ed25519PrivateKey::generate();
  const auto spk = crypto::X25519PrivateKey::generate();
  Bytes sig = identity.sign(spk.publicKey().raw());
  if (badSignature) sig[0] ^= 1;
  // Stored as given: the server's registration refuses a failing signature.
  const Json body{{"device_id", d.deviceId},
                  {"identity_key_pub", base64Encode(identity.publicKey().raw())},
                  {"signed_prekey_pub", base64Encode(spk.publicKey().raw())},
                  {"signed_prekey_sig", base64Encode(sig)},
                  {"signed_prekey_id", 7},
                  {"kind", kind},
                  {"protocol", protocol}};
  const auto answer = server.call("POST", "/test/devices/keys", QByteArray::fromStdString(body.dump()),
                                  {{"Content-Type", "application/json"}});
  if (answer.status != 200) throw std::runtime_error("raw registration failed");
  return d;
}

template <class F>
DirectMessengerError::Kind directErrorOf(F&& f) {
  try {
    f();
  } catch (const DirectMessengerError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no DirectMessengerError";
  return DirectMessengerError::Kind::notRegistered;
}

std::string sessionKey(const std::string& user, const std::string& device) { return user + ":" + device; }

TEST(DirectSend, ADeviceMismatchGivesExactlyOneRetryWithFreshLists) {
  EngineWorld world;
  TestUser& a = world.addUser("alice");
  TestUser& b = world.addUser("bob");
  a.mac->sendText("bob", "первое");

  // Bob signs in on a second phone after Alice's computer listed his devices:
  // the server refuses the stale copy set once, the retry reaches all three.
  auto secondPhone = std::make_unique<PhoneDouble>(
      world.server, world.server.createDevice("bob", Json{{"is_companion", false}, {"kind", "ios"}}));
  await(secondPhone->registerDevice());
  const int fetchesBefore = requestCount(world.server, "GET", "/v1/users/bob/devices");
  a.mac->sendText("bob", "второе");

  const auto sends = SendRecord::all(world.server, a.mac->device.token);
  ASSERT_EQ(sends.size(), 3u);
  EXPECT_EQ(sends[1].clientMessageId, sends[2].clientMessageId);
  EXPECT_EQ(sends[2].targets(),
            (std::set<std::string>{b.mac->deviceId(), b.phone->deviceId(), secondPhone->deviceId()}));
  EXPECT_EQ(sends[2].copyFor(secondPhone->deviceId()).type, 1);
  EXPECT_EQ(requestCount(world.server, "GET", "/v1/users/bob/devices"), fetchesBefore + 1);

  await(secondPhone->receive());
  ASSERT_EQ(secondPhone->payloadsFrom("alice").size(), 1u);
  EXPECT_EQ(secondPhone->payloadsFrom("alice")[0].body, "второе");
  const auto atBob = b.mac->receive();
  ASSERT_EQ(atBob.size(), 2u);
  EXPECT_EQ(atBob[1].as<DirectInbound::Message>()->message.body, "второе");
}

TEST(DirectSend, ASecondMismatchOrAnotherRefusalEndsTheSend) {
  EngineWorld world;
  TestUser& a = world.addUser("alice");
  TestUser& b = world.addUser("bob");

  // Both attempts refused: the error comes through, and the sessions each
  // attempt opened are gone, so the second attempt opened them again.
  world.server.injectFault("POST", "/v1/messages/send", 409, R"({"detail":"device_mismatch"})", 2);
  const APIError twice = apiErrorOf([&] { a.mac->sendText("bob", "x"); });
  EXPECT_EQ(twice.status(), 409);
  auto sends = SendRecord::all(world.server);
  ASSERT_EQ(sends.size(), 2u);
  for (const auto& copy : sends[1].allCopies()) EXPECT_EQ(copy.type, 1);
  EXPECT_EQ(a.mac->direct->sessionStore().entry(sessionKey("bob", b.mac->deviceId())), nullptr);
  EXPECT_EQ(a.mac->direct->sessionStore().entry(sessionKey("alice", a.phone->deviceId())), nullptr);

  // A conflict of another kind is not retried.
  world.server.injectFault("POST", "/v1/messages/send", 409, R"({"detail":"something else"})", 1);
  EXPECT_EQ(apiErrorOf([&] { a.mac->sendText("bob", "y"); }).status(), 409);
  EXPECT_EQ(SendRecord::all(world.server).size(), 3u);

  // A lost connection may have delivered the message: its new sessions stay,
  // and the next message rides them.
  // (Qt sends a request once more when its connection closes unanswered.)
  world.server.injectDrop("POST", "/v1/messages/send", 2);
  EXPECT_EQ(apiErrorOf([&] { a.mac->sendText("bob", "z"); }).kind(), APIError::Kind::transport);
  EXPECT_NE(a.mac->direct->sessionStore().entry(sessionKey("bob", b.mac->deviceId())), nullptr);
  a.mac->sendText("bob", "снова");
  sends = SendRecord::all(world.server);
  for (const auto& copy : sends.back().allCopies()) EXPECT_EQ(copy.type, 2);
}

TEST(DirectSend, OnlyCapableDevicesGetCopiesAndCompanionsAloneCannotCarryAChat) {
  EngineWorld world;
  TestUser& a = world.addUser("alice");

  // Only a computer: unreachable, after a second look at both lists.
  world.addUser("carol", Clock::system(), false);
  const int before = requestCount(world.server, "GET", "/v1/users/carol/devices");
  EXPECT_EQ(directErrorOf([&] { a.mac->sendText("carol", "x"); }), DirectMessengerError::Kind::peerNeedsUpdate);
  EXPECT_EQ(requestCount(world.server, "GET", "/v1/users/carol/devices"), before + 2);
  EXPECT_TRUE(a.mac->app.logLines("bundles for peer").empty());

  // An old phone (protocol 1) does not help, and gets nothing.
  world.server.createUser("dave");
  rawDevice(world.server, "dave", 1, "ios");
  rawDevice(world.server, "dave", 2, "web");
  EXPECT_EQ(directErrorOf([&] { a.mac->sendText("dave", "x"); }), DirectMessengerError::Kind::peerNeedsUpdate);

  // A phone and a second computer: one copy each. The sender's own computer,
  // which its own list includes, never gets one.
  world.server.createUser("erin");
  const TestDevice erinPhone = rawDevice(world.server, "erin", 2, "ios");
  const TestDevice erinMac = rawDevice(world.server, "erin", 2, "mac");
  rawDevice(world.server, "erin", 1, "android");
  a.mac->sendText("erin", "x");
  const auto last = SendRecord::all(world.server).back();
  EXPECT_EQ(last.targets(), (std::set<std::string>{erinPhone.deviceId, erinMac.deviceId}));
  EXPECT_EQ(last.selfTargets(), std::set<std::string>{a.phone->deviceId()});
}

TEST(DirectSend, SelfOnlySendsAndNotesWithoutAnotherDevice) {
  EngineWorld world;
  TestUser& solo = world.addUser("solo", Clock::system(), false);
  world.server.createUser("bob");

  // A resend request or note with no other device: an empty upload for the
  // former, nothing at all for the latter.
  const std::string id =
      await(solo.mac->direct->send("bob", MessagePayload::sessionSetup(), "session_setup", true, true));
  EXPECT_FALSE(id.empty());
  auto sends = SendRecord::all(world.server);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].recipientId, "solo");
  EXPECT_TRUE(sends[0].allCopies().empty());
  EXPECT_TRUE(sends[0].silent);

  const std::string local = await(solo.mac->direct->sendNote(MessagePayload::text("заметка")));
  EXPECT_TRUE(Uuid::parse(local));
  EXPECT_EQ(SendRecord::all(world.server).size(), 1u);

  // With a phone the note goes to it, silent, as a session-set-up event.
  world.addPhone(solo);
  solo.mac->restartMessenger();  // the cached own list predates the phone
  await(solo.mac->direct->sendNote(MessagePayload::text("заметка")));
  sends = SendRecord::all(world.server);
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[1].contentType, "session_setup");
  EXPECT_EQ(sends[1].selfTargets(), std::set<std::string>{solo.phone->deviceId()});
  await(solo.phone->receive());
  const auto got = solo.phone->payloadsFrom("solo");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, PayloadKind::sessionSetup);
  ASSERT_TRUE(got[0].note);
  EXPECT_EQ(MessagePayload::decode(*got[0].note).body, "заметка");
}

TEST(DirectSend, ABadBundleFailsAfterTwoLoggedAttemptsAndKeepsNoHalfOpenedSession) {
  EngineWorld world;
  TestUser& a = world.addUser("alice");
  world.server.createUser("frank");
  const TestDevice good = rawDevice(world.server, "frank", 2, "ios");
  rawDevice(world.server, "frank", 2, "ios", true);

  EXPECT_EQ(directErrorOf([&] { a.mac->sendText("frank", "x"); }), DirectMessengerError::Kind::badBundle);
  EXPECT_EQ(requestCount(world.server, "GET", "/v1/users/frank/devices"), 2);
  EXPECT_TRUE(SendRecord::all(world.server).empty());
  const auto logged = a.mac->app.logLines("bundles for peer frank");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("verify=false"), std::string::npos);
  EXPECT_NE(
      logged[0].find("  peer device=" + good.deviceId + " proto=2 extra=false id=32B spk=32B sig=64B verify=true"),
      std::string::npos)
      << logged[0];
  // The good device's session was opened before the bad bundle stopped the
  // attempt; no copy went out, so it must not stay.
  EXPECT_EQ(a.mac->direct->sessionStore().entry(sessionKey("frank", good.deviceId)), nullptr);
}

TEST(DirectSend, AnUnregisteredComputerSendsNothingAndAnUnreadableSessionIsReplaced) {
  EngineWorld world;
  TestUser& a = world.addUser("alice");
  TestUser& b = world.addUser("bob");

  a.mac->secrets.setString("junk", Keychain::Account::ratchetSessions);
  a.mac->sendText("bob", "x");
  // A stored entry that does not read back counts as no session.
  a.mac->secrets.setString(Json{{sessionKey("bob", b.mac->deviceId()), {{"rk", 5}}}}.dump(),
                           Keychain::Account::ratchetSessions);
  a.mac->restartMessenger();
  a.mac->sendText("bob", "y");
  const auto last = SendRecord::all(world.server).back();
  EXPECT_EQ(last.copyFor(b.mac->deviceId()).type, 1);

  a.mac->secrets.remove(Keychain::Account::userDeviceID);
  const auto requests = world.server.requests().size();
  EXPECT_EQ(directErrorOf([&] { a.mac->sendText("bob", "z"); }), DirectMessengerError::Kind::notRegistered);
  EXPECT_EQ(world.server.requests().size(), requests);
}

// An incoming message may open a new session with a device while a send that
// opened one with the same device waits for its upload; when the upload then
// fails, the incoming session must survive the rollback.
TEST(DirectSend, TheRollbackOfAFailedUploadRemovesOnlyWhatItWrote) {
  EngineWorld world;
  TestUser& a = world.addUser("alice");
  TestUser& b = world.addUser("bob");
  // Alice's computer knows both users' devices but has no session with them.
  world.server.injectFault("POST", "/v1/messages/send", 409, R"({"detail":"device_mismatch"})", 2);
  apiErrorOf([&] { a.mac->sendText("bob", "x"); });
  ASSERT_EQ(a.mac->direct->sessionStore().entry(sessionKey("bob", b.phone->deviceId())), nullptr);

  await(b.phone->sendAsUser("alice", MessagePayload::text("с телефона")));
  const auto pending = a.mac->pending();
  ASSERT_EQ(pending.size(), 1u);

  world.server.injectFault("POST", "/v1/messages/send", 500, R"({"detail":"down"})");
  auto sending = a.mac->direct->send("bob", MessagePayload::text("y"), std::string("text"), false, false);
  // The send now waits for its upload; the phone's opening message is opened
  // in between (the lists are cached, so opening needs no request).
  const auto opened = await(a.mac->direct->open(pending[0]));
  ASSERT_TRUE(opened);
  const Json received = *a.mac->direct->sessionStore().entry(sessionKey("bob", b.phone->deviceId()));
  EXPECT_EQ(apiErrorOf([&] { await(std::move(sending)); }).status(), 500);

  EXPECT_EQ(*a.mac->direct->sessionStore().entry(sessionKey("bob", b.phone->deviceId())), received);
  EXPECT_EQ(a.mac->direct->sessionStore().entry(sessionKey("bob", b.mac->deviceId())), nullptr);
  a.mac->sendText("bob", "z");
  const auto last = SendRecord::all(world.server).back();
  EXPECT_EQ(last.copyFor(b.phone->deviceId()).type, 2);
  EXPECT_EQ(last.copyFor(b.mac->deviceId()).type, 1);
  await(b.phone->receive());
  EXPECT_EQ(b.phone->payloadsFrom("alice").back().body, "z");
}

TEST(DirectSend, DescribeGivesTheRussianSentences) {
  EXPECT_EQ(texts::describe(DirectMessengerError(DirectMessengerError::Kind::notRegistered)),
            "этот компьютер ещё не зарегистрирован как устройство");
  EXPECT_EQ(texts::describe(DirectMessengerError(DirectMessengerError::Kind::badBundle)),
            "ключи одного из устройств не прошли проверку (подробности в журнале)");
  EXPECT_EQ(texts::describe(DirectMessengerError(DirectMessengerError::Kind::peerNeedsUpdate)),
            "собеседнику нужно обновить Plimo");
  EXPECT_EQ(texts::describe(APIError::badStatus(409, R"({"detail":"device_mismatch"})")),
            "ошибка сервера 409 — device_mismatch");
  EXPECT_EQ(texts::describe(APIError::badStatus(500, "oops")), "ошибка сервера 500");
  EXPECT_EQ(texts::describe(APIError::badStatus(400, R"({"detail":{"field":"x"}})")), R"(ошибка сервера 400 — {"field":"x"})");
}

}  // namespace
}  // namespace plimo::test
