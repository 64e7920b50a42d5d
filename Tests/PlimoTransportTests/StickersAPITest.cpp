// Sticker packs: the catalog query, the user's packs, the pack records with
// their derived values, and sticker files fetched without the device token
// where only a plain 200 counts.

#include "ApiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Runs the client's sticker calls against the test server and checks both the decoded results and
// the requests the server recorded. The fixture seeds a sticker pack and an emoji pack through the
// server's test hook; those calls stay out of the request log, so the counts below cover client
// calls alone. Tests without the fixture read records straight from JSON text, or point a client
// at a directory or a bare TCP peer. This id is in upper case so that its lower-casing shows in
// results and paths.
const char* kStickerId = "5F0C2F9E-1B2A-4C3D-8E4F-A0B1C2D3E4F5";

class StickersTest : public ApiTest {
 protected:
  StickersTest() {
    // The title holds "&", "+" and spaces so that a search for it exercises query escaping. The
    // pack names no cover, and its first sticker carries the content the file test expects back as
    // the four bytes RIFF.
    server.hook("POST", QStringLiteral("/test/sticker-packs"),
                Json{{"pack_id", "cats"},
                     {"kind", "sticker"},
                     {"title", "Cats & dogs+1"},
                     {"author", "Аня"},
                     {"stickers",
                      {{{"sticker_id", kStickerId}, {"emoji", "🐱"}, {"mime", "image/webp"}, {"file_b64", "UklGRg=="}},
                       {{"sticker_id", "s2"}, {"width", 512}, {"height", 512}, {"animated", true}}}}});
    server.hook("POST", QStringLiteral("/test/sticker-packs"),
                Json{{"pack_id", "smiles"}, {"kind", "emoji"}, {"title", "Smiles"}, {"featured", true},
                     {"stickers", Json::array()}});
  }
};

StickerPackDTO pack(const std::string& text) { return json::as<StickerPackDTO>(json::parse(text)); }

}  // namespace

TEST_F(StickersTest, CatalogQueriesAreBuiltInTheirFixedOrder) {
  // A search text of blanks is trimmed to nothing and then sends no q item, so both seeded packs
  // come back.
  EXPECT_EQ(await(client.stickerCatalog(std::nullopt, "   ", 30, 0)).size(), 2u);
  const auto emoji = await(client.stickerCatalog("emoji", " sm ", 30, 0));
  ASSERT_EQ(emoji.size(), 1u);
  EXPECT_EQ(emoji[0].pack_id, "smiles");
  EXPECT_TRUE(emoji[0].isEmoji());
  // Offset 60 lies beyond the two seeded packs, so the page is empty although "cats" exists.
  EXPECT_TRUE(await(client.stickerCatalog("sticker", " cats ", 30, 60)).empty());
  // An empty kind is not the same as none: it is sent as "kind=". The final newline is trimmed,
  // while the inner spaces stay and become %20.
  const auto searched = await(client.stickerCatalog("", "cats & dogs+1\n", 30, 0));
  ASSERT_EQ(searched.size(), 1u);
  EXPECT_FALSE(searched[0].stickers.has_value());  // the catalog lists packs without stickers
  await(client.stickerCatalog(std::nullopt, "a b", 10, 5));

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 5u);
  // Items go as limit, offset, kind, q, and an absent kind or blank q leaves no gap. The rows
  // follow the order of the calls above and are matched by index.
  const std::string queries[] = {
      "limit=30&offset=0",
      "limit=30&offset=0&kind=emoji&q=sm",
      "limit=30&offset=60&kind=sticker&q=cats",
      // "+" and "&" are escaped: no server reads them as a space or a new item.
      "limit=30&offset=0&kind=&q=cats%20%26%20dogs%2B1",
      "limit=10&offset=5&q=a%20b",
  };
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, "GET");
    EXPECT_EQ(seen[i].path, "/v1/stickers/packs");
    EXPECT_EQ(seen[i].query, queries[i]);
  }
}

