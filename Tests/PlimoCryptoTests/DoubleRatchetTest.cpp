#include "PlimoCrypto/DoubleRatchet.h"

#include "PlimoCrypto/Primitives.h"
#include "PlimoCrypto/X3DHSession.h"
#include "PlimoModels/Base64.h"
#include "RatchetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <set>

using namespace plimo;
using namespace plimo::ratchet_test;
using crypto::PrimitiveError;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// A fresh session: Alice opened it, Bob has not received anything yet.
struct Session {
  DoubleRatchetState alice;
  DoubleRatchetState bob;
};

Session newSession() {
  const auto aliceSpk = crypto::X25519PrivateKey::generate();
  const auto aliceEk = crypto::X25519PrivateKey::generate();
  const auto bobSpk = crypto::X25519PrivateKey::generate();
  const Bytes root = X3DHSession::deriveAsInitiator(aliceSpk.raw(), aliceEk.raw(), bobSpk.publicKey().raw(), std::nullopt);
  return {DoubleRatchet::initAsInitiator(root, bobSpk.publicKey().raw()),
          DoubleRatchet::initAsReceiver(
              X3DHSession::deriveAsReceiver(bobSpk.raw(), std::nullopt, aliceSpk.publicKey().raw(), aliceEk.publicKey().raw()),
              bobSpk.raw(), bobSpk.publicKey().raw())};
}

// A session in which Bob has received Alice's first message, so Bob has a
// current receiving chain (at nRecv 1) and no stored keys.
Session establishedSession() {
  Session s = newSession();
  DoubleRatchet::decrypt(s.bob, DoubleRatchet::encrypt(s.alice, toBytes("first")));
  return s;
}

Bytes text(int i) { return toBytes("message " + std::to_string(i)); }

PrimitiveError::Kind primitiveError(const std::function<void()>& f) {
  const auto e = thrown<PrimitiveError>(f);
  return e ? e->kind() : PrimitiveError::Kind::underlyingFailure;
}

}  // namespace

TEST(RatchetHeader, EncodesFortyBytesWithTheLow32BitsOfEachCounter) {
  const Bytes key(32, 0xab);
  const Bytes encoded = RatchetHeader{key, 1, 258}.encode();
  ASSERT_EQ(encoded.size(), 40u);
  EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 32), key);
  EXPECT_EQ(hexLower(Bytes(encoded.begin() + 32, encoded.end())), "0000000100000102");

  struct Case { std::int64_t pn, mn; const char* tail; };
  const Case cases[] = {
      {0, 0, "0000000000000000"},
      {4294967295, 4294967296, "ffffffff00000000"},
      {-1, kMin, "ffffffff00000000"},
      {kMax, 0x1234567890, "ffffffff34567890"},
  };
  for (const auto& c : cases) {
    const Bytes e = RatchetHeader{key, c.pn, c.mn}.encode();
    EXPECT_EQ(hexLower(Bytes(e.begin() + 32, e.end())), c.tail);
  }
  for (const std::size_t size : {0u, 31u, 33u}) {
    EXPECT_EQ(ratchetError([&] { RatchetHeader{Bytes(size), 0, 0}.encode(); }), RatchetError::Kind::headerBadLength);
  }
}

