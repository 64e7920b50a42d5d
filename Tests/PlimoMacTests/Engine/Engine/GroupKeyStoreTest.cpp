// The group key map: key names and the epochs they give, what importing takes
// in, the one secret-store account it lives in, and sign-out.

#include "PlimoCrypto/GroupCipher.h"
#include "PlimoModels/Base64.h"
#include "Support/EngineWorld.h"

#include <gtest/gtest.h>

namespace plimo::test {
namespace {

using KeyMap = std::map<std::string, std::string>;

// Runs the group key map against a real secret store in a temporary folder, with no test server
// started. Every messenger from make() shares that store, so building a second one stands for a
// restart: it knows only what an earlier one wrote to the account.
class GroupKeyStoreTest : public ::testing::Test {
 protected:
  GroupKeyStoreTest()
      : secrets(folder.path() / "mac"),
        api(ServerConfig(QUrl("http://127.0.0.1:9/v1"), QUrl("ws://127.0.0.1:9/v1/ws")), &network) {}

  std::unique_ptr<GroupMessenger> make() { return std::make_unique<GroupMessenger>(api, secrets, app); }

  // Reads the account directly rather than through a messenger, so a test sees what was written
  // and not what is held in memory; nullopt means the account is absent.
  std::optional<Json> stored() const {
    const auto raw = secrets.getData(GroupMessenger::keysAccount);
    if (!raw) return std::nullopt;
    return json::parse(toString(*raw));
  }

  static std::string newKeyText() { return GroupCipher::encodeKey(GroupCipher::newKey()); }

