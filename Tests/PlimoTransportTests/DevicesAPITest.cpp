// Device and prekey endpoints against the test server's registry, and the
// strict readers of their reply records.

#include "ApiTestSupport.h"

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// One key set serves every registration in these tests, so an expected body can be built from the
// values that were sent. Bob's devices upload it too, so bundles are told apart by device id and
// one-time prekey, not by identity key.
const SignedKeys kKeys = signedKeys("alice");

// The braces fill the DTO by position: 7 is the signed prekey id, "mac" the kind and the trailing
// 2 the protocol, as the expected body in the first test spells out. A caller that needs another
// kind overwrites the field afterwards.
DeviceKeyUploadDTO registration(std::vector<DeviceKeyUploadDTO::OTK> otks, std::optional<std::string> label = {}) {
  return DeviceKeyUploadDTO{kKeys.identity, kKeys.prekey, kKeys.signature, 7, "mac", std::move(label), std::move(otks),
                            2};
}

// Ids run from `from` up to but not including `from + count`: otks(4, 30) gives 4 to 33, and a
// count of 0 gives an empty list. Each key is computed from its id, so a test can recompute the
// expected key from the id alone.
std::vector<DeviceKeyUploadDTO::OTK> otks(std::int64_t from, std::int64_t count) {
  std::vector<DeviceKeyUploadDTO::OTK> out;
  for (auto id = from; id < from + count; ++id) out.push_back({id, oneTimePrekey(id)});
  return out;
}

// Registers a device of another user through its own client.
std::string registerPeerDevice(TestServer& server, const ServerConfig& config, const std::string& user,
                               const std::string& kind, std::int64_t prekeys) {
  // Only a "mac" device is created as a companion. The kind itself travels later, with the key
  // upload.
  const TestDevice device = server.createDevice(user, Json{{"is_companion", kind == "mac"}});
  APIClient peer(config);
  // The upload body carries no device id, so the token is what ties the keys to this device. Hence
  // a separate client, which leaves the fixture's client signed in as Alice.
  peer.setDeviceToken(device.token);
  // Ids start at 100, so with two prekeys the device holds 100 and 101, clear of the low ids that
  // the other tests upload.
  auto keys = registration(otks(100, prekeys));
  keys.kind = kind;
  return await(peer.registerDeviceKeys(keys));
}

}  // namespace

TEST_F(ApiTest, RegistrationSendsTheKeysAndReturnsTheServersDeviceId) {
  // Both uploads come from the same device and must return the same id: registering again updates
  // the device and does not add one.
  EXPECT_EQ(await(client.registerDeviceKeys(registration({}))), me.deviceId);
  EXPECT_EQ(await(client.registerDeviceKeys(registration(otks(1, 2), "Рабочий"))), me.deviceId);

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v1/devices/keys");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer " + me.token);
  // No label at all when there is none; the prekey list is always present.
  EXPECT_EQ(seen[0].json(), (Json{{"identity_key_pub", kKeys.identity},
                                  {"signed_prekey_pub", kKeys.prekey},
                                  {"signed_prekey_sig", kKeys.signature},
                                  {"signed_prekey_id", 7},
                                  {"kind", "mac"},
                                  {"one_time_prekeys", Json::array()},
                                  {"protocol", 2}}));
  // The Cyrillic label also checks that non-ASCII text survives the trip through the JSON body.
  EXPECT_EQ(seen[1].json()["label"], "Рабочий");
  EXPECT_EQ(seen[1].json()["one_time_prekeys"],
            (Json{{{"prekey_id", 1}, {"prekey_pub", oneTimePrekey(1)}},
                  {{"prekey_id", 2}, {"prekey_pub", oneTimePrekey(2)}}}));
}

TEST_F(ApiTest, PrekeyStatusAndTopUps) {
  await(client.registerDeviceKeys(registration(otks(1, 3))));
  // Three keys are few enough for the server to recommend a refill; the top-up below ends that.
  const PrekeyStatusDTO low = await(client.deviceStatus());
  EXPECT_EQ(low.available_one_time_prekeys, 3);
  EXPECT_EQ(low.refill_recommended, true);

  // With `false` the new keys join the old ones. Ids 4 to 33 do not overlap 1 to 3, so the count
  // is 3 + 30 = 33.
  const PrekeyStatusDTO added = await(client.uploadDevicePrekeys(PrekeyUploadDTO{false, otks(4, 30)}));
  EXPECT_EQ(added.available_one_time_prekeys, 33);
  // The flag is missing from this reply, which is not the same as being present and false.
  EXPECT_FALSE(added.refill_recommended.has_value());

  // With `true` the 33 stored keys are dropped first, leaving just 50 and 51.
  const PrekeyStatusDTO replaced = await(client.uploadDevicePrekeys(PrekeyUploadDTO{true, otks(50, 2)}));
  EXPECT_EQ(replaced.available_one_time_prekeys, 2);

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].path, "/v1/devices/keys/status");
  EXPECT_TRUE(seen[1].body.isEmpty());
  EXPECT_EQ(seen[2].path, "/v1/devices/keys/prekeys");
  EXPECT_EQ(seen[3].json()["replace_existing"], true);
  // Two members means the replace flag and the prekey list, and nothing of the signed prekey or
  // identity key.
  EXPECT_EQ(seen[3].json().size(), 2u);
}