TEST_F(StickersTest, PacksOfTheUser) {
  const StickerPackDTO cats = await(client.stickerPack("cats"));
  ASSERT_TRUE(cats.stickers.has_value());
  EXPECT_EQ(cats.stickers->size(), 2u);
  // With no cover named, the first sticker's id is used, in lower case.
  EXPECT_EQ(cats.coverID(), "5f0c2f9e-1b2a-4c3d-8e4f-a0b1c2d3e4f5");
  EXPECT_EQ(cats.added, false);

  await(client.addStickerPack("cats"));
  await(client.addStickerPack("smiles"));
  const auto mine = await(client.myStickerPacks());
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].added, true);
  await(client.removeStickerPack("cats"));
  EXPECT_EQ(await(client.myStickerPacks()).size(), 1u);

  // The log is copied before the lookup of CATS further down, so it holds just the six calls made
  // so far.
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 6u);
  const std::pair<std::string, std::string> want[] = {
      {"GET", "/v1/stickers/packs/cats"}, {"POST", "/v1/stickers/mine/cats"}, {"POST", "/v1/stickers/mine/smiles"},
      {"GET", "/v1/stickers/mine"},       {"DELETE", "/v1/stickers/mine/cats"}, {"GET", "/v1/stickers/mine"},
  };
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, want[i].first);
    EXPECT_EQ(seen[i].path, want[i].second);
    // The POST and DELETE calls here have no body and therefore announce no content type either.
    EXPECT_FALSE(seen[i].hasHeader("content-type")) << want[i].second;
    EXPECT_TRUE(seen[i].body.isEmpty());
    EXPECT_FALSE(seen[i].header("authorization").empty());
  }

  // Ids go in the letter case given.
  EXPECT_EQ(apiErrorOf(client.stickerPack("CATS")).status(), 404);
  EXPECT_EQ(server.requests().back().path, "/v1/stickers/packs/CATS");
}

TEST_F(StickersTest, StickerFilesAreFetchedWithoutTheTokenAndOnly200Counts) {
  // This client is given no token and still gets the file, and the loop below finds no
  // authorization header in the requests of either client.
  APIClient signedOut(config);
  EXPECT_EQ(await(signedOut.stickerFile(kStickerId)), (Bytes{'R', 'I', 'F', 'F'}));
  EXPECT_EQ(await(client.stickerFile(kStickerId)), (Bytes{'R', 'I', 'F', 'F'}));
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/v1/stickers/files/5f0c2f9e-1b2a-4c3d-8e4f-a0b1c2d3e4f5");  // lower-cased
    EXPECT_FALSE(r.hasHeader("authorization"));
    EXPECT_FALSE(r.hasHeader("accept"));
  }

  const std::string path = "/v1/stickers/files/s";
  // The call asks for "S" and still meets the fault set for ".../s", because the id is lower-cased
  // first. A 200 with an empty body is a success with zero bytes.
  server.injectFault("GET", path, 200, "");
  EXPECT_TRUE(await(client.stickerFile("S")).empty());
  // 201, 204 and 299 are successes in HTTP, yet they are refused here like 404 or 500.
  for (const int status : {201, 204, 299, 304, 404, 500}) {
    server.injectFault("GET", path, status, "server text");
    const APIError e = apiErrorOf(client.stickerFile("s"));
    EXPECT_EQ(e.kind(), APIError::Kind::badStatus) << status;
    EXPECT_EQ(e.status(), status);
    EXPECT_EQ(e.text(), "");  // the reply's text is not carried
  }
  // A dropped connection leaves no status to report, so the error is a transport one and not
  // badStatus.
  server.injectDrop("GET", path, 3);
  EXPECT_EQ(apiErrorOf(client.stickerFile("s")).kind(), APIError::Kind::transport);
}