TEST(DoubleRatchet, ReproducesAndOpensTheIndependentImplementation) {
  const auto f = sessionFixture();
  // Alice, with the fixture's random bytes, seals exactly what the script sealed.
  DoubleRatchetState alice = DoubleRatchet::initAsInitiator(
      f.bytes("root_key"), f.bytes("bob_spk_pub"), replaying({f.bytes("alice_ratchet_priv")}));
  for (int i = 0; i < 2; ++i) {
    const std::string n = std::to_string(i);
    const RatchetMessage m = DoubleRatchet::encrypt(alice, f.bytes("plaintext_" + n), replaying({f.bytes("nonce_" + n)}));
    EXPECT_EQ(hexLower(m.header.encode()), hexLower(f.bytes("header_" + n)));
    EXPECT_EQ(m.nonce, f.bytes("nonce_" + n));
    EXPECT_EQ(hexLower(m.ciphertext), hexLower(f.bytes("ciphertext_" + n)));
  }

  // Bob opens the script's messages, then answers as the script did.
  auto messageOf = [&](int i) {
    const std::string n = std::to_string(i);
    const Bytes& h = f.bytes("header_" + n);
    RatchetHeader header{Bytes(h.begin(), h.begin() + 32), 0, 0};
    for (int k = 32; k < 36; ++k) header.pn = header.pn << 8 | h[k];
    for (int k = 36; k < 40; ++k) header.mn = header.mn << 8 | h[k];
    return RatchetMessage{header, f.bytes("nonce_" + n), f.bytes("ciphertext_" + n)};
  };
  DoubleRatchetState bob = DoubleRatchet::initAsReceiver(f.bytes("root_key"), f.bytes("bob_spk_priv"), f.bytes("bob_spk_pub"));
  EXPECT_EQ(DoubleRatchet::decrypt(bob, messageOf(0), replaying({f.bytes("bob_ratchet_priv")})), f.bytes("plaintext_0"));
  EXPECT_EQ(DoubleRatchet::decrypt(bob, messageOf(1)), f.bytes("plaintext_1"));
  const RatchetMessage reply = DoubleRatchet::encrypt(bob, f.bytes("plaintext_2"), replaying({f.bytes("nonce_2")}));
  EXPECT_EQ(hexLower(reply.header.encode()), hexLower(f.bytes("header_2")));
  EXPECT_EQ(hexLower(reply.ciphertext), hexLower(f.bytes("ciphertext_2")));

  // The answer is an empty plaintext: a ciphertext of exactly the tag.
  ASSERT_EQ(f.bytes("ciphertext_2").size(), 16u);
  EXPECT_EQ(DoubleRatchet::decrypt(alice, messageOf(2), replaying({crypto::randomBytes(32)})), Bytes{});
}

TEST(DoubleRatchet, ReorderedMessagesOpenFromStoredKeys) {
  Session s = newSession();
  std::vector<RatchetMessage> sent;
  for (int i = 0; i < 3; ++i) sent.push_back(DoubleRatchet::encrypt(s.alice, text(i)));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].header.dhPub, s.alice.dhSelfPub);
    EXPECT_EQ(sent[i].header.pn, 0);
    EXPECT_EQ(sent[i].header.mn, i);
  }

  EXPECT_EQ(DoubleRatchet::decrypt(s.bob, sent[2]), text(2));
  const std::string keyText = base64Encode(sent[0].header.dhPub);
  ASSERT_EQ(keyText.size(), 44u);
  ASSERT_EQ(s.bob.skipped.size(), 2u);
  EXPECT_TRUE(s.bob.skipped.count(keyText + ":0"));
  EXPECT_TRUE(s.bob.skipped.count(keyText + ":1"));
  EXPECT_EQ(DoubleRatchet::decrypt(s.bob, sent[0]), text(0));
  EXPECT_EQ(DoubleRatchet::decrypt(s.bob, sent[1]), text(1));
  EXPECT_TRUE(s.bob.skipped.empty());
  EXPECT_EQ(s.bob.nRecv, 3);
}

TEST(DoubleRatchet, RepliesStartANewSendingChain) {
  Session s = newSession();
  EXPECT_EQ(ratchetError([&] { DoubleRatchet::encrypt(s.bob, text(0)); }), RatchetError::Kind::sendBeforeChainEstablished);
  EXPECT_FALSE(s.bob.chainKeySend);

  DoubleRatchet::encrypt(s.alice, text(0));
  DoubleRatchet::decrypt(s.bob, DoubleRatchet::encrypt(s.alice, text(1)));  // message 0 was lost
  const RatchetMessage reply = DoubleRatchet::encrypt(s.bob, text(2));
  EXPECT_NE(reply.header.dhPub, s.alice.dhSelfPub);
  EXPECT_EQ(reply.header.pn, 0);
  EXPECT_EQ(reply.header.mn, 0);

  // Alice had no receiving chain yet: the DH step stores nothing.
  EXPECT_EQ(DoubleRatchet::decrypt(s.alice, reply), text(2));
  EXPECT_TRUE(s.alice.skipped.empty());
  const RatchetMessage next = DoubleRatchet::encrypt(s.alice, text(3));
  EXPECT_EQ(next.header.pn, 2);  // Alice sent two messages on her first chain
  EXPECT_EQ(next.header.mn, 0);
  EXPECT_EQ(DoubleRatchet::decrypt(s.bob, next), text(3));
}

