// The outgoing pipeline as the user meets it: a message shows at once and
// ends confirmed or failed (with the reason and one line in the send log), the
// device dump of a failed one-to-one send, edits and deletion for everyone.

#include "PlimoCrypto/Primitives.h"
#include "PlimoMac/Engine/AppStateHooks.h"
#include "PlimoMac/Engine/DirectMessengerError.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/Base64.h"
#include "PlimoTransport/APIError.h"
#include "Support/StateWorld.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace plimo::test::sending {

// The send log is one file per test process: a test reads what it added.
class SendLogTail {
 public:
  SendLogTail() : start_(size()) {}
  std::string added() const {
    std::ifstream in(AppStateHooks::sendLogPath(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start_));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  static std::uintmax_t size() {
    std::error_code missing;
    const auto n = std::filesystem::file_size(AppStateHooks::sendLogPath(), missing);
    return missing ? 0 : n;
  }
  std::uintmax_t start_;
};

const ChatMessage& only(AppState& state, const std::string& thread) {
  const auto& list = shownMessages(state, ThreadID(thread));
  if (list.size() != 1) throw std::runtime_error("expected one message in " + thread);
  return list.front();
}

// One of the user's sent messages in "peer:anna".
ChatMessage sentByMe(AppState& state, const std::string& cid = "c1", const std::string& body = "old") {
  ChatMessage m = message("srv:m1", "peer:anna", 100, true, body, std::string("me-user"), cid);
  state.upsertLive({AppState::Incoming{m, std::string("Анна"), std::nullopt}}, true);
  return m;
}

std::string b64(const Bytes& bytes) { return base64Encode(bytes); }

}  // namespace plimo::test::sending

using namespace plimo::test::sending;

TEST(Sending, AMessageShowsAtOnceAndTakesItsServerCopy) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  state.sending()->sendText(" \n\t", ThreadID("peer:anna"));
  EXPECT_FALSE(state.messageState()->hasMessageList(ThreadID("peer:anna")));
  EXPECT_TRUE(world.engine->typingSignals.empty());

  state.sending()->sendText("  привет \n", ThreadID("peer:anna"));
  const ChatMessage& optimistic = only(state, "peer:anna");
  EXPECT_TRUE(optimistic.id.rawValue().rfind("local-", 0) == 0);
  EXPECT_EQ(optimistic.body, "привет");
  EXPECT_EQ(optimistic.state, DeliveryState::sending);
  EXPECT_TRUE(optimistic.clientMessageID);
  // The peer's typing indicator ends with the message.
  ASSERT_EQ(world.engine->typingSignals.size(), 1u);
  EXPECT_FALSE(world.engine->typingSignals[0].active);

  world.settle();
  const ChatMessage& confirmed = only(state, "peer:anna");
  EXPECT_EQ(confirmed.id.rawValue(), "srv:srv-1");
  EXPECT_EQ(confirmed.state, DeliveryState::sent);
  ASSERT_EQ(world.engine->sent.size(), 1u);
  EXPECT_EQ(world.engine->sent[0].payload.body, "привет");
  EXPECT_EQ(world.engine->sent[0].payload.cid, confirmed.clientMessageID);
  EXPECT_FALSE(world.engine->sent[0].contentType);
  EXPECT_FALSE(state.sending()->sendError());

  // Groups and a socket that is down get no typing signal.
  world.engine->connected = false;
  state.sending()->sendText("hi", ThreadID("peer:anna"));
  world.engine->connected = true;
  state.sending()->sendText("hi", ThreadID("group:g1"));
  EXPECT_EQ(world.engine->typingSignals.size(), 1u);
}

// The peer's device can take a message before the answer to its send reaches
// the sender: the receipt that overtook the answer is not lost, and the
// message is confirmed as delivered, in the window and in the store.
TEST(Sending, AReceiptThatOvertakesTheSendsAnswerMarksTheMessageDelivered) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  world.engine->beforeAnswer = [&](const std::string& serverID) { state.markDelivered(serverID); };
  state.sending()->sendText("первое", ThreadID("peer:anna"));
  world.settle();
  const ChatMessage& early = only(state, "peer:anna");
  EXPECT_EQ(early.id.rawValue(), "srv:srv-1");
  EXPECT_EQ(early.state, DeliveryState::delivered);
  const auto stored = state.store()->listMessages(ThreadID("peer:anna"), 10, std::nullopt);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].state, DeliveryState::delivered);

  // In the usual order the receipt finds the confirmed message.
  world.engine->beforeAnswer = nullptr;
  state.sending()->sendText("второе", ThreadID("group:g1"));
  world.settle();
  ASSERT_EQ(shownMessages(state, ThreadID("group:g1")).size(), 1u);
  EXPECT_EQ(shownMessages(state, ThreadID("group:g1")).front().state, DeliveryState::sent);
  state.markDelivered("srv-2");
  EXPECT_EQ(shownMessages(state, ThreadID("group:g1")).front().state, DeliveryState::delivered);
}

