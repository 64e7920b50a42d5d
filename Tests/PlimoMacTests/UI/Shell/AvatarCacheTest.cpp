// The avatar cache against the local test server: one download per hash,
// memory and disk caching, failures that are and are not remembered, and
// hashes that try to leave the avatars folder or bend the request path.

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/Shell/AvatarLoader.h"
#include "PlimoMac/Platform/SafeFileName.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace plimo;
using namespace plimo::test;

namespace {

QByteArray png(QColor color, QSize size = QSize(8, 6)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

std::string hashOf(char c) { return std::string(64, c); }

class AvatarCacheTest : public ::testing::Test {
 protected:
  AvatarCacheTest() {
    client->setDeviceToken(me.token);
  }

  // Stores a picture on the server under a hash (the hook path is encoded
  // like the client's).
  void serve(const std::string& hash, const QByteArray& bytes) {
    const auto answer = server.call("PUT", QStringLiteral("/test/avatars/") +
                                               QString::fromStdString(APIClient::pathSegment(hash)), bytes);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
  }

  std::vector<RecordedRequest> avatarRequests() {
    std::vector<RecordedRequest> out;
    for (auto& r : server.requests())
      if (r.path.rfind("/v1/users/avatars/", 0) == 0) out.push_back(r);
    return out;
  }

  TestServer server;
  TestDevice me = server.createAccount("alice");
  std::shared_ptr<APIClient> client = std::make_shared<APIClient>(ServerConfig(server.apiBase(), server.wsURL()));
  QTemporaryDir root;
  QString folder = root.filePath(QStringLiteral("Plimo/avatars"));
  AvatarCache cache{folder};
};

}  // namespace

TEST_F(AvatarCacheTest, RegistrationIsCaseInsensitiveAndPublishesOnlyChanges) {
  QSignalSpy published(&cache, &AvatarCache::hashesChanged);
  const std::string upper(64, 'A');
  cache.registerHash("PEER:User-1", upper);
  cache.registerHash("peer:user-1", std::string(64, 'a'));
  EXPECT_EQ(cache.hashes().size(), 1u);
  EXPECT_EQ(cache.hashFor("Peer:USER-1"), std::string(64, 'a'));
  EXPECT_EQ(published.count(), 1);

  // Missing or malformed hashes keep what is there.
  for (const auto& bad : std::vector<std::optional<std::string>>{std::nullopt, std::string(63, 'b'), std::string(65, 'b')})
    cache.registerHash("peer:user-1", bad);
  EXPECT_EQ(cache.hashFor("peer:user-1"), std::string(64, 'a'));
  EXPECT_EQ(published.count(), 1);

  cache.registerHash("peer:user-1", hashOf('c'));
  EXPECT_EQ(cache.hashFor("peer:user-1"), hashOf('c'));
  EXPECT_EQ(published.count(), 2);
}

TEST_F(AvatarCacheTest, ConcurrentRequestsShareOneDownloadThenMemoryAndDiskServe) {
  const std::string hash = hashOf('1');
  serve(hash, png(Qt::red));
  cache.setApi(client);

  // Twenty views ask at once; they wait together on one lookup.
  std::vector<std::optional<QImage>> results(20);
  int finished = 0;
  for (auto& slot : results) {
    [](AvatarCache& cache, std::string hash, std::optional<QImage>& slot, int& finished) -> QCoro::Task<> {
      slot = co_await cache.image(hash);
      ++finished;
    }(cache, hash, slot, finished);
  }
  ASSERT_TRUE(waitUntil([&] { return finished == 20; }));
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(r->cacheKey(), results.front()->cacheKey());  // one decoded image for all
  }
  const auto requests = avatarRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/users/avatars/" + hash);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer " + me.token);

  // The bytes were kept on disk as downloaded, and memory answers next time.
  QFile file(folder + QStringLiteral("/") + QString::fromStdString(hash));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), png(Qt::red));
  file.remove();
  EXPECT_TRUE(await(cache.image(hash)).has_value());
  EXPECT_EQ(avatarRequests().size(), 1u);

  // A new process (a new cache on the same folder) finds it on disk again.
  serve(hash, png(Qt::blue));
  AvatarCache second(folder);
  second.setApi(client);
  const auto fromServer = await(second.image(hash));  // the file was removed above
  ASSERT_TRUE(fromServer);
  EXPECT_EQ(fromServer->pixelColor(0, 0), QColor(Qt::blue));
  AvatarCache third(folder);  // no server client at all
  const auto fromDisk = await(third.image(hash));
  ASSERT_TRUE(fromDisk);
  EXPECT_EQ(fromDisk->pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_EQ(avatarRequests().size(), 2u);
}

