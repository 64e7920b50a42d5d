/*
 * Pins the JSON wire form of a ratchet message: the bytes that encoding writes, the forms that
 * decoding accepts, and the error given for each kind of defect. Written bytes are compared with a
 * reference writer built on the JSON library and with envelopes stored in a fixture. A small
 * receiver type joins the layers: it decodes an envelope, agrees a session when the envelope is an
 * opening one, and passes the header, nonce and ciphertext to the ratchet. The last test flips
 * bits in whole envelopes and checks that a refused one leaves the receiver's stored session as it
 * was.
 */
#include "PlimoCrypto/EncryptedEnvelope.h"

#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoCrypto/X3DHSession.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"
#include "RatchetTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace plimo;
using namespace plimo::ratchet_test;
using crypto::PrimitiveError;
using EnvelopeError = EncryptedEnvelope::EnvelopeError;

namespace {

// The member names of a JSON text in the order they are written.
std::vector<std::string> keyOrder(const Bytes& json) {
  std::vector<std::string> keys;
  // ordered_json keeps members as they stand in the text. A JSON type that sorts its members would
  // give the same list for a wrongly ordered text, and the order checks would prove nothing.
  const auto doc = nlohmann::ordered_json::parse(toString(json));
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  return keys;
}

// Uses EXPECT rather than ASSERT, so one differing member does not hide the others. Optional
// members match when both are absent or both hold equal values. A member added to the envelope
// needs a line here, or the round-trip and bit-flip tests will not notice its loss.
void expectSame(const EncryptedEnvelope& a, const EncryptedEnvelope& b) {
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.nonce, b.nonce);
  EXPECT_EQ(a.ciphertext, b.ciphertext);
  EXPECT_EQ(a.dhPub, b.dhPub);
  EXPECT_EQ(a.pn, b.pn);
  EXPECT_EQ(a.mn, b.mn);
  EXPECT_EQ(a.ekPub, b.ekPub);
  EXPECT_EQ(a.spkId, b.spkId);
  EXPECT_EQ(a.opkId, b.opkId);
  EXPECT_EQ(a.senderSpkPub, b.senderSpkPub);
}

std::optional<EnvelopeError> envelopeError(const std::string& json) {
  return thrown<EnvelopeError>([&] { EncryptedEnvelope::decode(toBytes(json)); });
}

// What the messaging engine refuses before the ratchet: an envelope without a
// ratchet header, or an opening envelope it cannot agree a session from.
struct Refused : std::exception {};

// The header check has to come before the three dereferences, since dhPub, pn and mn are
// optionals. It tests presence, not length: a dhPub of zero bytes passes and goes on to the
// ratchet.
RatchetMessage ratchetMessage(const EncryptedEnvelope& env) {
  if (!env.hasRatchetHeader()) throw Refused();
  return {{*env.dhPub, *env.pn, *env.mn}, env.nonce, env.ciphertext};
}

// Bob's side of the fixture session.
struct Bob {
  // Held by reference, so the fixture must outlive each Bob. Copying a Bob copies the session
  // state but keeps pointing at the same fixture, which makes copies cheap starting points for
  // separate attempts.
  const test::CryptoFixture& f;
  // Empty until an opening envelope has been decrypted; a data envelope that arrives before then
  // is refused.
  std::optional<DoubleRatchetState> state;

  // An opening envelope starts a new session even when one exists already, while a data envelope
  // continues the stored one. Errors from decoding, key agreement and decryption pass through to
  // the caller unchanged.
  Bytes receive(const Bytes& envelopeBytes) {
    const EncryptedEnvelope env = EncryptedEnvelope::decode(envelopeBytes);
    if (env.kind == EnvelopeKind::initial) {
      // The first two tests protect the dereferences below. An absent spkId compares unequal to
      // the fixture's number, so a missing id is refused in the same way as a wrong one.
      if (!env.senderSpkPub || !env.ekPub || env.spkId != f.integer("spk_id")) throw Refused();
      const Bytes root = X3DHSession::deriveAsReceiver(f.bytes("bob_spk_priv"), std::nullopt, *env.senderSpkPub, *env.ekPub);
      DoubleRatchetState fresh = DoubleRatchet::initAsReceiver(root, f.bytes("bob_spk_priv"), f.bytes("bob_spk_pub"));
      Bytes plaintext = DoubleRatchet::decrypt(fresh, ratchetMessage(env));
      // Stored after decrypt has returned. If decrypt throws, the local session is dropped and an
      // earlier state stays in place; assigning before decryption would let a forged opening
      // envelope replace a working session.
      state = std::move(fresh);
      return plaintext;
    }
    if (!state) throw Refused();
    // This path hands the stored state itself to the ratchet, so a failed message leaves it
    // unchanged only if decrypt does so. The bit-flip test below depends on that.
    return DoubleRatchet::decrypt(*state, ratchetMessage(env));
  }
};