TEST_F(ApiTest, UserDevicesWithAndWithoutOneTimePrekeys) {
  server.createUser("bob");
  // Registration order matters: the checks below expect the phone at index 0 and the desktop at
  // index 1.
  const auto phone = registerPeerDevice(server, config, "bob", "ios", 2);
  const auto desktop = registerPeerDevice(server, config, "bob", "mac", 0);

  const auto withoutPrekeys = await(client.fetchUserDevices("bob", false));
  ASSERT_EQ(withoutPrekeys.size(), 2u);
  EXPECT_EQ(withoutPrekeys[0].id(), phone);
  EXPECT_FALSE(withoutPrekeys[0].isExtraInbox());
  EXPECT_FALSE(withoutPrekeys[0].one_time_prekey_pub.has_value());
  EXPECT_EQ(withoutPrekeys[0].protocol, 2);
  EXPECT_EQ(withoutPrekeys[1].device_id, desktop);
  EXPECT_TRUE(withoutPrekeys[1].isExtraInbox());

  const auto withPrekeys = await(client.fetchUserDevices("bob", true));
  // The phone uploaded 100 and 101 and the lowest is handed out. That it is still 100 shows the
  // earlier lookup without prekeys did not use one up.
  EXPECT_EQ(withPrekeys[0].one_time_prekey_id, 100);
  EXPECT_EQ(withPrekeys[0].one_time_prekey_pub, oneTimePrekey(100));

  auto seen = server.requests();
  // Bob's registrations were recorded by the same server, so everything but the last two requests,
  // the two lookups, is dropped before indexing.
  seen.erase(seen.begin(), seen.end() - 2);
  EXPECT_EQ(seen[0].path, "/v1/users/bob/devices");
  EXPECT_EQ(seen[0].query, "include_one_time_prekeys=false");
  EXPECT_EQ(seen[1].path, "/v1/users/bob/devices");
  // Asking for prekeys is the default and sends no parameter; only the refusal is spelled out in
  // the query.
  EXPECT_EQ(seen[1].query, "");
}

TEST_F(ApiTest, ListAndUnlinkDevices) {
  // This device uploads no keys, so its kind has to be given at creation.
  const TestDevice phone = server.createDevice("alice", Json{{"is_companion", false}, {"kind", "ios"}});
  const DeviceListDTO list = await(client.listDevices());
  ASSERT_EQ(list.devices.size(), 2u);
  EXPECT_EQ(list.devices[0].id, me.deviceId);
  EXPECT_TRUE(list.devices[0].is_companion);
  EXPECT_TRUE(list.devices[0].linked_at.has_value());
  EXPECT_EQ(list.devices[1].id, phone.deviceId);
  EXPECT_FALSE(list.devices[1].is_companion);
  EXPECT_EQ(list.devices[1].kind, "ios");

  await(client.unlinkDevice(phone.deviceId));
  EXPECT_EQ(await(client.listDevices()).devices.size(), 1u);

  // The first unlink removed the device, so repeating it is an error with the server's status, not
  // a silent success.
  const APIError gone = apiErrorOf(client.unlinkDevice(phone.deviceId));
  EXPECT_EQ(gone.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(gone.status(), 404);

  const auto seen = server.requests();
  // Index 0 is the first listing, so the successful unlink is at 1.
  const auto& unlink = seen[1];
  EXPECT_EQ(unlink.method, "DELETE");
  EXPECT_EQ(unlink.path, "/v1/devices/" + phone.deviceId);
  EXPECT_TRUE(unlink.body.isEmpty());
  EXPECT_FALSE(unlink.hasHeader("content-type"));

  // Any 2xx is success, whatever the body says.
  server.injectFault("DELETE", "/v1/devices/*", 200, "not json");
  EXPECT_NO_THROW(await(client.unlinkDevice("d999")));
}

TEST_F(ApiTest, OneBadBundleFailsTheWholeList) {
  // Only the second row has a mistyped value, a protocol sent as text. The call must fail as a
  // whole and not return the first row alone.
  server.injectFault("GET", "/v1/users/bob/devices", 200,
                     R"({"devices":[{"device_id":"d1","identity_key_pub":"a","signed_prekey_pub":"b",
                         "signed_prekey_sig":"c","signed_prekey_id":1},
                        {"device_id":"d2","identity_key_pub":"a","signed_prekey_pub":"b",
                         "signed_prekey_sig":"c","signed_prekey_id":1,"protocol":"2"}]})");
  EXPECT_EQ(apiErrorOf(client.fetchUserDevices("bob", false)).kind(), APIError::Kind::decoding);
}

