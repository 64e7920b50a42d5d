// Raw downloads, blob uploads and multipart forms, byte for byte as the server
// received them.

#include "ApiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Counts in int, because a std::uint8_t counter would wrap from 255 to 0 and the loop would not
// end. The result holds zero, CR and LF, which text handling on the way would change.
Bytes allByteValues() {
  Bytes b;
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

// rfind from position 0 matches at the start or not at all, so this is a prefix test. A wrong type
// is reported there, and one shorter than the prefix then makes substr throw, which ends the test.
std::string boundaryOf(const RecordedRequest& r) {
  const std::string prefix = "multipart/form-data; boundary=";
  const std::string type = r.header("content-type");
  EXPECT_EQ(type.rfind(prefix, 0), 0u) << type;
  return type.substr(prefix.size());
}

}  // namespace

TEST_F(ApiTest, UploadedBlobsComeBackUnchanged) {
  const Bytes blob = allByteValues();
  const std::string id = await(client.uploadAttachment(blob));
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(await(client.download("attachments/" + APIClient::pathSegment(id))), blob);

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v1/attachments");
  EXPECT_EQ(seen[0].header("content-type"), "application/octet-stream");
  EXPECT_EQ(seen[0].header("accept"), "application/json");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer " + me.token);
  // The length is given because the blob begins with a zero byte; without it QByteArray would stop
  // there and be empty.
  EXPECT_EQ(seen[0].body, QByteArray(reinterpret_cast<const char*>(blob.data()), 256));

  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_FALSE(seen[1].hasHeader("accept"));  // a download asks for no type
  EXPECT_EQ(seen[1].header("authorization"), "Bearer " + me.token);
}

