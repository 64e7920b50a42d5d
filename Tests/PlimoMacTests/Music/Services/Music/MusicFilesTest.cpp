// The decrypted music cache: lookups, shared downloads, keys, naming, the
// private folder, ids that try to leave it, and a wipe during a download.

#include "MusicTestWorld.h"

#include "PlimoModels/Base64.h"
#include "PlimoModels/MusicCacheNames.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTimer>

#include <sys/stat.h>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

class MusicCache : public MusicWorld {
 protected:
  MusicCache() { me.files.setApi(me.api); }

  // Seals `plain` under `key` and puts it on the server; returns the media id.
  std::string upload(const Bytes& plain, const Bytes& key) {
    return await(me.api->uploadPlaylistBlob(PlaylistKeys::encrypt(plain, key)));
  }
  void put(const QString& name, const QByteArray& bytes = "x") {
    QFile file(me.cacheFolder + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  std::size_t downloads(const std::string& mediaID) { return countRequests("GET", "/v1/playlists/audio/" + mediaID); }
  static MusicError::Kind kindOf(const std::function<void()>& run) {
    try {
      run();
    } catch (const MusicError& error) {
      return error.kind();
    }
    ADD_FAILURE() << "no MusicError";
    return MusicError::Kind::offline;
  }

  const Bytes key = PlaylistKeys::newContentKey();
  const Bytes wrong = PlaylistKeys::newContentKey();
  // Bytes that the container sniffing classifies: an MP4 "ftyp" box.
  const Bytes m4a{0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 1, 2, 3};
};

std::string bytesText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

}  // namespace

TEST_F(MusicCache, LookupsPreferTheFirstExtensionAndNeedNeitherKeyNorClient) {
  put("a1.m4a", "m4a");
  put("a1.mp3", "mp3");
  EXPECT_EQ(me.files.cachedAudio("a1"), me.cacheFolder + "/a1.mp3");
  me.files.setApi(nullptr);
  EXPECT_EQ(await(me.files.audio("a1", {})), me.cacheFolder + "/a1.mp3");
  // Not cached, nothing in flight: missing keys come before a missing client.
  EXPECT_EQ(kindOf([&] { await(me.files.audio("a2", {})); }), MusicError::Kind::noKey);
  EXPECT_EQ(kindOf([&] { await(me.files.audio("a2", {key})); }), MusicError::Kind::offline);
}

TEST_F(MusicCache, DecryptsWithTheFirstFittingKeyAndNamesByContainer) {
  const std::string id = upload(m4a, key);
  const QString file = await(me.files.audio(id, {wrong, key}));
  EXPECT_EQ(file, me.cacheFolder + "/" + QString::fromStdString(id) + ".m4a");
  EXPECT_EQ(bytesText(file), std::string(m4a.begin(), m4a.end()));

  // Unrecognised bytes are stored as mp3.
  const std::string other = upload(Bytes{1, 2, 3}, key);
  EXPECT_TRUE(await(me.files.audio(other, {key})).endsWith(".mp3"));

  // Only wrong keys: reported, and nothing written.
  const std::string locked = upload(Bytes(100, 9), key);
  EXPECT_EQ(kindOf([&] { await(me.files.audio(locked, {wrong})); }), MusicError::Kind::wrongKey);
  EXPECT_FALSE(me.files.cachedAudio(locked));
  for (const QString& name : me.cacheFiles()) EXPECT_FALSE(name.startsWith(QString::fromStdString(locked))) << name.toStdString();

  // Images keep their own name.
  const std::string cover = upload(Bytes{0xFF, 0xD8, 0xFF}, key);
  EXPECT_EQ(await(me.files.image(cover, {key})), me.cacheFolder + "/" + QString::fromStdString(cover) + ".img");
}

TEST_F(MusicCache, OverlappingRequestsShareOneDownloadAndItsFailure) {
  const std::string id = upload(Bytes(2048, 5), key);
  auto first = me.files.audio(id, {key});
  auto second = me.files.audio(id, {});  // joins the fetch even without keys
  EXPECT_EQ(await(std::move(first)), await(std::move(second)));
  EXPECT_EQ(downloads(id), 1u);

  const std::string failing = upload(Bytes(10, 1), key);
  server.injectFault("GET", "/v1/playlists/audio/" + failing, 500, "{}", 1, Json{{"delay_ms", 200}});
  auto a = me.files.audio(failing, {key});
  auto b = me.files.audio(failing, {key});
  EXPECT_THROW(await(std::move(a)), APIError);
  EXPECT_THROW(await(std::move(b)), APIError);
  EXPECT_EQ(downloads(failing), 1u);
  // The next request starts a new download.
  EXPECT_TRUE(QFileInfo(await(me.files.audio(failing, {key}))).isFile());
  EXPECT_EQ(downloads(failing), 2u);
}

// Ids come from server replies and from other members' track records; one
// that could name a path outside the cache asks nothing and touches nothing.
TEST_F(MusicCache, IdsThatCouldLeaveTheFolderAreRefused) {
  QFile outside(root.path() + "/x.mp3");
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.write("secret");
  outside.close();
  const std::size_t before = server.requests().size();
  for (const std::string& id : std::vector<std::string>{"../x", "a/b", "..", ".hidden", "UPPER", "", std::string(129, 'a'), "a\nb"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(MusicCacheNames::isSafeMediaID(id));
    EXPECT_FALSE(me.files.cachedAudio(id));
    EXPECT_FALSE(me.files.cachedImage(id));
    EXPECT_FALSE(me.files.cachedArtwork(id));
    EXPECT_THROW(await(me.files.audio(id, {key})), std::exception);
    EXPECT_FALSE(await(me.files.artwork(id)));
    EXPECT_FALSE(await(me.files.storeAudio(id, Bytes{1})));
  }
  EXPECT_EQ(server.requests().size(), before);
  EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList{"x.mp3"});
  EXPECT_TRUE(MusicCacheNames::isSafeMediaID("media-12_ab"));
}

TEST_F(MusicCache, TheFolderAndItsFilesAreTheOwnersOnly) {
  const std::string id = upload(Bytes(64, 2), key);
  const QString file = await(me.files.audio(id, {key}));
  ASSERT_TRUE(await(me.files.storeImage("cover-1", Bytes{1, 2})));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(me.cacheFolder).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const QString& path : {file, me.cacheFolder + "/cover-1.img"}) {
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << path.toStdString();
  }