TEST(DoubleRatchet, ReplaysAreRefusedAndLeaveTheStateAlone) {
  Session s = establishedSession();
  const RatchetMessage m = DoubleRatchet::encrypt(s.alice, text(1));
  EXPECT_EQ(DoubleRatchet::decrypt(s.bob, m), text(1));
  const std::string before = stored(s.bob);
  EXPECT_EQ(ratchetError([&] { DoubleRatchet::decrypt(s.bob, m); }), RatchetError::Kind::duplicateMessage);
  EXPECT_EQ(stored(s.bob), before);

  // A replay from a chain that has since been replaced takes the DH path with
  // the old key and fails to authenticate; nothing of that attempt is kept.
  DoubleRatchet::decrypt(s.alice, DoubleRatchet::encrypt(s.bob, text(2)));
  DoubleRatchet::decrypt(s.bob, DoubleRatchet::encrypt(s.alice, text(3)));
  const std::string later = stored(s.bob);
  EXPECT_EQ(primitiveError([&] { DoubleRatchet::decrypt(s.bob, m); }), PrimitiveError::Kind::authenticationFailure);
  EXPECT_EQ(stored(s.bob), later);
}

TEST(DoubleRatchet, SkipLimitIsExactlyOneThousand) {
  Session s = establishedSession();
  std::vector<RatchetMessage> sent;
  for (int i = 1; i <= 1002; ++i) sent.push_back(DoubleRatchet::encrypt(s.alice, text(i)));
  const std::string before = stored(s.bob);

  // 1001 above the next expected number: refused, nothing stored.
  const auto tooFar = thrown<RatchetError>([&] { DoubleRatchet::decrypt(s.bob, sent[1001]); });
  ASSERT_TRUE(tooFar);
  EXPECT_EQ(tooFar->kind(), RatchetError::Kind::skipExceeded);
  EXPECT_EQ(tooFar->count(), 1001);
  EXPECT_EQ(stored(s.bob), before);

  // 1000 above: accepted, with 1000 stored keys.
  EXPECT_EQ(DoubleRatchet::decrypt(s.bob, sent[1000]), text(1001));
  EXPECT_EQ(s.bob.skipped.size(), 1000u);

  // The store is full: a message needing one more stored key is refused with
  // the new count, one needing none still opens, and stored keys still work.
  const RatchetMessage beyond = DoubleRatchet::encrypt(s.alice, text(1003));
  const auto full = thrown<RatchetError>([&] { DoubleRatchet::decrypt(s.bob, beyond); });
  ASSERT_TRUE(full);
  EXPECT_EQ(full->kind(), RatchetError::Kind::skipExceeded);
  EXPECT_EQ(full->count(), 1001);
  EXPECT_EQ(DoubleRatchet::decrypt(s.bob, sent[1001]), text(1002));
  EXPECT_EQ(DoubleRatchet::decrypt(s.bob, beyond), text(1003));
  EXPECT_EQ(DoubleRatchet::decrypt(s.bob, sent[0]), text(1));
  EXPECT_EQ(DoubleRatchet::decrypt(s.bob, sent[999]), text(1000));
  EXPECT_EQ(s.bob.skipped.size(), 998u);
}

TEST(DoubleRatchet, ShortCiphertextsAndChangedHeadersAreRefusedWithoutChange) {
  Session s = establishedSession();
  const RatchetMessage m = DoubleRatchet::encrypt(s.alice, {});
  ASSERT_EQ(m.ciphertext.size(), 16u);
  const std::string before = stored(s.bob);

  RatchetMessage shortened = m;
  shortened.ciphertext.pop_back();
  EXPECT_EQ(ratchetError([&] { DoubleRatchet::decrypt(s.bob, shortened); }), RatchetError::Kind::ciphertextShorterThanTag);
  EXPECT_EQ(stored(s.bob), before);

  RatchetMessage otherPn = m;
  otherPn.header.pn = 5;
  EXPECT_EQ(primitiveError([&] { DoubleRatchet::decrypt(s.bob, otherPn); }), PrimitiveError::Kind::authenticationFailure);
  RatchetMessage laterMn = m;
  laterMn.header.mn += 3;  // would store three keys first
  EXPECT_EQ(primitiveError([&] { DoubleRatchet::decrypt(s.bob, laterMn); }), PrimitiveError::Kind::authenticationFailure);
  RatchetMessage badNonce = m;
  badNonce.nonce.push_back(0);
  EXPECT_EQ(primitiveError([&] { DoubleRatchet::decrypt(s.bob, badNonce); }), PrimitiveError::Kind::incorrectParameterSize);
  RatchetMessage foreignKey = m;
  foreignKey.header.dhPub = crypto::X25519PrivateKey::generate().publicKey().raw();
  EXPECT_EQ(primitiveError([&] { DoubleRatchet::decrypt(s.bob, foreignKey); }), PrimitiveError::Kind::authenticationFailure);
  RatchetMessage shortKey = m;
  shortKey.header.dhPub.pop_back();
  EXPECT_EQ(primitiveError([&] { DoubleRatchet::decrypt(s.bob, shortKey); }), PrimitiveError::Kind::incorrectKeySize);
  EXPECT_EQ(stored(s.bob), before);

  EXPECT_EQ(DoubleRatchet::decrypt(s.bob, m), Bytes{});
}