// The writer as it was before it wrote members directly: the object built
// with the JSON library and written by it. Kept as the reference that the
// wire form must not drift from.
Bytes referenceEncode(const EncryptedEnvelope& e) {
  // The order of the assignments does not matter here, because the object sorts its members when
  // written: "v" is set first and comes out last.
  Json out = Json::object();
  out["v"] = e.version;
  out["t"] = e.kind == EnvelopeKind::data ? "data" : "init";
  out["n"] = base64Encode(e.nonce);
  out["ct"] = base64Encode(e.ciphertext);
  // The test is "above 1", not "equal to 2". Version 3 therefore still carries the ratchet header,
  // while 1, 0 and -5 leave it out.
  if (e.version > 1) {
    // Absence is not kept on the wire: a missing key becomes an empty string and a missing counter
    // becomes 0, so the three names are present in each envelope above version 1.
    out["dh"] = e.dhPub ? base64Encode(*e.dhPub) : std::string();
    out["pn"] = e.pn.value_or(0);
    out["mn"] = e.mn.value_or(0);
  }
  if (e.kind == EnvelopeKind::initial) {
    out["ek"] = e.ekPub ? base64Encode(*e.ekPub) : std::string();
    out["spk"] = e.spkId.value_or(0);
    // Unlike spk, which falls back to 0, an absent opk leaves its name out altogether. A reader
    // can thus tell "none" from id 0.
    if (e.opkId) out["opk"] = *e.opkId;
    // The length decides whether the name is written: 31 or 33 bytes leave it out, 32 bytes put it
    // in whatever their content.
    if (e.senderSpkPub && e.senderSpkPub->size() == 32) out["ssp"] = base64Encode(*e.senderSpkPub);
  }
  // Indent -1 gives one line without spaces, false keeps non-ASCII characters unescaped, and the
  // replace handler repairs invalid UTF-8 instead of throwing.
  return toBytes(out.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

TEST(EncryptedEnvelope, WritesTheSameBytesAsTheReferenceWriter) {
  const Bytes key = crypto::randomBytes(32);
  // Ciphertexts of 16, 17 and 18 bytes leave remainders 1, 2 and 0 when divided by 3, so each
  // base64 padding occurs. The counters reach both ends of the 64-bit range and 4294967296, the
  // first value that does not fit in 32 unsigned bits.
  std::vector<EncryptedEnvelope> envelopes = {
      EncryptedEnvelope::makeData(Bytes(12, 1), crypto::randomBytes(1040), key, 3, 4),
      EncryptedEnvelope::makeData({}, {}, {}, 0, 0),
      EncryptedEnvelope::makeData(Bytes(12, 0xff), Bytes(1, 0xfe), key, INT64_MIN, INT64_MAX),
      EncryptedEnvelope::makeData(Bytes(11), Bytes(2), Bytes(33), -1, 4294967296),
      EncryptedEnvelope::makeInit(key, 7, std::nullopt, Bytes(12), Bytes(16), key, 0, 0, key),
      EncryptedEnvelope::makeInit(key, 7, 9, Bytes(12), Bytes(17), key, 5, 6, std::nullopt),
      EncryptedEnvelope::makeInit(key, INT64_MIN, INT64_MAX, Bytes(12), Bytes(18), key, 0, 0, Bytes(31)),
      EncryptedEnvelope::makeInit({}, 0, 0, {}, {}, {}, 0, 0, Bytes(32)),
  };
  // Absent members, the older form and versions this client never writes.
  EncryptedEnvelope bare = EncryptedEnvelope::makeInit(key, 1, 2, Bytes(12), Bytes(16), key, 3, 4, key);
  // The members are cleared after construction because makeInit fills them. Both writers must then
  // agree on the empty strings and zeros that stand in for them.
  bare.dhPub.reset();
  bare.pn.reset();
  bare.mn.reset();
  bare.ekPub.reset();
  bare.spkId.reset();
  envelopes.push_back(bare);
  for (const std::int64_t version : {1, 0, -5, 3}) {
    // The braced list copies both envelopes before the body runs, so push_back may move the
    // vector's storage without harm. Index 0 is a data envelope and index 5 an opening one with an
    // opk; four versions of each bring the total to 17.
    for (EncryptedEnvelope env : {envelopes[0], envelopes[5]}) {
      env.version = version;
      envelopes.push_back(env);
    }
  }
  // Compared as text so that a mismatch prints readable JSON.
  for (const auto& env : envelopes) EXPECT_EQ(toString(env.encode()), toString(referenceEncode(env)));
}

TEST(EncryptedEnvelope, WritesSortedCompactKeys) {
  // Bytes of 0xfb give base64 with both "+" and "/". The writer has to put them out as they are,
  // without escaping the slash.
  const Bytes key(32, 0xfb);
  const auto data = EncryptedEnvelope::makeData(Bytes(12, 1), Bytes(20, 2), key, 3, 4).encode();
  EXPECT_EQ(keyOrder(data), (std::vector<std::string>{"ct", "dh", "mn", "n", "pn", "t", "v"}));
  EXPECT_EQ(toString(data), R"({"ct":"AgICAgICAgICAgICAgICAgICAgI=","dh":")" + base64Encode(key) +
                                R"(","mn":4,"n":"AQEBAQEBAQEBAQEB","pn":3,"t":"data","v":2})");

  const auto init = EncryptedEnvelope::makeInit(key, 7, std::nullopt, Bytes(12), Bytes(16), key, 0, 0, key).encode();
  EXPECT_EQ(keyOrder(init), (std::vector<std::string>{"ct", "dh", "ek", "mn", "n", "pn", "spk", "ssp", "t", "v"}));
  const auto withOpk = EncryptedEnvelope::makeInit(key, 7, 9, Bytes(12), Bytes(16), key, 0, 0, key).encode();
  // The ten names of the opening envelope above, plus "opk".
  EXPECT_EQ(keyOrder(withOpk).size(), 11u);
  // With a sender key of 31 bytes the envelope is still written, but "ssp" is missing from the
  // list and nine names remain.
  const auto shortSsp = EncryptedEnvelope::makeInit(key, 7, std::nullopt, Bytes(12), Bytes(16), key, 0, 0, Bytes(31)).encode();
  EXPECT_EQ(keyOrder(shortSsp), (std::vector<std::string>{"ct", "dh", "ek", "mn", "n", "pn", "spk", "t", "v"}));

  EXPECT_EQ(signalMessageType(EnvelopeKind::initial), 1);
  EXPECT_EQ(signalMessageType(EnvelopeKind::data), 2);
}