  // A folder that is a symbolic link (somebody planted it) is not used.
  const QString target = root.path() + "/elsewhere";
  QDir().mkpath(target);
  const QString planted = root.path() + "/planted";
  ASSERT_TRUE(QFile::link(target, planted));
  MusicFiles refused(planted);
  EXPECT_FALSE(refused.isUsable());
  EXPECT_FALSE(await(refused.storeAudio("m1", Bytes{1})));
  EXPECT_TRUE(QDir(target).entryList(QDir::Files).isEmpty());
}

TEST_F(MusicCache, ArtworkIsLookedForOnceAndOnlyInCachedAudio) {
  EXPECT_FALSE(await(me.files.artwork("absent")));
  EXPECT_TRUE(me.cacheFiles().isEmpty());  // no marker for audio that is not here

  put("plain.wav", "not really audio");
  EXPECT_FALSE(await(me.files.artwork("plain")));
  EXPECT_TRUE(QFileInfo::exists(me.cacheFolder + "/plain.none"));
  // The marker answers from now on, even when the audio changes.
  put("plain.wav", "changed");
  QFile::remove(me.cacheFolder + "/plain.wav");
  put("plain.mp3", "other");
  EXPECT_FALSE(await(me.files.artwork("plain")));

  // Asking for the artwork already there extracts nothing.
  EXPECT_FALSE(me.files.cachedArtwork("pic"));
  put("pic.art", "jpeg");
  EXPECT_EQ(me.files.cachedArtwork("pic"), me.cacheFolder + "/pic.art");
  EXPECT_EQ(await(me.files.artwork("pic")), me.cacheFolder + "/pic.art");
}

// Covers another thread is still writing into the folder: a look for one
// (artwork or a playlist's image) waits for that work instead of missing it.
TEST_F(MusicCache, LooksForCoversWaitForAFillingUnderWay) {
  const std::vector<std::pair<QString, std::function<std::optional<QString>()>>> looks{
      {"pic.art", [&] { return await(me.files.artwork("pic")); }},
      {"cover.img", [&] { return std::optional(await(me.files.image("cover", {}))); }},
  };
  for (const auto& [name, look] : looks) {
    auto filling = std::make_shared<QPromise<void>>();
    filling->start();
    me.files.setFilling(filling->future());
    QTimer::singleShot(50, [this, filling, name = name] {
      put(name, "png");
      filling->finish();
    });
    EXPECT_EQ(look(), me.cacheFolder + "/" + name) << name.toStdString();
  }
}

TEST_F(MusicCache, WipeEmptiesTheFolderAndDropsDownloadsUnderWay) {
  const Bytes sealed = PlaylistKeys::encrypt(Bytes(4096, 8), key);
  const std::string id = await(me.api->uploadPlaylistBlob(sealed));
  put("old.mp3");
  // The same bytes, answered late: the sign-out happens while they travel.
  server.hook("POST", QStringLiteral("/test/faults"),
              Json{{"method", "GET"}, {"path", "/v1/playlists/audio/" + id}, {"status", 200},
                   {"body_b64", base64Encode(sealed)}, {"content_type", "application/octet-stream"},
                   {"delay_ms", 300}});
  auto pending = me.files.audio(id, {key});
  me.files.wipe();
  EXPECT_TRUE(QFileInfo(me.cacheFolder).isDir());
  EXPECT_TRUE(me.cacheFiles().isEmpty());
  try {
    await(std::move(pending));
    ADD_FAILURE() << "a download of a wiped session landed";
  } catch (const MusicError& error) {
    EXPECT_EQ(error.kind(), MusicError::Kind::offline);
  }
  // The download ended with its answer: whatever it could still write, it
  // would have written before it gave up.
  EXPECT_TRUE(me.cacheFiles().isEmpty());  // no plaintext, no temporary file
}