TEST(DoubleRatchet, HostileCountersAreRatchetErrorsNotOverflows) {
  Session s = establishedSession();
  const RatchetMessage good = DoubleRatchet::encrypt(s.alice, text(1));
  const std::string before = stored(s.bob);

  struct Case { const char* what; std::int64_t pn, mn; bool newKey; std::int64_t count; };
  const Case cases[] = {
      {"mn at the top of the range", 0, kMax, false, kMax - 1},
      {"pn at the top of the range on a new chain", kMax, 0, true, kMax - 1},
  };
  for (const auto& c : cases) {
    RatchetMessage m = good;
    m.header.pn = c.pn;
    m.header.mn = c.mn;
    if (c.newKey) m.header.dhPub = crypto::X25519PrivateKey::generate().publicKey().raw();
    const auto e = thrown<RatchetError>([&] { DoubleRatchet::decrypt(s.bob, m); });
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->kind(), RatchetError::Kind::skipExceeded) << c.what;
    EXPECT_EQ(e->count(), c.count) << c.what;
    EXPECT_EQ(stored(s.bob), before) << c.what;
  }

  // Counters far below the chain: a duplicate on the current chain, no
  // skipping on a new one.
  RatchetMessage negative = good;
  negative.header.mn = kMin;
  EXPECT_EQ(ratchetError([&] { DoubleRatchet::decrypt(s.bob, negative); }), RatchetError::Kind::duplicateMessage);
  negative.header.dhPub = crypto::X25519PrivateKey::generate().publicKey().raw();
  negative.header.pn = kMin;
  EXPECT_EQ(primitiveError([&] { DoubleRatchet::decrypt(s.bob, negative); }), PrimitiveError::Kind::authenticationFailure);

  // Damaged stored counters at the ends of the range.
  DoubleRatchetState damaged = s.bob;
  damaged.nRecv = kMin;
  const auto gap = thrown<RatchetError>([&] { DoubleRatchet::decrypt(damaged, good); });
  ASSERT_TRUE(gap);
  EXPECT_EQ(gap->kind(), RatchetError::Kind::skipExceeded);
  EXPECT_EQ(gap->count(), kMax);
  damaged.nRecv = kMax;
  RatchetMessage top = good;
  top.header.mn = kMax;
  EXPECT_EQ(ratchetError([&] { DoubleRatchet::decrypt(damaged, top); }), RatchetError::Kind::skipExceeded);

  EXPECT_EQ(stored(s.bob), before);
  EXPECT_EQ(DoubleRatchet::decrypt(s.bob, good), text(1));
}

TEST(DoubleRatchet, DamagedStatesAreRefusedBeforeEncrypting) {
  Session s = newSession();
  DoubleRatchetState shortKey = s.alice;
  shortKey.dhSelfPub.pop_back();
  const std::string before = stored(shortKey);
  EXPECT_EQ(ratchetError([&] { DoubleRatchet::encrypt(shortKey, text(0)); }), RatchetError::Kind::headerBadLength);
  EXPECT_EQ(stored(shortKey), before);

  DoubleRatchetState exhausted = s.alice;
  exhausted.nSend = kMax;
  EXPECT_EQ(ratchetError([&] { DoubleRatchet::encrypt(exhausted, text(0)); }), RatchetError::Kind::headerBadLength);
  EXPECT_EQ(exhausted.nSend, kMax);
}