TEST(EncryptedEnvelope, RoundTripsEveryField) {
  const Bytes key = crypto::randomBytes(32);
  // The ids and counters include -1, 4294967296 and 123456789012, which a 32-bit or unsigned step
  // on the way would spoil. The two opening envelopes swap which optional member is absent: the
  // first has no opkId, the second no senderSpkPub.
  const EncryptedEnvelope envelopes[] = {
      EncryptedEnvelope::makeData(Bytes(12, 1), Bytes(40, 2), key, 3, 4),
      EncryptedEnvelope::makeData(Bytes(12, 1), Bytes(16, 2), key, 0, 4294967296),
      EncryptedEnvelope::makeInit(key, 7, std::nullopt, Bytes(12, 5), Bytes(17, 6), key, 1, 2, crypto::randomBytes(32)),
      EncryptedEnvelope::makeInit(key, -1, 123456789012, Bytes(12, 5), Bytes(17, 6), key, 1, 2, std::nullopt),
  };
  for (const auto& env : envelopes) {
    const auto back = EncryptedEnvelope::decode(env.encode());
    expectSame(back, env);
    EXPECT_TRUE(back.hasRatchetHeader());
  }
  // A sender key of another length is not written and comes back absent.
  auto odd = EncryptedEnvelope::makeInit(key, 7, std::nullopt, Bytes(12), Bytes(16), key, 0, 0, Bytes(33, 1));
  EXPECT_FALSE(EncryptedEnvelope::decode(odd.encode()).senderSpkPub);

  // A version-2 envelope without a ratchet key writes an empty one, which
  // reads back as present.
  EncryptedEnvelope noKey = EncryptedEnvelope::makeData(Bytes(12), Bytes(16), key, 0, 0);
  // Two of the three header members are cleared and mn keeps its 0, so hasRatchetHeader must not
  // be satisfied by a partial header.
  noKey.dhPub.reset();
  noKey.pn.reset();
  EXPECT_FALSE(noKey.hasRatchetHeader());
  const auto read = EncryptedEnvelope::decode(noKey.encode());
  // An absent optional would not compare equal to Bytes{}, so this tells an empty key from a
  // missing one.
  EXPECT_EQ(read.dhPub, Bytes{});
  EXPECT_EQ(read.pn, 0);
  EXPECT_TRUE(read.hasRatchetHeader());
}

