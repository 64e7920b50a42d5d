// Group key distribution and group sending against the test server's key
// store: epochs, shares per device, authoring, the stale-epoch refusal, and the
// strict readers and exact bodies of these endpoints.

#include "RecordedRows.h"

#include "PlimoTransport/WebSocketClient.h"

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Alice has this Mac and a phone, Bob a phone; all three are registered and
// Alice and Bob share group g1, still at its open first epoch.
class GroupKeysTest : public RecordingTest {
 protected:
  // Users come before their devices, and all three devices upload keys before the group is made,
  // so the needed lists have published keys to show. The mark() at the end comes last so that
  // sinceMark() in a test leaves out these setup requests.
  GroupKeysTest() {
    server.createUser("bob", "Боб");
    alicePhone = registered(server.createDevice("alice", Json{{"is_companion", false}, {"kind", "ios"}}));
    bobPhone = registered(server.createDevice("bob", Json{{"is_companion", false}, {"kind", "ios"}}));
    registered(me);
    server.hook("POST", QStringLiteral("/test/groups"),
                Json{{"group_id", "g1"}, {"members", {{{"user_id", "alice"}}, {{"user_id", "bob"}}}}});
    mark();
  }

  // Uploads the device's keys through that device's own client and returns the same device, so
  // creation and registration fit into one expression in the constructor.
  TestDevice registered(const TestDevice& device) {
    await(clientOf(device)->registerDeviceKeys(keyUpload(device.deviceId, "ios", 3)));
    return device;
  }

  // Builds one share per device, with an envelope naming both epoch and recipient: epoch 1 for
  // device "d" gives "sealed-1-d". A test can therefore tell from the envelope which share came
  // back. The body has no epoch field, so the epoch given here must match the one passed to
  // uploadGroupKeyShares.
  static GroupKeySharesDTO sharesFor(std::int64_t epoch, const std::vector<TestDevice>& devices) {
    GroupKeySharesDTO body;
    for (const auto& d : devices)
      body.shares.push_back({d.userId, d.deviceId, "sealed-" + std::to_string(epoch) + "-" + d.deviceId});
    return body;
  }

  // Reads the server's own record of g1 through a test hook instead of the client, which lets
  // tests check who authored an epoch. Hook calls do not show up in sinceMark().
  Json groupState() { return server.hook("GET", QStringLiteral("/test/groups/g1")); }

  // Both phones are kept because tests act as them through clientOf() and compare their ids with
  // the lists the server returns.
  TestDevice alicePhone;
  TestDevice bobPhone;
};

// Keeps the order of the reply, so comparing the result with a vector checks the order of the
// devices as well as which ones are listed.
std::vector<std::string> deviceIds(const GroupKeysNeededDTO& needed) {
  std::vector<std::string> ids;
  for (const auto& d : needed.devices) ids.push_back(d.device_id);
  return ids;
}

}  // namespace

