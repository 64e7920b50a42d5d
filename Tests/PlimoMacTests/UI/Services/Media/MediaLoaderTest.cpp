// The media loader's file names: the extension table, the blob ids it
// refuses before touching a file or the server, and a stored file found
// again without a download, or waited for while it is being written; one
// download shared by every asker; and a download opened into its file slice
// by slice, kept only when it is genuine.

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoCrypto/BlobCipher.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
#include "PlimoMac/Services/Media/MediaLoader.h"
#include "PlimoTransport/APIClient.h"
#include "TestMain/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPromise>
#include <QTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace plimo::test::medialoader {

MediaRef mediaRef(std::string blob, std::string mime, std::optional<std::string> name = std::nullopt) {
  MediaRef media;
  media.blobID = std::move(blob);
  media.mime = std::move(mime);
  media.fileName = std::move(name);
  return media;
}

TEST(MediaLoaderNames, ExtensionFromTheNameElseTheMimeTable) {
  struct Case {
    std::optional<std::string> name;
    std::string mime;
    const char* extension;
  };
  const Case cases[] = {
      {std::nullopt, "image/jpeg", ".jpg"},
      {std::nullopt, "audio/mp4", ".m4a"},
      {std::nullopt, "audio/aac", ".m4a"},
      {std::nullopt, "audio/ogg", ".ogg"},
      {std::nullopt, "audio/x-wav", ".wav"},
      {std::nullopt, "video/mp4", ".mp4"},
      {std::nullopt, "IMAGE/PNG", ".bin"},         // the table is case-sensitive
      {std::nullopt, "video/quicktime", ".bin"},   // outside the table
      {std::nullopt, "", ".bin"},
      {".hidden", "image/png", ".png"},            // a leading dot is no extension
      {"Отчёт.PDF", "application/pdf", ".PDF"},    // case kept
      {"a.tar.gz", "", ".gz"},
      {"ends.", "", "."},
      {"evil.a/b", "image/png", ".png"},           // a separator falls back to the table
      {"x.a b", "audio/mpeg", ".mp3"},             // so does white space
      {"x.abcdefghijklmnopq", "audio/ogg", ".ogg"},  // 17 characters with the dot
  };
  for (const Case& c : cases)
    EXPECT_EQ(MediaLoader::fileExtension(mediaRef("b", c.mime, c.name)).toStdString(), c.extension)
        << c.name.value_or("(none)") << " " << c.mime;
}

