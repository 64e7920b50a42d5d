/*
 * Makes deterministic keys, nonces, peers and seed plaintexts, and checks that decoded data
 * survives re-encoding. Keys, nonces and random sources come from SHA-256 over a text label, so
 * the code keeps no seed of its own. The sealing helpers feed those values to the real backup and
 * blob code. The blob peers, the ratchet conversation and the list of seed plaintexts are built
 * once, on first use, and shared read-only afterwards. The list draws on the conversation, so
 * asking for it builds the conversation too. A broken check prints its reason and traps.
 */
#include "FuzzSupport.h"

#include "PlimoCrypto/BackupCrypto.h"
#include "PlimoCrypto/GroupCipher.h"
#include "PlimoCrypto/Labels.h"
#include "PlimoCrypto/MessagePayload.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Pairing.h"
#include "PlimoModels/UnicodeText.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <exception>
#include <memory>
#include <typeinfo>

namespace plimo::fuzz {

void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "\n==== fuzz property failed: %s (%s:%d)\n", what, file, line);
  // Flushed by hand because the trap skips the normal exit that would write out buffered output.
  std::fflush(stderr);
  __builtin_trap();
}

void undocumented(const char* where) {
  std::string what = "an exception that is not std::exception";
  try {
    // Rethrows the exception now being handled to learn its type. This works only inside a catch
    // block: with no active exception, a bare throw calls std::terminate.
    throw;
  } catch (const std::exception& e) {
    what = std::string(typeid(e).name()) + ": " + e.what();
  } catch (...) {
  }
  std::fprintf(stderr, "\n==== undocumented exception from %s: %s\n", where, what.c_str());
  std::fflush(stderr);
  __builtin_trap();
}

ModeInput splitMode(const std::uint8_t* data, std::size_t size) {
  // Returns before data[0] is read. Otherwise only the lowest bit of the first byte counts: 04 61
  // 62 gives sealed with 61 62, and 07 alone gives raw with nothing.
  if (size == 0) return {};
  return {data[0] % 2 == 0 ? Mode::sealed : Mode::raw, Bytes(data + 1, data + size)};
}

Bytes withMode(Mode mode, const Bytes& rest) {
  // Writes 0 or 1, whose parity splitMode maps back to the same mode.
  Bytes out{static_cast<std::uint8_t>(mode == Mode::sealed ? 0 : 1)};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Joins SHA-256 digests of the label plus a block number, then cuts to size. For 40 bytes it
// hashes blocks 0 and 1, gets 64 bytes and keeps the first 40. A shorter result is therefore a
// prefix of a longer one with the same label, and separate values need separate labels. The block
// number is one byte, so blocks differ only within the first 8192 bytes.
Bytes fixedBytes(std::string_view label, std::size_t count) {
  Bytes out;
  for (std::uint32_t block = 0; out.size() < count; ++block) {
    Bytes input = toBytes(label);
    input.push_back(static_cast<std::uint8_t>(block));
    const Bytes digest = crypto::sha256(input);
    out.insert(out.end(), digest.begin(), digest.end());
  }
  out.resize(count);
  return out;
}

DoubleRatchet::RandomSource fixedRandom(std::string_view label) {
  // The counter is on the heap so that copies of the returned source continue one sequence instead
  // of each restarting at 0. For "alice" the first call hashes "alice#0", the next "alice#1".
  auto calls = std::make_shared<std::uint64_t>(0);
  return [calls, name = std::string(label)](std::size_t count) {
    return fixedBytes(name + "#" + std::to_string((*calls)++), count);
  };
}

// Each key and nonce has its own label. Changing a label changes the value, and seeds sealed with
// the old one stop opening.
Bytes fixedNonce() { return fixedBytes("nonce", crypto::kGcmNonceSize); }
Bytes groupKey() { return fixedBytes("group key", crypto::kKeySize); }
Bytes backupKey() { return fixedBytes("backup key", crypto::kKeySize); }
Bytes transportKey() { return fixedBytes("transport key", crypto::kKeySize); }
Bytes prefsKey() { return fixedBytes("preferences key", crypto::kKeySize); }

bool identical(const Json& a, const Json& b) {
  // Must come first, since the library's own == converts between number types and would call 1 and
  // 1.0 equal.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      // The sizes are already equal, so j cannot run past its end while i is valid.
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || !identical(*i, *j)) return false;
      }
      return true;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!identical(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::number_float:
      // Comparing bits tells 0.0 from -0.0, which == does not, and lets a NaN match the same NaN,
      // which == never does.
      return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    default:
      return a == b;
  }
}

// ---- the plaintext behind the openers ----------------------------------------

namespace {

MessagePayload decodedPayload(const Bytes& bytes) {
  try {
    return MessagePayload::decode(bytes);
  } catch (...) {
    // Does not return, so the function needs no value on this path.
    undocumented("MessagePayload::decode");
  }
}

Bytes encodedPayload(const MessagePayload& payload) {
  try {
    return payload.encode();
  } catch (...) {
    // EncodingError is documented, but only for non-finite numbers, which a
    // decoded payload cannot hold.
    undocumented("MessagePayload::encode of a decoded payload");
  }
}

}  // namespace