  // Members initialise in declaration order: the store needs the folder's path, and the API client
  // takes a pointer to the network manager, so keep folder before secrets and network before api.
  TempFolder folder;
  SecretStore secrets;
  QNetworkAccessManager network;
  APIClient api;
  RecordingAppState app;
};

TEST_F(GroupKeyStoreTest, KeyNamesGiveTheEpochsOfTheirGroupOnly) {
  // Epochs of 1 and below share the bare group name; only later ones get an "@" suffix.
  EXPECT_EQ(GroupMessenger::keyName("g1", 1), "g1");
  EXPECT_EQ(GroupMessenger::keyName("g1", 0), "g1");
  EXPECT_EQ(GroupMessenger::keyName("g1", -3), "g1");
  EXPECT_EQ(GroupMessenger::keyName("g1", 3), "g1@3");

  auto groups = make();
  const std::string k = newKeyText();
  // Of the "g1" names only the bare one (epoch 1) and "g1@3" count. Zero, negative, empty,
  // non-numeric and trailing-letter suffixes yield no epoch, nor does the 20-digit one, which
  // overflows 64 bits. "g1x@2" and "g@5" catch matching by mere prefix.
  groups->importKeys(KeyMap{{"g1", k},
                            {"g1@3", k},
                            {"g1@x", k},
                            {"g1@0", k},
                            {"g1@-2", k},
                            {"g1@", k},
                            {"g1@3x", k},
                            {"g1@99999999999999999999", k},
                            {"g1x@2", k},
                            {"g@5", k}});
  EXPECT_EQ(groups->epochs("g1"), (std::set<std::int64_t>{1, 3}));
  EXPECT_EQ(groups->epochs("g1x"), (std::set<std::int64_t>{2}));
  EXPECT_EQ(groups->epochs("g"), (std::set<std::int64_t>{5}));
  EXPECT_TRUE(groups->epochs("other").empty());

  EXPECT_EQ(groups->key("g1", 3), GroupCipher::decodeKey(k));
  EXPECT_EQ(groups->key("g1", 1), GroupCipher::decodeKey(k));
  EXPECT_EQ(groups->key("g1", 0), GroupCipher::decodeKey(k));  // epoch 0 reads the bare name
  // A missing epoch gives no key, even though its neighbours 1 and 3 are held.
  EXPECT_FALSE(groups->key("g1", 2));
}

TEST_F(GroupKeyStoreTest, ImportTakesValidTextsAsGivenAndAlwaysRewritesTheAccount) {
  auto groups = make();
  const Bytes raw = GroupCipher::newKey();
  const std::string urlSafe = GroupCipher::encodeKey(raw);  // no padding
  const std::string standard = base64Encode(GroupCipher::newKey());
  // Valid base64, but of only 16 bytes, so its length alone must keep it out.
  const std::string sixteen = base64Encode(Bytes(16, 7));
  groups->importKeys(KeyMap{{"g", urlSafe}, {"g@2", standard}, {"g@3", sixteen}, {"g@4", "not base64 at all"}});
  EXPECT_EQ(groups->heldKeys(), (KeyMap{{"g", urlSafe}, {"g@2", standard}}));
  EXPECT_EQ(groups->key("g", 1), raw);
  ASSERT_TRUE(stored());
  EXPECT_EQ(*stored(), (Json{{"g", urlSafe}, {"g@2", standard}}));

  // A later text replaces the earlier one under its name.
  const std::string replacement = newKeyText();
  groups->importKeys(KeyMap{{"g", replacement}});
  EXPECT_EQ(groups->heldKeys().at("g"), replacement);

  // An empty import still writes the map (here over a damaged file).
  secrets.setData(toBytes("{broken"), GroupMessenger::keysAccount);
  // The map in memory wins over the account: both earlier keys reappear in place of the broken
  // text.
  groups->importKeys({});
  EXPECT_EQ(*stored(), (Json{{"g", replacement}, {"g@2", standard}}));
}

TEST_F(GroupKeyStoreTest, TheMapIsReadOnceAtStartAndADamagedAccountStartsEmpty) {
  const std::string k = newKeyText();
  make()->importKeys(KeyMap{{"g", k}, {"g@2", k}});
  EXPECT_EQ(make()->epochs("g"), (std::set<std::int64_t>{1, 2}));

  // Loading takes the stored texts as they are, unchecked.
  secrets.setData(toBytes(R"({"g":"short","g@4":")" + k + R"("})"), GroupMessenger::keysAccount);
  // An epoch can be listed without a usable key: "short" under the bare name still counts as epoch
  // 1, yet key() finds nothing to decode.
  EXPECT_EQ(make()->epochs("g"), (std::set<std::int64_t>{1, 4}));
  EXPECT_FALSE(make()->key("g", 1));

  // One value that is not a string discards the whole map, so the fourth case loses "g" along with
  // the null "h".
  const std::vector<std::string> damaged = {"{broken", "[]", R"({"g":5})", R"({"g":"a","h":null})", "\"text\""};
  for (const auto& content : damaged) {
    secrets.setData(toBytes(content), GroupMessenger::keysAccount);
    EXPECT_TRUE(make()->heldKeys().empty()) << content;
  }
  secrets.remove(GroupMessenger::keysAccount);
  EXPECT_TRUE(make()->heldKeys().empty());

  // The next change overwrites the damaged content with the whole map.
  secrets.setData(toBytes("{broken"), GroupMessenger::keysAccount);
  auto groups = make();
  groups->importKeys(KeyMap{{"h", k}});
  EXPECT_EQ(*stored(), (Json{{"h", k}}));
}

TEST_F(GroupKeyStoreTest, WipeForgetsEveryKeyAndDeletesTheAccount) {
  auto groups = make();
  const std::string k = newKeyText();
  groups->importKeys(KeyMap{{"g", k}, {"g@2", k}, {"h@7", k}});
  groups->wipe();
  EXPECT_TRUE(groups->epochs("g").empty());
  EXPECT_TRUE(groups->epochs("h").empty());
  EXPECT_FALSE(groups->key("g", 1));
  // The account itself must be gone; an empty map left in it would fail here.
  EXPECT_FALSE(secrets.getData(GroupMessenger::keysAccount));
  EXPECT_TRUE(make()->heldKeys().empty());
}

}  // namespace
}  // namespace plimo::test