// A state keeps its private key imported between steps. What it keeps is
// never part of the stored form, belongs to the state's current key only, and
// a failed step leaves both the stored form and the kept key alone.
TEST(DoubleRatchet, KeptImportedKeysFollowTheStateAndStayOutOfItsStoredForm) {
  Session s = establishedSession();
  const auto keptKeyMatches = [](const DoubleRatchetState& state) {
    return state.importedSelfKey && state.importedSelfKey->raw() == state.dhSelfPriv &&
           state.importedSelfKey->publicKey().raw() == state.dhSelfPub;
  };
  EXPECT_TRUE(keptKeyMatches(s.alice));
  EXPECT_TRUE(keptKeyMatches(s.bob));
  // The stored form is the same with and without the kept key.
  EXPECT_EQ(stored(s.bob), stored(*DoubleRatchetState::fromJSON(s.bob.toJSON())));
  EXPECT_FALSE(DoubleRatchetState::fromJSON(s.bob.toJSON())->importedSelfKey);

  // A forged reply with a new ratchet key takes the DH step and fails.
  const RatchetMessage reply = DoubleRatchet::encrypt(s.bob, text(1));
  RatchetMessage forged = reply;
  forged.ciphertext.back() ^= 1;
  const std::string before = stored(s.alice);
  const auto keptBefore = s.alice.importedSelfKey;
  EXPECT_EQ(primitiveError([&] { DoubleRatchet::decrypt(s.alice, forged); }), PrimitiveError::Kind::authenticationFailure);
  EXPECT_EQ(stored(s.alice), before);
  EXPECT_EQ(s.alice.importedSelfKey, keptBefore);
  EXPECT_EQ(DoubleRatchet::decrypt(s.alice, reply), text(1));
  EXPECT_TRUE(keptKeyMatches(s.alice));

  // A kept key that is not the state's own (a state assembled by hand) is
  // not used: the step agrees with the state's own key, as a state read from
  // its stored form does.
  const RatchetMessage next = DoubleRatchet::encrypt(s.alice, text(2));
  DoubleRatchetState readBack = *DoubleRatchetState::fromJSON(s.bob.toJSON());
  DoubleRatchetState foreignKept = s.bob;
  foreignKept.importedSelfKey = s.alice.importedSelfKey;
  EXPECT_EQ(DoubleRatchet::decrypt(readBack, next), text(2));
  EXPECT_EQ(DoubleRatchet::decrypt(foreignKept, next), text(2));
  EXPECT_EQ(foreignKept.chainKeyRecv, readBack.chainKeyRecv);
  EXPECT_TRUE(keptKeyMatches(foreignKept));

  // A damaged public key does not change agreements, which use the private
  // key alone; one of the wrong length is not trusted for the import.
  const RatchetMessage fromNewKey = DoubleRatchet::encrypt(readBack, text(3));
  for (const Bytes& damaged : {Bytes(32, 9), Bytes(31, 9)}) {
    DoubleRatchetState reference = *DoubleRatchetState::fromJSON(s.alice.toJSON());
    DoubleRatchetState state = reference;
    state.dhSelfPub = damaged;
    EXPECT_EQ(DoubleRatchet::decrypt(state, fromNewKey), text(3));
    EXPECT_EQ(DoubleRatchet::decrypt(reference, fromNewKey), text(3));
    EXPECT_EQ(state.chainKeyRecv, reference.chainKeyRecv);
  }
}

// Fresh ratchet key pairs: an injected source decides the private key at the
// start and at every DH step; from the system generator (made ahead on a
// worker) each step brings a new valid pair.
TEST(DoubleRatchet, FreshKeyPairsComeFromTheInjectedSourceElseAreNewValidPairs) {
  const Bytes first(32, 0x11);
  const Bytes second(32, 0x22);
  Session s = newSession();
  const auto bobSpk = crypto::X25519PrivateKey::generate();
  DoubleRatchetState injected = DoubleRatchet::initAsInitiator(Bytes(32, 1), bobSpk.publicKey().raw(), replaying({first}));
  EXPECT_EQ(injected.dhSelfPriv, first);
  EXPECT_EQ(injected.dhSelfPub, crypto::x25519PublicKeyOf(first));
  DoubleRatchet::decrypt(s.bob, DoubleRatchet::encrypt(s.alice, text(0)), replaying({second}));
  EXPECT_EQ(s.bob.dhSelfPriv, second);
  EXPECT_EQ(s.bob.dhSelfPub, crypto::x25519PublicKeyOf(second));

  std::set<std::string> seen{hexLower(s.alice.dhSelfPriv), hexLower(second)};
  for (int i = 1; i <= 12; ++i) {
    DoubleRatchetState& sender = i % 2 ? s.bob : s.alice;
    DoubleRatchetState& receiver = i % 2 ? s.alice : s.bob;
    EXPECT_EQ(DoubleRatchet::decrypt(receiver, DoubleRatchet::encrypt(sender, text(i))), text(i));
    EXPECT_EQ(receiver.dhSelfPub, crypto::x25519PublicKeyOf(receiver.dhSelfPriv));
    EXPECT_TRUE(seen.insert(hexLower(receiver.dhSelfPriv)).second) << "a ratchet key came back at step " << i;
  }
}