TEST(DeviceRecords, BundlesReadStrictly) {
  // The sample mixes the ways a field can carry nothing: `label` and `one_time_prekey_pub` are
  // null, `one_time_prekey_id` is absent. Both read as no value, and the unknown member is
  // ignored.
  const Json full = json::parse(R"({"device_id":"d1","kind":"mac","label":null,"identity_key_pub":"i",
      "signed_prekey_pub":"s","signed_prekey_sig":"g","signed_prekey_id":3,"one_time_prekey_pub":null,
      "protocol":2,"unknown":{"x":1}})");
  const auto bundle = RemoteDeviceBundleDTO::fromJson(full);
  EXPECT_EQ(bundle.id(), "d1");
  EXPECT_FALSE(bundle.label.has_value());
  EXPECT_FALSE(bundle.one_time_prekey_pub.has_value());
  EXPECT_FALSE(bundle.one_time_prekey_id.has_value());

  // Each lambda runs at once and spoils one field of a fresh copy, so a row fails for a single
  // reason. The last row shows that an optional field is still checked when present: 1.5 is
  // refused, not rounded.
  const std::pair<const char*, Json> broken[] = {
      {"missing signature", [&] { Json j = full; j.erase("signed_prekey_sig"); return j; }()},
      {"null device id", [&] { Json j = full; j["device_id"] = nullptr; return j; }()},
      {"id as text", [&] { Json j = full; j["signed_prekey_id"] = "3"; return j; }()},
      {"protocol as text", [&] { Json j = full; j["protocol"] = "2"; return j; }()},
      {"prekey id as float", [&] { Json j = full; j["one_time_prekey_id"] = 1.5; return j; }()},
  };
  for (const auto& [what, j] : broken) EXPECT_THROW(RemoteDeviceBundleDTO::fromJson(j), JsonError) << what;
}

TEST(DeviceRecords, ExtraInboxesAreExactlyMacAndWeb) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"mac", true}, {"web", true}, {"Mac", false}, {"WEB", false}, {"", false},
      {"ios", false}, {"mac ", false}, {std::nullopt, false},
  };
  for (const auto& [kind, extra] : cases) {
    // Only the kind is set, so nothing else in the bundle can explain the result.
    RemoteDeviceBundleDTO b;
    b.kind = kind;
    EXPECT_EQ(b.isExtraInbox(), extra) << kind.value_or("(absent)");
  }
}

TEST(DeviceRecords, StatusAndListsReadStrictly) {
  // The optional itself is tested here, so this checks that no flag was read; a flag read as false
  // would fail it.
  EXPECT_FALSE(PrekeyStatusDTO::fromJson(json::parse(R"({"available_one_time_prekeys":4})")).refill_recommended);
  EXPECT_FALSE(PrekeyStatusDTO::fromJson(json::parse(R"({"available_one_time_prekeys":4,"refill_recommended":null})"))
                   .refill_recommended);
  EXPECT_THROW(PrekeyStatusDTO::fromJson(json::parse(R"({"refill_recommended":true})")), JsonError);
  // A boolean is not taken as the count 1.
  EXPECT_THROW(PrekeyStatusDTO::fromJson(json::parse(R"({"available_one_time_prekeys":true})")), JsonError);

  // An empty list is a valid answer, while a missing or null one is an error, so a malformed reply
  // cannot pass for "no devices".
  EXPECT_TRUE(DeviceListDTO::fromJson(json::parse(R"({"devices":[]})")).devices.empty());
  EXPECT_THROW(DeviceListDTO::fromJson(json::parse(R"({})")), JsonError);
  EXPECT_THROW(DeviceListDTO::fromJson(json::parse(R"({"devices":[{"id":"d1"}]})")), JsonError);
  EXPECT_TRUE(UserDevicesResponseDTO::fromJson(json::parse(R"({"devices":[]})")).devices.empty());
  EXPECT_THROW(UserDevicesResponseDTO::fromJson(json::parse(R"({"devices":null})")), JsonError);
  EXPECT_THROW(DeviceRegisterResponseDTO::fromJson(json::parse(R"({"device_id":7})")), JsonError);
}
