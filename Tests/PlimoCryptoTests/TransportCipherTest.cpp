/*
 * Exercises a cipher that seals bytes, or a value turned into JSON, into one buffer 28 bytes
 * longer than the plaintext. openJSON works in two stages, authenticating the buffer and then
 * reading the JSON, and the tests tell the stages apart by error type: PrimitiveError for the
 * first, JsonError for the second. A local record and a LinkGrant both make the trip through
 * sealJSON and openJSON.
 */
#include "PlimoCrypto/TransportCipher.h"

#include "CryptoFixtures.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Pairing.h"

#include <gtest/gtest.h>

namespace plimo {
namespace {

using crypto::PrimitiveError;
using test::thrown;

// A record of our own with the usual toJson/fromJson shape.
struct Note {
  std::int64_t v = 2;
  std::string title;
  std::optional<std::string> body;

  Json toJson() const {
    Json j = Json::object();
    json::put(j, "v", v);
    json::put(j, "title", title);
    json::putOpt(j, "body", body);
    return j;
  }
  // v and title are required and body may be absent. The object holding just v in JsonRoundTrip
  // therefore gets past the first read and fails on title with keyNotFound.
  static Note fromJson(const Json& j) {
    return Note{json::req<std::int64_t>(j, "v"), json::req<std::string>(j, "title"),
                json::opt<std::string>(j, "body")};
  }
  friend bool operator==(const Note&, const Note&) = default;
};

TEST(TransportCipher, EmptyPlaintextIsNonceAndTag) {
  const TransportCipher cipher(crypto::randomBytes(32));
  const Bytes sealed = cipher.seal({});
  EXPECT_EQ(sealed.size(), 28u);
  EXPECT_EQ(cipher.open(sealed), Bytes{});

  // One byte short of the smallest possible buffer, a 12-byte nonce plus a 16-byte tag, so it is
  // refused for its size and not as a failed authentication.
  const auto e = thrown<PrimitiveError>([&] { cipher.open(Bytes(27, 0)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), PrimitiveError::Kind::incorrectParameterSize);
}

TEST(TransportCipher, JsonRoundTrip) {
  const TransportCipher cipher(crypto::randomBytes(32));
  const Note note{2, "grant / \"quoted\"", "тело"};
  const Bytes sealed = cipher.sealJSON(note);
  EXPECT_EQ(cipher.openJSON<Note>(sealed), note);
  // GCM does not pad, so the lengths differ by exactly 28. Escaping the slash or the quotes in the
  // title differently from json::dump would show up here.
  EXPECT_EQ(sealed.size(), json::dump(note.toJson()).size() + 28);
  EXPECT_NE(cipher.sealJSON(note), sealed);  // a fresh nonce every time

  // A plaintext of another shape fails in the JSON reader.
  const Bytes other = cipher.sealJSON(Json{{"v", 2}});
  const auto e = thrown<JsonError>([&] { cipher.openJSON<Note>(other); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), JsonError::Kind::keyNotFound);
}

TEST(TransportCipher, LinkGrantRoundTrip) {
  const TransportCipher cipher(crypto::randomBytes(32));
  LinkGrant grant;
  grant.v = 2;
  grant.deviceToken = "token";
  grant.sessionID = "session";
  grant.userID = "user";
  grant.selfDisplayName = "Me";
  grant.backupKeyB64 = "AAAA";
  grant.sealedPrefsKeyB64 = "BBBB";
  EXPECT_EQ(cipher.openJSON<LinkGrant>(cipher.sealJSON(grant)), grant);
}

TEST(TransportCipher, AnyChangedByteFailsAuthenticationBeforeJsonIsRead) {
  const TransportCipher cipher(crypto::randomBytes(32));
  const Bytes sealed = cipher.sealJSON(Note{2, "t", std::nullopt});
  // The loop runs over the nonce, the encrypted text and the tag alike, since a change in any of
  // them makes the tag check fail.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    Bytes tampered = sealed;
    tampered[i] ^= 0x01;
    // Opened as a Note and not as plain bytes, so that parsing ahead of authentication could
    // surface as a JsonError.
    const auto e = thrown<PrimitiveError>([&] { cipher.openJSON<Note>(tampered); });
    ASSERT_TRUE(e) << "byte " << i;
    EXPECT_EQ(e->kind(), PrimitiveError::Kind::authenticationFailure) << "byte " << i;
  }
  const auto e = thrown<PrimitiveError>([&] { TransportCipher(crypto::randomBytes(32)).open(sealed); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), PrimitiveError::Kind::authenticationFailure);
}

}  // namespace
}  // namespace plimo
