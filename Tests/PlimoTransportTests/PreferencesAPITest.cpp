// The sealed preferences blob against the test server: absent until first
// stored, replaced whole, announced to the user's other devices, and read
// strictly.

#include "RecordedRows.h"

#include "PlimoTransport/WebSocketClient.h"

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {
// Stores and fetches one opaque blob, a nonce and a ciphertext, and checks the requests, the
// decoded replies and the event on a second device's socket. The client takes raw bytes and writes
// them as Base64, while reading hands the Base64 text back undecoded. The live test calls mark()
// after its set-up and compares with expectRows, which looks only at requests carrying this
// client's token. Failures and odd replies come from injectFault.
class SealedPrefsTest : public RecordingTest {};
}  // namespace

TEST_F(SealedPrefsTest, SealedPrefsAreAbsentUntilStoredThenReplacedWhole) {
  // The user's phone listens for the change.
  const TestDevice phone = server.createDevice("alice", Json{{"is_companion", false}});
  WebSocketClient phoneSocket(config);
  phoneSocket.frames();
  phoneSocket.connect(phone.token, false);
  // The phone must be connected before the first put, or the announcement could go out with nobody
  // listening.
  ASSERT_TRUE(waitUntil([&] { return phoneSocket.state() == WSState::connected; }));

  mark();
  EXPECT_FALSE(await(client.sealedPrefs()).has_value());
  const Bytes nonce{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // Four bytes show both the alphabet and the padding: the first three become "+/+/", with plus
  // and slash rather than the URL-safe signs, and the last becomes "AQ==".
  await(client.putSealedPrefs(nonce, {0xfb, 0xff, 0xbf, 0x01}));
  const auto first = await(client.sealedPrefs());
  // Storing an empty blob is not deleting it: the next read returns a record with two empty
  // strings, not nothing.
  await(client.putSealedPrefs({}, {}));
  const auto second = await(client.sealedPrefs());

  expectRows({
      {"GET", "/v1/users/me/sealed-prefs", std::nullopt},
      {"PUT", "/v1/users/me/sealed-prefs", Json{{"nonce", "AAECAwQFBgcICQoL"}, {"ciphertext", "+/+/AQ=="}}},
      {"GET", "/v1/users/me/sealed-prefs", std::nullopt},
      {"PUT", "/v1/users/me/sealed-prefs", Json{{"nonce", ""}, {"ciphertext", ""}}},
      {"GET", "/v1/users/me/sealed-prefs", std::nullopt},
  });
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->nonce, "AAECAwQFBgcICQoL");
  EXPECT_EQ(first->ciphertext, "+/+/AQ==");
  EXPECT_TRUE(first->updated_at.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->nonce, "");
  EXPECT_EQ(second->ciphertext, "");

  const auto frame = await(phoneSocket.frames().next(), 10000);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ((*frame)["type"], "sealed_prefs_updated");
  phoneSocket.disconnect();
}

TEST_F(SealedPrefsTest, SealedPrefsRepliesAndFailures) {
  // 404 is "nothing stored", whatever its text; other statuses are failures.
  server.injectFault("GET", "/v1/users/me/sealed-prefs", 404, "gone fishing");
  EXPECT_FALSE(await(client.sealedPrefs()).has_value());
  for (const int status : {401, 500}) {
    server.injectFault("GET", "/v1/users/me/sealed-prefs", status, "no");
    const APIError e = apiErrorOf(client.sealedPrefs());
    EXPECT_EQ(e.kind(), APIError::Kind::badStatus);
    EXPECT_EQ(e.status(), status);
  }
  server.injectFault("PUT", "/v1/users/me/sealed-prefs", 500, "disk full");
  // The one-byte nonce gets as far as the server's answer, so the client itself does not check its
  // length.
  EXPECT_EQ(apiErrorOf(client.putSealedPrefs({1}, {2})).status(), 500);

  server.injectFault("GET", "/v1/users/me/sealed-prefs", 200, R"({"nonce":"bg==","ciphertext":"Yw=="})");
  const auto bare = await(client.sealedPrefs());
  ASSERT_TRUE(bare.has_value());
  // updated_at may be missing from a reply, but the reply below, which lacks the ciphertext, fails
  // to decode.
  EXPECT_FALSE(bare->updated_at.has_value());
  server.injectFault("GET", "/v1/users/me/sealed-prefs", 200, R"({"nonce":"bg==","updated_at":"t"})");
  EXPECT_EQ(apiErrorOf(client.sealedPrefs()).kind(), APIError::Kind::decoding);

  APIClient anonymous(config);
  // Without a token the call is an error, so it can't be mistaken for "nothing stored".
  EXPECT_EQ(apiErrorOf(anonymous.sealedPrefs()).kind(), APIError::Kind::notAuthenticated);
}

TEST(SealedPrefsRecord, WritesUpdatedAtOnlyWhenPresent) {
  SealedPrefsDTO prefs{"bg==", "Yw==", std::nullopt};
  // The exact comparison rules out a null updated_at as well.
  EXPECT_EQ(prefs.toJson(), (Json{{"nonce", "bg=="}, {"ciphertext", "Yw=="}}));
  prefs.updated_at = "2026-09-29T13:00:00Z";
  EXPECT_EQ(SealedPrefsDTO::fromJson(prefs.toJson()).updated_at, "2026-09-29T13:00:00Z");
}
