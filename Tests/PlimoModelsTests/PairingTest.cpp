/*
 * Checks how the three pairing messages turn into JSON and back. Most tests build a value, dump it
 * to text, parse that text again and compare the result with the start, so writer and reader are
 * held to the same key names. Others alter one member at a time and expect a JsonError.
 */
#include "PlimoModels/Pairing.h"

#include <gtest/gtest.h>

using namespace plimo;

namespace {

LinkGrant sampleGrant() {
  return LinkGrant{.v = 2,
                   .deviceToken = "tok",
                   .sessionID = "s1",
                   .userID = "u1",
                   .selfDisplayName = "Аня",
                   .backupKeyB64 = "YmFja3Vw"};
}

}  // namespace

TEST(PairingOffer, WritesVersionTwoAndAllFiveMembers) {
  const PairingOffer offer("AAECAwQFBgcICQoLDA0ODxAR", "a2V5", "bm9uY2U=", "studio");
  EXPECT_EQ(offer.v, 2);
  // Keys come out in alphabetical order, not in constructor order, so the text can be compared as
  // a whole.
  EXPECT_EQ(json::dump(offer.toJson()),
            R"({"deviceLabel":"studio","macEphemeralPubB64":"a2V5","nonceB64":"bm9uY2U=",)"
            R"("pairingId":"AAECAwQFBgcICQoLDA0ODxAR","v":2})");
  EXPECT_EQ(PairingOffer::fromJson(json::parse(json::dump(offer.toJson()))), offer);
  // Only deviceLabel is absent here; the reader has no default for it and throws.
  EXPECT_THROW(PairingOffer::fromJson(json::parse(R"({"v":2,"pairingId":"p","macEphemeralPubB64":"k",
      "nonceB64":"n"})")), JsonError);
}

TEST(PairingEnvelope, ReadsIgnoringExtrasAndNeedsBothMembers) {
  const auto env = PairingEnvelope::fromJson(
      json::parse(R"({"phoneEphemeralPubB64":"cGs","sealedB64":"c2Vh-_","extra":{"a":[1]}})"));
  EXPECT_EQ(env, (PairingEnvelope{"cGs", "c2Vh-_"}));
  EXPECT_EQ(PairingEnvelope::fromJson(env.toJson()), env);
  for (const char* bad : {R"({"phoneEphemeralPubB64":"cGs"})", R"({"phoneEphemeralPubB64":"cGs","sealedB64":null})",
                          R"({"phoneEphemeralPubB64":5,"sealedB64":"x"})", R"("x")"}) {
    EXPECT_THROW(PairingEnvelope::fromJson(json::parse(bad)), JsonError) << bad;
  }
  // Empty texts are accepted unchanged: judging them is the consumer's job.
  EXPECT_EQ(PairingEnvelope::fromJson(json::parse(R"({"phoneEphemeralPubB64":"","sealedB64":""})")),
            (PairingEnvelope{"", ""}));
}

TEST(LinkGrant, OptionalKeysAreLeftOutAndReadBackAbsent) {
  const Json j = sampleGrant().toJson();
  EXPECT_EQ(j.size(), 6u);
  EXPECT_EQ(LinkGrant::fromJson(json::parse(json::dump(j))), sampleGrant());

  LinkGrant full = sampleGrant();
  full.playlistWrapKeyB64 = "d3JhcA";
  full.sealedPrefsKeyB64 = "";
  // Both optional keys now hold a value, so the count goes from 6 to 8.
  EXPECT_EQ(full.toJson().size(), 8u);
  EXPECT_EQ(LinkGrant::fromJson(full.toJson()), full);
  EXPECT_NE(full, sampleGrant());

  // An explicit null in an optional key reads as absent, whereas a null deviceToken throws in the
  // next test.
  Json nulls = j;
  nulls["playlistWrapKeyB64"] = nullptr;
  nulls["sealedPrefsKeyB64"] = nullptr;
  EXPECT_EQ(LinkGrant::fromJson(nulls), sampleGrant());
}

TEST(LinkGrant, VersionIsAnIntegerJudgedElsewhere) {
  Json j = sampleGrant().toJson();
  // The reader checks the type of v but not its value, so 1 passes although offers are written
  // with 2.
  j["v"] = 1;
  EXPECT_EQ(LinkGrant::fromJson(j).v, 1);
  const std::pair<const char*, Json> bad[] = {
      {"v", "2"}, {"v", 2.5}, {"v", true}, {"v", nullptr}, {"sealedPrefsKeyB64", 5},
      {"playlistWrapKeyB64", Json::array()}, {"deviceToken", nullptr}, {"backupKeyB64", 1},
  };
  for (const auto& [member, value] : bad) {
    // Each round starts from a fresh valid grant, so the altered member alone can cause the throw.
    Json broken = sampleGrant().toJson();
    broken[member] = value;
    EXPECT_THROW(LinkGrant::fromJson(broken), JsonError) << member << " = " << value.dump();
  }
  Json missing = sampleGrant().toJson();
  missing.erase("sessionID");
  EXPECT_THROW(LinkGrant::fromJson(missing), JsonError);
}

TEST(PairingOffer, LocalDeviceLabelIsNeverEmpty) {
  const std::string label = localDeviceLabel();
  EXPECT_FALSE(label.empty());
  EXPECT_EQ(label.find('\0'), std::string::npos);
}
