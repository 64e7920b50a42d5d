// The one-to-one relay: sending per-device copies, the server's mismatch and
// rate rules as errors, draining, acknowledging, and the relay records.

#include "ApiTestSupport.h"

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Sends one-to-one messages as separate ciphertext copies for the recipient's devices and follows
// them until they are acknowledged. The constructor registers keys for bob's phone and for alice's
// own device; tests then act as alice through client and as bob through clientOf(bobPhone). A sent
// copy waits on the server, is offered at each drain, and leaves only after ackMessage. The key
// uploads are recorded like other requests, so tests look at the end of server.requests() or
// search it instead of counting from the start.
class RelayTest : public ApiTest {
 protected:
  RelayTest() {
    server.createUser("bob", "Боб");
    bobPhone = registered(server.createDevice("bob", Json{{"is_companion", false}, {"kind", "ios"}}));
    aliceMac = registered(me);
  }

  // A device with keys of protocol 2, and a client signed in as it.
  TestDevice registered(const TestDevice& device) {
    // A client of its own carries the device's token, so the fixture's client stays signed in as
    // alice. The await makes sure the keys are stored before a test sends anything.
    APIClient c(config);
    c.setDeviceToken(device.token);
    await(c.registerDeviceKeys(keyUpload(device.deviceId, "ios")));
    return device;
  }

  // The caller owns the client. Its token is separate, so bob's and alice's calls can be mixed in
  // one test.
  std::unique_ptr<APIClient> clientOf(const TestDevice& device) {
    auto c = std::make_unique<APIClient>(config);
    c->setDeviceToken(device.token);
    return c;
  }

  TestDevice bobPhone;
  TestDevice aliceMac;
};

}  // namespace

TEST_F(RelayTest, SendWritesOnlyTheMembersThatAreSet) {
  const SendResultDTO plain =
      await(client.sendDeviceCopies("bob", "c-1", {{bobPhone.deviceId, "Y3Q=", 1}}, {}, std::nullopt, false));
  EXPECT_FALSE(plain.message_id.empty());
  await(client.sendDeviceCopies("bob", "c-2", {{bobPhone.deviceId, "Y3Q=", 2}}, {}, "text", true));

  const auto seen = server.requests();
  // Counted from the end, because the fixture's key uploads come first in the list.
  const auto& first = seen[seen.size() - 2];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.path, "/v1/messages/send");
  // No content type and silent set to false leave both members out altogether, while self_copies
  // is written even when it is empty.
  EXPECT_EQ(first.json(), (Json{{"recipient_id", "bob"},
                                {"client_message_id", "c-1"},
                                {"device_copies",
                                 {{{"device_id", bobPhone.deviceId}, {"ciphertext", "Y3Q="}, {"signal_message_type", 1}}}},
                                {"self_copies", Json::array()}}));
  // The second send sets both optional values, so both members must now appear.
  const Json second = seen.back().json();
  EXPECT_EQ(second["silent"], true);
  EXPECT_EQ(second["content_type"], "text");
}

TEST_F(RelayTest, RefusalsArriveAsBadStatusWithTheServersText) {
  // Bob's phone is missing from the copies.
  const APIError mismatch = apiErrorOf(client.sendDeviceCopies("bob", "c-1", {}, {}, std::nullopt, false));
  EXPECT_EQ(mismatch.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(mismatch.status(), 409);
  EXPECT_NE(mismatch.text().find("device_mismatch"), std::string::npos);

  // A count of 1 refuses just the next send: the first call below gets 429 and the same call after
  // it succeeds.
  server.hook("POST", QStringLiteral("/test/throttle"), Json{{"user_id", "alice"}, {"count", 1}});
  const APIError throttled =
      apiErrorOf(client.sendDeviceCopies("bob", "c-1", {{bobPhone.deviceId, "x", 1}}, {}, std::nullopt, false));
  EXPECT_EQ(throttled.status(), 429);
  // The id "c-1" has been refused twice by now and is still accepted, so a caller may retry a
  // refused send under the same client_message_id.
  EXPECT_NO_THROW(
      await(client.sendDeviceCopies("bob", "c-1", {{bobPhone.deviceId, "x", 1}}, {}, std::nullopt, false)));
}

TEST_F(RelayTest, SentCopiesAreDrainedInOrderUntilAcknowledged) {
  const auto bob = clientOf(bobPhone);
  // The queue starts empty, so the two entries found later can only be the two sends below.
  EXPECT_TRUE(await(bob->drainPending()).empty());

  const auto m1 = await(client.sendDeviceCopies("bob", "c-1", {{bobPhone.deviceId, "b25l", 1}}, {}, "text", false));
  const auto m2 = await(client.sendDeviceCopies("bob", "c-2", {{bobPhone.deviceId, "dHdv", 2}}, {}, "text", false));

  auto pending = await(bob->drainPending());
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].message_id, m1.message_id);
  EXPECT_EQ(pending[0].sender_id, "alice");
  EXPECT_EQ(pending[0].ciphertext, "b25l");
  EXPECT_EQ(pending[0].signal_message_type, 1);
  // The request body does not name the sending device, so the server has to supply this id; it
  // matches the device whose token client uses.
  EXPECT_EQ(pending[0].sender_device_id, aliceMac.deviceId);
  EXPECT_EQ(pending[0].recipient_device_id, bobPhone.deviceId);
  EXPECT_FALSE(pending[0].group_id.has_value());
  EXPECT_FALSE(pending[0].sent_at.empty());
  EXPECT_EQ(pending[1].message_id, m2.message_id);

  // Not acknowledged: offered again.
  EXPECT_EQ(await(bob->drainPending()).size(), 2u);
  // Acknowledging works on one message id, not on everything up to it or on the whole drain: m1
  // goes and m2 stays.
  await(bob->ackMessage(m1.message_id));
  pending = await(bob->drainPending());
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].message_id, m2.message_id);

  const auto seen = server.requests();
  // Found by its path, since key uploads, sends and drains are recorded around it.
  const auto ack = std::find_if(seen.begin(), seen.end(), [](const auto& r) { return r.path.ends_with("/ack"); });
  // Must be an ASSERT: the lines below dereference the iterator, which would be invalid at the end
  // of the list.
  ASSERT_NE(ack, seen.end());
  EXPECT_EQ(ack->method, "POST");
  EXPECT_EQ(ack->path, "/v1/messages/" + m1.message_id + "/ack");
  // The message id travels in the path alone, so there is no body and hence no content type.
  EXPECT_TRUE(ack->body.isEmpty());
  EXPECT_FALSE(ack->hasHeader("content-type"));
  EXPECT_EQ(ack->header("authorization"), "Bearer " + bobPhone.token);
}

