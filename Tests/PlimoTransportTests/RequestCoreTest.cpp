// The JSON request path: statuses, errors, headers, the device token and
// redirects, all as the test server saw them.

#include "ApiTestSupport.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// A minimal reply record for probing the request path.
struct Probe {
  // The one required member. A reply in which it is missing, null or not a string must fail to
  // decode.
  std::string ok;
  static Probe fromJson(const plimo::Json& j) { return {json::req<std::string>(j, "ok")}; }
};

struct Body {
  std::string text;
  // Gives the JSON that post and put send: Body{"x"} becomes {"text":"x"}.
  plimo::Json toJson() const { return plimo::Json{{"text", text}}; }
};

}  // namespace

TEST_F(ApiTest, StatusesFrom200To299SucceedAndOthersAreBadStatusWithTheReplyText) {
  struct Case {
    int status;
    std::string body;
    bool succeeds;
  };
  // 299 and 300 mark the upper border of success. The line end after the 409 body, the blanks
  // around the 429 one and the empty 500 one are there for the exact comparison of the text below.
  const Case cases[] = {
      {200, R"({"ok":"a"})", true},
      {201, R"({"ok":"b"})", true},
      {299, R"({"ok":"c"})", true},
      {300, "multiple", false},
      {400, R"({"detail":"bad"})", false},
      {404, "not here", false},
      {409, "{\"detail\":\"device_mismatch\"}\n", false},
      {429, "  slow down  ", false},
      {500, "", false},
      {503, "unavailable", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.injectFault("GET", "/v1/probe", c.status, c.body);
    if (c.succeeds) {
      EXPECT_FALSE(await(client.get<Probe>("probe")).ok.empty());
    } else {
      const APIError e = apiErrorOf(client.get<Probe>("probe"));
      EXPECT_EQ(e.kind(), APIError::Kind::badStatus);
      EXPECT_EQ(e.status(), c.status);
      EXPECT_EQ(e.text(), c.body);  // byte for byte, no trimming
    }
  }
}

TEST_F(ApiTest, ErrorReplyThatIsNotUtf8GivesAnEmptyText) {
  // The body is given as Base64 because these bytes are not valid UTF-8 and could not be passed as
  // text.
  server.injectFault("GET", "/v1/probe", 401, {}, 1, Json{{"body_b64", "/+4A/w=="}});
  const APIError e = apiErrorOf(client.get<Probe>("probe"));
  EXPECT_EQ(e.kind(), APIError::Kind::badStatus);
  // The status must survive even when the reply's text can't be read, so callers can still act on
  // a 401.
  EXPECT_EQ(e.status(), 401);
  EXPECT_EQ(e.text(), "");
}

TEST_F(ApiTest, SuccessfulRepliesThatDoNotDecodeAreDecodingErrors) {
  // In turn: no body, no JSON, the member missing, null, of the wrong type, a list in place of an
  // object, and a valid object followed by more text. The last shows that the whole body must
  // parse, not just its beginning.
  for (const std::string body : {"", "not json", "{}", R"({"ok":null})", R"({"ok":5})", "[]", R"({"ok":"x"} trailing)"}) {
    SCOPED_TRACE(body);
    server.injectFault("GET", "/v1/probe", 200, body);
    const APIError e = apiErrorOf(client.get<Probe>("probe"));
    EXPECT_EQ(e.kind(), APIError::Kind::decoding);
    EXPECT_FALSE(e.text().empty());
  }
}

TEST_F(ApiTest, TopLevelListsDecodeWholeOrFailWhole) {
  server.injectFault("GET", "/v1/probe", 200, "[]");
  EXPECT_TRUE(await(client.get<std::vector<Probe>>("probe")).empty());

  server.injectFault("GET", "/v1/probe", 200, R"([{"ok":"a"},{"ok":"b"}])");
  EXPECT_EQ(await(client.get<std::vector<Probe>>("probe")).size(), 2u);

  // The second entry lacks "ok". The valid first one is not handed over on its own.
  server.injectFault("GET", "/v1/probe", 200, R"([{"ok":"a"},{"no":"b"}])");
  EXPECT_EQ(apiErrorOf(client.get<std::vector<Probe>>("probe")).kind(), APIError::Kind::decoding);
}

TEST_F(ApiTest, EmptySuccessDecodesOnlyWhereNoReplyIsExpected) {
  server.injectFault("POST", "/v1/probe", 204, "");
  // The status is a success, but a Probe can't be made from an empty body, so a caller that
  // expects a reply gets a decoding error.
  EXPECT_EQ(apiErrorOf(client.post<Probe>("probe", Body{"x"})).kind(), APIError::Kind::decoding);

  server.injectFault("POST", "/v1/probe", 204, "");
  // Here nullopt means that no request body is given, while the PUT below passes its body as
  // ready-made bytes.
  EXPECT_NO_THROW(await(client.postNoContent("probe", std::nullopt, "POST")));
  server.injectFault("PUT", "/v1/probe", 200, "anything at all, not JSON");
  EXPECT_NO_THROW(await(client.postNoContent("probe", toBytes("{}"), "PUT")));

  server.injectFault("DELETE", "/v1/probe", 404, "gone");
  // Ignoring replies applies to successes only; a failure still brings its status and text.
  const APIError e = apiErrorOf(client.deleteNoContent("probe"));
  EXPECT_EQ(e.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(e.status(), 404);
  EXPECT_EQ(e.text(), "gone");
}

TEST_F(ApiTest, FailedExchangesAreTransportErrors) {
  // Qt itself opens a new connection up to twice when one closes before any
  // answer arrived, so every attempt is cut.
  server.injectDrop("GET", "/v1/probe", 3);
  const APIError dropped = apiErrorOf(client.get<Probe>("probe"));
  EXPECT_EQ(dropped.kind(), APIError::Kind::transport);
  EXPECT_FALSE(dropped.text().empty());

  // A port nobody listens on.
  QTcpServer probe;
  // Port 0 lets the system choose a free port. It has to be read before close(), because a server
  // that is not listening reports port 0.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const auto closedPort = probe.serverPort();
  probe.close();
  APIClient nowhere(ServerConfig(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort)), server.wsURL()));
  // The token is needed even here: without one the calls would stop with notAuthenticated and
  // never try to connect.
  nowhere.setDeviceToken(me.token);
  EXPECT_EQ(apiErrorOf(nowhere.get<Probe>("probe")).kind(), APIError::Kind::transport);
  EXPECT_EQ(apiErrorOf(nowhere.download("probe")).kind(), APIError::Kind::transport);
  EXPECT_EQ(apiErrorOf(nowhere.uploadAttachment(toBytes("x"))).kind(), APIError::Kind::transport);
}