TEST_F(GroupKeysTest, TheFirstEpochsKeyTravelsAsSharesPerDevice) {
  // An open epoch is one that nobody has authored yet: its number is already 1, but there is no
  // share to fetch.
  const GroupKeysDTO before = await(client.fetchGroupKeys("g1"));
  EXPECT_EQ(before.key_epoch, 1);
  EXPECT_EQ(before.epoch_open, true);
  EXPECT_FALSE(before.history_visible);
  EXPECT_TRUE(before.shares.empty());

  // The phone authors epoch 1: everyone but itself lacks the key.
  const auto phone = clientOf(alicePhone);
  // The list depends on who asks. The phone is left out of its own answer, while this Mac and
  // Bob's phone are named because neither has a share.
  const GroupKeysNeededDTO needed = await(phone->fetchGroupKeysNeeded("g1"));
  EXPECT_EQ(needed.key_epoch, 1);
  EXPECT_EQ(deviceIds(needed), (std::vector<std::string>{me.deviceId, bobPhone.deviceId}));
  EXPECT_EQ(needed.devices[1].user_id, "bob");
  // signedKeys() gives the expected keys from the device id alone, so these lines check that what
  // registered() uploaded comes back unchanged and under the right device.
  EXPECT_EQ(needed.devices[1].identity_key_pub, signedKeys(bobPhone.deviceId).identity);
  EXPECT_EQ(needed.devices[1].signed_prekey_pub, signedKeys(bobPhone.deviceId).prekey);
  EXPECT_EQ(needed.devices[1].signed_prekey_sig, signedKeys(bobPhone.deviceId).signature);
  EXPECT_EQ(needed.devices[1].signed_prekey_id, 3);
  EXPECT_EQ(needed.devices[1].is_new, true);
  // The result is the number of shares the server stored, here one for each of the two devices.
  // This first upload also makes the phone the author and closes the epoch.
  EXPECT_EQ(await(phone->uploadGroupKeyShares("g1", 1, sharesFor(1, {me, bobPhone}))), 2);

  // More than a check: a device counts as a holder once it has fetched its share, and this client
  // must be a holder before it may upload shares for epoch 1 further down.
  const GroupKeysDTO mine = await(client.fetchGroupKeys("g1"));
  EXPECT_EQ(mine.epoch_open, false);
  ASSERT_EQ(mine.shares.size(), 1u);
  EXPECT_EQ(mine.shares[0].epoch, 1);
  EXPECT_EQ(mine.shares[0].sender_user_id, "alice");
  EXPECT_EQ(mine.shares[0].envelope, "sealed-1-" + me.deviceId);
  // Nothing is left to serve: both recipients have stored shares, and the phone that authored the
  // key is not listed as lacking it.
  EXPECT_TRUE(await(client.fetchGroupKeysNeeded("g1")).devices.empty());

  // A holder may hand the key out again, but a device keeps the one share
  // it has: a second one from another holder is not kept (several holders
  // serving one new device at once), while its own sender may replace it.
  EXPECT_EQ(await(client.uploadGroupKeyShares("g1", 1, sharesFor(1, {bobPhone}))), 0);
  auto bobShares = await(clientOf(bobPhone)->fetchGroupKeys("g1")).shares;
  ASSERT_EQ(bobShares.size(), 1u);
  EXPECT_EQ(bobShares[0].envelope, "sealed-1-" + bobPhone.deviceId);
  // Same sender as the stored share, so this one replaces it and counts as 1. The different
  // envelope "again" makes the replacement visible, and the list must still hold one share
  // afterwards, not two.
  EXPECT_EQ(await(phone->uploadGroupKeyShares("g1", 1, GroupKeySharesDTO{{{"bob", bobPhone.deviceId, "again"}}})), 1);
  bobShares = await(clientOf(bobPhone)->fetchGroupKeys("g1")).shares;
  ASSERT_EQ(bobShares.size(), 1u);
  EXPECT_EQ(bobShares[0].envelope, "again");
  // Authors are keyed by the epoch as text. The Mac's upload to the same epoch has not changed the
  // entry, since handing a key out again is not authoring it.
  EXPECT_EQ(groupState()["authors"], (Json{{"1", alicePhone.deviceId}}));
}