TEST(EncryptedEnvelope, DecodingFailsWithTheFirstDefect) {
  using K = EnvelopeError::Kind;
  // Well-formed fragments, from which each case leaves out or spoils one part. The error can then
  // be traced to that part alone.
  const std::string n = R"("n":"AAAAAAAAAAAAAAAA")", ct = R"("ct":"AAAAAAAAAAAAAAAAAAAAAA==")";
  const std::string dh = R"("dh":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")", counters = R"("pn":0,"mn":1)";
  const std::string body = n + "," + ct + "," + dh + "," + counters;
  struct Case { std::string json; K kind; std::int64_t version; std::string text; };
  // The columns follow the error: version carries the number read, or -1 when "v" is missing, is
  // text, is written as 2.0 or exceeds the signed 64-bit range; text names the missing member or
  // repeats the unknown kind. Columns that do not apply stay 0 and empty. A value of the wrong
  // type or with bad base64 counts as a missing member.
  const Case cases[] = {
      {"[1,2]", K::notAnObject, 0, ""},
      {R"("v")", K::notAnObject, 0, ""},
      {R"({"v":3,"t":"data",)" + body + "}", K::unsupportedVersion, 3, ""},
      {R"({"v":"2","t":"data",)" + body + "}", K::unsupportedVersion, -1, ""},
      {R"({"v":2.0,"t":"data",)" + body + "}", K::unsupportedVersion, -1, ""},
      {R"({"v":18446744073709551615,"t":"data",)" + body + "}", K::unsupportedVersion, -1, ""},
      {R"({"t":"data",)" + body + "}", K::unsupportedVersion, -1, ""},
      {R"({"v":2,"t":"data",)" + ct + "," + dh + "," + counters + "}", K::missingField, 0, "n"},
      {R"({"v":2,"t":"data","ct":5,)" + n + "," + dh + "," + counters + "}", K::missingField, 0, "ct"},
      {R"({"v":2,"t":"data","ct":"A",)" + n + "," + dh + "," + counters + "}", K::missingField, 0, "ct"},
      {R"({"v":2,"t":"data",)" + n + "," + ct + "," + counters + "}", K::missingField, 0, "dh"},
      {R"({"v":2,"t":"data",)" + n + "," + ct + "," + dh + R"(,"pn":0.5,"mn":1})", K::missingField, 0, "pn"},
      {R"({"v":2,"t":"data",)" + n + "," + ct + "," + dh + R"(,"pn":0,"mn":true})", K::missingField, 0, "mn"},
      {R"({"v":2,"t":"data",)" + n + "," + ct + "," + dh + R"(,"pn":0,"mn":9223372036854775808})", K::missingField, 0, "mn"},
      {R"({"v":2,"t":"hello",)" + body + "}", K::unknownKind, 0, "hello"},
      {R"({"v":2,)" + body + "}", K::unknownKind, 0, ""},
      {R"({"v":2,"t":7,)" + body + "}", K::unknownKind, 0, ""},
      // The header fields are read before the kind is looked at.
      {R"({"v":2,"t":"hello",)" + n + "," + ct + "," + counters + "}", K::missingField, 0, "dh"},
      {R"({"v":2,"t":"init",)" + body + "}", K::missingField, 0, "ek"},
  };
  for (const auto& c : cases) {
    const auto e = envelopeError(c.json);
    // Has to be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(e) << c.json;
    EXPECT_EQ(e->kind(), c.kind) << c.json;
    EXPECT_EQ(e->version(), c.version) << c.json;
    EXPECT_EQ(e->text(), c.text) << c.json;
  }

  // Malformed or too deeply nested text is the JSON reader's error.
  for (const std::string& bad : {std::string("{\"v\":2,"), std::string("{\"v\":2,\"x\":") + std::string(100000, '[') + "}"}) {
    EXPECT_THROW(EncryptedEnvelope::decode(toBytes(bad)), JsonError);
  }
}