// A server that stops answering: every kind of call gives up after its own
// time-out (the request one, or the upload one for uploads) with a transport
// error, and waits the other one out. The time-outs are shortened here; the
// server answers each call late, after far longer than a short one.
TEST_F(ApiTest, SilentServersFailCallsAfterTheirOwnTimeOut) {
  using std::chrono::milliseconds;
  // The late answer lies between the two: 100 ms runs out well before 600 ms, and 60 s lasts far
  // beyond it. Bringing these values closer together would make the result depend on the machine's
  // speed.
  const milliseconds kShort(100), kLong(60'000);
  const int kLate = 600;
  QTemporaryDir folder;
  // One way of calling the server. answer must be something that call accepts, because half of the
  // runs are meant to succeed, and upload says which of the two time-outs should govern it.
  struct Kind {
    const char* name;
    const char* method;
    const char* answer;
    bool upload;
    std::function<QCoro::Task<>(APIClient&)> call;
  };
  // Drops the result, so calls with different reply types fit the one signature in Kind. The task
  // is taken by value, which keeps it alive inside the coroutine while it is awaited.
  const auto done = [](auto task) -> QCoro::Task<> { co_await std::move(task); };
  const Kind kinds[] = {
      {"JSON request", "GET", R"({"ok":"a"})", false, [&](APIClient& c) { return done(c.get<Probe>("probe")); }},
      {"request without reply", "POST", "", false,
       [](APIClient& c) { return c.postNoContent("probe", std::nullopt, "POST"); }},
      {"download", "GET", "bytes", false, [&](APIClient& c) { return done(c.download("probe")); }},
      {"download to a file", "GET", "bytes", false,
       [&](APIClient& c) { return done(c.downloadToFile("probe", folder.filePath(QStringLiteral("probe")))); }},
      {"blob upload", "POST", R"({"id":"b1"})", true,
       [&](APIClient& c) { return done(c.uploadBlob(Bytes{1, 2, 3}, "probe")); }},
      {"multipart upload", "POST", "{}", true,
       [](APIClient& c) {
         return c.uploadMultipart("probe", {{"kind", "image"}}, Bytes{1}, "file", "a.jpg", "image/jpeg");
       }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    for (const bool ownTimeOutShort : {true, false}) {
      SCOPED_TRACE(ownTimeOutShort ? "its own time-out is short" : "only the other time-out is short");
      const milliseconds own = ownTimeOutShort ? kShort : kLong, other = ownTimeOutShort ? kLong : kShort;
      // The request time-out comes first and the upload one second. For an upload whose own
      // time-out is short this sets 60 s and 100 ms; for a download it sets 100 ms and 60 s.
      client.setTimeouts(k.upload ? other : own, k.upload ? own : other);
      server.injectFault(k.method, "/v1/probe", 200, k.answer, 1,
                         {{"delay_ms", kLate}, {"content_type", "application/json"}});
      if (ownTimeOutShort) {
        EXPECT_EQ(apiErrorOf(k.call(client)).kind(), APIError::Kind::transport);
      } else {
        // The other time-out, 100 ms, has long passed when the answer comes at 600 ms. Success
        // shows that it has no hold on this kind of call.
        EXPECT_NO_THROW(await(k.call(client)));
      }
    }
  }
  // The public sticker files and the pairing slot keep the request time-out.
  client.setTimeouts(kShort, kLong);
  server.injectFault("GET", "/v1/stickers/files/s", 200, "RIFF", 1, {{"delay_ms", kLate}});
  EXPECT_EQ(apiErrorOf(client.stickerFile("s")).kind(), APIError::Kind::transport);
  server.injectFault("GET", "/v1/devices/companion/pairing/p", 404, "{}", 1, {{"delay_ms", kLate}});
  EXPECT_EQ(apiErrorOf(client.fetchPairing("p")).kind(), APIError::Kind::transport);
}

TEST(ApiTransport, AnAnswerThatIsNotHttpIsReportedAsSuch) {
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("probe")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The content would decode as a Probe, so the failure can't come from the body.
  file.write(R"({"ok":"file"})");
  file.close();

  // Qt's network classes also read file URLs, and such a reply has no HTTP status. That gives a
  // finished exchange that is not HTTP without needing a special server.
  APIClient client(ServerConfig(QUrl::fromLocalFile(dir.path()), QUrl(QStringLiteral("ws://127.0.0.1:9/v1/ws"))));
  // No server checks this token; it just gets the call past the client's own test for one.
  client.setDeviceToken("t");
  const APIError e = apiErrorOf(client.get<Probe>("probe"));
  EXPECT_EQ(e.kind(), APIError::Kind::transport);
  EXPECT_EQ(e.text(), "non-HTTP response");
}

TEST_F(ApiTest, JsonRequestsCarryAcceptContentTypeAndTheBearerToken) {
  server.injectFault("GET", "/v1/probe", 200, R"({"ok":"a"})");
  await(client.get<Probe>("probe"));
  server.injectFault("POST", "/v1/probe", 200, R"({"ok":"b"})");
  await(client.post<Probe>("probe", Body{"héllo"}));
  server.injectFault("PUT", "/v1/probe", 200, R"({"ok":"c"})");
  await(client.put<Probe>("probe", Body{"x"}));

  const auto seen = server.requests();
  // Each call was awaited before the next, so the recorded order is GET, POST, PUT.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/v1/probe");
  EXPECT_EQ(seen[0].header("accept"), "application/json");
  // A request without a body must not announce a content type, though it still says which reply it
  // accepts.
  EXPECT_FALSE(seen[0].hasHeader("content-type"));
  EXPECT_TRUE(seen[0].body.isEmpty());
  EXPECT_EQ(seen[0].header("authorization"), "Bearer " + me.token);

  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].header("content-type"), "application/json");
  EXPECT_EQ(seen[1].header("accept"), "application/json");
  // The accented letter checks that non-ASCII text arrives unharmed.
  EXPECT_EQ(seen[1].json(), (Json{{"text", "héllo"}}));
  EXPECT_EQ(seen[2].method, "PUT");
  EXPECT_EQ(seen[2].header("authorization"), "Bearer " + me.token);
}

