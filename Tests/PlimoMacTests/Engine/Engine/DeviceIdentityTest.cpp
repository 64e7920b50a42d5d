// This computer's identity, its registration at every boot and the pool of
// one-time prekeys, against the test server.

#include "PlimoCrypto/X3DHSession.h"
#include "PlimoModels/Base64.h"
#include "Support/EngineWorld.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace plimo::test {
namespace {

namespace fs = std::filesystem;
using Account = Keychain::Account;

// Boots a device identity manager against a local test server and a secrets folder of its own,
// then compares three views of the same keys: what the manager returns, what the folder holds and
// what the server was sent. Tests disturb one side, by a canned server answer, a damaged or
// missing secret or a failing disk, and boot or load again. They read the outcome from the
// server's request log, which also counts refused requests and keeps growing during a test, so
// checks look at totals or at counts taken before and after.
class DeviceIdentityTest : public ::testing::Test {
 protected:
  DeviceIdentityTest()
      : device(server.createAccount("u1")),
        secrets(folder.path() / "data"),
        api(ServerConfig(server.apiBase(), server.wsURL()), &network),
        manager(api, secrets) {
    api.setDeviceToken(device.token);
    // The store's folder must exist before a test puts a directory in a secret's place, because
    // fs::create_directory makes only the last level of a path.
    secrets.setString("made", "folder");  // makes the secrets folder
  }

  // Goes around the store so a test can damage a secret on disk. The path must follow the store's
  // own layout, or the damage would land where nothing reads it.
  fs::path secretFile(std::string_view account) const {
    return folder.path() / "data" / "Plimo" / "secrets" / std::string(account);
  }

  // Keeps the order in which the server recorded the requests, so back() is the latest. A request
  // answered with an injected error is in the list too.
  std::vector<RecordedRequest> requestsTo(const std::string& method, const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : server.requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }

  // Keeps the order of the upload, so comparing with range() also catches gaps, repeats and ids
  // out of sequence.
  static std::vector<std::int64_t> prekeyIds(const Json& body) {
    std::vector<std::int64_t> ids;
    for (const auto& otk : body["one_time_prekeys"]) ids.push_back(otk["prekey_id"].get<std::int64_t>());
    return ids;
  }

  // Both ends are included: range(31, 60) is 30 ids. It is empty when first is greater than last.
  static std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> ids;
    for (auto i = first; i <= last; ++i) ids.push_back(i);
    return ids;
  }

  // Members are built in this order, and the later ones take the earlier ones: the device comes
  // from the server, the secrets from the folder, the manager from the client and the secrets.
  // Reordering them would hand out objects not yet built.
  TestServer server;
  TempFolder folder;
  TestDevice device;
  SecretStore secrets;
  QNetworkAccessManager network;
  APIClient api;
  DeviceIdentityManager manager;
};

