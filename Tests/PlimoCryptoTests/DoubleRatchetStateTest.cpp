/*
 * Checks the JSON form of a ratchet state: the text toJSON produces, the state fromJSON rebuilds
 * from it, and which damaged dictionaries are refused or read with defaults. The states come from
 * DoubleRatchet's init functions, and the round-trip test first sends messages both ways so that
 * the optional fields are filled. The damage cases each alter one member of a good dictionary and
 * look at the result.
 */
#include "PlimoCrypto/DoubleRatchetState.h"

#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
#include "RatchetTestSupport.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::ratchet_test;

namespace {

// Leaves out importedSelfKey, which is not part of the stored form: a state read back has none,
// while the original may hold one.
void expectSameFields(const DoubleRatchetState& a, const DoubleRatchetState& b) {
  EXPECT_EQ(a.rootKey, b.rootKey);
  EXPECT_EQ(a.dhSelfPriv, b.dhSelfPriv);
  EXPECT_EQ(a.dhSelfPub, b.dhSelfPub);
  EXPECT_EQ(a.dhRemotePub, b.dhRemotePub);
  EXPECT_EQ(a.chainKeySend, b.chainKeySend);
  EXPECT_EQ(a.chainKeyRecv, b.chainKeyRecv);
  EXPECT_EQ(a.nSend, b.nSend);
  EXPECT_EQ(a.nRecv, b.nRecv);
  EXPECT_EQ(a.pn, b.pn);
  EXPECT_EQ(a.skipped, b.skipped);
}

// Takes the dictionary by value, so the caller's good copy stays intact for the next case.
Json withMember(Json dictionary, const std::string& key, Json value) {
  dictionary[key] = std::move(value);
  return dictionary;
}

Json without(Json dictionary, const std::string& key) {
  dictionary.erase(key);
  return dictionary;
}

}  // namespace

TEST(DoubleRatchetState, FreshReceiverWritesSevenKeys) {
  const auto spk = crypto::X25519PrivateKey::generate();
  const DoubleRatchetState state = DoubleRatchet::initAsReceiver(Bytes(32, 7), spk.raw(), spk.publicKey().raw());
  const Json d = state.toJSON();
  // A receiver has no remote key or chain keys yet, and these are left out rather than written as
  // null. Comparing the whole text also pins the member order and the base64 form.
  EXPECT_EQ(d.dump(), R"({"nR":0,"nS":0,"pn":0,"rk":")" + base64Encode(Bytes(32, 7)) + R"(","sPriv":")" +
                          base64Encode(spk.raw()) + R"(","sPub":")" + base64Encode(spk.publicKey().raw()) +
                          R"(","sk":{}})");
}

TEST(DoubleRatchetState, RoundTripsMidConversationWithStoredKeys) {
  const auto spk = crypto::X25519PrivateKey::generate();
  DoubleRatchetState alice = DoubleRatchet::initAsInitiator(Bytes(32, 1), spk.publicKey().raw());
  DoubleRatchetState bob = DoubleRatchet::initAsReceiver(Bytes(32, 1), spk.raw(), spk.publicKey().raw());
  std::vector<RatchetMessage> sent;
  // Bob opens only message 3, so he stores keys for 0, 1 and 2. His reply moves Alice to a new
  // sending chain, which sets her pn to 4, the length of the old one.
  for (int i = 0; i < 4; ++i) sent.push_back(DoubleRatchet::encrypt(alice, toBytes("m")));
  DoubleRatchet::decrypt(bob, sent[3]);
  DoubleRatchet::decrypt(alice, DoubleRatchet::encrypt(bob, toBytes("reply")));
  DoubleRatchet::encrypt(alice, toBytes("after"));

  for (const DoubleRatchetState* state : {&alice, &bob}) {
    const Json d = state->toJSON();
    // The seven members of a fresh receiver plus the remote key and both chain keys, which each
    // side has by now.
    EXPECT_EQ(d.size(), 10u);
    const auto back = DoubleRatchetState::fromJSON(json::parse(json::dump(d)));
    ASSERT_TRUE(back);
    expectSameFields(*back, *state);
  }
  EXPECT_EQ(bob.skipped.size(), 3u);
  EXPECT_EQ(alice.pn, 4);

  // The restored state goes on where the original left off.
  auto restored = *DoubleRatchetState::fromJSON(bob.toJSON());
  // Bob's chain is already past message 1, so only the stored key that survived the round trip can
  // open it.
  EXPECT_EQ(DoubleRatchet::decrypt(restored, sent[1]), toBytes("m"));
}

