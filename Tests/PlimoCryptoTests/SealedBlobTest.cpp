/*
 * Seals secrets for a device into signed envelopes and checks that they open again, and that each
 * kind of damage is reported as the right failure. An envelope is JSON in unpadded base64url, so
 * most tests take one from the fixture's seal, decode it, change a member, encode it again and
 * pass it to open. Changes made that way break the signature; tests that need to get past it sign
 * their own fields with signedEnvelope. Random keys serve these tests, while the last one uses a
 * fixture with fixed keys and nonce to pin the exact bytes.
 */
#include "PlimoCrypto/SealedBlob.h"

#include "CryptoFixtures.h"
#include "PlimoCrypto/GroupCipher.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace plimo {
namespace {

using crypto::Ed25519PrivateKey;
using crypto::PrimitiveError;
using crypto::X25519PrivateKey;
using test::thrown;
using BlobFailure = SealedBlob::Failure::Kind;

// One device with its identity and signed prekey.
struct Party {
  std::string id;
  // Party{"d7"} sets the id alone, and these initializers then give each party fresh random keys,
  // so two parties never share one by construction.
  Ed25519PrivateKey identity = Ed25519PrivateKey::generate();
  X25519PrivateKey spk = X25519PrivateKey::generate();
  // The failure table further down relies on this value: it swaps 12 for "12", 12.0 and 13.
  std::int64_t spkId = 12;

  // The public view that other devices get. The signature covers the raw bytes of the prekey,
  // which is what seal verifies before it uses the prekey.
  SealedBlob::Device device() const {
    return {id, identity.publicKey().raw(), spk.publicKey().raw(), identity.sign(spk.publicKey().raw()), spkId};
  }
  // The returned function keeps a pointer to this party, so it must not outlive it. It compares
  // with the identifier at the time of the call, and answers an unknown one with no value instead
  // of an exception.
  SealedBlob::PrekeyLookup lookup() const {
    return [this](std::int64_t requested) -> std::optional<Bytes> {
      if (requested != spkId) return std::nullopt;
      return spk.raw();
    };
  }
};

constexpr std::string_view kLabel = GroupCipher::shareLabel;
const std::string kContext = "group:g1:3";

// gtest builds a new fixture object for each test, so the keys differ between tests and a change
// to a member, such as another spkId, does not carry over.
class SealedBlobTest : public ::testing::Test {
 protected:
  Party sender{"mac-1"};
  Party recipient{"d7"};
  Bytes secret = toBytes("the epoch key, 32 bytes long....");

