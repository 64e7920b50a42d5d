// Sticker files from disk or the test server: one public request however many
// ask at once, nothing kept from a failure or an empty reply, empty files on
// disk fetched again, and only disk files without a server client.

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoMac/Services/Stickers/StickerDownloads.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

const std::string kID = "5717c4e2-0002-4000-8000-0000000000aa";
const QByteArray kBytes("GIF89a not really, but bytes the server holds");

class StickerDownloadsTest : public ::testing::Test {
 protected:
  StickerDownloadsTest() {
    api->setDeviceToken(me.token);
    server.hook("POST", QStringLiteral("/test/sticker-packs"),
                Json{{"pack_id", "cats"},
                     {"kind", "sticker"},
                     {"stickers", {{{"sticker_id", kID}, {"file_b64", kBytes.toBase64().toStdString()}}}}});
    downloads.setApi(api);
  }

  QString pathOf(const std::string& id) const { return folder + QLatin1Char('/') + QString::fromStdString(id); }
  QByteArray onDisk(const std::string& id) const {
    QFile file(pathOf(id));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  std::vector<RecordedRequest> fileRequests() {
    std::vector<RecordedRequest> found;
    for (auto& r : server.requests())
      if (r.path.starts_with("/v1/stickers/files/")) found.push_back(std::move(r));
    return found;
  }

  TestServer server;
  TestDevice me = server.createAccount("alice");
  std::shared_ptr<APIClient> api = std::make_shared<APIClient>(ServerConfig{server.apiBase(), server.wsURL()});
  QTemporaryDir root;
  QString folder = root.path() + QStringLiteral("/PlimoMac/Stickers");  // made by the first write
  StickerDownloads downloads{folder};
};

// Runs `count` requests for one id side by side and collects their answers.
std::vector<std::optional<QByteArray>> together(StickerDownloads& downloads, const std::string& id, int count) {
  std::vector<QCoro::Task<std::optional<QByteArray>>> tasks;
  for (int i = 0; i < count; ++i) tasks.push_back(downloads.data(id));
  std::vector<std::optional<QByteArray>> answers;
  for (auto& task : tasks) answers.push_back(await(std::move(task)));
  return answers;
}

}  // namespace

TEST_F(StickerDownloadsTest, SimultaneousRequestsShareOnePublicDownload) {
  for (const auto& answer : together(downloads, kID, 10)) EXPECT_EQ(answer, kBytes);
  const auto seen = fileRequests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/v1/stickers/files/" + kID);
  EXPECT_FALSE(seen[0].hasHeader("authorization"));
  EXPECT_EQ(onDisk(kID), kBytes);

  // From now on the file on disk answers.
  EXPECT_EQ(await(downloads.data(kID)), kBytes);
  EXPECT_EQ(fileRequests().size(), 1u);
}

TEST_F(StickerDownloadsTest, AFailureOrAnEmptyReplyLeavesNoTrace) {
  server.injectFault("GET", "/v1/stickers/files/" + kID, 500, "down");
  for (const auto& answer : together(downloads, kID, 3)) EXPECT_EQ(answer, std::nullopt);
  EXPECT_EQ(fileRequests().size(), 1u);

  server.injectFault("GET", "/v1/stickers/files/" + kID, 200, "");
  EXPECT_EQ(await(downloads.data(kID)), std::nullopt);
  EXPECT_FALSE(QFile::exists(pathOf(kID)));

  server.injectFault("GET", "/v1/stickers/files/" + kID, 204, "");
  EXPECT_EQ(await(downloads.data(kID)), std::nullopt);

  // The next request tries again and succeeds.
  EXPECT_EQ(await(downloads.data(kID)), kBytes);
  EXPECT_EQ(fileRequests().size(), 4u);
  EXPECT_EQ(onDisk(kID), kBytes);
}

TEST_F(StickerDownloadsTest, DiskFilesFirstAndOnlyThemWithoutAClient) {
  const std::string other = "5717c4e2-0002-4000-8000-0000000000bb";
  StickerDownloads offline{folder};
  EXPECT_EQ(await(offline.data(kID)), std::nullopt);

  // An empty file counts as missing: fetched again and replaced.
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile(pathOf(kID)).open(QIODevice::WriteOnly);
  EXPECT_EQ(await(offline.data(kID)), std::nullopt);
  EXPECT_EQ(await(downloads.data(kID)), kBytes);
  EXPECT_EQ(onDisk(kID), kBytes);

  // A file on disk is served as it is, also without a client.
  {
    QFile file(pathOf(other));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("local");
  }
  EXPECT_EQ(await(offline.data(other)), QByteArray("local"));
  EXPECT_EQ(await(offline.data(kID)), kBytes);
  EXPECT_EQ(await(downloads.data(other)), QByteArray("local"));
  EXPECT_EQ(fileRequests().size(), 1u);
}

TEST_F(StickerDownloadsTest, ArtOfAServerStickerAndItsPlaceholder) {
  // The server's bytes here are no image: the sticker shows its emoji.
  const StickerArtPtr art = await(StickerFiles::art(kID, 64, "🐱", downloads));
  ASSERT_NE(art, nullptr);
  EXPECT_EQ(art->delays, std::vector<double>{0});
  EXPECT_EQ(fileRequests().size(), 1u);
}

TEST_F(StickerDownloadsTest, ReadsWaitForFilesStillBeingWritten) {
  // The demonstration draws its sticker files on a worker thread while the
  // window already asks for them: a read waits for the drawing, then finds
  // the file instead of nothing.
  StickerDownloads offline{folder};
  QPromise<void> drawing;
  drawing.start();
  offline.setFilling(drawing.future());
  QCoro::Task<std::optional<QByteArray>> early = offline.data(kID);
  ASSERT_TRUE(QDir().mkpath(folder));
  {
    QFile file(pathOf(kID));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("drawn");
  }
  drawing.finish();
  EXPECT_EQ(await(std::move(early)), QByteArray("drawn"));
  // Once the drawing is done, reads go straight to the folder.
  EXPECT_EQ(await(offline.data(kID)), QByteArray("drawn"));
}