TEST(DoubleRatchetState, ReadsLenientlyAndRefusesOnlyMissingKeys) {
  const auto spk = crypto::X25519PrivateKey::generate();
  DoubleRatchetState alice = DoubleRatchet::initAsInitiator(Bytes(32, 3), spk.publicKey().raw());
  alice.skipped["a:1"] = Bytes(32, 9);
  alice.skipped["b:2"] = Bytes(32, 8);
  const Json good = alice.toJSON();

  // Nothing.
  for (const Json& bad : {Json::object(), Json::array(), Json("rk"), without(good, "sPub"), without(good, "rk"),
                          withMember(good, "rk", 5), withMember(good, "sPriv", "not base64!"),
                          withMember(good, "sPub", nullptr)}) {
    // A non-object, or a required key that is absent, of the wrong type or undecodable, gives an
    // empty optional rather than an exception.
    EXPECT_FALSE(DoubleRatchetState::fromJSON(bad)) << bad.dump();
  }

  // Accepted, with the defect repaired.
  const auto urlSafe = DoubleRatchetState::fromJSON(withMember(good, "rk", base64UrlEncodeUnpadded(Bytes(32, 0xfb))));
  ASSERT_TRUE(urlSafe);
  // Bytes of 0xfb encode to "+/v7" in standard base64 and "-_v7" in the URL-safe alphabet, so this
  // value exercises both differing characters as well as the absent padding.
  EXPECT_EQ(urlSafe->rootKey, Bytes(32, 0xfb));

  const auto badRemote = DoubleRatchetState::fromJSON(withMember(good, "rPub", "%%%"));
  ASSERT_TRUE(badRemote);
  EXPECT_FALSE(badRemote->dhRemotePub);
  EXPECT_TRUE(badRemote->chainKeySend);

  struct Counter { Json value; std::int64_t expected; };
  // Only integers that fit std::int64_t are kept, negative ones included. Text, 5.0, true, null
  // and 2^64 - 1 read as 0.
  const Counter counters[] = {{"5", 0}, {5.0, 0}, {true, 0}, {nullptr, 0}, {-3, -3},
                              {Json(18446744073709551615ull), 0}, {Json(9223372036854775807ll), 9223372036854775807ll}};
  for (const auto& c : counters) {
    const auto state = DoubleRatchetState::fromJSON(withMember(good, "nS", c.value));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->nSend, c.expected) << c.value.dump();
  }

  // An entry whose text does not decode is dropped alone, but a non-text entry, as in notText
  // below, empties the whole map.
  Json oneBad = good;
  oneBad["sk"]["c:3"] = "not base64!";
  const auto kept = DoubleRatchetState::fromJSON(oneBad);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->skipped, alice.skipped);

  Json notText = good;
  notText["sk"]["c:3"] = 17;
  EXPECT_TRUE(DoubleRatchetState::fromJSON(notText)->skipped.empty());
  EXPECT_TRUE(DoubleRatchetState::fromJSON(withMember(good, "sk", "x"))->skipped.empty());

  // Lengths are not checked on reading; the ratchet refuses such keys later.
  const auto shortKey = DoubleRatchetState::fromJSON(withMember(good, "sPub", base64Encode(Bytes(31, 1))));
  ASSERT_TRUE(shortKey);
  EXPECT_EQ(shortKey->dhSelfPub.size(), 31u);
}