TEST_F(AvatarCacheTest, WithoutClientNothingIsRecordedAndALaterRequestDownloads) {
  const std::string hash = hashOf('2');
  serve(hash, png(Qt::green));
  EXPECT_FALSE(await(cache.image(hash)).has_value());
  EXPECT_TRUE(avatarRequests().empty());

  cache.setApi(client);
  EXPECT_TRUE(await(cache.image(hash)).has_value());
}

TEST_F(AvatarCacheTest, FailedDownloadsAreRetriedButUndecodableBytesAreNot) {
  const std::string down = hashOf('3');
  serve(down, png(Qt::yellow));
  // The network is down: nothing listens where the client goes.
  cache.setApi(std::make_shared<APIClient>(
      ServerConfig(QUrl(QStringLiteral("http://127.0.0.1:9/v1")), QUrl(QStringLiteral("ws://127.0.0.1:9/v1/ws")))));
  EXPECT_FALSE(await(cache.image(down)).has_value());
  cache.setApi(client);
  server.injectFault("GET", "/v1/users/avatars/" + down, 500, "busy");
  EXPECT_FALSE(await(cache.image(down)).has_value());
  EXPECT_TRUE(await(cache.image(down)).has_value());  // back again

  const std::string page = hashOf('4');
  serve(page, "<html><body>Sign in</body></html>");
  EXPECT_FALSE(await(cache.image(page)).has_value());
  EXPECT_FALSE(await(cache.image(page)).has_value());
  int asked = 0;
  for (const auto& r : avatarRequests()) asked += r.path == "/v1/users/avatars/" + page;
  EXPECT_EQ(asked, 1);  // never again in this process
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/") + QString::fromStdString(page)));
}

