// The test server is strict about what clients send, so encoding faults of
// the client cannot pass unnoticed. These requests are made by hand, without
// any client code.

#include "ApiTestSupport.h"

using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Sends hand-written requests straight to the test server and checks the status it answers with.
// The fixture creates alice's account while its members are set up, so the server has to be
// declared before the device it hands out. auth() turns that device's token into headers, and
// registration() supplies a body the server accepts; the key tests change one thing in a copy of
// it and expect 400. The last tests cover headers, queries and routes, and how many calls an
// injected fault lasts.
class StrictServerTest : public ::testing::Test {
 protected:
  TestServer server;
  TestDevice me = server.createAccount("alice");

  // The content type is added on request, so a test can send JSON without it and see that refused.
  std::map<QByteArray, QByteArray> auth(bool json = false) const {
    std::map<QByteArray, QByteArray> h{{"Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(me.token)}};
    if (json) h["Content-Type"] = "application/json";
    return h;
  }

  // Keys made once with Python's cryptography package: an Ed25519 identity
  // key, an X25519 signed prekey and the identity's signature over its 32
  // bytes, and one X25519 one-time prekey.
  static constexpr const char* kIdentity = "A6EHv/POEL4dcN0Y50vAmWfk1jCbpQ1fHdyGZBJVMbg=";
  static constexpr const char* kPrekey = "NYBy1jZYgNGu6jKa35EhODhR7SGijjt16WXQ0s0WYlQ=";
  static constexpr const char* kSignature =
      "sYxWBPbCHPwOMdMUqxqiLOErZXC7BkoifwpRyJagPQ/bQA0g35GquHGG/bQA5G6E2NZEvDLxc4f/HK8+kQUqDg==";
  static constexpr const char* kOneTime = "eaYx7t4b+cmPEgMs3q3Q56B5OY/HhriMyEbsia+FpRo=";

  // The body is built once and shared as a constant, so tests copy it before changing a field. Its
  // keys and signature belong together: replacing one of them breaks the verification.
  static const Json& registration() {
    static const Json body{{"identity_key_pub", kIdentity}, {"signed_prekey_pub", kPrekey},
                           {"signed_prekey_sig", kSignature}, {"signed_prekey_id", 1},
                           {"kind", "mac"}, {"one_time_prekeys", Json::array({{{"prekey_id", 1}, {"prekey_pub", kOneTime}}})},
                           {"protocol", 2}};
    return body;
  }

  // Returns just the status, for tests that do not look at the reply's body.
  int registered(const Json& body) {
    return server.call("POST", QStringLiteral("/v1/devices/keys"), QByteArray::fromStdString(body.dump()), auth(true))
        .status;
  }
};

}  // namespace

TEST_F(StrictServerTest, BodiesMustHaveExactlyTheKnownKeysAndTypes) {
  // Applies one change to a fresh copy, so the cases do not affect one another.
  auto with = [](std::function<void(Json&)> change) {
    Json j = registration();
    change(j);
    return j;
  };
  // The optional label may be left out, as the unchanged body does, but not sent as null. The
  // value 1.0 is written to JSON with its decimal point, so the server sees a float where it wants
  // an integer.
  const std::pair<const char*, Json> refused[] = {
      {"unknown key", with([](Json& j) { j["extra"] = 1; })},
      {"missing key", with([](Json& j) { j.erase("protocol"); })},
      {"null optional", with([](Json& j) { j["label"] = nullptr; })},
      {"float for integer", with([](Json& j) { j["signed_prekey_id"] = 1.0; })},
      {"text for integer", with([](Json& j) { j["protocol"] = "2"; })},
      {"bad prekey", with([](Json& j) { j["one_time_prekeys"] = Json::array({{{"prekey_id", 1}}}); })},
  };
  for (const auto& [what, body] : refused) {
    const auto answer = server.call("POST", QStringLiteral("/v1/devices/keys"), QByteArray::fromStdString(body.dump()),
                                    auth(true));
    EXPECT_EQ(answer.status, 400) << what;
    EXPECT_TRUE(answer.body.contains("detail")) << what;
  }
  // The unchanged body is accepted, which shows that the refusals above come from the single
  // change in each case.
  EXPECT_EQ(server.call("POST", QStringLiteral("/v1/devices/keys"), QByteArray::fromStdString(registration().dump()),
                        auth(true))
                .status,
            200);
}

TEST_F(StrictServerTest, KeysThatAreNotBase64AndASignatureThatDoesNotVerifyAreRefused) {
  auto with = [](const char* key, Json value) {
    Json j = registration();
    j[key] = std::move(value);
    return j;
  };
  // The bit is flipped in the decoded bytes, which are then encoded again. The text stays proper
  // base64 of the same length, so it is the verification that fails and not the decoding.
  QByteArray flipped = QByteArray::fromBase64(kSignature);
  flipped[10] = char(flipped[10] ^ 1);
  // kOneTime is well-formed key text, so the two cases that put it in another key's place pass the
  // base64 check and fail on the signature. The remaining cases fail on the form of the text or on
  // the flipped bit.
  const std::pair<const char*, Json> refused[] = {
      {"identity key with a space", with("identity_key_pub", "A6EHv/POEL4dcN0Y50vAmWfk1jCbpQ1fHdyGZBJV Mbg=")},
      {"prekey in URL-safe letters", with("signed_prekey_pub", "NYBy1jZYgNGu6jKa35EhODhR7SGijjt16WXQ0s0WYlQ_")},
      {"signature not base64", with("signed_prekey_sig", "@@not base64@@")},
      {"empty identity key", with("identity_key_pub", "")},
      {"one flipped bit in the signature", with("signed_prekey_sig", flipped.toBase64().toStdString())},
      {"the signature of another prekey", with("signed_prekey_pub", kOneTime)},
      {"signed by another identity", with("identity_key_pub", kOneTime)},
      {"one-time prekey not base64",
       with("one_time_prekeys", Json::array({{{"prekey_id", 1}, {"prekey_pub", "%%"}}}))},
  };
  for (const auto& [what, body] : refused) EXPECT_EQ(registered(body), 400) << what;
  EXPECT_EQ(registered(registration()), 200);

  // The device has registered its keys by now, so this refusal is about the prekey text "x". The
  // refill route checks keys just as registration does.
  const Json refill{{"replace_existing", false}, {"one_time_prekeys", Json::array({{{"prekey_id", 2}, {"prekey_pub", "x"}}})}};
  EXPECT_EQ(server.call("POST", QStringLiteral("/v1/devices/keys/prekeys"), QByteArray::fromStdString(refill.dump()),
                        auth(true))
                .status,
            400);
}

TEST_F(StrictServerTest, SilentIsOnlyEverTrue) {
  // A message that is not silent has to leave the key out; sending false gets 400.
  const Json send{{"recipient_id", "alice"}, {"client_message_id", "c"}, {"device_copies", Json::array()},
                  {"self_copies", Json::array()}, {"silent", false}};
  EXPECT_EQ(server.call("POST", QStringLiteral("/v1/messages/send"), QByteArray::fromStdString(send.dump()), auth(true))
                .status,
            400);
}

TEST_F(StrictServerTest, HeadersQueriesAndBodiesOutsideTheRoutesRulesAreRefused) {
  // The body is a valid registration, so the 415 below is due to the missing content type alone.
  // Ten calls are made in this test and ten are counted at its end, so creating the account leaves
  // no entry in the log.
  const QByteArray body = QByteArray::fromStdString(registration().dump());
  // JSON without its content type.
  EXPECT_EQ(server.call("POST", QStringLiteral("/v1/devices/keys"), body, auth()).status, 415);
  // A body where none belongs.
  EXPECT_EQ(server.call("GET", QStringLiteral("/v1/devices"), "x", auth()).status, 400);
  // Unknown query keys.
  EXPECT_EQ(server.call("GET", QStringLiteral("/v1/devices?x=1"), {}, auth()).status, 400);
  // The key is known here but "no" is not an accepted value; the client sends "false".
  EXPECT_EQ(server.call("GET", QStringLiteral("/v1/users/alice/devices?include_one_time_prekeys=no"), {}, auth()).status,
            400);
  // No token, a wrong token, or a token where none belongs.
  EXPECT_EQ(server.call("GET", QStringLiteral("/v1/devices")).status, 401);
  EXPECT_EQ(server.call("GET", QStringLiteral("/v1/devices"), {}, {{"Authorization", "Bearer nope"}}).status, 401);
  EXPECT_EQ(server.call("GET", QStringLiteral("/v1/devices/companion/pairing/p"), {}, auth()).status, 400);
  // Chunk indexes are plain decimals.
  EXPECT_EQ(server.call("GET", QStringLiteral("/v1/backups/b/chunks/012"), {}, auth()).status, 400);
  // Unknown endpoints and methods.
  EXPECT_EQ(server.call("GET", QStringLiteral("/v1/nothing"), {}, auth()).status, 404);
  // The path exists and the method does not fit, which gives 405; an unknown path gives 404.
  EXPECT_EQ(server.call("PUT", QStringLiteral("/v1/devices"), {}, auth()).status, 405);
  // Everything was recorded, refused or not.
  EXPECT_EQ(server.requests().size(), 10u);
}

TEST_F(StrictServerTest, FaultsApplyToTheNextCallsOfARouteOnly) {
  // The last argument is the number of calls the fault lasts: two answers of 503, then the third
  // call reaches the real route and gets 200.
  server.injectFault("GET", "/v1/devices", 503, "down", 2);
  EXPECT_EQ(server.call("GET", QStringLiteral("/v1/devices"), {}, auth()).status, 503);
  const auto second = server.call("GET", QStringLiteral("/v1/devices"), {}, auth());
  EXPECT_EQ(second.status, 503);
  EXPECT_EQ(second.body, "down");
  EXPECT_EQ(server.call("GET", QStringLiteral("/v1/devices"), {}, auth()).status, 200);
}