TEST_F(DeviceIdentityTest, FirstBootRegistersWithThirtyPrekeysAndLaterBootsTopThemUp) {
  ASSERT_EQ(await(manager.ensureRegistered("Рабочий Mac")), device.deviceId);

  const auto registrations = requestsTo("POST", "/v1/devices/keys");
  ASSERT_EQ(registrations.size(), 1u);
  const Json body = registrations[0].json();
  EXPECT_EQ(body["kind"], "mac");
  EXPECT_EQ(body["protocol"], 2);
  EXPECT_EQ(body["label"], "Рабочий Mac");
  EXPECT_EQ(prekeyIds(body), range(1, 30));
  // The first registration carries its prekeys itself, so there is no count to ask for yet.
  EXPECT_TRUE(requestsTo("GET", "/v1/devices/keys/status").empty());

  // Loading after the boot returns the stored identity, so the comparisons below show that the
  // posted keys are the ones kept on disk.
  const MacDeviceIdentity id = DeviceIdentityManager::loadOrCreateIdentity(secrets);
  EXPECT_EQ(secrets.getData(Account::deviceIdentitySeed)->size(), 32u);
  EXPECT_EQ(secrets.getData(Account::deviceSpkPriv)->size(), 32u);
  EXPECT_GE(id.spkId, 1);
  EXPECT_LE(id.spkId, 1'000'000);
  EXPECT_EQ(body["signed_prekey_id"], id.spkId);
  EXPECT_EQ(body["identity_key_pub"], id.identityPubB64());
  EXPECT_EQ(body["signed_prekey_pub"], id.spkPubB64());
  EXPECT_TRUE(X3DHSession::verifySignedPrekey(id.identityPub, id.spkPub,
                                              *base64Any(body["signed_prekey_sig"].get<std::string>())));
  // The counter holds the next id to hand out, as decimal text: after 1 to 30 it reads 31.
  EXPECT_EQ(secrets.getString(Account::deviceOtkNextId), "31");
  EXPECT_EQ(secrets.getString(Account::userDeviceID), device.deviceId);

  // The private half of a published prekey is kept under its id.
  const auto& first = body["one_time_prekeys"][0];
  // Deriving the public key again from the stored private half proves that the pair belongs
  // together, not merely that something is stored under the id.
  const auto priv = manager.deviceOtkPrivate(first["prekey_id"].get<std::int64_t>());
  ASSERT_TRUE(priv);
  EXPECT_EQ(base64Encode(crypto::X25519PrivateKey::fromRaw(*priv).publicKey().raw()), first["prekey_pub"]);
  EXPECT_EQ(manager.deviceOtkPrivate(31), std::nullopt);

  // Second boot: the same keys again without prekeys, then the status; the
  // server holds 30, so nothing more.
  ASSERT_EQ(await(manager.ensureRegistered("Mac")), device.deviceId);
  const auto again = requestsTo("POST", "/v1/devices/keys");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_TRUE(prekeyIds(again[1].json()).empty());
  EXPECT_EQ(again[1].json()["identity_key_pub"], body["identity_key_pub"]);
  EXPECT_EQ(requestsTo("GET", "/v1/devices/keys/status").size(), 1u);
  EXPECT_TRUE(requestsTo("POST", "/v1/devices/keys/prekeys").empty());

  // 10 left: still enough. 9 left, or a refill advised: 30 more, numbered on.
  struct Case {
    const char* status;
    // The ids the refill must carry; none when nothing may be uploaded. Numbering runs on from
    // case to case (31 to 60, then 61 to 90), so the cases depend on their order.
    std::optional<std::vector<std::int64_t>> uploaded;
  };
  const std::vector<Case> cases = {
      {R"({"available_one_time_prekeys":10})", std::nullopt},
      {R"({"available_one_time_prekeys":9})", range(31, 60)},
      {R"({"available_one_time_prekeys":50,"refill_recommended":true})", range(61, 90)},
      {R"({"available_one_time_prekeys":50,"refill_recommended":false})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const auto before = requestsTo("POST", "/v1/devices/keys/prekeys").size();
    // The canned status replaces the server's real count, which would not fall here, as nothing in
    // this test takes prekeys.
    server.injectFault("GET", "/v1/devices/keys/status", 200, c.status, 1, Json{{"content_type", "application/json"}});
    await(manager.maintainPrekeys());
    const auto uploads = requestsTo("POST", "/v1/devices/keys/prekeys");
    if (!c.uploaded) {
      EXPECT_EQ(uploads.size(), before);
      continue;
    }
    ASSERT_EQ(uploads.size(), before + 1);
    EXPECT_EQ(uploads.back().json()["replace_existing"], false);
    EXPECT_EQ(prekeyIds(uploads.back().json()), *c.uploaded);
  }
}

// Ids 1 to 30 went out with the refused request. The retry moves on to 31 to 60, so an id never
// stands for two different keys, even if a server had kept the first batch before failing.
TEST_F(DeviceIdentityTest, AFailedFirstRegistrationUsesUpItsPrekeyIds) {
  server.injectFault("POST", "/v1/devices/keys", 500, R"({"detail":"down"})");
  EXPECT_EQ(await(manager.ensureRegistered("Mac")), std::nullopt);
  EXPECT_EQ(secrets.getString(Account::userDeviceID), std::nullopt);

  ASSERT_EQ(await(manager.ensureRegistered("Mac")), device.deviceId);
  const auto registrations = requestsTo("POST", "/v1/devices/keys");
  ASSERT_EQ(registrations.size(), 2u);
  EXPECT_EQ(prekeyIds(registrations[1].json()), range(31, 60));
  // The retry still counts as a first registration: it brings its prekeys along and does not ask
  // for the status.
  EXPECT_TRUE(requestsTo("GET", "/v1/devices/keys/status").empty());
}

TEST_F(DeviceIdentityTest, LoadingTwiceGivesTheSameKeysAndOnlyALostSeedIsReplaced) {
  const MacDeviceIdentity first = DeviceIdentityManager::loadOrCreateIdentity(secrets);
  const MacDeviceIdentity second = DeviceIdentityManager::loadOrCreateIdentity(secrets);
  EXPECT_EQ(first.identitySeed, second.identitySeed);
  EXPECT_EQ(first.spkPriv, second.spkPriv);
  EXPECT_EQ(first.spkId, second.spkId);
  EXPECT_TRUE(X3DHSession::verifySignedPrekey(second.identityPub, second.spkPub, second.spkSig));
  // Ed25519 signatures are deterministic, so signing the same bytes with the same seed must give
  // an identical result.
  EXPECT_EQ(DeviceIdentityManager::sign(secrets, toBytes("x")),
            crypto::Ed25519PrivateKey::fromRaw(first.identitySeed).sign(toBytes("x")));

  // Without its seed the device signs its old prekey with a new identity.
  secrets.remove(Account::deviceIdentitySeed);
  // The signature over the prekey has to be made anew here: the prekey and its id stay, but the
  // old signature belongs to the lost identity and would not verify under the new one.
  const MacDeviceIdentity reseeded = DeviceIdentityManager::loadOrCreateIdentity(secrets);
  EXPECT_NE(reseeded.identityPub, first.identityPub);
  EXPECT_EQ(reseeded.spkPub, first.spkPub);
  EXPECT_EQ(reseeded.spkId, first.spkId);
  EXPECT_TRUE(X3DHSession::verifySignedPrekey(reseeded.identityPub, reseeded.spkPub, reseeded.spkSig));

  // A leading plus sign is read as part of the number, so this id is kept as 42 and not replaced
  // as damaged.
  secrets.setString("+42", Account::deviceSpkId);
  EXPECT_EQ(DeviceIdentityManager::loadOrCreateIdentity(secrets).spkId, 42);
}

// A stored part that can never be used again (a key of the wrong length, an
// id that is no number) is replaced, and the computer registers its new keys.
// One whose file cannot be read at all is kept (it may read again later):
// the load fails and nothing is posted.
TEST_F(DeviceIdentityTest, ADamagedStoredPartIsReplacedButAnUnreadableOneIsKept) {
  const MacDeviceIdentity original = DeviceIdentityManager::loadOrCreateIdentity(secrets);
  struct Case {
    const char* name;
    std::string_view account;
    std::optional<std::string> bytes;  // none: a folder in the file's place
  };
  // The id 9223372036854775808 is one more than the largest signed 64-bit value, so it is all
  // digits and still cannot be read as an id. The cases share one secrets folder, and each must
  // leave a valid identity for the next.
  const std::vector<Case> cases = {
      {"seed of 31 bytes", Account::deviceIdentitySeed, std::string(31, 's')},
      {"seed empty", Account::deviceIdentitySeed, ""},
      {"prekey of 33 bytes", Account::deviceSpkPriv, std::string(33, 'p')},
      {"prekey id not a number", Account::deviceSpkId, "12a"},
      {"prekey id empty", Account::deviceSpkId, ""},
      {"prekey id beyond 64 bits", Account::deviceSpkId, "9223372036854775808"},
      {"seed unreadable", Account::deviceIdentitySeed, std::nullopt},
      {"prekey unreadable", Account::deviceSpkPriv, std::nullopt},
      {"prekey id unreadable", Account::deviceSpkId, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = secretFile(c.account);
    const MacDeviceIdentity before = DeviceIdentityManager::loadOrCreateIdentity(secrets);
    fs::remove_all(path);
    if (c.bytes)
      std::ofstream(path, std::ios::binary) << *c.bytes;
    else
      fs::create_directory(path);
    const auto posted = requestsTo("POST", "/v1/devices/keys").size();

    if (!c.bytes) {
      // Making a new part here would throw away a key that may still be readable later, so the
      // load has to fail instead.
      EXPECT_THROW(DeviceIdentityManager::loadOrCreateIdentity(secrets), DeviceIdentityError);
      EXPECT_EQ(await(manager.ensureRegistered("Mac")), std::nullopt);
      EXPECT_EQ(requestsTo("POST", "/v1/devices/keys").size(), posted);
      EXPECT_TRUE(fs::is_directory(path));
      // Puts the old value back, so the next case starts from a complete identity. The id is
      // stored as text and the two keys as raw bytes, hence the two setters.
      fs::remove_all(path);
      if (c.account == Account::deviceSpkId)
        secrets.setString(std::to_string(before.spkId), c.account);
      else
        secrets.setData(c.account == Account::deviceIdentitySeed ? before.identitySeed : before.spkPriv, c.account);
      continue;
    }

    // The damaged part alone is made anew and stored; the others stay.
    ASSERT_EQ(await(manager.ensureRegistered("Mac")), device.deviceId);
    const MacDeviceIdentity after = DeviceIdentityManager::loadOrCreateIdentity(secrets);
    const bool seed = c.account == Account::deviceIdentitySeed;
    const bool prekey = c.account == Account::deviceSpkPriv;
    const bool id = c.account == Account::deviceSpkId;
    // Each part must differ exactly when it was the damaged one. With a damaged prekey id both
    // flags are false, so seed and prekey must both be unchanged.
    EXPECT_EQ(after.identitySeed != before.identitySeed, seed);
    EXPECT_EQ(after.spkPriv != before.spkPriv, prekey);
    EXPECT_GE(after.spkId, 1);
    EXPECT_LE(after.spkId, 1'000'000);
    // A replaced id is checked only for its range, since a new id may happen to equal the old one.
    if (!id) {
      EXPECT_EQ(after.spkId, before.spkId);
    }
    EXPECT_EQ(secrets.getData(Account::deviceIdentitySeed), after.identitySeed);
    EXPECT_EQ(secrets.getData(Account::deviceSpkPriv), after.spkPriv);
    EXPECT_EQ(secrets.getString(Account::deviceSpkId), std::to_string(after.spkId));
    EXPECT_TRUE(X3DHSession::verifySignedPrekey(after.identityPub, after.spkPub, after.spkSig));
    // What the server now holds is the new identity.
    const auto registrations = requestsTo("POST", "/v1/devices/keys");
    // Exactly one more registration: repairing the part and telling the server happen in the same
    // boot.
    ASSERT_EQ(registrations.size(), posted + 1);
    EXPECT_EQ(registrations.back().json()["identity_key_pub"], after.identityPubB64());
    EXPECT_EQ(registrations.back().json()["signed_prekey_pub"], after.spkPubB64());
    EXPECT_EQ(registrations.back().json()["signed_prekey_id"], after.spkId);
  }
  EXPECT_NE(DeviceIdentityManager::loadOrCreateIdentity(secrets).identityPub, original.identityPub);
}

// Files may not grow while the limit is 0, so every write fails (also for
// root, whom permissions would not stop).
class WritesFail {
 public:
  WritesFail() {
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, the write
    // returns an error that the store can report. The signal stays ignored after this object is
    // gone.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without special rights.
    rlimit none = saved_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~WritesFail() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  // The limit covers the whole process, so other file writes fail too while the object lives; keep
  // its scope small.
  rlimit saved_{};
};

TEST_F(DeviceIdentityTest, ANewIdentityThatCannotBeStoredIsNeverRegisteredOrUsed) {
  {
    // Lives only to the end of this block, so the boot further down can write again.
    WritesFail failing;
    try {
      DeviceIdentityManager::loadOrCreateIdentity(secrets);
      ADD_FAILURE() << "an unstored identity was handed out";
    } catch (const DeviceIdentityError& e) {
      EXPECT_EQ(e.kind(), DeviceIdentityError::Kind::notPersisted);
    }
    EXPECT_EQ(await(manager.ensureRegistered("Mac")), std::nullopt);
  }
  EXPECT_TRUE(requestsTo("POST", "/v1/devices/keys").empty());
  // The failed attempt must not leave a seed behind, or a later load could take it for a stored
  // identity.
  EXPECT_EQ(secrets.getData(Account::deviceIdentitySeed), std::nullopt);

  // Once writes work again the identity is made, stored and registered.
  ASSERT_EQ(await(manager.ensureRegistered("Mac")), device.deviceId);
  const auto posted = requestsTo("POST", "/v1/devices/keys");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].json()["identity_key_pub"],
            DeviceIdentityManager::loadOrCreateIdentity(secrets).identityPubB64());
}

TEST_F(DeviceIdentityTest, PrekeysWhosePrivateHalvesCannotBeStoredAreNeverPublished) {
  // The identity is stored first, so that the prekey map is the only part that fails in the boot
  // below.
  DeviceIdentityManager::loadOrCreateIdentity(secrets);
  // The map exists but cannot be read: a new map would drop its keys.
  fs::create_directory(secretFile(Account::deviceOtks));
  ASSERT_EQ(await(manager.ensureRegistered("Mac")), device.deviceId);
  const auto posted = requestsTo("POST", "/v1/devices/keys");
  ASSERT_EQ(posted.size(), 1u);
  // The computer still registers, only without prekeys: publishing one whose private half is not
  // kept would leave it unable to answer whoever used it.
  EXPECT_TRUE(prekeyIds(posted[0].json()).empty());
  EXPECT_TRUE(fs::is_directory(secretFile(Account::deviceOtks)));
}

TEST_F(DeviceIdentityTest, PrekeyIdsAreNeverHandedOutTwiceWhenTheCounterIsLost) {
  ASSERT_EQ(await(manager.ensureRegistered("Mac")), device.deviceId);
  const auto first = manager.deviceOtkPrivate(1);
  secrets.remove(Account::deviceOtkNextId);
  // A status of zero prekeys forces a refill, which needs new ids while the counter is missing.
  server.injectFault("GET", "/v1/devices/keys/status", 200, R"({"available_one_time_prekeys":0})", 1,
                     Json{{"content_type", "application/json"}});
  await(manager.maintainPrekeys());
  const auto uploads = requestsTo("POST", "/v1/devices/keys/prekeys");
  ASSERT_EQ(uploads.size(), 1u);
  // Starting again at 1 would put new private halves over those of prekeys already published.
  // Numbering goes on at 31, and key 1 is still the old one.
  EXPECT_EQ(prekeyIds(uploads[0].json()), range(31, 60));
  EXPECT_EQ(manager.deviceOtkPrivate(1), first);
}

TEST_F(DeviceIdentityTest, TwoFirstUsesAtOnceMakeOneIdentity) {
  // Sized before the threads start and not resized afterwards, so each thread writes to its own
  // element and no lock is needed here.
  std::vector<MacDeviceIdentity> seen(8);
  std::vector<std::thread> threads;
  for (auto& id : seen) threads.emplace_back([&] { id = DeviceIdentityManager::loadOrCreateIdentity(secrets); });
  // The results may be read only after the joins, which make the threads' writes visible to this
  // one.
  for (auto& t : threads) t.join();
  for (const auto& id : seen) {
    EXPECT_EQ(id.identityPub, seen.front().identityPub);
    EXPECT_EQ(id.spkPub, seen.front().spkPub);
    EXPECT_EQ(id.spkId, seen.front().spkId);
  }
  // The identity the threads agreed on must also be the stored one, or the next start would come
  // up with different keys.
  EXPECT_EQ(DeviceIdentityManager::loadOrCreateIdentity(secrets).identityPub, seen.front().identityPub);
}

}  // namespace
}  // namespace plimo::test