TEST(DoubleRatchet, AFailedSealStillConsumesTheMessageKey) {
  Session s = newSession();
  const Bytes chainBefore = *s.alice.chainKeySend;
  const auto e = thrown<PrimitiveError>([&] { DoubleRatchet::encrypt(s.alice, text(0), [](std::size_t n) { return Bytes(n - 1); }); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), PrimitiveError::Kind::incorrectParameterSize);
  EXPECT_EQ(s.alice.nSend, 1);
  EXPECT_NE(*s.alice.chainKeySend, chainBefore);
}

// Two devices talk through a channel that reorders, loses and replays
// messages. Each device keeps only the stored form between operations, as the
// messaging engine does, so the dictionary form round-trips mid-conversation.
TEST(DoubleRatchet, TwoDevicesSurviveReorderingLossAndReplays) {
  struct Device {
    std::string storedText;

    DoubleRatchetState load() const { return *DoubleRatchetState::fromJSON(json::parse(storedText)); }
    void save(const DoubleRatchetState& state) { storedText = json::dump(state.toJSON()); }
    bool canSend() const { return load().chainKeySend.has_value(); }
  };
  struct InFlight {
    RatchetMessage message;
    Bytes plaintext;
  };

  Session s = newSession();
  Device devices[2];
  devices[0].save(s.alice);
  devices[1].save(s.bob);
  std::vector<InFlight> channel[2];    // messages on their way to device i
  std::vector<InFlight> delivered[2];  // candidates for replays
  std::mt19937 rng(20260929);
  int sentCount = 0, lost = 0, opened = 0, openedFromStoredKey = 0, replays = 0;

  auto deliver = [&](int to, std::size_t index, bool lose) {
    const InFlight item = channel[to][index];
    channel[to].erase(channel[to].begin() + static_cast<std::ptrdiff_t>(index));
    if (lose) {
      ++lost;
      return;
    }
    DoubleRatchetState state = devices[to].load();
    const std::size_t storedKeys = state.skipped.size();
    ASSERT_EQ(DoubleRatchet::decrypt(state, item.message), item.plaintext);
    if (state.skipped.size() < storedKeys) ++openedFromStoredKey;
    devices[to].save(state);
    delivered[to].push_back(item);
    ++opened;
  };

  for (int step = 0; step < 400; ++step) {
    const int roll = static_cast<int>(rng() % 10);
    const int device = static_cast<int>(rng() % 2);
    if (roll < 4 && devices[device].canSend()) {
      DoubleRatchetState state = devices[device].load();
      for (int k = static_cast<int>(rng() % 5); k >= 0; --k) {
        const Bytes plaintext = text(sentCount++);
        channel[1 - device].push_back({DoubleRatchet::encrypt(state, plaintext), plaintext});
      }
      devices[device].save(state);
    } else if (roll < 9 && !channel[device].empty()) {
      deliver(device, rng() % channel[device].size(), rng() % 12 == 0);
    } else if (!delivered[device].empty()) {
      const InFlight& old = delivered[device][rng() % delivered[device].size()];
      DoubleRatchetState state = devices[device].load();
      const std::string before = stored(state);
      EXPECT_THROW(DoubleRatchet::decrypt(state, old.message), std::exception);
      EXPECT_EQ(stored(state), before);
      ++replays;
    }
  }
  for (int to = 0; to < 2; ++to) {
    while (!channel[to].empty()) deliver(to, rng() % channel[to].size(), false);
  }
  EXPECT_EQ(opened + lost, sentCount);
  EXPECT_GT(lost, 5);
  EXPECT_GT(replays, 5);
  EXPECT_GT(opened, 200);
  EXPECT_GT(openedFromStoredKey, 20);
}