// The peer's read mark names no message: for a send still waiting for its
// answer, the receipt that came before the mark is the sign the peer had it
// when it read. What the window and the store show once the answer arrives,
// for each order of receipt, read mark and answer.
TEST(Sending, APeerReadMarkBeforeTheSendsAnswerCoversOnlyWhatThePeerHadTaken) {
  struct Case {
    const char* order;
    std::vector<std::string> beforeAnswer;  // "delivered" or the reader's id
    std::vector<std::string> afterAnswer;
    DeliveryState shown;
  };
  const std::vector<Case> cases = {
      {"receipt, read, answer", {"delivered", "anna"}, {}, DeliveryState::read},
      {"answer, receipt, read", {}, {"delivered", "anna"}, DeliveryState::read},
      {"receipt, answer, read", {"delivered"}, {"anna"}, DeliveryState::read},
      // The peer read before its device took the message.
      {"read, receipt, answer", {"anna", "delivered"}, {}, DeliveryState::delivered},
      {"read, answer, receipt", {"anna"}, {"delivered"}, DeliveryState::delivered},
      // Someone else read their own chat.
      {"receipt, other's read, answer", {"delivered", "boris"}, {}, DeliveryState::delivered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    StateWorld world;
    AppState& state = world.bootSignedIn();
    const auto apply = [&](const std::vector<std::string>& events, const std::string& serverID) {
      for (const std::string& event : events) {
        if (event == "delivered")
          state.markDelivered(serverID);
        else
          state.markPeerRead(event);
      }
    };
    world.engine->beforeAnswer = [&](const std::string& serverID) { apply(c.beforeAnswer, serverID); };
    state.sending()->sendText("первое", ThreadID("peer:anna"));
    world.settle();
    apply(c.afterAnswer, "srv-1");
    EXPECT_EQ(only(state, "peer:anna").state, c.shown);
    EXPECT_EQ(state.store()->message(MessageID("srv:srv-1"))->state, c.shown);

    // A message sent after the mark is not covered by it, even when the
    // receipt for it overtakes the answer.
    world.engine->beforeAnswer = [&](const std::string& serverID) { state.markDelivered(serverID); };
    state.sending()->sendText("второе", ThreadID("peer:anna"));
    world.settle();
    const auto& list = shownMessages(state, ThreadID("peer:anna"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.back().id.rawValue(), "srv:srv-2");
    EXPECT_EQ(list.back().state, DeliveryState::delivered);
  }
}

TEST(Sending, AFailedSendIsMarkedExplainedAndLoggedOnce) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  const SendLogTail log;
  world.engine->sendFailures.push_back(std::make_exception_ptr(APIError::badStatus(413, R"({"detail":"x"})")));
  state.sending()->sendText("привет", ThreadID("peer:anna"));
  world.settle();

  const ChatMessage& failed = only(state, "peer:anna");
  EXPECT_EQ(failed.state, DeliveryState::failed);
  EXPECT_TRUE(failed.id.rawValue().rfind("local-", 0) == 0);  // never shown as sent
  EXPECT_EQ(state.sending()->sendError(), std::string("Не удалось отправить: ошибка сервера 413 — x"));
  const std::string line = log.added();
  EXPECT_EQ(line.rfind("2026-09-29 13:00:00 +0000 peer:anna ", 0), 0u) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_EQ(line.back(), '\n');
  // Kept, marked failed: a failed message outlives the run, and nothing
  // sends it again unasked.
  const auto stored = state.store()->listMessages(ThreadID("peer:anna"), 10, std::nullopt);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].state, DeliveryState::failed);
  EXPECT_TRUE(state.store()->listOutgoing().empty());
  // The log's folder is the user's alone.
  struct stat folder {};
  ASSERT_EQ(::stat(AppStateHooks::sendLogPath().parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST(Sending, APeerWithoutANewEnoughAppIsToldApartAndNotLogged) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  const SendLogTail log;
  world.engine->sendFailures.push_back(
      std::make_exception_ptr(DirectMessengerError(DirectMessengerError::Kind::peerNeedsUpdate)));
  state.sending()->sendText("привет", ThreadID("peer:anna"));
  world.settle();
  EXPECT_EQ(only(state, "peer:anna").state, DeliveryState::failed);
  EXPECT_EQ(state.sending()->sendError(),
            std::string("Собеседнику нужно обновить Plimo на телефоне, чтобы получать сообщения с этого компьютера."));
  EXPECT_EQ(log.added(), "");
}

TEST(Sending, TheDeviceDumpOfAFailedSendShowsSizesAndSignatureChecks) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  const SendLogTail log;

  const auto identity = crypto::Ed25519PrivateKey::generate();
  const Bytes prekey = crypto::X25519PrivateKey::generate().publicKey().raw();
  RemoteDeviceBundleDTO phone;
  phone.device_id = "phone-1";
  phone.identity_key_pub = b64(identity.publicKey().raw());
  phone.signed_prekey_pub = b64(prekey);
  phone.signed_prekey_sig = b64(identity.sign(prekey));
  phone.protocol = 2;
  RemoteDeviceBundleDTO broken = phone;
  broken.device_id = "mac-1";
  broken.kind = "mac";
  broken.protocol.reset();
  broken.signed_prekey_sig = "@@not base64@@";

  logBundles(state, world.clock.wallNow(), "anna", {phone, broken}, "me-user", {}, "mac-me");
  // An empty list leaves an empty line in its place.
  logBundles(state, world.clock.wallNow(), "anna", {}, "me-user", {phone}, "mac-me");
  EXPECT_EQ(log.added(),
            "2026-09-29 13:00:00 +0000 bundles for peer anna (me me-user, this Mac mac-me)\n"
            "  peer device=phone-1 proto=2 extra=false id=32B spk=32B sig=64B verify=true\n"
            "  peer device=mac-1 proto=1 extra=true id=32B spk=32B sig=-1B verify=false\n"
            "\n"
            "2026-09-29 13:00:00 +0000 bundles for peer anna (me me-user, this Mac mac-me)\n"
            "\n"
            "  self device=phone-1 proto=2 extra=false id=32B spk=32B sig=64B verify=true\n");
}