TEST_F(GroupKeysTest, ANewEpochHasExactlyOneAuthor) {
  // Epoch 1 is handed out first, so that in epoch 2 the devices are known to the group and no
  // longer flagged as new.
  await(clientOf(alicePhone)->uploadGroupKeyShares("g1", 1, sharesFor(1, {me, bobPhone})));
  // Moves the group from epoch 1 to 2. The new epoch starts open, without an author.
  server.hook("POST", QStringLiteral("/test/groups/g1/epoch"), Json::object());

  const GroupKeysDTO open = await(client.fetchGroupKeys("g1"));
  EXPECT_EQ(open.key_epoch, 2);
  EXPECT_EQ(open.epoch_open, true);
  // This Mac does not hold epoch 2 either, yet it is missing from the list because it is the one
  // asking.
  const auto needed = await(client.fetchGroupKeysNeeded("g1"));
  EXPECT_EQ(needed.key_epoch, 2);
  // Nobody holds epoch 2 yet; nobody is new to the group any more.
  EXPECT_EQ(deviceIds(needed), (std::vector<std::string>{alicePhone.deviceId, bobPhone.deviceId}));
  // For a device that is not new the flag is absent, which is not the same as being present and
  // false.
  EXPECT_FALSE(needed.devices[0].is_new.has_value());

  // One share is enough to author the epoch and close it. Bob's phone is left out on purpose: the
  // refusals below need it to be without a share.
  EXPECT_EQ(await(client.uploadGroupKeyShares("g1", 2, sharesFor(2, {alicePhone}))), 1);
  EXPECT_EQ(await(client.fetchGroupKeys("g1")).epoch_open, false);

  // Bob's phone authored a key of its own meanwhile: refused, so it drops it.
  const APIError late = apiErrorOf(clientOf(bobPhone)->uploadGroupKeyShares("g1", 2, sharesFor(2, {me})));
  // The refusal arrives as a bad status and not as a transport or decoding failure, so a caller
  // can read the 409 and drop its own key.
  EXPECT_EQ(late.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(late.status(), 409);
  // Shares of an earlier epoch are refused as stale, holder or not.
  const APIError stale = apiErrorOf(clientOf(alicePhone)->uploadGroupKeyShares("g1", 1, sharesFor(1, {bobPhone})));
  EXPECT_EQ(stale.status(), 409);
  // The server's text tells this 409 apart by its reason: the epoch is out of date, and status
  // alone would not say so.
  EXPECT_NE(stale.text().find("key_epoch_stale"), std::string::npos);

  // Served by the author, Bob's phone holds epoch 2 once it has fetched its
  // share, and may serve it in turn; before that, an upload from it can only
  // be an authoring of its own, and is refused.
  EXPECT_EQ(await(client.uploadGroupKeyShares("g1", 2, sharesFor(2, {bobPhone}))), 1);
  // The list follows stored shares, not fetched ones. Bob's phone has not collected its share yet,
  // but nobody needs to serve it any more.
  EXPECT_TRUE(await(clientOf(alicePhone)->fetchGroupKeysNeeded("g1")).devices.empty());
  // A stored share does not make Bob's phone a holder, so the same upload that succeeds two steps
  // later is still refused here.
  EXPECT_EQ(apiErrorOf(clientOf(bobPhone)->uploadGroupKeyShares("g1", 2, sharesFor(2, {me}))).status(), 409);
  // This fetch is the step that turns Bob's phone into a holder of epoch 2. Removing it would make
  // the next upload fail with 409.
  EXPECT_EQ(await(clientOf(bobPhone)->fetchGroupKeys("g1")).shares.size(), 2u);  // epochs 1 and 2
  EXPECT_EQ(await(clientOf(bobPhone)->uploadGroupKeyShares("g1", 2, sharesFor(2, {me}))), 1);
  // Bob's phone served epoch 2 but did not author it, so each epoch still names its first
  // uploader.
  EXPECT_EQ(groupState()["authors"], (Json{{"1", alicePhone.deviceId}, {"2", me.deviceId}}));
}

TEST_F(GroupKeysTest, ShareUploadRequestIsAPutOfTheSharesAlone) {
  server.hook("POST", QStringLiteral("/test/groups"),
              Json{{"group_id", "g12"}, {"members", {{{"user_id", "alice"}}, {{"user_id", "bob"}}}}});
  // A new group starts at epoch 1, so eleven steps bring it to 12, the epoch in the upload path
  // below. An upload for any earlier epoch would be refused as stale.
  for (int i = 0; i < 11; ++i) server.hook("POST", QStringLiteral("/test/groups/g12/epoch"), Json{{"notify", false}});

  EXPECT_EQ(await(client.uploadGroupKeyShares("g12", 12, GroupKeySharesDTO{{{"bob", bobPhone.deviceId, "e"}}})), 1);
  // The reply is injected, so the empty upload checks what the client writes without depending on
  // how the server treats it.
  server.injectFault("PUT", "/v1/groups/g12/keys/12", 200, R"({"stored":0})");
  EXPECT_EQ(await(client.uploadGroupKeyShares("g12", 12, GroupKeySharesDTO{})), 0);

  const auto seen = sinceMark();
  // Two requests, one for each upload: the hook calls that built g12 and moved its epochs are not
  // counted.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].path, "/v1/groups/g12/keys/12");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  // Group and epoch appear in the path alone. The body has nothing but the shares, with the
  // recipient fields under their full names.
  EXPECT_EQ(seen[0].json(), (Json{{"shares",
                                   {{{"recipient_user_id", "bob"},
                                     {"recipient_device_id", bobPhone.deviceId},
                                     {"envelope", "e"}}}}}));
  // An empty list is still written as an empty array. The key is neither dropped nor set to null.
  EXPECT_EQ(seen[1].json(), (Json{{"shares", Json::array()}}));
}

TEST_F(GroupKeysTest, GroupSendBodiesCarryOnlyWhatIsGiven) {
  // With no epoch, type or kind given, those keys must be missing from the body, not null. Empty
  // content is still sent, as an empty string.
  const SendResultDTO plain = await(client.sendGroupMessage("g1", {}, "c-1", std::nullopt, std::nullopt, std::nullopt));
  EXPECT_FALSE(plain.message_id.empty());
  // Epoch 1 is current, so the send is accepted although no key has been uploaded for it: the
  // server compares the number and does not ask whether shares exist.
  await(client.sendGroupMessage("g1", {1, 2, 3, 4}, "c-2", 1, "text", "text"));

  // Taken before the queues are drained below, since those fetches are requests too and would add
  // to the count.
  const auto seen = sinceMark();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v1/groups/g1/message");
  EXPECT_EQ(seen[0].json(), (Json{{"ciphertext", ""}, {"signal_message_type", 1}, {"client_message_id", "c-1"}}));
  // The bytes 1, 2, 3, 4 become "AQIDBA==": three bytes fill "AQID" and the fourth gives "BA" with
  // padding.
  EXPECT_EQ(seen[1].json(), (Json{{"key_epoch", 1},
                                  {"ciphertext", "AQIDBA=="},
                                  {"signal_message_type", 1},
                                  {"client_message_id", "c-2"},
                                  {"content_type", "text"},
                                  {"content_kind", "text"}}));

  // Every member device but the sending one receives it, marked with the group.
  for (const TestDevice& d : {alicePhone, bobPhone}) {
    const auto pending = await(clientOf(d)->drainPending());
    // Both sends are waiting in the order they were made, so index 1 is the second message, the
    // one with content to compare.
    ASSERT_EQ(pending.size(), 2u) << d.deviceId;
    EXPECT_EQ(pending[1].group_id, "g1");
    EXPECT_EQ(pending[1].ciphertext, "AQIDBA==");
    EXPECT_EQ(pending[1].signal_message_type, 1);
    EXPECT_EQ(pending[1].sender_device_id, me.deviceId);
  }
  // The sending device gets no copy of its own message, although Alice's other device does.
  EXPECT_TRUE(await(client.drainPending()).empty());
}

TEST_F(GroupKeysTest, AStaleEpochSendIsRefusedWithTheServersText) {
  // The group is now at epoch 2, so the send below with epoch 1 is one behind.
  server.hook("POST", QStringLiteral("/test/groups/g1/epoch"), Json{{"notify", false}});
  const APIError stale = apiErrorOf(client.sendGroupMessage("g1", {7}, "c-1", 1, "text", "text"));
  EXPECT_EQ(stale.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(stale.status(), 409);
  EXPECT_NE(stale.text().find("key_epoch_stale"), std::string::npos);
  // The same client message id goes through once the epoch is right, so a refused send does not
  // use the id up and a retry may keep it.
  EXPECT_NO_THROW(await(client.sendGroupMessage("g1", {7}, "c-1", 2, "text", "text")));

  // Whatever a 409 says, it reaches the caller as it is.
  server.injectFault("POST", "/v1/groups/g1/message", 409, "busy elsewhere");
  const APIError other = apiErrorOf(client.sendGroupMessage("g1", {7}, "c-1", 2, std::nullopt, std::nullopt));
  EXPECT_EQ(other.status(), 409);
  // The body is not JSON and has no error code, and it must still come through word for word.
  EXPECT_EQ(other.text(), "busy elsewhere");
}

TEST_F(GroupKeysTest, RepliesDecodeStrictly) {
  struct Case {
    const char* path;
    const char* reply;
    bool decodes;
  };
  // Absent and null epoch_open both read as no value, and the unknown "x" is ignored. A missing
  // history_visible or a string in place of a boolean is refused, and one incomplete share among
  // two fails the whole reply.
  const Case keys[] = {
      {"/v1/groups/g1/keys", R"({"key_epoch":3,"history_visible":true,"shares":[]})", true},
      {"/v1/groups/g1/keys", R"({"key_epoch":3,"history_visible":true,"epoch_open":null,"shares":[],"x":1})", true},
      {"/v1/groups/g1/keys", R"({"key_epoch":3,"shares":[]})", false},
      {"/v1/groups/g1/keys", R"({"key_epoch":3,"history_visible":true,"epoch_open":"yes","shares":[]})", false},
      {"/v1/groups/g1/keys",
       R"({"key_epoch":3,"history_visible":false,"shares":[{"epoch":2,"sender_user_id":"u","envelope":"e"},
                                                           {"epoch":3,"sender_user_id":"u"}]})",
       false},
  };
  for (const auto& c : keys) {
    server.injectFault("GET", c.path, 200, c.reply);
    // All accepting rows share these expectations, so a new one must also use epoch 3, no
    // epoch_open and no shares.
    if (c.decodes) {
      const GroupKeysDTO k = await(client.fetchGroupKeys("g1"));
      EXPECT_EQ(k.key_epoch, 3);
      EXPECT_FALSE(k.epoch_open.has_value());
      EXPECT_TRUE(k.shares.empty());
    } else {
      EXPECT_EQ(apiErrorOf(client.fetchGroupKeys("g1")).kind(), APIError::Kind::decoding) << c.reply;
    }
  }

  server.injectFault("GET", "/v1/groups/g1/keys/needed", 200, R"({"key_epoch":2,"devices":[]})");
  EXPECT_TRUE(await(client.fetchGroupKeysNeeded("g1")).devices.empty());
  // Left open after the last comma, so that each case can add its own signed_prekey_id and close
  // the object.
  const std::string device =
      R"({"user_id":"u","device_id":"d","identity_key_pub":"i","signed_prekey_pub":"s","signed_prekey_sig":"g",)";
  server.injectFault("GET", "/v1/groups/g1/keys/needed", 200,
                     R"({"key_epoch":2,"devices":[)" + device + R"("signed_prekey_id":4}]})");
  const auto needed = await(client.fetchGroupKeysNeeded("g1"));
  ASSERT_EQ(needed.devices.size(), 1u);
  EXPECT_FALSE(needed.devices[0].is_new.has_value());
  // The number 4 was accepted above, while the text "4" is not: the reader does not convert
  // strings to numbers.
  server.injectFault("GET", "/v1/groups/g1/keys/needed", 200,
                     R"({"key_epoch":2,"devices":[)" + device + R"("signed_prekey_id":"4"}]})");
  EXPECT_EQ(apiErrorOf(client.fetchGroupKeysNeeded("g1")).kind(), APIError::Kind::decoding);

  // The upload's result is read from "stored", so a reply without that key is a decoding failure
  // and not a count of zero.
  server.injectFault("PUT", "/v1/groups/g1/keys/1", 200, R"({"saved":1})");
  EXPECT_EQ(apiErrorOf(client.uploadGroupKeyShares("g1", 1, {})).kind(), APIError::Kind::decoding);
}