// The input is not compared with its re-encoding, because different bytes may decode to the same
// payload. Only the second encoding must equal the first.
void checkPayload(const Bytes& plaintext) {
  const MessagePayload first = decodedPayload(plaintext);
  const Bytes once = encodedPayload(first);
  FUZZ_CHECK(!once.empty());
  const MessagePayload second = decodedPayload(once);
  FUZZ_CHECK(encodedPayload(second) == once);
  // Equal bytes alone would miss a field that encode drops, as both encodings would lack it.
  FUZZ_CHECK(second.kind == first.kind && second.body == first.body);
}

// ---- backups --------------------------------------------------------------

namespace {

std::string backupLabel(std::string_view prefix) { return std::string(prefix) + std::to_string(BackupCrypto::version); }

// The label goes into both the derived key and the authenticated data, so a blob made under one
// prefix does not open under another.
Bytes sealBackup(const Bytes& plaintext, std::string_view prefix, const std::string& aadSuffix) {
  const std::string label = backupLabel(prefix);
  const Bytes key = crypto::hkdfSha256(backupKey(), backupGeneration(), toBytes(label), crypto::kKeySize);
  // The user name is lowercased here, so "Fuzz-User" enters as "fuzz-user". Chunk 0 of 3 adds
  // "|0|3"; a manifest adds nothing. An opener must rebuild this text byte for byte.
  const std::string aad = label + "|" + lowercased(kBackupUser) + "|" + hexLower(backupGeneration()) + aadSuffix;
  return crypto::aesGcmSeal(key, plaintext, toBytes(aad), fixedNonce()).combined();
}

}  // namespace

Bytes backupGeneration() { return fixedBytes("backup generation", BackupCrypto::generationLen); }

// Version and generation stand unencrypted in front, so a reader can take them from the blob
// before deriving the key.
Bytes sealBackupManifest(const Bytes& plaintext) {
  Bytes blob{BackupCrypto::version};
  const Bytes generation = backupGeneration();
  blob.insert(blob.end(), generation.begin(), generation.end());
  const Bytes sealed = sealBackup(plaintext, labels::kBackupManifestPrefix, "");
  blob.insert(blob.end(), sealed.begin(), sealed.end());
  return blob;
}

// Index and count are authenticated but not stored in the result, so the opener has to be given
// the same two numbers.
Bytes sealBackupChunk(const Bytes& plaintext, std::int64_t index, std::int64_t count) {
  return sealBackup(plaintext, labels::kBackupChunkPrefix, "|" + std::to_string(index) + "|" + std::to_string(count));
}

// ---- sealed blobs -----------------------------------------------------------

const BlobParties& blobParties() {
  static const BlobParties parties = [] {
    BlobParties p;
    p.label = std::string(GroupCipher::shareLabel);
    p.context = GroupCipher::shareContext("fuzz-group", 3);
    p.senderIdentitySeed = fixedBytes("blob sender identity", 32);
    p.sender.deviceId = "fuzz-sender-device";
    p.sender.identityKeyPub = crypto::Ed25519PrivateKey::fromRaw(p.senderIdentitySeed).publicKey().raw();

    // Only the public half and the signature below go into the result; the recipient's private
    // identity key is not kept.
    const auto recipientIdentity = crypto::Ed25519PrivateKey::fromRaw(fixedBytes("blob recipient identity", 32));
    p.recipientPrekeyPrivate = fixedBytes("blob recipient prekey", 32);
    p.recipient.deviceId = "fuzz-recipient-device";
    p.recipient.identityKeyPub = recipientIdentity.publicKey().raw();
    p.recipient.signedPrekeyPub = crypto::X25519PrivateKey::fromRaw(p.recipientPrekeyPrivate).publicKey().raw();
    // Signs the raw public prekey with the identity published beside it, so the two must change
    // together.
    p.recipient.signedPrekeySig = recipientIdentity.sign(p.recipient.signedPrekeyPub);
    p.recipient.signedPrekeyId = 7;
    p.ephemeralPrivate = fixedBytes("blob ephemeral", 32);
    return p;
  }();
  return parties;
}

// The ephemeral key and nonce are passed in rather than drawn at random, which keeps the blob
// repeatable.
std::string sealBlob(const Bytes& plaintext) {
  const BlobParties& p = blobParties();
  return SealedBlob::seal(p.label, p.context, p.recipient, plaintext, p.sender.deviceId, p.senderIdentitySeed,
                          crypto::X25519PrivateKey::fromRaw(p.ephemeralPrivate), fixedNonce());
}

// ---- pairing ------------------------------------------------------------------

Bytes pairingMacPrivate() { return fixedBytes("pairing mac ephemeral", 32); }
Bytes pairingPhonePrivate() { return fixedBytes("pairing phone ephemeral", 32); }
std::string pairingNonceB64() { return base64Encode(fixedBytes("pairing nonce", 16)); }

// ---- one-to-one ratchet -------------------------------------------------------

namespace {

Bytes payloadText(const std::string& cid, const std::string& body) {
  MessagePayload p(PayloadKind::text, body, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, cid,
                   std::nullopt, false);
  return p.encode();
}

}  // namespace