TEST_F(ApiTest, UnauthenticatedPostGoesOutWithoutAuthorization) {
  server.injectFault("POST", "/v1/probe", 200, R"({"ok":"a"})");
  // The client does hold a token here, so it is the flag that keeps the header away.
  await(client.post<Probe>("probe", Body{"x"}, /*authenticated=*/false));
  EXPECT_FALSE(server.onlyRequest().hasHeader("authorization"));
}

TEST_F(ApiTest, WithoutATokenAuthenticatedCallsFailBeforeAnythingIsSent) {
  APIClient fresh(config);
  QTemporaryDir folder;
  // Each entry is a function, so its call runs inside the loop, where the trace can name it.
  const std::vector<std::pair<std::string, std::function<APIError()>>> calls = {
      {"get", [&] { return apiErrorOf(fresh.get<Probe>("probe")); }},
      {"post", [&] { return apiErrorOf(fresh.post<Probe>("probe", Body{"x"})); }},
      {"put", [&] { return apiErrorOf(fresh.put<Probe>("probe", Body{"x"})); }},
      {"postNoContent", [&] { return apiErrorOf(fresh.postNoContent("probe", std::nullopt, "POST")); }},
      {"deleteNoContent", [&] { return apiErrorOf(fresh.deleteNoContent("probe")); }},
      {"download", [&] { return apiErrorOf(fresh.download("probe")); }},
      {"downloadToFile", [&] { return apiErrorOf(fresh.downloadToFile("probe", folder.filePath(QStringLiteral("probe")))); }},
      {"uploadBlob", [&] { return apiErrorOf(fresh.uploadBlob(toBytes("x"), "probe")); }},
      {"uploadMultipart",
       [&] { return apiErrorOf(fresh.uploadMultipart("probe", {{"a", "b"}}, toBytes("x"), "file", "f", "text/plain")); }},
      {"listDevices", [&] { return apiErrorOf(fresh.listDevices()); }},
      {"drainPending", [&] { return apiErrorOf(fresh.drainPending()); }},
      {"ackMessage", [&] { return apiErrorOf(fresh.ackMessage("m1")); }},
      {"fetchCurrentBackup", [&] { return apiErrorOf(fresh.fetchCurrentBackup()); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call().kind(), APIError::Kind::notAuthenticated);
  }
  // Checked after the loop, so it covers all the calls: the missing token is noticed before a
  // request is made, not learned from a 401.
  EXPECT_TRUE(server.requests().empty());
  // Hidden files are included so that a temporary file left by downloadToFile would be found too.
  EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::Files | QDir::Hidden));
}