TEST(MediaLoaderNames, HostileBlobIdsNameNoFileAndAreNeverLoaded) {
  QTemporaryDir root(outputDir() + QStringLiteral("/media-loader-XXXXXX"));
  const QString folder = root.filePath(QStringLiteral("PlimoMedia"));
  MediaLoader loader(folder);
  // A server client that would answer if it were asked: a refused id must
  // not get that far.
  loader.setApi(std::make_shared<APIClient>(*ServerConfig::fromOrigin(QStringLiteral("http://127.0.0.1:9"))));
  const std::string hostile[] = {"", ".", "..", "../x", "a/b", "a\\b", ".hidden", std::string("a\0b", 3),
                                 "line\nbreak", std::string(300, 'a')};
  for (const std::string& id : hostile) {
    EXPECT_FALSE(MediaLoader::isUsableBlobID(id)) << id;
    const MediaRef media = mediaRef(id, "image/png");
    EXPECT_TRUE(loader.cacheURL(media).isEmpty()) << id;
    EXPECT_EQ(await(loader.localURL(media)), std::nullopt) << id;
    await(loader.store(Bytes{1, 2, 3}, media));
  }
  for (const char* id : {"3f2a9c1e-8b7d-4c6a-9e5f-0123456789ab", "local-3F2A9C1E", "mock-photo"})
    EXPECT_TRUE(MediaLoader::isUsableBlobID(id)) << id;
  // Nothing was written anywhere under the root.
  QDirIterator files(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
}

TEST(MediaLoaderNames, StoredFileIsFoundWithoutADownload) {
  QTemporaryDir root(outputDir() + QStringLiteral("/media-loader-XXXXXX"));
  MediaLoader loader(root.filePath(QStringLiteral("PlimoMedia")));
  const MediaRef media = mediaRef("blob-7", "audio/mp4");
  await(loader.store(Bytes{4, 5, 6}, media));
  const auto file = await(loader.localURL(media));
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->endsWith(QStringLiteral("/PlimoMedia/blob-7.m4a"))) << file->toStdString();
  EXPECT_EQ(QFile::permissions(*file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The send pipeline's use: it asks for a file while its write is still under
// way (and gets it once written), then gives the file a second blob id
// without reading it into memory. A sign-out forgets both.
TEST(MediaLoaderNames, AWriteUnderWayIsWaitedForAndItsFileTakesASecondId) {
  QTemporaryDir root(outputDir() + QStringLiteral("/media-loader-XXXXXX"));
  MediaLoader loader(root.filePath(QStringLiteral("PlimoMedia")));
  const Bytes plain = crypto::randomBytes(300'000);
  const QByteArray expected(reinterpret_cast<const char*>(plain.data()), static_cast<qsizetype>(plain.size()));
  const MediaRef local = mediaRef("local-1", "application/pdf", std::string("отчёт.pdf"));
  const MediaRef uploaded = mediaRef("blob-9", "application/pdf", std::string("отчёт.pdf"));

  QCoro::Task<> writing = loader.store(std::make_shared<const Bytes>(plain), local);
  EXPECT_FALSE(loader.knownFile("local-1"));  // not written yet
  const std::optional<QString> staged = await(loader.storedFile("local-1"));
  ASSERT_TRUE(staged);
  EXPECT_EQ(contentOf(*staged), expected);
  await(std::move(writing));

  await(loader.storeSame(*staged, uploaded));
  const std::optional<QString> second = loader.knownFile("blob-9");
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->endsWith(QStringLiteral("/blob-9.pdf"))) << second->toStdString();
  EXPECT_EQ(contentOf(*second), expected);
  // Readable by this user alone.
  EXPECT_EQ(QFile::permissions(*second) & 0x00FF, QFileDevice::Permissions());
  // Nothing half-made is left beside them.
  EXPECT_EQ(QDir(loader.folder()).entryList(QDir::Files | QDir::Hidden).size(), 2);

  EXPECT_FALSE(await(loader.storedFile("never-stored")));
  loader.wipe();
  EXPECT_FALSE(await(loader.storedFile("local-1")));
  EXPECT_FALSE(await(loader.storedFile("blob-9")));
}

// Bytes still being made elsewhere (a picture drawn on a worker thread): a
// look for the file meanwhile waits for their write instead of answering
// that there is none; work dropped before it made them leaves no file.
TEST(MediaLoaderNames, ALookWaitsForBytesStillBeingMade) {
  const struct {
    const char* name;
    bool made;
  } cases[] = {{"made", true}, {"dropped", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir root(outputDir() + QStringLiteral("/media-loader-XXXXXX"));
    MediaLoader loader(root.filePath(QStringLiteral("PlimoMedia")));
    const MediaRef media = mediaRef("drawn-1", "image/png");
    auto making = std::make_unique<QPromise<Bytes>>();
    making->start();
    QCoro::Task<> writing = loader.store(making->future(), media);
    QTimer::singleShot(50, [&making, made = c.made] {
      if (made) {
        making->addResult(Bytes{7, 8, 9});
        making->finish();
      }
      making.reset();
    });
    const std::optional<QString> file = await(loader.localURL(media));
    await(std::move(writing));
    if (c.made) {
      ASSERT_TRUE(file);
      EXPECT_EQ(contentOf(*file), QByteArray("\x07\x08\x09"));
    } else {
      EXPECT_FALSE(file);
      EXPECT_TRUE(QDir(loader.folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
  }
}

// A write that ends after its loader is gone (the app quit while a file being
// sent was staged) keeps the file, and the next start finds it under its
// name and sends it from there; one that ends after a sign-out leaves none.
TEST(MediaLoaderNames, AWriteEndingAfterAQuitKeepsItsFileAndAfterASignOutLeavesNone) {
  const struct {
    const char* name;
    bool signOut;
    bool quit;
  } cases[] = {{"quit", false, true}, {"sign-out", true, false}, {"sign-out, then quit", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir root(outputDir() + QStringLiteral("/media-loader-XXXXXX"));
    const QString folder = root.filePath(QStringLiteral("PlimoMedia"));
    const MediaRef media = mediaRef("local-2", "application/pdf", std::string("doc.pdf"));
    auto loader = std::make_unique<MediaLoader>(folder);
    QPromise<Bytes> making;
    making.start();
    QCoro::Task<> writing = loader->store(making.future(), media);
    if (c.signOut) loader->wipe();
    if (c.quit) loader.reset();
    making.addResult(Bytes{1, 2, 3});
    making.finish();
    await(std::move(writing));
    drainPostedEvents();

    const MediaLoader next(folder);
    EXPECT_EQ(QFile::exists(next.cacheURL(media)), !c.signOut);
  }
}

// A look for a staged file that waits for its write while the loader ends
// (the app quits during a send) answers that there is none, touching nothing
// of the loader that is gone.
TEST(MediaLoaderNames, ALookWaitingForAWriteWhenItsLoaderEndsFindsNothing) {
  QTemporaryDir root(outputDir() + QStringLiteral("/media-loader-XXXXXX"));
  const MediaRef media = mediaRef("local-3", "application/pdf", std::string("doc.pdf"));
  auto loader = std::make_unique<MediaLoader>(root.filePath(QStringLiteral("PlimoMedia")));
  QPromise<Bytes> making;
  making.start();
  QCoro::Task<> writing = loader->store(making.future(), media);
  QCoro::Task<std::optional<QString>> looking = loader->storedFile("local-3");
  loader.reset();
  making.addResult(Bytes{4, 5, 6});
  making.finish();
  await(std::move(writing));
  EXPECT_FALSE(await(std::move(looking)));
}

TEST(MediaLoaderDownloads, EveryAskerOfARunningDownloadGetsTheFile) {
  TestServer server;
  const TestDevice device = server.createAccount("u-media");
  auto api = std::make_shared<APIClient>(ServerConfig{server.apiBase(), server.wsURL()});
  api->setDeviceToken(device.token);
  const Bytes plain(50000, 0x33);
  const auto sealed = BlobCipher::encryptAttachment(plain);
  MediaRef media = mediaRef(await(api->uploadAttachment(sealed.blob)), "image/png");
  media.keyB64 = base64Encode(sealed.key);
  media.ivB64 = base64Encode(sealed.iv);

  QTemporaryDir root(outputDir() + QStringLiteral("/media-loader-XXXXXX"));
  MediaLoader loader(root.filePath(QStringLiteral("PlimoMedia")));
  loader.setApi(api);
  // Three bubbles of one picture ask at once: one download, three answers.
  std::vector<std::optional<QString>> answers(3);
  int finished = 0;
  for (auto& answer : answers)
    loader.localURL(media).then([&answer, &finished](std::optional<QString> file) {
      answer = std::move(file);
      ++finished;
    });
  ASSERT_TRUE(waitUntil([&] { return finished == 3; }));
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, *answers[0]);
  }
  QFile file(*answers[0]);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.size(), static_cast<qint64>(plain.size()));
}


// Several slices of the opener and an odd tail, so a slice written at the
// wrong place or left out shows in the bytes. A blob damaged in its last
// byte, or opened under another key, must leave no file at all: its
// plaintext was already written out before the tag could be checked.
TEST(MediaLoaderDownloads, LargeBlobOpensByteForByteAndAForgedOneLeavesNoFile) {
  TestServer server;
  const TestDevice device = server.createAccount("u-media");
  auto api = std::make_shared<APIClient>(ServerConfig{server.apiBase(), server.wsURL()});
  api->setDeviceToken(device.token);
  const Bytes plain = crypto::randomBytes((5 << 19) + 123);
  const auto sealed = BlobCipher::encryptAttachment(plain);
  Bytes damaged = sealed.blob;
  damaged.back() ^= 1;

  const auto upload = [&](const Bytes& blob, const Bytes& key) {
    MediaRef media = mediaRef(await(api->uploadAttachment(blob)), "application/octet-stream");
    media.keyB64 = base64Encode(key);
    media.ivB64 = base64Encode(sealed.iv);
    return media;
  };
  const MediaRef genuine = upload(sealed.blob, sealed.key);
  const MediaRef forged = upload(damaged, sealed.key);
  const MediaRef wrongKey = upload(sealed.blob, crypto::randomBytes(32));

  QTemporaryDir root(outputDir() + QStringLiteral("/media-loader-XXXXXX"));
  const QString folder = root.filePath(QStringLiteral("PlimoMedia"));
  MediaLoader loader(folder);
  loader.setApi(api);
  EXPECT_FALSE(await(loader.localURL(forged)));
  EXPECT_FALSE(await(loader.localURL(wrongKey)));
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

  const std::optional<QString> file = await(loader.localURL(genuine));
  ASSERT_TRUE(file);
  QFile opened(*file);
  ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
  const QByteArray bytes = opened.readAll();
  EXPECT_TRUE(bytes.size() == static_cast<qsizetype>(plain.size()) &&
              std::equal(plain.begin(), plain.end(), reinterpret_cast<const std::uint8_t*>(bytes.constData())));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
}

}  // namespace plimo::test::medialoader