TEST_F(ApiTest, ABodyOfManyReadSlicesComesBackWhole) {
  // A reply is copied out in slices of 64 KiB with event-loop turns between
  // them; these sizes end inside, on and just past a slice.
  for (const std::size_t size : {std::size_t{200'000}, std::size_t{4 * 65536}, std::size_t{4 * 65536 + 1}}) {
    // Random bytes let a lost, repeated or swapped slice show up in the comparison. Counted in
    // slices of 65536, 200000 is three and 3392 bytes, 262144 is exactly four, and 262145 spills
    // one byte into a fifth.
    const Bytes blob = crypto::randomBytes(size);
    const std::string id = await(client.uploadAttachment(blob));
    EXPECT_EQ(await(client.download("attachments/" + APIClient::pathSegment(id))), blob) << size;
  }
}

TEST_F(ApiTest, DownloadsReturnAnyTwoHundredBodyAndReportOtherStatuses) {
  server.injectFault("GET", "/v1/blobs/empty", 200, "");
  // An empty body with status 200 is a valid blob of no bytes, not a failure.
  EXPECT_TRUE(await(client.download("blobs/empty")).empty());

  server.injectFault("GET", "/v1/blobs/x", 404, "no blob");
  const APIError e = apiErrorOf(client.download("blobs/x"));
  EXPECT_EQ(e.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(e.status(), 404);
  EXPECT_EQ(e.text(), "no blob");
}

namespace {

QByteArray contentOf(const QString& path) {
  QFile file(path);
  // The marker keeps a file that can't be opened apart from an empty one, which the download test
  // also expects to find.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Copies with an explicit length, so zero bytes inside the blob don't cut it short.
QByteArray asBytes(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())); }

}  // namespace

TEST_F(ApiTest, ADownloadToAFileArrivesWholeAndPrivate) {
  // Empty, within one read slice, just past several, and past what may wait
  // unread in memory (1 MiB).
  QTemporaryDir folder;
  const QString target = folder.filePath(QStringLiteral("blob"));
  // The target stays the same for the four sizes, so from the second pass on the download has to
  // replace the file of the pass before.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{4 * 65536 + 1}, std::size_t{3 << 20}}) {
    SCOPED_TRACE(size);
    const Bytes blob = crypto::randomBytes(size);
    const std::string id = await(client.uploadAttachment(blob));
    EXPECT_EQ(await(client.downloadToFile("attachments/" + APIClient::pathSegment(id), target)),
              static_cast<std::int64_t>(size));
    EXPECT_EQ(contentOf(target), asBytes(blob));
    // Readable by this user alone.
  EXPECT_EQ(QFile::permissions(target) & 0x00FF, QFileDevice::Permissions());
    // Nothing else is left in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("blob")});
  }
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer " + me.token);
}

TEST_F(ApiTest, AFailedOrCancelledDownloadToAFileLeavesTheOldFileAndNothingElse) {
  QTemporaryDir folder;
  const QString target = folder.filePath(QStringLiteral("blob"));
  // Runs after each failure below and reads the folder afresh. Hidden files are listed too, so a
  // partial download left under a dot name would be found.
  const auto keepsOnlyTheOldFile = [&] {
    EXPECT_EQ(contentOf(target), QByteArray("old"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("blob")});
  };
  {
    // The block closes the file, which writes the buffered text out before the first download
    // runs.
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }

  server.injectFault("GET", "/v1/blobs/x", 404, "no blob");
  const APIError refused = apiErrorOf(client.downloadToFile("blobs/x", target));
  EXPECT_EQ(refused.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(refused.status(), 404);
  EXPECT_EQ(refused.text(), "no blob");
  keepsOnlyTheOldFile();

  // Qt opens a new connection up to twice when one closes before any answer.
  server.injectDrop("GET", "/v1/blobs/x", 3);
  // The first connection and two more make the three drops; with fewer, a retry could reach the
  // server and come back with an answer instead of a transport failure.
  EXPECT_EQ(apiErrorOf(client.downloadToFile("blobs/x", target)).kind(), APIError::Kind::transport);
  keepsOnlyTheOldFile();

  // Cancelled while the body is on its way.
  const std::string id = await(client.uploadAttachment(crypto::randomBytes(3 << 20)));
  const CancelToken cancel = CancelToken::make();
  QCoro::Task<std::int64_t> running = client.downloadToFile("attachments/" + APIClient::pathSegment(id), target, cancel);
  // A QCoro task runs at once up to its first wait, so the download has begun. The cancel comes
  // before apiErrorOf turns the event loop, which leaves the 3 MiB no time to arrive. Cancellation
  // is reported as a transport failure, not as a kind of its own.
  cancel.cancel();
  EXPECT_EQ(apiErrorOf(std::move(running)).kind(), APIError::Kind::transport);
  keepsOnlyTheOldFile();

  // A file that cannot be written: nothing is asked of the server.
  const std::size_t asked = server.requestTotal();
  // The parent folders no/such don't exist, so the file can't be created. The unchanged request
  // count shows that the client finds this out before it sends.
  const APIError unwritable = apiErrorOf(client.downloadToFile("blobs/x", folder.filePath(QStringLiteral("no/such/blob"))));
  EXPECT_EQ(unwritable.kind(), APIError::Kind::transport);
  EXPECT_EQ(server.requestTotal(), asked);
  keepsOnlyTheOldFile();
}

TEST_F(ApiTest, AnUploadReplyWithoutAnIdIsATransportFailure) {
  // A missing, null or numeric id and a body that isn't JSON end alike, as transport and not as
  // decoding, unlike the announcement and call replies.
  for (const std::string body : {"{}", R"({"id":null})", R"({"id":5})", "not json", ""}) {
    SCOPED_TRACE(body);
    server.injectFault("POST", "/v1/attachments", 200, body);
    const APIError e = apiErrorOf(client.uploadAttachment(toBytes("x")));
    EXPECT_EQ(e.kind(), APIError::Kind::transport);
  }
  // A 201 is a success too, and fields beside the id are passed over.
  server.injectFault("POST", "/v1/uploads/x", 201, R"({"id":"b1","size":1})");
  EXPECT_EQ(await(client.uploadBlob(toBytes("x"), "uploads/x")), "b1");

  server.injectFault("POST", "/v1/attachments", 413, "too large");
  const APIError tooLarge = apiErrorOf(client.uploadAttachment(toBytes("x")));
  EXPECT_EQ(tooLarge.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(tooLarge.status(), 413);
  EXPECT_EQ(tooLarge.text(), "too large");
}

TEST_F(ApiTest, MultipartBodiesAreExact) {
  server.injectFault("POST", "/v1/form", 200, "ignored", 2);
  // A zero byte, a line break, a byte that is not valid UTF-8 and two dashes as in a boundary
  // line: the file part has to carry them as they are.
  const Bytes file = {0x00, 0x0D, 0x0A, 0xFF, '-', '-'};
  await(client.uploadMultipart("form", {{"title", "Привет"}, {"empty", ""}}, file, "avatar", "me.png", "image/png"));
  await(client.uploadMultipart("form", {}, toBytes("x"), "file", "a.txt", "text/plain"));

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  const std::string b1 = boundaryOf(seen[0]);
  const std::string b2 = boundaryOf(seen[1]);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^plimo-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                  .match(QString::fromStdString(b1))
                  .hasMatch())
      << b1;
  EXPECT_NE(b1, b2);
  EXPECT_EQ(seen[0].header("accept"), "application/json");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer " + me.token);

  // Fields come first, in the order given, and the file part last. A part opens with two dashes
  // and the boundary; the closing line has two more dashes after it. The empty field keeps its
  // part: a header, a blank line and an empty value.
  const std::string expected1 = "--" + b1 + "\r\n" +
                                "Content-Disposition: form-data; name=\"title\"\r\n\r\nПривет\r\n" +
                                "--" + b1 + "\r\n" +
                                "Content-Disposition: form-data; name=\"empty\"\r\n\r\n\r\n" +
                                "--" + b1 + "\r\n" +
                                "Content-Disposition: form-data; name=\"avatar\"; filename=\"me.png\"\r\n" +
                                "Content-Type: image/png\r\n\r\n" + toString(file) + "\r\n--" + b1 + "--\r\n";
  EXPECT_EQ(seen[0].body.toStdString(), expected1);

  // Without fields the body starts with the file part.
  const std::string expected2 = "--" + b2 + "\r\n" +
                                "Content-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n" +
                                "Content-Type: text/plain\r\n\r\nx\r\n--" + b2 + "--\r\n";
  EXPECT_EQ(seen[1].body.toStdString(), expected2);
}

TEST_F(ApiTest, NamesCannotInjectPartsOrHeaders) {
  server.injectFault("POST", "/v1/form", 204, "");
  const std::string hostileName = "a\"\r\nContent-Type: text/html\r\n\r\n--x";
  // In names a quote, CR and LF become %22, %0D and %0A, so a name can't end its header line
  // early. The value keeps its quote and line break, since a part's content ends at the boundary
  // and not at a line.
  await(client.uploadMultipart("form", {{"f\"\n", "v\"\r\nstays"}}, toBytes("x"), "file\r", hostileName, "text/plain"));

  const auto r = server.onlyRequest();
  const std::string b = boundaryOf(r);
  const std::string expected = "--" + b + "\r\n" +
                               "Content-Disposition: form-data; name=\"f%22%0A\"\r\n\r\nv\"\r\nstays\r\n" +
                               "--" + b + "\r\n" +
                               "Content-Disposition: form-data; name=\"file%0D\"; filename=\"a%22%0D%0AContent-Type: "
                               "text/html%0D%0A%0D%0A--x\"\r\n" +
                               "Content-Type: text/plain\r\n\r\nx\r\n--" + b + "--\r\n";
  EXPECT_EQ(r.body.toStdString(), expected);
}

TEST_F(ApiTest, MultipartFailuresKeepTheirStatus) {
  server.injectFault("POST", "/v1/form", 500, "boom");
  const APIError e = apiErrorOf(client.uploadMultipart("form", {}, toBytes("x"), "file", "a", "text/plain"));
  EXPECT_EQ(e.kind(), APIError::Kind::badStatus);
  EXPECT_EQ(e.status(), 500);
  EXPECT_EQ(e.text(), "boom");
}