TEST(EncryptedEnvelope, ReadsTheOlderFormAndLenientValues) {
  // Version 1: no ratchet header even when the keys are present; unknown
  // kinds are data; an opening envelope's fields are optional.
  const auto v1 = EncryptedEnvelope::decode(toBytes(
      R"({"v":1,"t":"hello","n":"AAAA","ct":"AAAA","dh":"AAAA","pn":0,"mn":0,"ek":"AAAA","spk":3})"));
  // Version 1 reads the kind "hello" as data, whereas version 2 answers the same text with
  // unknownKind.
  EXPECT_EQ(v1.kind, EnvelopeKind::data);
  EXPECT_FALSE(v1.dhPub || v1.pn || v1.mn || v1.ekPub || v1.spkId);
  EXPECT_FALSE(v1.hasRatchetHeader());

  // The string "3" is not taken for a number and leaves spkId absent without an error. "AAAA"
  // decodes to 3 bytes, not the 32 a sender key needs, so "ssp" is dropped too, while the
  // well-typed opk is kept.
  const auto v1init = EncryptedEnvelope::decode(toBytes(R"({"v":1,"t":"init","n":"AAAA","ct":"AAAA","spk":"3","opk":4,"ssp":"AAAA"})"));
  EXPECT_EQ(v1init.kind, EnvelopeKind::initial);
  EXPECT_FALSE(v1init.ekPub);
  EXPECT_FALSE(v1init.spkId);
  EXPECT_EQ(v1init.opkId, 4);
  EXPECT_FALSE(v1init.senderSpkPub);

  // URL-safe base64 without padding; extra keys ignored; a wrong "ssp" is
  // left out; "data" ignores session-agreement keys.
  const Bytes nonce{0xfb, 0xff, 0xfe, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  // Decoding asks for "dh" and "ek" but does not check their length: an empty dh and a 3-byte ek
  // are accepted. A version-2 opening envelope may also lack "spk"; it is the receiver that
  // refuses it later.
  const auto v2 = EncryptedEnvelope::decode(toBytes(R"({"v":2,"t":"init","n":")" + base64UrlEncodeUnpadded(nonce) +
                                                    R"(","ct":"AAAA","dh":"","pn":0,"mn":0,"ek":"AAAA","ssp":"AAAA","extra":{"a":[1]}})"));
  EXPECT_EQ(v2.nonce, nonce);
  EXPECT_FALSE(v2.senderSpkPub);
  EXPECT_FALSE(v2.spkId);
  const auto data = EncryptedEnvelope::decode(toBytes(R"({"v":2,"t":"data","n":"AAAA","ct":"AAAA","dh":"AAAA","pn":0,"mn":0,"ek":"AAAA","spk":1})"));
  EXPECT_FALSE(data.ekPub || data.spkId);
}