TEST_F(ApiTest, TheTokenIsReadWhenEachRequestIsBuilt) {
  // Three requests go to the same path below, so the reply is made available three times.
  server.injectFault("GET", "/v1/probe", 200, R"({"ok":"a"})", 3);
  APIClient other(config);  // shares the session
  other.setDeviceToken("second-token");

  client.setDeviceToken("first");
  auto inFlight = client.get<Probe>("probe");
  // The first call has been started but not awaited. It must keep "first", so changing the token
  // affects only later calls.
  client.setDeviceToken("");  // an empty token is still a token
  auto withEmpty = client.get<Probe>("probe");
  await(other.get<Probe>("probe"));
  await(std::move(inFlight));
  await(std::move(withEmpty));

  // The three requests overlap and may arrive in any order, so the headers are compared as a
  // multiset.
  std::multiset<std::string> tokens;
  for (const auto& r : server.requests()) tokens.insert(r.header("authorization"));
  // Header parsers drop the trailing blank of "Bearer " with an empty token.
  EXPECT_EQ(tokens, (std::multiset<std::string>{"Bearer first", "Bearer", "Bearer second-token"}));

  // Unlike the empty string, nullopt removes the token, and the next call is refused locally.
  client.setDeviceToken(std::nullopt);
  EXPECT_EQ(apiErrorOf(client.get<Probe>("probe")).kind(), APIError::Kind::notAuthenticated);
}

TEST_F(ApiTest, TheBearerTokenNeverFollowsARedirectToAnotherOrigin) {
  // "localhost" is another origin than "127.0.0.1", though the same server.
  const std::string elsewhere = "http://localhost:" + std::to_string(server.port()) + "/v1/elsewhere";
  server.injectFault("GET", "/v1/probe", 302, "", 1, Json{{"headers", {{"Location", elsewhere}}}});
  server.injectFault("GET", "/v1/elsewhere", 200, R"({"ok":"moved"})");
  // The redirect is reported as a failed exchange, not as a bad status of 302.
  EXPECT_EQ(apiErrorOf(client.get<Probe>("probe")).kind(), APIError::Kind::transport);
  // The reply prepared for /v1/elsewhere was never asked for, so the token did not go there. It
  // stays available and answers the redirect followed below.
  for (const auto& r : server.requests()) EXPECT_EQ(r.path, "/v1/probe");

  // Within the same origin the redirect is followed, token and all.
  const std::string here = "http://127.0.0.1:" + std::to_string(server.port()) + "/v1/elsewhere";
  server.injectFault("GET", "/v1/probe", 302, "", 1, Json{{"headers", {{"Location", here}}}});
  EXPECT_EQ(await(client.get<Probe>("probe")).ok, "moved");
  const auto seen = server.requests();
  // The refused attempt, the second probe and the request that followed its redirect, in that
  // order.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].path, "/v1/elsewhere");
  EXPECT_EQ(seen[2].header("authorization"), "Bearer " + me.token);
}

TEST_F(ApiTest, ConfigIsReturnedAsGiven) {
  const ServerConfig c = client.config_();
  // Both addresses must come back exactly as the server gave them, with nothing added or tidied
  // up.
  EXPECT_EQ(c.apiBase, server.apiBase());
  EXPECT_EQ(c.wsURL, server.wsURL());
}