TEST_F(GroupKeysTest, GroupIdsStayOneSegmentAndNeedAToken) {
  // The group part is a wildcard because the id in the next call is one the server has no group
  // for.
  server.injectFault("GET", "/v1/groups/*/keys", 200, R"({"key_epoch":1,"history_visible":false,"shares":[]})");
  await(client.fetchGroupKeys("a b/../x?y"));
  ASSERT_EQ(sinceMark().size(), 1u);
  // Escaping the slashes and the question mark keeps the id from adding segments or starting a
  // query. The dots inside it may stay as they are, since the segment as a whole is not "..".
  EXPECT_EQ(sinceMark()[0].path, "/v1/groups/a%20b%2F..%2Fx%3Fy/keys");

  // An id that is exactly ".." or empty cannot be made into a usable segment by escaping, so the
  // call fails in the client.
  EXPECT_EQ(apiErrorOf(client.fetchGroupKeys("..")).kind(), APIError::Kind::transport);
  EXPECT_EQ(apiErrorOf(client.sendGroupMessage("", {}, "c", 1, std::nullopt, std::nullopt)).kind(),
            APIError::Kind::transport);

  // Built from the same config but never given a token, so these calls fail before reaching the
  // network.
  APIClient anonymous(config);
  EXPECT_EQ(apiErrorOf(anonymous.fetchGroupKeysNeeded("g1")).kind(), APIError::Kind::notAuthenticated);
  EXPECT_EQ(apiErrorOf(anonymous.uploadGroupKeyShares("g1", 1, {})).kind(), APIError::Kind::notAuthenticated);
  // Still the one request from the start of the test: none of the four refused calls was sent.
  EXPECT_EQ(sinceMark().size(), 1u);
}