  // Uses a fresh ephemeral key and passes no nonce, so two calls with the same plaintext give
  // different envelopes.
  std::string seal(const Bytes& plaintext, const std::string& context = kContext) const {
    return SealedBlob::seal(kLabel, context, recipient.device(), plaintext, sender.id, sender.identity.raw(),
                            X25519PrivateKey::generate());
  }
  // The sender is the single known device here. Context and label can be replaced, so a test can
  // open with other values than those used for sealing.
  Bytes open(const std::string& envelope, const std::string& context = kContext,
             std::string_view label = kLabel) const {
    return SealedBlob::open(label, context, envelope, {sender.device()}, recipient.id, recipient.lookup());
  }
  // A correctly signed envelope of arbitrary fields.
  std::string signedEnvelope(const SealedBlob::Fields& fields) const {
    // Signs whatever the fields hold, valid or not. This lets a test get past the signature check
    // and reach the steps behind it.
    const Bytes signature = sender.identity.sign(toBytes(fields.signingText()));
    return base64UrlEncodeUnpadded(toBytes(fields.json(base64UrlEncodeUnpadded(signature))));
  }
};

// Dereferences the decoded value without a check, so it is meant for envelopes known to be valid
// base64, such as those seal returns.
Json decodeEnvelope(const std::string& envelope) { return json::parse(toString(*base64AnyUntrimmed(envelope))); }
std::string encodeEnvelope(const Json& j) { return base64UrlEncodeUnpadded(toBytes(j.dump())); }

// Compares the kind and the detail text of the failure. Since text is empty by default, a caller
// that gives none also requires that the failure carries none. The last argument names the table
// row in the output.
void expectFailure(const std::function<void()>& f, BlobFailure kind, const std::string& text = {},
                   const std::string& what = {}) {
  const auto e = thrown<SealedBlob::Failure>(f);
  // In a helper, ASSERT leaves the helper only: the calling test goes on with its next check.
  ASSERT_TRUE(e) << what;
  EXPECT_EQ(e->kind(), kind) << what << ": " << e->what();
  EXPECT_EQ(e->text(), text) << what;
}

TEST(JsonString, EscapesExactlyTheSignedTextsCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"/ \x7f", "\"/ \x7f\""},
      {"é😀", "\"é😀\""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(jsonString(text), expected) << expected;
}

TEST_F(SealedBlobTest, RoundTrip) {
  const std::string envelope = seal(secret);
  EXPECT_EQ(open(envelope), secret);
  // Neither padding nor the + and / of the standard alphabet may appear.
  EXPECT_EQ(envelope.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  const std::string text = toString(*base64AnyUntrimmed(envelope));
  // Pins the order of the first members, which a parsed comparison would not notice.
  EXPECT_EQ(text.rfind("{\"v\":1,\"call_id\":", 0), 0u) << text;
  EXPECT_NE(text.find("\",\"signature\":\""), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  // Nine signed members and the signature itself.
  EXPECT_EQ(decodeEnvelope(envelope).size(), 10u);
  EXPECT_NE(seal(secret), envelope);  // fresh ephemeral and nonce

  // Sealing nothing is allowed: the ciphertext member is then an empty string, since the tag
  // travels in a member of its own, and opening gives empty bytes, not a failure.
  const std::string empty = seal({});
  EXPECT_EQ(decodeEnvelope(empty)["ciphertext"], "");
  EXPECT_EQ(open(empty), Bytes{});
}

// The context is escaped when the envelope is written and comes back through the JSON parser.
// Quotes, a backslash, control characters and a letter beyond ASCII must all survive both ways for
// context and signature to match.
TEST_F(SealedBlobTest, ContextWithCharactersThatNeedEscapingOpens) {
  const std::string context = "call \"x\" \\ /\n\t\x01\x7f é";
  EXPECT_EQ(open(seal(secret, context), context), secret);
}

// The label is not a member of the envelope, so the checks before decryption have nothing to
// compare it with; the mismatch surfaces only when the tag fails.
TEST_F(SealedBlobTest, AnotherLabelPassesEveryCheckAndFailsDecryption) {
  const auto e = thrown<PrimitiveError>([&] { open(seal(secret), kContext, "plimo.call-media-key.v1"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), PrimitiveError::Kind::authenticationFailure);
}

// Each row changes the JSON of a valid envelope (without re-signing it) and
// names the failure that open must report first.
TEST_F(SealedBlobTest, FailuresComeInTheirFixedOrder) {
  const Json valid = decodeEnvelope(seal(secret));
  // Swaps the first character for another valid one (A becomes B, anything else becomes A). The
  // value still decodes and keeps its length, so the signature is what fails. The first character
  // carries six full bits, so the decoded bytes do change.
  const auto changeFirstChar = [](Json& j, const char* member) {
    std::string s = j[member];
    s[0] = s[0] == 'A' ? 'B' : 'A';
    j[member] = s;
  };
  // Rows with two faults fix the order: context before sender, sender before the other members.
  // The rows at the end put the signature next: a changed recipient gives badSignature, not
  // notForThisDevice. The large prekey identifier is 2^64 - 1, which does not fit a signed 64-bit
  // integer.
  const struct Row {
    const char* what;
    std::function<void(Json&)> change;
    BlobFailure kind;
    std::string text;
  } rows[] = {
      {"version 2", [](Json& j) { j["v"] = 2; }, BlobFailure::contextMismatch, ""},
      {"version as text", [](Json& j) { j["v"] = "1"; }, BlobFailure::contextMismatch, ""},
      {"version 1.0", [](Json& j) { j["v"] = 1.0; }, BlobFailure::contextMismatch, ""},
      {"no version", [](Json& j) { j.erase("v"); }, BlobFailure::contextMismatch, ""},
      {"another context", [](Json& j) { j["call_id"] = "group:g1:4"; }, BlobFailure::contextMismatch, ""},
      {"context not a string", [](Json& j) { j["call_id"] = 3; }, BlobFailure::contextMismatch, ""},
      {"another context and unknown sender",
       [](Json& j) { j["call_id"] = "x"; j["sender_device_id"] = "stranger"; }, BlobFailure::contextMismatch, ""},
      {"unknown sender without nonce",
       [](Json& j) { j["sender_device_id"] = "stranger"; j.erase("nonce"); }, BlobFailure::unknownSender, ""},
      {"no sender", [](Json& j) { j.erase("sender_device_id"); }, BlobFailure::unknownSender, ""},
      {"sender not a string", [](Json& j) { j["sender_device_id"] = 1; }, BlobFailure::unknownSender, ""},
      {"no prekey id and no nonce",
       [](Json& j) { j.erase("signed_prekey_id"); j.erase("nonce"); }, BlobFailure::malformed, "signed_prekey_id"},
      {"prekey id as text", [](Json& j) { j["signed_prekey_id"] = "12"; }, BlobFailure::malformed, "signed_prekey_id"},
      {"prekey id 12.0", [](Json& j) { j["signed_prekey_id"] = 12.0; }, BlobFailure::malformed, "signed_prekey_id"},
      {"prekey id beyond 64 bits", [](Json& j) { j["signed_prekey_id"] = Json::parse("18446744073709551615"); },
       BlobFailure::malformed, "signed_prekey_id"},
      {"prekey id 1e300", [](Json& j) { j["signed_prekey_id"] = 1e300; }, BlobFailure::malformed, "signed_prekey_id"},
      {"no recipient", [](Json& j) { j.erase("recipient_device_id"); }, BlobFailure::malformed, "recipient_device_id"},
      {"ephemeral not a string", [](Json& j) { j["ephemeral_public_key"] = Json::array(); }, BlobFailure::malformed,
       "ephemeral_public_key"},
      {"no nonce", [](Json& j) { j.erase("nonce"); }, BlobFailure::malformed, "nonce"},
      {"no ciphertext", [](Json& j) { j.erase("ciphertext"); }, BlobFailure::malformed, "ciphertext"},
      {"mac null", [](Json& j) { j["mac"] = nullptr; }, BlobFailure::malformed, "mac"},
      {"no signature", [](Json& j) { j.erase("signature"); }, BlobFailure::malformed, "signature"},
      {"signature not base64", [](Json& j) { j["signature"] = "not base64!"; }, BlobFailure::badSignature, ""},
      {"signature cut short", [](Json& j) { j["signature"] = std::string(j["signature"]).substr(4); },
       BlobFailure::badSignature, ""},
      {"ciphertext changed", [&](Json& j) { changeFirstChar(j, "ciphertext"); }, BlobFailure::badSignature, ""},
      {"nonce changed", [&](Json& j) { changeFirstChar(j, "nonce"); }, BlobFailure::badSignature, ""},
      {"mac changed", [&](Json& j) { changeFirstChar(j, "mac"); }, BlobFailure::badSignature, ""},
      {"ephemeral changed", [&](Json& j) { changeFirstChar(j, "ephemeral_public_key"); }, BlobFailure::badSignature, ""},
      {"recipient changed", [](Json& j) { j["recipient_device_id"] = "d8"; }, BlobFailure::badSignature, ""},
      {"prekey id changed", [](Json& j) { j["signed_prekey_id"] = 13; }, BlobFailure::badSignature, ""},
      {"sender changed to another known device", [](Json& j) { j["sender_device_id"] = "phone"; },
       BlobFailure::badSignature, ""},
  };
  // A second known sender. Without it the last row would stop at unknownSender and never reach the
  // signature.
  Party phone{"phone"};
  for (const auto& row : rows) {
    // Each row starts from its own copy of the valid envelope, so the changes do not add up.
    Json j = valid;
    row.change(j);
    const std::string envelope = encodeEnvelope(j);
    expectFailure(
        [&] {
          SealedBlob::open(kLabel, kContext, envelope, {sender.device(), phone.device()}, recipient.id,
                           recipient.lookup());
        },
        row.kind, row.text, row.what);
  }

  // Member order, whitespace and extra members are not covered by the
  // signature.
  Json extra = valid;
  // The signed text is built from the known fields, not from the JSON as received, so this member
  // and the indented layout below leave the signature valid.
  extra["later"] = "ignored";
  EXPECT_EQ(open(encodeEnvelope(extra)), secret);
  EXPECT_EQ(open(base64UrlEncodeUnpadded(toBytes(valid.dump(2)))), secret);
}

TEST_F(SealedBlobTest, AnotherContextFailsBeforeTheSenderIsLookedAt) {
  const std::string envelope = seal(secret);
  // Two faults at once, a wrong context and an empty list of senders: the context has to be
  // reported. The second call corrects the context and so uncovers the unknown sender.
  expectFailure([&] { SealedBlob::open(kLabel, "group:g1:4", envelope, {}, recipient.id, recipient.lookup()); },
                BlobFailure::contextMismatch);
  expectFailure([&] { SealedBlob::open(kLabel, kContext, envelope, {}, recipient.id, recipient.lookup()); },
                BlobFailure::unknownSender);
}

TEST_F(SealedBlobTest, BlobForAnotherDeviceNeverReachesTheLookup) {
  int calls = 0;
  // Would return the right private key if asked, so the count alone shows whether the lookup was
  // reached.
  const SealedBlob::PrekeyLookup counting = [&](std::int64_t) -> std::optional<Bytes> {
    ++calls;
    return recipient.spk.raw();
  };
  // Sender and signature are valid and just the opening device differs, so the recipient is
  // checked after the signature and before any private key is fetched.
  expectFailure([&] { SealedBlob::open(kLabel, kContext, seal(secret), {sender.device()}, "d8", counting); },
                BlobFailure::notForThisDevice);
  EXPECT_EQ(calls, 0);
}

TEST_F(SealedBlobTest, MissingSignedPrekeyNamesItsIdentifier) {
  // Must be set before sealing, because device() copies the identifier into the envelope. A value
  // other than the default shows that the reported number is taken from there.
  recipient.spkId = 7;
  const std::string envelope = seal(secret);
  const auto e = thrown<SealedBlob::Failure>([&] {
    SealedBlob::open(kLabel, kContext, envelope, {sender.device()}, recipient.id,
                     [](std::int64_t) { return std::optional<Bytes>(); });
  });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), BlobFailure::signedPrekeyUnavailable);
  EXPECT_EQ(e->prekeyId(), 7);
}

TEST_F(SealedBlobTest, SignedButUndecodableBytesAreMalformedBytes) {
  const Json valid = decodeEnvelope(seal(secret));
  // Rebuilds a sealed envelope from its own values, so single fields can be replaced and signed
  // again.
  SealedBlob::Fields fields;
  fields.callId = kContext;
  fields.senderDeviceId = sender.id;
  fields.recipientDeviceId = recipient.id;
  fields.signedPrekeyId = recipient.spkId;
  fields.ephemeralPublicKey = valid["ephemeral_public_key"];
  fields.nonce = valid["nonce"];
  fields.ciphertext = valid["ciphertext"];
  fields.mac = valid["mac"];
  ASSERT_EQ(open(signedEnvelope(fields)), secret);  // the hand-built envelope is sound

  // The star belongs to neither base64 alphabet. The signature covers the text of the field and
  // therefore holds, so the failure comes from decoding.
  fields.nonce = "AA*A";
  expectFailure([&] { open(signedEnvelope(fields)); }, BlobFailure::malformed, "bytes");
  // Put back before the next change, so that one field at a time is at fault.
  fields.nonce = valid["nonce"];
  fields.mac = "A";  // a remainder of 1 never decodes
  expectFailure([&] { open(signedEnvelope(fields)); }, BlobFailure::malformed, "bytes");

  // Bytes that decode but have the wrong size are the primitives' business.
  fields.mac = valid["mac"];
  // Decodes cleanly to 31 bytes, so the envelope checks pass and the key import throws its own
  // error type. Callers of open thus have to expect PrimitiveError besides SealedBlob::Failure.
  fields.ephemeralPublicKey = base64UrlEncodeUnpadded(Bytes(31, 1));
  auto e = thrown<PrimitiveError>([&] { open(signedEnvelope(fields)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), PrimitiveError::Kind::incorrectKeySize);
  fields.ephemeralPublicKey = valid["ephemeral_public_key"];
  // Sixteen bytes where the cipher takes exactly twelve.
  fields.nonce = base64UrlEncodeUnpadded(Bytes(16, 1));
  e = thrown<PrimitiveError>([&] { open(signedEnvelope(fields)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), PrimitiveError::Kind::incorrectParameterSize);
}

TEST_F(SealedBlobTest, EnvelopeTextForms) {
  const std::string envelope = seal(secret);
  // The same JSON bytes are encoded again in other ways below; each form must open to the same
  // secret.
  const Bytes jsonBytes = *base64AnyUntrimmed(envelope);
  EXPECT_EQ(open(base64Encode(jsonBytes)), secret);  // standard alphabet, padded
  std::string padded = envelope;
  while (padded.size() % 4 != 0) padded += '=';
  EXPECT_EQ(open(padded), secret);

  // Cuts the text to a multiple of four and adds one character. A single character left over holds
  // six bits, less than a byte, so no decoder can accept it.
  std::string remainderOne = envelope.substr(0, envelope.size() - envelope.size() % 4) + "A";
  expectFailure([&] { open(remainderOne); }, BlobFailure::malformed, "envelope");
  // A leading space is refused: the text is not trimmed before decoding.
  expectFailure([&] { open(" " + envelope); }, BlobFailure::malformed, "envelope");
  // Valid JSON that is not an object counts as a malformed envelope, while text that is not JSON
  // at all, below, lets the parser's JsonError through.
  expectFailure([&] { open(base64UrlEncodeUnpadded(toBytes("[1,2]"))); }, BlobFailure::malformed, "envelope");
  expectFailure([&] { open(base64UrlEncodeUnpadded(toBytes("\"text\""))); }, BlobFailure::malformed, "envelope");

  const auto e = thrown<JsonError>([&] { open(base64UrlEncodeUnpadded(toBytes("not json"))); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), JsonError::Kind::dataCorrupted);
}

TEST_F(SealedBlobTest, SealRefusesAnUnverifiedPrekey) {
  SealedBlob::Device device = recipient.device();
  // A genuine signature by the right identity, but over other bytes than the prekey.
  device.signedPrekeySig = recipient.identity.sign(toBytes("something else"));
  expectFailure([&] {
    SealedBlob::seal(kLabel, kContext, device, secret, sender.id, sender.identity.raw(), X25519PrivateKey::generate());
  }, BlobFailure::invalidSignedPrekey);
  // A prekey signed by another identity.
  device = recipient.device();
  // Here prekey and signature belong together and the identity key is exchanged instead, so the
  // check must use the key given in the device.
  device.identityKeyPub = sender.device().identityKeyPub;
  expectFailure([&] {
    SealedBlob::seal(kLabel, kContext, device, secret, sender.id, sender.identity.raw(), X25519PrivateKey::generate());
  }, BlobFailure::invalidSignedPrekey);

  // A key of the wrong size is a PrimitiveError and not invalidSignedPrekey, because the import
  // fails before there is anything to verify.
  device.identityKeyPub = Bytes(31, 1);
  const auto e = thrown<PrimitiveError>([&] {
    SealedBlob::seal(kLabel, kContext, device, secret, sender.id, sender.identity.raw(), X25519PrivateKey::generate());
  });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), PrimitiveError::Kind::incorrectKeySize);
}

TEST_F(SealedBlobTest, OneSealerSealsToManyDevicesFromSeveralThreads) {
  std::vector<Party> devices;
  for (int i = 0; i < 24; ++i) devices.push_back(Party{"d" + std::to_string(i)});
  // One of them with a prekey its identity did not sign.
  SealedBlob::Device forged = devices[5].device();
  // Changes the copy only; device 5 itself stays valid but is left out of the loops below.
  forged.signedPrekeySig = devices[5].identity.sign(toBytes("something else"));
  EXPECT_FALSE(SealedBlob::verifySignedPrekey(forged));
  EXPECT_TRUE(SealedBlob::verifySignedPrekey(devices[6].device()));

  // One const object is used by the four threads at once, with a fresh ephemeral key in each call.
  const SealedBlob::Sealer sealer(kLabel, kContext, sender.id, sender.identity.raw());
  // Sized in advance so that each thread writes to its own elements and the vector never
  // reallocates while they run.
  std::vector<std::string> envelopes(devices.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Thread t takes the indices t, t + 4, t + 8 and so on, so no two threads touch the same
      // device or result.
      for (std::size_t i = t; i < devices.size(); i += 4) {
        if (i == 5) continue;
        // The last argument says that the prekey was checked before. Even indices pass true and
        // odd ones false, so both ways run side by side and must give envelopes that open.
        envelopes[i] = sealer.seal(devices[i].device(), secret, X25519PrivateKey::generate(), i % 2 == 0);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (i == 5) continue;
    EXPECT_EQ(SealedBlob::open(kLabel, kContext, envelopes[i], {sender.device()}, devices[i].id, devices[i].lookup()),
              secret)
        << i;
  }
  // Unless told the prekey was checked before, the sealer checks it.
  expectFailure([&] { sealer.seal(forged, secret, X25519PrivateKey::generate()); }, BlobFailure::invalidSignedPrekey);
}

TEST_F(SealedBlobTest, BadKeysOnTheOpeningSide) {
  const std::string envelope = seal(secret);
  SealedBlob::Device shortIdentity = sender.device();
  // An identity key of 31 bytes gives badSignature when opening, whereas sealing to a device with
  // such a key throws a PrimitiveError.
  shortIdentity.identityKeyPub.pop_back();
  expectFailure([&] { SealedBlob::open(kLabel, kContext, envelope, {shortIdentity}, recipient.id, recipient.lookup()); },
                BlobFailure::badSignature);

  // The lookup's answer is not checked by the envelope code's own failures: a private key of 31
  // bytes shows up as the key import's size error.
  const auto e = thrown<PrimitiveError>([&] {
    SealedBlob::open(kLabel, kContext, envelope, {sender.device()}, recipient.id,
                     [](std::int64_t) { return std::optional<Bytes>(Bytes(31, 1)); });
  });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), PrimitiveError::Kind::incorrectKeySize);
}

// The fixture comes from an independent implementation (gen_blob_fixtures.py
// on python3-cryptography) with fixed keys, ephemeral and nonce.
TEST(SealedBlobFixture, OpensAndIsReproducedByteForByte) {
  const test::CryptoFixture f("sealed_blob.hex");
  const std::string label = f.text("label");
  const std::string context = f.text("context");
  // Identifier and identity key are all that opening needs of the sender; its prekey fields stay
  // unset.
  SealedBlob::Device sender;
  sender.deviceId = f.text("sender_device_id");
  sender.identityKeyPub = f.bytes("sender_identity_pub");
  const SealedBlob::Device recipient{f.text("recipient_device_id"), f.bytes("recipient_identity_pub"),
                                     f.bytes("recipient_spk_pub"), f.bytes("recipient_spk_sig"),
                                     f.integer("recipient_spk_id")};
  const std::string envelope = f.text("envelope");
  // Stops here if the fixture was made for another label, since the comparisons below would then
  // fail for a reason that is hard to see.
  ASSERT_EQ(label, GroupCipher::shareLabel);

  const Bytes plaintext = SealedBlob::open(label, context, envelope, {sender}, recipient.deviceId,
                                           [&](std::int64_t id) -> std::optional<Bytes> {
                                             // Answers for the fixture's identifier alone, so the
                                             // number read from the envelope has to be right as
                                             // well.
                                             if (id != recipient.signedPrekeyId) return std::nullopt;
                                             return f.bytes("recipient_spk_private");
                                           });
  EXPECT_EQ(plaintext, f.bytes("plaintext"));

  // Ed25519 signatures are deterministic, so with the same ephemeral and nonce
  // our seal must give the very same text: this pins the signed body's bytes.
  const std::string ours =
      SealedBlob::seal(label, context, recipient, f.bytes("plaintext"), sender.deviceId,
                       f.bytes("sender_identity_seed"), X25519PrivateKey::fromRaw(f.bytes("ephemeral_private")),
                       f.bytes("nonce"));
  // The decoded JSON is compared before the base64 text, because a difference is readable there.
  const std::string oursJson = toString(*base64AnyUntrimmed(ours));
  const std::string theirsJson = toString(*base64AnyUntrimmed(envelope));
  const std::string signingText = f.text("signing_text");
  // The envelope is the signed text with the signature added before the closing brace. Leaving out
  // the last character of the signed text, the brace, makes it a prefix of the envelope.
  EXPECT_EQ(oursJson.substr(0, signingText.size() - 1), signingText.substr(0, signingText.size() - 1));
  EXPECT_EQ(oursJson, theirsJson);
  EXPECT_EQ(ours, envelope);

  // A sealer made once for many recipients writes the very same text, with
  // the prekey checked by it or before.
  const SealedBlob::Sealer sealer(label, context, sender.deviceId, f.bytes("sender_identity_seed"));
  // The same ephemeral key and nonce are used for both calls, which is what makes the texts equal;
  // in normal use both must be fresh for each envelope.
  const auto ephemeral = X25519PrivateKey::fromRaw(f.bytes("ephemeral_private"));
  ASSERT_TRUE(SealedBlob::verifySignedPrekey(recipient));
  EXPECT_EQ(sealer.seal(recipient, f.bytes("plaintext"), ephemeral, false, f.bytes("nonce")), envelope);
  EXPECT_EQ(sealer.seal(recipient, f.bytes("plaintext"), ephemeral, true, f.bytes("nonce")), envelope);
}

}  // namespace
}  // namespace plimo