TEST_F(RelayTest, AcknowledgementsSucceedOnAnyTwoHundred) {
  server.injectFault("POST", "/v1/messages/*/ack", 200, "whatever");
  // The reply body is not JSON, and that must not matter: success depends on the status alone.
  EXPECT_NO_THROW(await(client.ackMessage("m1")));
  server.injectFault("POST", "/v1/messages/*/ack", 204, "");
  EXPECT_NO_THROW(await(client.ackMessage("m1")));
}

TEST_F(RelayTest, DrainRepliesDecodeStrictly) {
  // A bare list is the expected shape. The same list wrapped in an object is refused below, not
  // read as empty.
  server.injectFault("GET", "/v1/messages/pending", 200, "[]");
  EXPECT_TRUE(await(client.drainPending()).empty());

  server.injectFault("GET", "/v1/messages/pending", 200, R"({"messages":[]})");
  EXPECT_EQ(apiErrorOf(client.drainPending()).kind(), APIError::Kind::decoding);

  // One entry without sent_at fails the whole drain.
  server.injectFault("GET", "/v1/messages/pending", 200,
                     R"([{"message_id":"m1","sender_id":"u","ciphertext":"c","signal_message_type":2,"sent_at":"t"},
                         {"message_id":"m2","sender_id":"u","ciphertext":"c","signal_message_type":2}])");
  // The first entry is complete, yet the caller gets an error and not a shortened list, so a
  // missing message can't go unnoticed.
  EXPECT_EQ(apiErrorOf(client.drainPending()).kind(), APIError::Kind::decoding);
}

TEST(RelayRecords, PendingMessagesAndSendResultsReadStrictly) {
  // An optional member may be null, like group_id, or absent, like the device ids; both read as no
  // value. The unknown member "extra" is ignored.
  const auto m = PendingMessageDTO::fromJson(json::parse(
      R"({"message_id":"m","sender_id":"u","ciphertext":"c","signal_message_type":1,"sent_at":"t",
          "group_id":null,"sender_display_name":"Аня","extra":[1,2]})"));
  EXPECT_FALSE(m.group_id.has_value());
  EXPECT_FALSE(m.sender_device_id.has_value());
  EXPECT_FALSE(m.recipient_device_id.has_value());
  EXPECT_EQ(m.sender_display_name, "Аня");
  EXPECT_THROW(PendingMessageDTO::fromJson(json::parse(
                   R"({"message_id":"m","sender_id":"u","ciphertext":"c","signal_message_type":"1","sent_at":"t"})")),
               JsonError);
  // Optional does not mean lenient: group_id may be null or absent, but a number in its place
  // throws.
  EXPECT_THROW(PendingMessageDTO::fromJson(json::parse(
                   R"({"message_id":"m","sender_id":"u","ciphertext":"c","signal_message_type":1,"sent_at":"t",
                       "group_id":5})")),
               JsonError);

  // An unset queued stays apart from a boolean one: null and absent both give no value, true gives
  // true.
  EXPECT_FALSE(SendResultDTO::fromJson(json::parse(R"({"message_id":"m","queued":null})")).queued.has_value());
  EXPECT_FALSE(SendResultDTO::fromJson(json::parse(R"({"message_id":"m"})")).queued.has_value());
  EXPECT_EQ(SendResultDTO::fromJson(json::parse(R"({"message_id":"m","queued":true})")).queued, true);
  EXPECT_THROW(SendResultDTO::fromJson(json::parse(R"({"queued":true})")), JsonError);
}