TEST_F(GroupKeysTest, ALargeGroupsListAndSharesAreTheSameBytesReadAndWrittenAway) {
  // A large group's needed list and share upload are read and written on a
  // worker thread: the same records, the same bytes, the same failures.
  Json devices = Json::array();
  // The three key strings alone take 176 bytes per device, over 211,000 bytes for 1200 devices,
  // which makes the list long enough for the worker thread.
  for (int i = 0; i < 1200; ++i) {
    devices.push_back(Json{{"user_id", "u" + std::to_string(i)},
                           {"device_id", "d" + std::to_string(i)},
                           {"identity_key_pub", std::string(44, 'i')},
                           {"signed_prekey_pub", std::string(44, 's')},
                           {"signed_prekey_sig", std::string(88, 'g')},
                           {"signed_prekey_id", i}});
  }
  const std::string list = Json{{"key_epoch", 7}, {"devices", devices}}.dump();
  // Guards the premise of the test. If the limit were raised above this size, the list would be
  // decoded in place and the checks below would no longer cover the worker thread.
  ASSERT_GT(list.size(), static_cast<std::size_t>(APIClient::kDecodeInPlaceUpTo));
  server.injectFault("GET", "/v1/groups/g1/keys/needed", 200, list);
  const auto needed = await(client.fetchGroupKeysNeeded("g1"));
  EXPECT_EQ(needed.key_epoch, 7);
  ASSERT_EQ(needed.devices.size(), 1200u);
  EXPECT_EQ(needed.devices[1199].device_id, "d1199");
  EXPECT_EQ(needed.devices[1199].signed_prekey_id, 1199);
  // One bad device fails the whole list, from the worker thread as well.
  std::string bad = list;
  const std::string lastUser = R"("user_id":"u1199")";
  // The search text has no spaces because dump() writes compact JSON. Without this check a failed
  // search would give replace() an invalid position.
  ASSERT_NE(bad.rfind(lastUser), std::string::npos);
  bad.replace(bad.rfind(lastUser), lastUser.size(), R"("user_id":1199)");
  server.injectFault("GET", "/v1/groups/g1/keys/needed", 200, bad);
  EXPECT_EQ(apiErrorOf(client.fetchGroupKeysNeeded("g1")).kind(), APIError::Kind::decoding);

  GroupKeySharesDTO many;
  // All 300 shares name one device, which does not matter here: the reply is injected and only the
  // written bytes are compared.
  for (int i = 0; i < 300; ++i) many.shares.push_back({"bob", bobPhone.deviceId, "e" + std::to_string(i)});
  server.injectFault("PUT", "/v1/groups/g1/keys/1", 200, R"({"stored":300})");
  // Starts a fresh record, so the needed-list requests above are not counted with the upload.
  mark();
  EXPECT_EQ(await(client.uploadGroupKeyShares("g1", 1, many)), 300);
  const auto seen = sinceMark();
  ASSERT_EQ(seen.size(), 1u);
  // The reference is the text made by building the whole document and dumping it. Comparing text
  // and not parsed JSON also catches differences in key order or escaping.
  EXPECT_EQ(seen[0].body.toStdString(), json::dump(json::value(many)));
}