TEST(EncryptedEnvelope, MatchesAndOpensTheIndependentImplementation) {
  const auto f = sessionFixture();
  // Byte-identical encoding of the script's three envelopes.
  auto header = [&](int i) {
    // A stored header is 40 bytes: the 32-byte ratchet key, then pn and mn as 4-byte big-endian
    // numbers. Each step shifts the sum left by 8 and adds a byte, so 00 00 01 02 gives 1 * 256 +
    // 2 = 258.
    const Bytes& h = f.bytes("header_" + std::to_string(i));
    std::int64_t pn = 0, mn = 0;
    for (int k = 32; k < 36; ++k) pn = pn << 8 | h[k];
    for (int k = 36; k < 40; ++k) mn = mn << 8 | h[k];
    return RatchetHeader{Bytes(h.begin(), h.begin() + 32), pn, mn};
  };
  const RatchetHeader h0 = header(0), h1 = header(1), h2 = header(2);
  EXPECT_EQ(toString(EncryptedEnvelope::makeInit(f.bytes("alice_ek_pub"), f.integer("spk_id"), std::nullopt, f.bytes("nonce_0"),
                                                 f.bytes("ciphertext_0"), h0.dhPub, h0.pn, h0.mn, f.bytes("alice_spk_pub"))
                         .encode()),
            toString(f.bytes("envelope_0")));
  EXPECT_EQ(toString(EncryptedEnvelope::makeData(f.bytes("nonce_1"), f.bytes("ciphertext_1"), h1.dhPub, h1.pn, h1.mn).encode()),
            toString(f.bytes("envelope_1")));
  // Checked for its encoding alone in this test. It travels the other way, and Alice's side opens
  // it in the next one.
  EXPECT_EQ(toString(EncryptedEnvelope::makeData(f.bytes("nonce_2"), f.bytes("ciphertext_2"), h2.dhPub, h2.pn, h2.mn).encode()),
            toString(f.bytes("envelope_2")));

  // Bob agrees the session from the opening envelope and reads both messages.
  Bob bob{f, std::nullopt};
  // The order matters: the first envelope creates the state that the second is decrypted with.
  EXPECT_EQ(bob.receive(f.bytes("envelope_0")), f.bytes("plaintext_0"));
  EXPECT_EQ(bob.receive(f.bytes("envelope_1")), f.bytes("plaintext_1"));
}