TEST_F(AvatarCacheTest, OnlyTheFormatsAvatarsComeInAreDecodedAndBySignature) {
  const auto encoded = [](const char* format) {
    QImage image(QSize(8, 6), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
  };
  struct Case {
    const char* format;
    bool shown;
  };
  // Formats Qt would otherwise find a reader for by looking at the bytes
  // (bitmaps, pixmap texts) never reach one.
  char digit = 'a';
  cache.setApi(client);
  for (const Case& c : std::initializer_list<Case>{
           {"png", true}, {"jpeg", true}, {"webp", true}, {"bmp", false}, {"xpm", false}, {"ppm", false}}) {
    SCOPED_TRACE(c.format);
    const std::string hash = hashOf(digit++);
    serve(hash, encoded(c.format));
    const auto image = await(cache.image(hash));
    EXPECT_EQ(image.has_value(), c.shown);
    if (image) {
      EXPECT_EQ(image->size(), QSize(8, 6));
    }
  }
}

TEST_F(AvatarCacheTest, AnUndecodableFileIsReplacedByAGoodDownload) {
  const std::string hash = hashOf('5');
  QFile broken(folder + QStringLiteral("/") + QString::fromStdString(hash));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a picture");
  broken.close();
  serve(hash, png(Qt::cyan));
  cache.setApi(client);
  ASSERT_TRUE(await(cache.image(hash)).has_value());
  ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
  EXPECT_EQ(broken.readAll(), png(Qt::cyan));
}

TEST_F(AvatarCacheTest, ServerHashesNeverLeaveTheFolderOrBendThePath) {
  // 64 characters each, so they register, but built to escape.
  const std::string escape = "../../" + std::string(53, 'x') + "/evil";
  const std::string hidden = "." + std::string(63, 'y');
  const std::string query = std::string(60, 'z') + "?a=b";
  ASSERT_EQ(escape.size(), 64u);
  cache.registerHash("peer:mallory", escape);
  ASSERT_EQ(cache.hashFor("peer:mallory"), escape);
  cache.setApi(client);

  for (const auto& hash : {escape, hidden, query}) {
    SCOPED_TRACE(hash);
    serve(hash, png(Qt::magenta));
    ASSERT_TRUE(await(cache.image(hash)).has_value());
    const QString path = cache.filePath(hash);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
    EXPECT_FALSE(QFileInfo(path).fileName().startsWith(QLatin1Char('.')));
    EXPECT_TRUE(QFile::exists(path));
  }
  const auto requests = avatarRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/v1/users/avatars/..%2F..%2F" + std::string(53, 'x') + "%2Fevil");
  EXPECT_EQ(requests[1].path, "/v1/users/avatars/." + std::string(63, 'y'));
  EXPECT_EQ(requests[2].path, "/v1/users/avatars/" + std::string(60, 'z') + "%3Fa%3Db");
  EXPECT_EQ(requests[2].query, "");
  // Nothing was written outside the avatars folder.
  EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Plimo"});
  EXPECT_EQ(QDir(root.filePath("Plimo")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"avatars"});
}

TEST(SafeFileName, ReducesToOneDistinctSegment) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"},
      {"a/b", "a%2Fb"},
      {"..", "%2E."},
      {".hidden", "%2Ehidden"},
      {"a\\b%c", "a%5Cb%25c"},
      {std::string("a\0b\nc", 5), "a%00b%0Ac"},
      {"", "_"},
      {"имя файла.png", "имя файла.png"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safeFileSegment(in), out);
  // Different names stay different ("a/b" is not "a_b" or "a%2Fb" itself).
  EXPECT_NE(safeFileSegment("a/b"), safeFileSegment("a%2Fb"));
  // Long names are cut at a character boundary.
  const std::string longName = std::string(254, 'a') + "я";
  EXPECT_EQ(safeFileSegment(longName), std::string(254, 'a'));
}

TEST_F(AvatarCacheTest, LoaderShowsThePictureOnceInMemory) {
  const std::string hash = hashOf('6');
  serve(hash, png(Qt::darkGreen));
  cache.setApi(client);

  AvatarLoader loader(cache);
  QSignalSpy changed(&loader, &AvatarLoader::sourceChanged);
  loader.setKey(QStringLiteral("User-1"));  // no hash yet: initials
  EXPECT_TRUE(loader.source().isEmpty());

  cache.registerHash("user-1", hash);  // the key is looked up lower-cased
  ASSERT_TRUE(waitUntil([&] { return !loader.source().isEmpty(); }));
  EXPECT_EQ(loader.source(), AvatarLoader::urlFor(hash));
  EXPECT_EQ(AvatarLoader::hashFromId(loader.source().path().mid(1)), hash);

  // Another view of the same key shows the picture at once, without waiting.
  AvatarLoader again(cache);
  again.setKey(QStringLiteral("user-1"));
  EXPECT_EQ(again.source(), AvatarLoader::urlFor(hash));

  // A new hash without a picture falls back to the initials.
  cache.registerHash("user-1", hashOf('7'));
  EXPECT_TRUE(loader.source().isEmpty());
  EXPECT_GE(changed.count(), 2);

  // The provider cuts the picture to a circle of the requested size.
  AvatarImageProvider provider(cache);
  QSize size;
  const QImage round = provider.requestImage(AvatarLoader::urlFor(hash).path().mid(1), &size, QSize(40, 40));
  EXPECT_EQ(size, QSize(40, 40));
  EXPECT_EQ(round.pixelColor(20, 20), QColor(Qt::darkGreen));
  EXPECT_EQ(round.pixelColor(0, 0).alpha(), 0);
}
