// What the user gave the window survives a crash and an outage: messages,
// edits, deletions for everyone, reactions and read marks are stored before
// the engine sees them, wait (without an alert) while the server cannot be
// reached, go out once each in their order when it can again, and are sent
// again after a restart with the same client message id. Only a refusal that
// no retry mends marks a message failed, and a failed message outlives the run.

#include "PlimoMac/Engine/DirectMessengerError.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoStore/LocalStore.h"
#include "PlimoTransport/APIError.h"
#include "Support/StateWorld.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using namespace std::chrono_literals;

namespace {

const ThreadID kChat("peer:anna");

std::exception_ptr offline() { return std::make_exception_ptr(APIError::transport("Connection refused")); }

std::vector<std::string> bodiesSent(const FakeEngine& engine) {
  std::vector<std::string> out;
  for (const FakeEngine::Sent& s : engine.sent) out.push_back(s.payload.body);
  return out;
}

std::vector<std::string> bodies(const std::vector<ChatMessage>& messages) {
  std::vector<std::string> out;
  for (const ChatMessage& m : messages) out.push_back(m.body);
  return out;
}

std::vector<DeliveryState> states(const std::vector<ChatMessage>& messages) {
  std::vector<DeliveryState> out;
  for (const ChatMessage& m : messages) out.push_back(m.state);
  return out;
}

// One of the user's sent messages, as the server confirmed it.
ChatMessage sentByMe(AppState& state, const std::string& id, const std::string& cid, const std::string& body) {
  ChatMessage m = message(id, kChat.rawValue(), 100, true, body, std::string("me-user"), cid);
  state.upsertLive({AppState::Incoming{m, std::string("Анна"), std::nullopt}}, true);
  return m;
}

}  // namespace

TEST(Outbox, MessagesTypedOfflineWaitThenGoOutOnceEachInOrder) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  world.engine->sendFailures = {offline()};
  for (const char* text : {"один", "два", "три"}) {
    state.sending()->sendText(text, kChat);
    world.clock.advance(std::chrono::milliseconds(10));
  }
  world.settle();

  // The first could not go; the others wait behind it, and nothing alarms the user.
  EXPECT_EQ(bodiesSent(*world.engine), std::vector<std::string>{"один"});
  EXPECT_EQ(states(shownMessages(state, kChat)),
            (std::vector<DeliveryState>{DeliveryState::sending, DeliveryState::sending, DeliveryState::sending}));
  EXPECT_FALSE(state.sending()->sendError());
  EXPECT_FALSE(state.navigation()->toast());

  // The connection returns: all three, in order, once each.
  state.setConnection(ConnectionState::online);
  world.settle();
  EXPECT_EQ(bodiesSent(*world.engine), (std::vector<std::string>{"один", "один", "два", "три"}));
  EXPECT_EQ(world.engine->sent[0].payload.cid, world.engine->sent[1].payload.cid);
  EXPECT_EQ(bodies(shownMessages(state, kChat)), (std::vector<std::string>{"один", "два", "три"}));
  EXPECT_EQ(states(shownMessages(state, kChat)),
            (std::vector<DeliveryState>{DeliveryState::sent, DeliveryState::sent, DeliveryState::sent}));
  EXPECT_TRUE(state.store()->listOutgoing().empty());
  EXPECT_EQ(bodies(state.store()->listMessages(kChat, 10)), (std::vector<std::string>{"один", "два", "три"}));
  state.setConnection(ConnectionState::online);
  world.settle();
  EXPECT_EQ(world.engine->sent.size(), 4u);
}

TEST(Outbox, AServerThatKeepsFailingIsTriedAgainLaterWhileConnected) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  world.engine->sendFailures = {std::make_exception_ptr(APIError::badStatus(503, "")),
                                std::make_exception_ptr(APIError::badStatus(429, ""))};
  state.sending()->sendText("потом", kChat);
  world.settle();
  ASSERT_EQ(world.engine->sent.size(), 1u);
  // Two pauses on the clock, each longer than the one before (2 s, then
  // 4 s), and it is sent.
  const std::vector<std::pair<std::chrono::seconds, std::size_t>> steps = {{2s, 2}, {2s, 2}, {2s, 3}, {60s, 3}};
  for (const auto& [pause, tries] : steps) {
    world.clock.advance(pause);
    world.settle();
    EXPECT_EQ(world.engine->sent.size(), tries);
  }
  EXPECT_EQ(shownMessages(state, kChat).at(0).state, DeliveryState::sent);
  EXPECT_FALSE(state.sending()->sendError());
}