const Conversation& conversation() {
  static const Conversation c = [] {
    Conversation c;
    const Bytes root = fixedBytes("ratchet root", 32);
    const Bytes bobSpkPrivate = fixedBytes("bob signed prekey", 32);
    const Bytes bobSpkPublic = crypto::X25519PrivateKey::fromRaw(bobSpkPrivate).publicKey().raw();
    const auto aliceRandom = fixedRandom("alice");
    const auto bobRandom = fixedRandom("bob");

    DoubleRatchetState alice = DoubleRatchet::initAsInitiator(root, bobSpkPublic, aliceRandom);
    DoubleRatchetState bob = DoubleRatchet::initAsReceiver(root, bobSpkPrivate, bobSpkPublic);
    // Copied before the first message, because alice and bob themselves move on below.
    c.aliceStart = alice;
    c.bobStart = bob;
    c.bobStates.push_back(bob);

    for (int i = 0; i < 4; ++i) {
      c.plaintexts.push_back(payloadText("0000000" + std::to_string(i) + "-0000-4000-8000-000000000000",
                                         "сообщение a" + std::to_string(i)));
      c.fromAlice.push_back(DoubleRatchet::encrypt(alice, c.plaintexts.back(), aliceRandom));
    }
    DoubleRatchet::decrypt(bob, c.fromAlice[0], bobRandom);
    c.bobStates.push_back(bob);
    // Reads a2 on a copy, leaving bob at the point just after a0. The answer b0 is sent from
    // there, so the last stored state holds no trace of a2.
    DoubleRatchetState skipped = bob;
    DoubleRatchet::decrypt(skipped, c.fromAlice[2], bobRandom);
    c.bobStates.push_back(skipped);

    const RatchetMessage answer = DoubleRatchet::encrypt(bob, payloadText("b0", "ответ"), bobRandom);
    c.bobStates.push_back(bob);
    // Alice has to read b0 before sending a4; that is what puts a4 on a new chain.
    DoubleRatchet::decrypt(alice, answer, aliceRandom);
    c.plaintexts.push_back(Bytes{});  // an authentic empty plaintext
    c.fromAlice.push_back(DoubleRatchet::encrypt(alice, c.plaintexts.back(), aliceRandom));
    return c;
  }();
  return c;
}

// ---- raw seeds ------------------------------------------------------------------

const std::vector<Bytes>& sealedSeedPlaintexts() {
  static const std::vector<Bytes> all = [] {
    // Starts from the ratchet plaintexts, so messages opened from the conversation are recognised
    // too.
    std::vector<Bytes> out = conversation().plaintexts;
    out.push_back(Bytes{});
    out.push_back(toBytes(R"({"k":")" + GroupCipher::encodeKey(groupKey()) + R"("})"));
    out.push_back(payloadText("00000000-0000-4000-8000-0000000000aa", "в группу"));
    // The sizes agree: 3 plain bytes with a 12-byte nonce and a 16-byte tag make a chunk of 31.
    out.push_back(toBytes(json::dump(Json{{"user_id", kBackupUser},
                                          {"generation_id", base64Encode(backupGeneration())},
                                          {"created_at", "2026-09-29T12:00:00Z"},
                                          {"includes_media", false},
                                          {"plain_size", 3},
                                          {"chunk_sha256", {std::string(64, 'a')}},
                                          {"chunk_sizes", {31}}})));
    // The explicit length 6 is needed because the text starts with a zero byte, where a plain
    // literal would end. The four length bytes say 2, the size of "{}".
    out.push_back(toBytes(std::string_view("\0\0\0\2{}", 6)));  // a backup stream: header length, header
    LinkGrant grant;
    grant.v = 2;
    grant.deviceToken = "token";
    grant.sessionID = "session";
    grant.userID = "fuzz-user";
    grant.selfDisplayName = "Фаззер";
    grant.backupKeyB64 = base64Encode(backupKey());
    grant.sealedPrefsKeyB64 = base64Encode(prefsKey());
    out.push_back(toBytes(json::dump(grant.toJson())));
    out.push_back(toBytes(R"({"folders":[{"id":"f1","name":"Работа","threads":["peer:bob"]}],"aliases":{"bob":"Боб"}})"));
    return out;
  }();
  return all;
}

// Compares whole byte strings, so a single changed byte fails. An empty plaintext passes, being in
// the list.
bool isSealedSeedPlaintext(const Bytes& plaintext) {
  const auto& all = sealedSeedPlaintexts();
  return std::find(all.begin(), all.end(), plaintext) != all.end();
}

Bytes frameKeyMaterial() { return toBytes("fuzzFrameKey-0123456789abcdefghijklmnopqrs"); }

std::array<std::uint8_t, 8> frameIvPrefix() {
  // Asks for exactly the 8 bytes the array holds, as the copy below does not check the bound.
  const Bytes bytes = fixedBytes("frame iv prefix", 8);
  std::array<std::uint8_t, 8> prefix{};
  std::copy(bytes.begin(), bytes.end(), prefix.begin());
  return prefix;
}

}  // namespace plimo::fuzz
