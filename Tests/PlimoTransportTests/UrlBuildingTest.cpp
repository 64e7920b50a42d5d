// Endpoint paths become request URLs by one rule; identifiers from outside
// cannot change which endpoint a request reaches.

#include "ApiTestSupport.h"

#include <QProcessEnvironment>

using namespace plimo;
using namespace plimo::test;

namespace {

// Checks how the client turns endpoint paths and outside identifiers into request URLs, and which
// server origins a configuration accepts. Most cases are tables of input and expected text that
// need no server; one test sends an awkward user id through a real request to see that it arrives
// as a single path segment. Identifiers go through pathSegment() first and the finished path
// through url(), which must not encode the result a second time.
APIClient clientFor(const char* apiBase) {
  return APIClient(ServerConfig(QUrl(QString::fromLatin1(apiBase)), QUrl(QStringLiteral("wss://h.example/v1/ws"))));
}

// The fully encoded form is asked for because Qt's default form shows some escapes decoded, which
// would hide what goes on the wire.
std::string urlText(const APIClient& client, std::string_view path) {
  return client.url(path).toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

TEST(UrlBuilding, PathAndQueryFollowTheSplitRule) {
  const auto client = clientFor("https://h.example/v1");
  const std::pair<const char*, const char*> cases[] = {
      {"devices", "https://h.example/v1/devices"},
      {"devices?", "https://h.example/v1/devices"},
      {"messages/pending", "https://h.example/v1/messages/pending"},
      {"users/u1/devices?include_one_time_prekeys=false",
       "https://h.example/v1/users/u1/devices?include_one_time_prekeys=false"},
      {"calls/history?limit=5&b=%2F%3F", "https://h.example/v1/calls/history?limit=5&b=%2F%3F"},
      {"a?b?c", "https://h.example/v1/a?b?c"},
      {"a??b", "https://h.example/v1/a??b"},
      {"?x", "https://h.example/v1/x"},
      {"a b", "https://h.example/v1/a%20b"},
      {"", "https://h.example/v1"},
      {"???", "https://h.example/v1"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(urlText(client, path), want) << path;
}

TEST(UrlBuilding, ABaseWithTrailingSlashGetsNoDoubleSlash) {
  EXPECT_EQ(urlText(clientFor("http://127.0.0.1:8080/v1/"), "devices"), "http://127.0.0.1:8080/v1/devices");
}

TEST(UrlBuilding, AQueryThatCannotBeKeptFailsInsteadOfBeingDropped) {
  const auto client = clientFor("https://h.example/v1");
  // A raw space and broken percent escapes cannot stand in a query as given. The error comes from
  // building the URL, before anything is sent.
  for (const char* path : {"users/u/devices?a=b c", "x?%zz", "x?a=%"}) {
    try {
      client.url(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const APIError& e) {
      EXPECT_EQ(e.kind(), APIError::Kind::transport) << path;
    }
  }
}

TEST(UrlBuilding, IdentifiersBecomeExactlyOneEncodedSegment) {
  // The percent sign is escaped too, so "%2F" becomes "%252F" and reads back as the same id, not
  // as a slash. In "../../contacts/blocks" the dots stay, but with the slashes escaped they no
  // longer form steps up the path.
  const std::pair<std::string, std::string> cases[] = {
      {"u-1_a.b~C9", "u-1_a.b~C9"},  // ordinary ids are unchanged on the wire
      {"a/b", "a%2Fb"},
      {"../../contacts/blocks", "..%2F..%2Fcontacts%2Fblocks"},
      {"x?y=1", "x%3Fy%3D1"},
      {"x#frag", "x%23frag"},
      {"50%", "50%25"},
      {"%2F", "%252F"},
      {"a b", "a%20b"},
      {"é", "%C3%A9"},
      {"...", "..."},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(APIClient::pathSegment(id), want) << id;

  const auto client = clientFor("https://h.example/v1");
  // The escapes survive url() unchanged: "%2F" does not turn into "%252F" on this second step.
  EXPECT_EQ(urlText(client, "users/" + APIClient::pathSegment("a/b?c#d%e") + "/devices"),
            "https://h.example/v1/users/a%2Fb%3Fc%23d%25e/devices");
}

TEST(UrlBuilding, EmptyAndDotIdentifiersAreRefused) {
  // Dots are not escaped, and a segment of one or two dots means a step within the path, while an
  // empty id would leave no segment at all. Hence these are refused, though "..." passes above.
  for (const char* id : {"", ".", ".."}) {
    try {
      APIClient::pathSegment(id);
      ADD_FAILURE() << "accepted '" << id << "'";
    } catch (const APIError& e) {
      EXPECT_EQ(e.kind(), APIError::Kind::transport);
    }
  }
}

TEST_F(ApiTest, EncodedIdentifiersReachTheServerAsOneSegment) {
  // The account exists under the raw text, so the fetch below succeeds if the server decodes the
  // segment back to exactly this id.
  server.createUser("odd/../user?x#y");
  await(client.fetchUserDevices("odd/../user?x#y", false));
  const auto r = server.onlyRequest();
  EXPECT_EQ(r.path, "/v1/users/odd%2F..%2Fuser%3Fx%23y/devices");
  EXPECT_EQ(r.query, "include_one_time_prekeys=false");

  EXPECT_EQ(apiErrorOf(client.ackMessage("..")).kind(), APIError::Kind::transport);
  EXPECT_EQ(apiErrorOf(client.unlinkDevice("")).kind(), APIError::Kind::transport);
  // The two refused calls sent nothing: the log still holds just the fetch.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ServerConfiguration, OriginOverridesKeepOnlyTheOrigin) {
  const auto local = ServerConfig::fromOrigin(QStringLiteral("http://127.0.0.1:8123"));
  // Stops the test here if there is no value, before it is dereferenced below.
  ASSERT_TRUE(local);
  EXPECT_EQ(local->apiBase.toString(), "http://127.0.0.1:8123/v1");
  EXPECT_EQ(local->wsURL.toString(), "ws://127.0.0.1:8123/v1/ws");

  const auto secure = ServerConfig::fromOrigin(QStringLiteral("https://dev.example/"));
  ASSERT_TRUE(secure);
  EXPECT_EQ(secure->apiBase.toString(), "https://dev.example/v1");
  EXPECT_EQ(secure->wsURL.toString(), "wss://dev.example/v1/ws");

  // A lone trailing slash was accepted above, but a path, query, login or fragment is refused and
  // not cut off. A missing host and schemes other than http and https fail as well.
  for (const char* bad : {"", "127.0.0.1:80", "ftp://h", "ws://h", "http://", "https://h/v1", "https://h?x=1",
                          "https://u:p@h", "https://h#f", "file:///tmp"}) {
    EXPECT_FALSE(ServerConfig::fromOrigin(QString::fromLatin1(bad))) << bad;
  }
}

TEST(ServerConfiguration, PlainHttpOnlyReachesThisComputer) {
  struct Case {
    const char* origin;
    bool accepted;
  };
  // The whole 127 range counts as this computer, as do ::1 and localhost in either letter case. A
  // host that merely begins with such a name does not, nor does 0.0.0.0. With https the host may
  // be elsewhere.
  for (const Case& c : std::initializer_list<Case>{
           {"http://127.0.0.1:8123", true},
           {"http://127.8.9.10", true},
           {"http://[::1]:8123", true},
           {"http://localhost:8123", true},
           {"http://LOCALHOST", true},
           {"http://dev.example", false},
           {"http://10.0.0.5:8123", false},
           {"http://0.0.0.0", false},
           {"http://[::ffff:10.0.0.1]", false},
           {"http://localhost.example.com", false},
           {"http://127.0.0.1.example.com", false},
           {"https://dev.example", true},
           {"https://10.0.0.5:8443", true},
       }) {
    EXPECT_EQ(ServerConfig::fromOrigin(QString::fromLatin1(c.origin)).has_value(), c.accepted) << c.origin;
  }
}

TEST(ServerConfiguration, ProductionUsesHttpsAndWssUnderV1) {
  // Tests never set PLIMO_SERVER, so this is the built-in configuration.
  ASSERT_FALSE(qEnvironmentVariableIsSet("PLIMO_SERVER"));
  const ServerConfig& production = ServerConfig::production();
  // Comparing addresses shows that both calls return the same object and not equal copies.
  EXPECT_EQ(&production, &ServerConfig::production());
  EXPECT_EQ(production.apiBase.scheme(), "https");
  EXPECT_EQ(production.apiBase.path(), "/v1");
  EXPECT_EQ(production.wsURL.scheme(), "wss");
  EXPECT_EQ(production.wsURL.host(), production.apiBase.host());
  EXPECT_EQ(production.wsURL.path(), "/v1/ws");
}