TEST(Outbox, OnlyRefusalsThatNoRetryMendsMarkAMessageFailed) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool waits;
  };
  const std::vector<Case> cases = {
      {"no connection", offline(), true},
      {"an answer that did not read", std::make_exception_ptr(APIError::decoding("truncated")), true},
      {"request timeout", std::make_exception_ptr(APIError::badStatus(408, "")), true},
      {"too many requests", std::make_exception_ptr(APIError::badStatus(429, "")), true},
      {"server error", std::make_exception_ptr(APIError::badStatus(500, "")), true},
      {"bad gateway", std::make_exception_ptr(APIError::badStatus(502, "")), true},
      {"device not registered yet", std::make_exception_ptr(DirectMessengerError(DirectMessengerError::Kind::notRegistered)), true},
      {"bad request", std::make_exception_ptr(APIError::badStatus(400, R"({"detail":"bad"})")), false},
      {"forbidden", std::make_exception_ptr(APIError::badStatus(403, "")), false},
      {"too large", std::make_exception_ptr(APIError::badStatus(413, "")), false},
      {"signed out", std::make_exception_ptr(APIError::notAuthenticated()), false},
      {"peer needs an update", std::make_exception_ptr(DirectMessengerError(DirectMessengerError::Kind::peerNeedsUpdate)), false},
      {"keys that do not verify", std::make_exception_ptr(DirectMessengerError(DirectMessengerError::Kind::badBundle)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateWorld world;
    AppState& state = world.bootSignedIn();
    world.engine->sendFailures = {c.error};
    state.sending()->sendText("проверка", kChat);
    world.settle();
    const ChatMessage shown = shownMessages(state, kChat).at(0);
    EXPECT_EQ(shown.state, c.waits ? DeliveryState::sending : DeliveryState::failed);
    EXPECT_EQ(state.sending()->sendError().has_value(), !c.waits);
    // Either way the message outlives the run as the window shows it.
    EXPECT_EQ(state.store()->message(shown.id)->state, shown.state);
    EXPECT_EQ(state.store()->listOutgoing().size(), c.waits ? 1u : 0u);
  }
}

TEST(Outbox, WhatWasStillSendingAtACrashGoesOutAtTheNextStartWithItsClientID) {
  StateWorld world;
  AppState* state = &world.bootSignedIn();
  world.engine->sendFailures = {offline()};
  state->sending()->sendText("первое", kChat);
  world.clock.advance(std::chrono::milliseconds(10));
  state->sending()->sendText("второе", kChat);
  world.settle();
  const std::string firstCid = *shownMessages(*state, kChat).at(0).clientMessageID;
  const std::string secondCid = *shownMessages(*state, kChat).at(1).clientMessageID;
  ASSERT_EQ(world.engine->sent.size(), 1u);

  // The app ends without a word (the state goes as a kill would leave the
  // store); the next start shows both as sending and sends them, in order.
  state = &world.make();
  EXPECT_EQ(bodies(shownMessages(*state, kChat)), (std::vector<std::string>{"первое", "второе"}));
  EXPECT_EQ(states(shownMessages(*state, kChat)),
            (std::vector<DeliveryState>{DeliveryState::sending, DeliveryState::sending}));
  world.settle();
  ASSERT_EQ(bodiesSent(*world.engine), (std::vector<std::string>{"первое", "второе"}));
  EXPECT_EQ(world.engine->sent[0].payload.cid, firstCid);
  EXPECT_EQ(world.engine->sent[1].payload.cid, secondCid);

  // One copy of each in the store, the server's, and nothing left to send.
  const auto stored = state->store()->listMessages(kChat, 10);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].id.rawValue(), "srv:srv-1");
  EXPECT_EQ(stored[0].clientMessageID, firstCid);
  EXPECT_EQ(states(stored), (std::vector<DeliveryState>{DeliveryState::sent, DeliveryState::sent}));
  EXPECT_TRUE(state->store()->listOutgoing().empty());

  // A third start sends nothing again.
  state = &world.make();
  world.settle();
  EXPECT_TRUE(world.engine->sent.empty());
}

TEST(Outbox, AFailedMessageOutlivesTheRunAndItsRetryReplacesIt) {
  StateWorld world;
  AppState* state = &world.bootSignedIn();
  world.engine->sendFailures = {std::make_exception_ptr(APIError::badStatus(403, ""))};
  state->sending()->sendText("отказ", kChat);
  world.settle();
  state = &world.make();
  ASSERT_EQ(shownMessages(*state, kChat).size(), 1u);
  const ChatMessage failed = shownMessages(*state, kChat).at(0);
  EXPECT_EQ(failed.state, DeliveryState::failed);
  world.settle();
  EXPECT_TRUE(world.engine->sent.empty());  // never retried on its own

  // Deleted here, it is gone from the store too.
  state->removeMessage(failed.id, kChat);
  state = &world.make();
  EXPECT_TRUE(shownMessages(*state, kChat).empty());
}