// Sticker files come from wherever the base address points. An answer that
// is not HTTP at all (a file address) counts as status 0 without text, like
// any other answer but a plain 200; a peer that talks something else over
// the HTTP port is a failed transfer.
TEST(StickerFiles, AnAnswerThatIsNotHttpIsStatusZero) {
  QTemporaryDir dir;
  // The directories mirror the endpoint path below the base address. The file exists and is
  // readable, so the refusal comes from the missing HTTP status and not from a failed read.
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("stickers/files")));
  QFile file(dir.filePath(QStringLiteral("stickers/files/s")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("RIFF");
  file.close();
  APIClient onDisk(ServerConfig(QUrl::fromLocalFile(dir.path()), QUrl(QStringLiteral("ws://127.0.0.1:9/v1/ws"))));
  const APIError e = apiErrorOf(onDisk.stickerFile("S"));
  EXPECT_EQ(e.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(e.status(), 0);
  EXPECT_EQ(e.text(), "");

  // A peer on the port that answers in another protocol and hangs up.
  QTcpServer peer;
  // Port 0 lets the system pick a free port; serverPort() below tells the client which one it got.
  ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&peer, &QTcpServer::newConnection, [&peer] {
    while (QTcpSocket* socket = peer.nextPendingConnection()) {
      // The peer waits for request bytes before it answers, so its line arrives as the reply to a
      // request.
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        socket->readAll();
        socket->write("SSH-2.0-OpenSSH_9.2\r\n");
        // Qt sends what is still waiting to be written before it closes, so the line goes out
        // ahead of the hang-up.
        socket->disconnectFromHost();
      });
    }
  });
  APIClient elsewhere(ServerConfig(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(peer.serverPort())),
                                   QUrl(QStringLiteral("ws://127.0.0.1:9/v1/ws"))));
  const APIError other = apiErrorOf(elsewhere.stickerFile("s"));
  EXPECT_EQ(other.kind(), APIError::Kind::transport) << kindName(other.kind()) << " " << other.status();
}

TEST(StickerRecords, DerivedValuesAndStrictReading) {
  EXPECT_TRUE(pack(R"({"pack_id":"p","kind":"emoji"})").isEmoji());
  // The kind is compared with its letter case, and a missing kind does not count as emoji.
  EXPECT_FALSE(pack(R"({"pack_id":"p","kind":"Emoji"})").isEmoji());
  EXPECT_FALSE(pack(R"({"pack_id":"p"})").isEmoji());

  // A named cover wins over the first sticker: the result is "abc", not "x".
  EXPECT_EQ(pack(R"({"pack_id":"p","cover_sticker_id":"ABC","stickers":[{"sticker_id":"X"}]})").coverID(), "abc");
  // An empty cover id still counts as given, so the result is an empty string and not nullopt.
  EXPECT_EQ(pack(R"({"pack_id":"p","cover_sticker_id":""})").coverID(), "");
  EXPECT_EQ(pack(R"({"pack_id":"p","stickers":[{"sticker_id":"First-A"},{"sticker_id":"b"}]})").coverID(), "first-a");
  EXPECT_EQ(pack(R"({"pack_id":"p","stickers":[]})").coverID(), std::nullopt);
  EXPECT_EQ(pack(R"({"pack_id":"p"})").coverID(), std::nullopt);
  EXPECT_FALSE(pack(R"({"pack_id":"P-1"})").stickers.has_value());
  // The record's id() is lower-cased, unlike the id in a request path, which keeps its case.
  EXPECT_EQ(pack(R"({"pack_id":"P-1"})").id(), "p-1");

  // These texts are valid JSON, so the error comes from reading the record: a missing pack_id,
  // text for a number, a sticker without its id, a number for a flag.
  for (const char* bad : {R"({"kind":"emoji"})", R"({"pack_id":"p","count":"3"})",
                          R"({"pack_id":"p","stickers":[{"sticker_id":"a"},{"emoji":"x"}]})",
                          R"({"pack_id":"p","stickers":[{"sticker_id":"a","animated":1}]})"}) {
    EXPECT_THROW(pack(bad), JsonError) << bad;
  }
  EXPECT_THROW(json::as<StickerPacksDTO>(json::parse("{}")), JsonError);
}

TEST(StickerRecords, TheOriginIsSchemeHostAndAnyPortTheServerIsOn) {
  const auto originOf = [](const char* base) {
    // The socket address is left empty because the origin is taken from the API base.
    return APIClient::origin(ServerConfig(QUrl(QString::fromLatin1(base)), QUrl()));
  };
  EXPECT_EQ(originOf("https://api.example.com/v1"), "https://api.example.com");
  EXPECT_EQ(originOf("http://127.0.0.1:8080/v1"), "http://127.0.0.1:8080");
  EXPECT_EQ(originOf("https://api.example.com:8443/v1/"), "https://api.example.com:8443");
  // A base without a scheme gets https.
  EXPECT_EQ(originOf("//api.example.com/v1"), "https://api.example.com");
}