TEST(Editing, OnlyARealChangeOfOwnTextIsSentAndAFailureIsTold) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  const ChatMessage mine = sentByMe(state);

  ChatMessage withoutCid = mine;
  withoutCid.clientMessageID.reset();
  state.sending()->edit(withoutCid, "new");
  state.sending()->edit(mine, "  \n");  // never a deletion
  state.sending()->edit(mine, " old\n");
  world.settle();
  EXPECT_TRUE(world.engine->sent.empty());
  EXPECT_EQ(only(state, "peer:anna").body, "old");

  state.sending()->edit(mine, "  new text\n");
  EXPECT_EQ(only(state, "peer:anna").body, "new text");  // shown at once
  EXPECT_EQ(only(state, "peer:anna").edited, true);
  world.settle();
  ASSERT_EQ(world.engine->sent.size(), 1u);
  const FakeEngine::Sent& sent = world.engine->sent[0];
  EXPECT_EQ(sent.payload.kind, PayloadKind::edit);
  EXPECT_EQ(sent.payload.editsCid, std::string("c1"));
  EXPECT_EQ(sent.payload.body, "new text");
  EXPECT_EQ(sent.thread, ThreadID("peer:anna"));
  EXPECT_EQ(sent.contentType, std::string("edit"));
  EXPECT_TRUE(sent.silent);
  EXPECT_FALSE(state.navigation()->toast());

  // The server refuses it for good: the text stays here and the user learns why.
  world.engine->sendFailures.push_back(std::make_exception_ptr(APIError::badStatus(403, R"({"detail":"нельзя"})")));
  const ChatMessage current = only(state, "peer:anna");
  state.sending()->edit(current, "third");
  world.settle();
  EXPECT_EQ(only(state, "peer:anna").body, "third");
  ASSERT_TRUE(state.navigation()->toast());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось изменить сообщение");
  EXPECT_EQ(state.navigation()->toast()->subtitle, std::string("ошибка сервера 403 — нельзя"));
  EXPECT_FALSE(state.sending()->sendError());
}

TEST(Editing, DeletionForEveryoneIsImmediateAndAFailureIsTold) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  const ChatMessage mine = sentByMe(state);
  state.sending()->deleteForEveryone(mine);
  EXPECT_TRUE(shownMessages(state, ThreadID("peer:anna")).empty());
  EXPECT_TRUE(state.store()->listMessages(ThreadID("peer:anna"), 10, std::nullopt).empty());
  world.settle();
  ASSERT_EQ(world.engine->revoked.size(), 1u);
  EXPECT_EQ(world.engine->revoked[0].id, mine.id);
  EXPECT_FALSE(state.navigation()->toast());

  const ChatMessage second = sentByMe(state, "c2", "second");
  world.engine->revokeFailures.push_back(std::make_exception_ptr(APIError::badStatus(404, "")));
  state.sending()->deleteForEveryone(second);
  world.settle();
  EXPECT_TRUE(shownMessages(state, ThreadID("peer:anna")).empty());  // stays removed here
  ASSERT_TRUE(state.navigation()->toast());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось удалить у всех");
}

TEST(Editing, WithoutASessionNothingHappens) {
  StateWorld world;
  AppState& state = world.make();  // behind the pairing screen
  ChatMessage m = message("srv:m1", "peer:anna", 100, true, "old", std::string("me"), std::string("c1"));
  state.messageState()->setMessages(ThreadID("peer:anna"), {m});
  state.sending()->sendText("hi", ThreadID("peer:anna"));
  state.sending()->edit(m, "new");
  state.sending()->deleteForEveryone(m);
  world.settle();
  ASSERT_EQ(shownMessages(state, ThreadID("peer:anna")).size(), 1u);
  EXPECT_EQ(shownMessages(state, ThreadID("peer:anna"))[0].body, "old");
  EXPECT_FALSE(state.navigation()->toast());
  EXPECT_FALSE(state.sending()->sendError());
}