TEST(EncryptedEnvelope, OneByteChangesAreRefusedWithTheNamedError) {
  const auto f = sessionFixture();
  // The common starting point for the attempts below: a session that has read the opening envelope
  // and expects envelope_1.
  Bob opened{f, std::nullopt};
  opened.receive(f.bytes("envelope_0"));
  const std::string before = stored(*opened.state);

  // Replaces the first occurrence by text of the same length, so the other bytes keep their
  // places. When the pattern is not found, at is npos and replace throws, so the test cannot go on
  // with an unchanged envelope.
  auto changed = [](const Bytes& env, const std::string& from, const std::string& to) {
    std::string text = toString(env);
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(from.size(), to.size());
    text.replace(at, from.size(), to);
    return toBytes(text);
  };
  const Bytes& data = f.bytes("envelope_1");
  auto attempt = [&](const Bytes& env) {
    // Each attempt works on its own copy. Otherwise the first successful one would advance the
    // session and turn later results into duplicates.
    Bob bob = opened;
    bob.receive(env);
  };
  auto expectEnvelopeError = [&](const Bytes& env, EnvelopeError::Kind kind, const std::string& text) {
    const auto e = thrown<EnvelopeError>([&] { attempt(env); });
    ASSERT_TRUE(e) << toString(env);
    EXPECT_EQ(e->kind(), kind);
    EXPECT_EQ(e->text(), text);
  };
  auto expectPrimitiveError = [&](const Bytes& env, PrimitiveError::Kind kind) {
    const auto e = thrown<PrimitiveError>([&] { attempt(env); });
    ASSERT_TRUE(e) << toString(env);
    EXPECT_EQ(e->kind(), kind);
  };

  // The control case: the untouched envelope opens from this state, so the failures below come
  // from the changes.
  EXPECT_NO_THROW(attempt(data));
  expectEnvelopeError(changed(data, "\"v\":2", "\"v\":3"), EnvelopeError::Kind::unsupportedVersion, "");
  expectEnvelopeError(changed(data, "\"t\":\"data\"", "\"t\":\"date\""), EnvelopeError::Kind::unknownKind, "date");
  // The renamed member is an unknown key, which decoding ignores, so the error is about the
  // missing "dh".
  expectEnvelopeError(changed(data, "\"dh\":", "\"dx\":"), EnvelopeError::Kind::missingField, "dh");
  // "!" belongs to no base64 alphabet. Decoding reports an unreadable value by the name of its
  // member, with no separate kind for bad base64.
  expectEnvelopeError(changed(data, "\"n\":\"E", "\"n\":\"!"), EnvelopeError::Kind::missingField, "n");
  expectEnvelopeError(changed(data, "\"mn\":", "\"mo\":"), EnvelopeError::Kind::missingField, "mn");
  EXPECT_THROW(attempt(changed(data, "{\"ct\"", "[\"ct\"")), JsonError);
  // From here on the changed text still decodes, and the refusal comes from decryption. That pn
  // alone is enough to fail shows that the header is authenticated along with the ciphertext.
  expectPrimitiveError(changed(data, "\"ct\":\"h", "\"ct\":\"i"), PrimitiveError::Kind::authenticationFailure);
  expectPrimitiveError(changed(data, "\"n\":\"E", "\"n\":\"F"), PrimitiveError::Kind::authenticationFailure);
  expectPrimitiveError(changed(data, "\"pn\":0", "\"pn\":1"), PrimitiveError::Kind::authenticationFailure);
  expectPrimitiveError(changed(data, "\"mn\":1", "\"mn\":2"), PrimitiveError::Kind::authenticationFailure);
  expectPrimitiveError(changed(data, "\"dh\":\"V", "\"dh\":\"W"), PrimitiveError::Kind::authenticationFailure);
  // Number 0 was used up by the opening envelope on the same ratchet key, so this change is
  // recognised as a repeat and not as a failed authentication.
  EXPECT_EQ(ratchetError([&] { attempt(changed(data, "\"mn\":1", "\"mn\":0")); }), RatchetError::Kind::duplicateMessage);
  EXPECT_EQ(stored(*opened.state), before);

  // Every single-byte change of every envelope: either the same plaintext
  // (base64 spellings of the same bytes) or one of the module's errors, and
  // the receiver's stored session exactly as it was.
  struct Target { const char* envelope; const char* plaintext; const Bob* receiver; };
  Bob aliceSide{f, std::nullopt};  // stands in for Alice with her state at the reply
  {
    // Alice's state is rebuilt by repeating her two sends with the private key and nonces from the
    // fixture. The encrypted results are thrown away; what counts is that each call, in this
    // order, moves her state forward to where the reply finds it.
    DoubleRatchetState alice = DoubleRatchet::initAsInitiator(f.bytes("root_key"), f.bytes("bob_spk_pub"),
                                                              replaying({f.bytes("alice_ratchet_priv")}));
    DoubleRatchet::encrypt(alice, f.bytes("plaintext_0"), replaying({f.bytes("nonce_0")}));
    DoubleRatchet::encrypt(alice, f.bytes("plaintext_1"), replaying({f.bytes("nonce_1")}));
    aliceSide.state = alice;
  }
  Bob fresh{f, std::nullopt};
  Bob afterFirst = opened;
  // Each envelope is paired with a receiver in the state just before it arrives: no session, a
  // session after the first message, and Alice after her two sends.
  const Target targets[] = {{"envelope_0", "plaintext_0", &fresh},
                            {"envelope_1", "plaintext_1", &afterFirst},
                            {"envelope_2", "plaintext_2", &aliceSide}};
  int refused = 0;
  for (const auto& target : targets) {
    const Bytes& original = f.bytes(target.envelope);
    for (std::size_t i = 0; i < original.size(); ++i) {
      // 0x01 and 0x02 turn a character into a near neighbour, 0x20 swaps the case of a letter, as
      // "A" to "a", and 0x80 makes a byte outside ASCII.
      for (const std::uint8_t mask : {0x01, 0x02, 0x20, 0x80}) {
        Bytes env = original;
        env[i] ^= mask;
        Bob receiver = *target.receiver;
        const std::string stateBefore = receiver.state ? stored(*receiver.state) : "";
        try {
          // A 32-byte value takes 43 base64 characters, whose 258 bits leave two unused. A flip
          // that touches just those can decode to the same key, so success is allowed as long as
          // the decoded members are equal.
          EXPECT_EQ(receiver.receive(env), f.bytes(target.plaintext)) << toString(env);
          // Only another spelling of the same values may still open.
          expectSame(EncryptedEnvelope::decode(env), EncryptedEnvelope::decode(original));
          // A successful receive moves the session on, so the count and the state comparison below
          // are skipped.
          continue;
        } catch (const JsonError&) {
        } catch (const EnvelopeError&) {
        } catch (const RatchetError&) {
        } catch (const PrimitiveError&) {
        } catch (const Refused&) {
        }
        // Reached through the handlers above. An exception of another type is not caught in this
        // loop and fails the test.
        ++refused;
        EXPECT_EQ(receiver.state ? stored(*receiver.state) : "", stateBefore) << toString(env);
      }
    }
  }
  // Guards against a loop that proves nothing. Each byte gives four attempts, so this many
  // refusals need at least 251 bytes of envelope.
  EXPECT_GT(refused, 1000);
}
