// The pairing poll (no token, 404 = no answer yet) and the backup endpoints
// (404 = no backup; chunks as raw bytes).

#include "ApiTestSupport.h"

#include "PlimoModels/Base64.h"

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

// These tests run the API client's coroutines to completion with `await` against the fixture's
// test server, then read back the requests it recorded. State is planted through `hook`, which
// leaves no entry among those requests, while `injectFault` sets the next answer for a path.
// `apiErrorOf` catches the error a call ends in, so its kind and status can be compared. Requests
// pile up in call order within a test, so each index depends on the calls made before it. The last
// test needs no server and decodes a record directly.
TEST_F(ApiTest, PairingPollAnswersNothingUntilThePhoneHasAnswered) {
  APIClient pairing(config);  // the pairing screen's client has no token
  const std::string slot = "AAECAwQFBgcICQoLDA0ODxAR";
  EXPECT_EQ(await(pairing.fetchPairing(slot)), std::nullopt);

  server.hook("POST", QStringLiteral("/test/pairing"), Json{{"pairing_id", slot}, {"sealed_b64", R"({"v":1})"}});
  EXPECT_EQ(await(pairing.fetchPairing(slot)), R"({"v":1})");

  // Even a client holding a token sends none with the poll.
  EXPECT_EQ(await(client.fetchPairing(slot)), R"({"v":1})");

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& r : seen) {
    EXPECT_EQ(r.method, "GET");
    // The slot has only letters and digits, so it appears in the path unescaped.
    EXPECT_EQ(r.path, "/v1/devices/companion/pairing/" + slot);
    EXPECT_EQ(r.query, "");
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_FALSE(r.hasHeader("authorization"));
    EXPECT_FALSE(r.hasHeader("content-type"));
  }
}

TEST_F(ApiTest, PairingPollErrors) {
  APIClient pairing(config);
  // The status decides before the body is looked at: a 404 means no answer even when its body
  // carries one.
  server.injectFault("GET", "/v1/devices/companion/pairing/p", 404, R"({"sealed_b64":"ignored"})");
  EXPECT_EQ(await(pairing.fetchPairing("p")), std::nullopt);

  for (const int status : {401, 403, 500}) {
    server.injectFault("GET", "/v1/devices/companion/pairing/p", status, "no");
    const APIError e = apiErrorOf(pairing.fetchPairing("p"));
    EXPECT_EQ(e.kind(), APIError::Kind::badStatus);
    EXPECT_EQ(e.status(), status);
  }
  // A missing or null member in a 200 reply is an error, not "no answer yet", so a broken reply
  // can't keep a poll waiting quietly.
  for (const std::string body : {"{}", R"({"sealed_b64":null})", R"({"sealed_b64":1})", "nope"}) {
    server.injectFault("GET", "/v1/devices/companion/pairing/p", 200, body);
    EXPECT_EQ(apiErrorOf(pairing.fetchPairing("p")).kind(), APIError::Kind::decoding) << body;
  }
  // As a path segment ".." would climb out of the pairing path once the URL is normalised; the
  // call ends in a transport error instead of a status.
  EXPECT_EQ(apiErrorOf(pairing.fetchPairing("..")).kind(), APIError::Kind::transport);
}

TEST_F(ApiTest, CurrentBackupAndItsChunks) {
  EXPECT_EQ(await(client.fetchCurrentBackup()), std::nullopt);

  const Bytes manifest = {1, 2, 3, 4, 250};
  server.hook("POST", QStringLiteral("/test/backups"),
              Json{{"user_id", "alice"},
                   {"backup_id", "bk 1/2"},
                   {"created_at", "2026-09-29T12:00:00Z"},
                   {"includes_media", true},
                   {"manifest", base64UrlEncodeUnpadded(manifest) + "\n"},
                   {"chunks_b64", {"AAEC", "", "/w=="}}});

  const auto backup = await(client.fetchCurrentBackup());
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->backup_id, "bk 1/2");
  EXPECT_EQ(backup->created_at, "2026-09-29T12:00:00Z");
  EXPECT_EQ(backup->chunk_count, 3);
  // Decoded sizes are summed: 3 + 0 + 1 = 4 bytes, where the base64 texts are 4 + 0 + 4 characters
  // long.
  EXPECT_EQ(backup->total_size, 4);
  EXPECT_TRUE(backup->includes_media);
  EXPECT_FALSE(backup->phrase_wrap.has_value());
  EXPECT_EQ(backup->manifestData(), manifest);

  EXPECT_EQ(await(client.fetchBackupChunk(backup->backup_id, 0)), (Bytes{0, 1, 2}));
  EXPECT_TRUE(await(client.fetchBackupChunk(backup->backup_id, 1)).empty());
  EXPECT_EQ(await(client.fetchBackupChunk(backup->backup_id, 2)), (Bytes{0xFF}));

  // The chunks are 0 to 2. A missing chunk is an error, although the same 404 means "no backup"
  // for the current one.
  const APIError missing = apiErrorOf(client.fetchBackupChunk(backup->backup_id, 12));
  EXPECT_EQ(missing.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(missing.status(), 404);

  const auto seen = server.requests();
  const auto& chunk12 = seen.back();
  // The space becomes %20 and the slash %2F; a bare slash would split the id into two path
  // segments.
  EXPECT_EQ(chunk12.path, "/v1/backups/bk%201%2F2/chunks/12");
  EXPECT_FALSE(chunk12.hasHeader("accept"));
  // Index 0 is the fetch made before the backup was planted.
  EXPECT_EQ(seen[1].path, "/v1/backups/current");
  EXPECT_EQ(seen[1].header("accept"), "application/json");
}

TEST_F(ApiTest, BackupErrorsOtherThanNoBackupReachTheCaller) {
  server.injectFault("GET", "/v1/backups/current", 401, "who?");
  const APIError e = apiErrorOf(client.fetchCurrentBackup());
  EXPECT_EQ(e.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(e.status(), 401);
  EXPECT_EQ(e.text(), "who?");

  // `includes_media` is left out here, and it has no default.
  server.injectFault("GET", "/v1/backups/current", 200,
                     R"({"backup_id":"b","created_at":"t","total_size":1,"chunk_count":1,"manifest":"AA=="})");
  EXPECT_EQ(apiErrorOf(client.fetchCurrentBackup()).kind(), APIError::Kind::decoding);
}

TEST(BackupRecord, ManifestBytesUseTheLenientReader) {
  RemoteBackupDTO b = RemoteBackupDTO::fromJson(json::parse(
      R"({"backup_id":"b","created_at":"t","total_size":1,"chunk_count":1,"includes_media":false,
          "manifest":"+/8=","phrase_wrap":"w","other":1})"));
  EXPECT_EQ(b.phrase_wrap, "w");
  // The sextets of "+/8" are 62, 63 and 60; their first 16 bits are FB FF and the two left over
  // are dropped.
  EXPECT_EQ(b.manifestData(), (Bytes{0xFB, 0xFF}));
  b.manifest = "-_8";
  EXPECT_EQ(b.manifestData(), (Bytes{0xFB, 0xFF}));
  b.manifest = " -_8\n";
  EXPECT_EQ(b.manifestData(), (Bytes{0xFB, 0xFF}));
  b.manifest = "AAAAA";  // a length that leaves 1 after division by 4
  EXPECT_EQ(b.manifestData(), std::nullopt);
}