TEST_F(GroupKeysTest, OnlyMembersReachTheGroupsKeys) {
  // Carol has a valid login but is not in g1, so her 403 is about membership. A group that does
  // not exist gives 404 instead.
  const TestDevice carol = server.createAccount("carol");
  EXPECT_EQ(apiErrorOf(clientOf(carol)->fetchGroupKeys("g1")).status(), 403);
  EXPECT_EQ(apiErrorOf(client.fetchGroupKeys("nope")).status(), 404);
}

TEST_F(GroupKeysTest, MemberSocketsHearOfSharesEpochsAndMessages) {
  WebSocketClient ws(config);
  ws.frames();
  ws.connect(me.token, false);
  // The socket must be open before the first upload, because the frames read below are sent as
  // things happen.
  ASSERT_TRUE(waitUntil([&] { return ws.state() == WSState::connected; }));
  // Reads one frame at a time in order of arrival, so each action below must be followed by
  // exactly one call. If the stream ends, a null value is returned and the comparison fails
  // without touching an empty optional.
  const auto next = [&] {
    auto frame = await(ws.frames().next(), 10000);
    return frame.value_or(plimo::Json());
  };

  await(clientOf(alicePhone)->uploadGroupKeyShares("g1", 1, sharesFor(1, {me})));
  // The frame names the group and nothing more. The share itself still has to be fetched with
  // fetchGroupKeys.
  EXPECT_EQ(next(), (plimo::Json{{"type", "group_key"}, {"payload", {{"group_id", "g1"}}}}));

  // Sent without "notify": false, unlike the silent epoch steps in other tests, because the
  // announcement is what is checked here.
  server.hook("POST", QStringLiteral("/test/groups/g1/epoch"), Json::object());
  EXPECT_EQ(next(), (plimo::Json{{"type", "group_key_needed"}, {"payload", {{"group_id", "g1"}}}}));

  // Uses epoch 2 since the hook above moved the group on. Epoch 1 would be refused and no frame
  // would come.
  await(clientOf(bobPhone)->sendGroupMessage("g1", {9}, "c-9", 2, "text", "text"));
  const plimo::Json message = next();
  EXPECT_EQ(message["type"], "new_message");
  EXPECT_EQ(message["payload"]["group_id"], "g1");
  EXPECT_EQ(message["payload"]["sender_id"], "bob");
  EXPECT_EQ(message["payload"]["recipient_device_id"], me.deviceId);
  ws.disconnect();
}