TEST(Outbox, AMessageDeletedHereBeforeItLeftIsNotSent) {
  StateWorld world;
  AppState* state = &world.bootSignedIn();
  world.engine->sendFailures = {offline()};
  state->sending()->sendText("первое", kChat);
  world.clock.advance(std::chrono::milliseconds(10));
  state->sending()->sendText("передумал", kChat);
  world.settle();
  state->removeMessage(shownMessages(*state, kChat).at(1).id, kChat);
  state = &world.make();
  world.settle();
  EXPECT_EQ(bodiesSent(*world.engine), std::vector<std::string>{"первое"});
  EXPECT_EQ(bodies(state->store()->listMessages(kChat, 10)), std::vector<std::string>{"первое"});
}

TEST(Outbox, EditsDeletionsReactionsAndReadMarksWaitForTheConnectionAndOutliveARestart) {
  StateWorld world;
  AppState* state = &world.bootSignedIn();
  const ChatMessage edited = sentByMe(*state, "srv:m1", "c1", "было");
  const ChatMessage revoked = sentByMe(*state, "srv:m2", "c2", "лишнее");
  ChatMessage theirs = message("srv:m3", kChat.rawValue(), 120, false, "привет", std::string("anna"), "c3");
  state->upsertLive({AppState::Incoming{theirs, std::string("Анна"), std::nullopt}}, true);
  world.settle();

  world.engine->sendFailures = {offline()};
  state->sending()->edit(edited, "стало");
  state->sending()->deleteForEveryone(revoked);
  state->messageState()->react(theirs, "👍");
  state->messageState()->markRead(kChat);
  world.settle();
  // Shown here at once; sent nowhere yet; no notice for work that only waits.
  EXPECT_EQ(shownMessages(*state, kChat).at(0).body, "стало");
  EXPECT_EQ(shownMessages(*state, kChat).size(), 2u);
  EXPECT_TRUE(world.engine->revoked.empty());
  EXPECT_TRUE(world.engine->reactions.empty());
  EXPECT_TRUE(world.engine->readMarks.empty());
  EXPECT_FALSE(state->navigation()->toast());

  // The app ends; at the next start everything goes out, in the order given.
  state = &world.make();
  world.settle();
  ASSERT_EQ(world.engine->sent.size(), 1u);
  EXPECT_EQ(world.engine->sent[0].payload.kind, PayloadKind::edit);
  EXPECT_EQ(world.engine->sent[0].payload.editsCid, std::string("c1"));
  EXPECT_EQ(world.engine->sent[0].payload.body, "стало");
  EXPECT_TRUE(world.engine->sent[0].silent);
  ASSERT_EQ(world.engine->revoked.size(), 1u);
  EXPECT_EQ(world.engine->revoked[0].id, revoked.id);
  ASSERT_EQ(world.engine->reactions.size(), 1u);
  EXPECT_EQ(world.engine->reactions[0].serverID, "m3");
  EXPECT_EQ(world.engine->reactions[0].emoji, std::optional<std::string>("👍"));
  EXPECT_EQ(world.engine->readMarks, std::vector<ThreadID>{kChat});
  EXPECT_TRUE(state->store()->listOutgoing().empty());
}

TEST(Outbox, AReadMarkWaitingStandsForTheNewerOnes) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  world.engine->sendFailures = {offline()};
  state.sending()->sendText("сначала", kChat);
  world.settle();
  for (int i = 0; i < 3; ++i) state.messageState()->markRead(kChat);
  EXPECT_EQ(state.store()->listOutgoing().size(), 2u);
  state.setConnection(ConnectionState::online);
  world.settle();
  EXPECT_EQ(world.engine->readMarks, std::vector<ThreadID>{kChat});
}

TEST(Outbox, ARefusedEditOrDeletionIsToldAndNotTriedAgain) {
  StateWorld world;
  AppState& state = world.bootSignedIn();
  const ChatMessage mine = sentByMe(state, "srv:m1", "c1", "было");
  world.engine->sendFailures = {std::make_exception_ptr(APIError::badStatus(403, R"({"detail":"нельзя"})"))};
  state.sending()->edit(mine, "стало");
  world.settle();
  EXPECT_EQ(shownMessages(state, kChat).at(0).body, "стало");  // stays here
  ASSERT_TRUE(state.navigation()->toast());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось изменить сообщение");
  EXPECT_EQ(state.navigation()->toast()->subtitle, std::string("ошибка сервера 403 — нельзя"));

  world.engine->revokeFailures = {std::make_exception_ptr(APIError::badStatus(404, ""))};
  state.sending()->deleteForEveryone(shownMessages(state, kChat).at(0));
  world.settle();
  EXPECT_TRUE(shownMessages(state, kChat).empty());
  EXPECT_EQ(state.navigation()->toast()->title, "Не удалось удалить у всех");
  EXPECT_TRUE(state.store()->listOutgoing().empty());
  state.setConnection(ConnectionState::online);
  world.settle();
  EXPECT_EQ(world.engine->sent.size(), 1u);
  EXPECT_EQ(world.engine->revoked.size(), 1u);
}