TEST_F(GroupKeysTest, EveryOperationSendsItsRow) {
  await(client.fetchGroupKeys("g1"));
  await(client.fetchGroupKeysNeeded("g1"));
  await(client.uploadGroupKeyShares("g1", 1, sharesFor(1, {bobPhone})));
  // The byte 0xff encodes to "/w==", which shows the standard base64 alphabet: the URL variant
  // would write "_w==". The content type is not given, so its row has only content_kind.
  await(client.sendGroupMessage("g1", {0xff}, "c-1", 1, std::nullopt, "text"));
  expectRows({
      {"GET", "/v1/groups/g1/keys", std::nullopt},
      {"GET", "/v1/groups/g1/keys/needed", std::nullopt},
      {"PUT", "/v1/groups/g1/keys/1",
       Json{{"shares",
             {{{"recipient_user_id", "bob"},
               {"recipient_device_id", bobPhone.deviceId},
               {"envelope", "sealed-1-" + bobPhone.deviceId}}}}}},
      {"POST", "/v1/groups/g1/message",
       Json{{"key_epoch", 1},
            {"ciphertext", "/w=="},
            {"signal_message_type", 1},
            {"client_message_id", "c-1"},
            {"content_kind", "text"}}},
  });
}

TEST_F(GroupKeysTest, TheShareUploadIsTheDocumentsOwnTextWhateverTheStringsHold) {
  // The upload is written straight from the shares; identifiers come from the
  // server and could hold anything JSON must escape or repair. A few shares
  // are written in place, many on a worker thread.
  const std::vector<std::string> texts = {
      "",
      "eyJ2IjoxLCJjYWxsX2lkIjoiZzEifQ",
      "quote\" and back\\slash",
      "control\x01\n\t\x1f\x7f",
      "Боб 👋",
      std::string("broken \xc3\x28 and \xff utf-8"),
      "/ stays </script>",
  };
  // Three shares take the path written in place and seventy the one on the worker thread, so each
  // text is tried on both.
  for (const std::size_t count : {std::size_t{3}, std::size_t{70}}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::to_string(count) + " " + text);
      GroupKeySharesDTO body;
      // Rotates the text through recipient, device and envelope. With 3 shares each field gets it
      // once; with 70 it lands 24 times in the recipient and 23 times in each of the others.
      for (std::size_t i = 0; i < count; ++i) {
        if (i % 3 == 0) body.shares.push_back({text, "dev-1", "e1"});
        if (i % 3 == 1) body.shares.push_back({"bob", text, "e2"});
        if (i % 3 == 2) body.shares.push_back({"carol", "dev-3", text});
      }
      // Recipients such as "carol" with "dev-3" do not exist on the server, so the reply is
      // injected and the upload is judged by its bytes alone.
      server.injectFault("PUT", "/v1/groups/g1/keys/1", 200, R"({"stored":1})");
      mark();
      EXPECT_EQ(await(client.uploadGroupKeyShares("g1", 1, body)), 1);
      const auto seen = sinceMark();
      ASSERT_EQ(seen.size(), 1u);
      // Both ways of writing must agree even on broken UTF-8, so the repair done by json::dump is
      // the rule for the direct writer too.
      EXPECT_EQ(seen[0].body.toStdString(), json::dump(json::value(body)));
    }
  }
}

namespace {

// Flattens a list into one string so that two readers' results compare in one step and a mismatch
// prints readably. A single device without the flag gives "3:[u1|d1|ik|sp|sg|7|-]". The flag has
// three outcomes, so absent stays distinct from false. A field added to the record must be added
// here too, or differences in it go unnoticed.
std::string describe(const GroupKeysNeededDTO& needed) {
  std::string out = std::to_string(needed.key_epoch) + ":";
  for (const auto& d : needed.devices) {
    out += "[" + d.user_id + "|" + d.device_id + "|" + d.identity_key_pub + "|" + d.signed_prekey_pub + "|" +
           d.signed_prekey_sig + "|" + std::to_string(d.signed_prekey_id) + "|" +
           (d.is_new ? (*d.is_new ? "new" : "old") : "-") + "]";
  }
  return out;
}

}  // namespace

TEST_F(GroupKeysTest, TheNeededListReadsAsTheStrictReaderReadsIt) {
  // The list is read straight into its records; every document must come out
  // as the strict reader makes it: the same records, or a decoding error.
  const std::string device =
      R"("user_id":"u1","device_id":"d1","identity_key_pub":"ik","signed_prekey_pub":"sp","signed_prekey_sig":"sg")";
  // The ids include the lowest 64-bit signed value and 9223372036854775808, one above the highest.
  // Other rows cover wrong types, missing keys, a wrong outer type, 300 nested arrays and a
  // trailing comma.
  const std::vector<std::string> documents = {
      R"({"key_epoch":3,"devices":[]})",
      "{\"key_epoch\":3,\"devices\":[{" + device + ",\"signed_prekey_id\":7}]}",
      "{\"key_epoch\":3,\"devices\":[{" + device + ",\"signed_prekey_id\":7,\"is_new\":true}]}",
      "{\"key_epoch\":3,\"devices\":[{" + device + ",\"signed_prekey_id\":7,\"is_new\":null}]}",
      "{\"key_epoch\":3,\"devices\":[{" + device + ",\"signed_prekey_id\":-0,\"is_new\":false,\"extra\":{\"a\":[1,2.5]}}]}",
      // Later duplicates win.
      "{\"key_epoch\":3,\"key_epoch\":4,\"devices\":[{" + device + ",\"signed_prekey_id\":7,\"user_id\":\"u2\"}]}",
      R"({"key_epoch":3,"devices":[{"user_id":"\u0041\n\"","device_id":"Боб","identity_key_pub":"","signed_prekey_pub":"s","signed_prekey_sig":"g","signed_prekey_id":-9223372036854775808}]})",
      // Refused, one way or another.
      "{\"key_epoch\":3,\"devices\":[{" + device + "}]}",
      "{\"key_epoch\":3,\"devices\":[{" + device + ",\"signed_prekey_id\":7.0}]}",
      "{\"key_epoch\":3,\"devices\":[{" + device + ",\"signed_prekey_id\":9223372036854775808}]}",
      "{\"key_epoch\":3,\"devices\":[{" + device + ",\"signed_prekey_id\":true}]}",
      "{\"key_epoch\":3,\"devices\":[{" + device + ",\"signed_prekey_id\":7,\"is_new\":\"yes\"}]}",
      "{\"key_epoch\":3,\"devices\":[{" + device + ",\"signed_prekey_id\":7,\"device_id\":null}]}",
      "{\"key_epoch\":\"3\",\"devices\":[]}",
      R"({"key_epoch":3,"devices":{}})",
      R"({"key_epoch":3})",
      R"({"devices":[]})",
      R"({"key_epoch":null,"devices":[]})",
      R"({"key_epoch":3,"devices":[7]})",
      R"([{"key_epoch":3,"devices":[]}])",
      "{\"key_epoch\":3,\"devices\":[{" + device + ",\"signed_prekey_id\":7,\"deep\":" + std::string(300, '[') +
          std::string(300, ']') + "}]}",
      R"({"key_epoch":3,"devices":[],})",
  };
  for (const std::string& text : documents) {
    SCOPED_TRACE(text.substr(0, 160));
    // No verdict is stored with the documents. Parsing and converting through json::as sets it at
    // run time: a described list if that succeeds, no value if either step throws.
    std::optional<std::string> expected;
    try {
      expected = describe(json::as<GroupKeysNeededDTO>(json::parse(text)));
    } catch (const std::exception&) {
      expected.reset();
    }
    // The same text now goes through the client, which must give an equal description or a
    // decoding error, never a partly filled list.
    server.injectFault("GET", "/v1/groups/g1/keys/needed", 200, text);
    if (expected) {
      EXPECT_EQ(describe(await(client.fetchGroupKeysNeeded("g1"))), *expected);
    } else {
      EXPECT_EQ(apiErrorOf(client.fetchGroupKeysNeeded("g1")).kind(), APIError::Kind::decoding);
    }
  }
}
