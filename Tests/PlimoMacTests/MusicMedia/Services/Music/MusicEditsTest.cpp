// Uploads, copies, moves and edits of tracks, and covers, against the test
// server with audio and pictures made during the test.

#include "../Music/AudioFixtures.h"
#include "../Music/MusicTestWorld.h"

#include "PlimoModels/Base64.h"
#include "PlimoModels/MusicCacheNames.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Each test starts with an account that is already running and owns one empty playlist, "Рабочий".
// The tests change it through me.library and check three sides: the library's own state, the
// requests the server saw, and the notices shown to the user. Source files go to the media folder,
// apart from the cache that some tests wipe.
class MusicEdits : public MusicWorld {
 protected:
  MusicEdits() {
    me.start();
    playlist = await(me.library.create("Рабочий", false, true));
    id = playlist.id.rawValue();
  }

  QString file(const QString& name) const { return media.path() + "/" + name; }
  // Makes a real audio file and returns its path. Without tags the library has to title the track
  // from the file name. A failed encoder is recorded with EXPECT because ASSERT can't be used in a
  // function that returns a value.
  QString tone(const QString& name, ToneTags tags = {}, int ms = 600, ToneFormat format = ToneFormat::mp3) {
    const QString path = file(name);
    EXPECT_TRUE(makeTone(path, ms, format, tags));
    return path;
  }
  // Writes the same four letters under whatever name is given, so a test can offer a file whose
  // extension or content is not media.
  QString text(const QString& name) {
    QFile f(file(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("text");
    return file(name);
  }
  Json serverPlaylist(const std::string& playlistID) {
    return server.hook("GET", QString::fromStdString("/test/playlists/" + playlistID));
  }
  // Track ids in the library's present order, which the move tests compare. The playlist must
  // already have a track list, as at() throws otherwise.
  std::vector<std::string> trackIDs(const std::string& playlistID) {
    std::vector<std::string> out;
    for (const PlaylistTrack& t : me.library.tracks().at(playlistID)) out.push_back(t.id);
    return out;
  }
  // An unreadable file fails the test and gives empty bytes.
  Bytes readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    return Bytes(data.begin(), data.end());
  }

  QTemporaryDir media;
  Playlist playlist;
  std::string id;
};

}  // namespace

TEST_F(MusicEdits, AnUploadBatchShowsItsProgressAndTitlesTracksFromTagsOrNames) {
  std::vector<std::optional<MusicLibrary::Upload>> seen;
  // Takes a snapshot on each signal; nullopt stands for the moment the playlist's entry is gone,
  // which marks the end of the batch.
  QObject::connect(&me.library, &MusicLibrary::uploadsChanged, [&] {
    const auto it = me.library.uploads().find(id);
    seen.push_back(it == me.library.uploads().end() ? std::nullopt : std::optional(it->second));
  });
  const std::int64_t art = me.library.artVersion();
  // Of the three files the text file is skipped, so the progress below counts to 2, not 3.
  const QStringList files{tone("first.mp3", {.title = std::string("Из тегов"), .artist = std::string("Тег")}),
                          text("readme.txt"),
                          tone("Группа - Из имени.ogg", {}, 600, ToneFormat::opus)};
  await(me.library.upload(files, id));

  using U = MusicLibrary::Upload;
  // The first number is how many files are done: 0 of 2 while the first is sent, 1 of 2 while the
  // second is, then no entry.
  EXPECT_EQ(seen, (std::vector<std::optional<U>>{U{0, 2, "first.mp3"}, U{1, 2, "Группа - Из имени.ogg"}, std::nullopt}));
  // One step for the whole batch, although two tracks arrived.
  EXPECT_EQ(me.library.artVersion(), art + 1);
  EXPECT_TRUE(me.notices.empty());
  const auto tracks = me.library.tracks().at(id);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].title, "Из тегов");
  EXPECT_EQ(tracks[0].artist, "Тег");
  // With no tags the name is split at " - ": the part before it becomes the artist and the rest,
  // without the extension, the title.
  EXPECT_EQ(tracks[1].title, "Из имени");
  EXPECT_EQ(tracks[1].artist, "Группа");
  EXPECT_GT(tracks[0].durationMs, 0);
  // The size is that of the plain file, not of the encrypted blob on the server.
  EXPECT_EQ(tracks[0].byteSize, static_cast<std::int64_t>(readAll(files[0]).size()));
  // The plaintext is in the cache already: playing needs no download.
  const std::size_t downloads = requestsTo("GET", "/v1/playlists/audio/").size();
  const QString cached = await(me.library.audioFile(me.library.items(id)[0]));
  EXPECT_EQ(readAll(cached), readAll(files[0]));
  EXPECT_EQ(requestsTo("GET", "/v1/playlists/audio/").size(), downloads);
}

TEST_F(MusicEdits, UploadsThatDoNothingOrPartlyFail) {
  // Only other files: no progress, no request, no notice.
  const std::size_t before = server.requests().size();
  await(me.library.upload({text("a.txt"), text("b.pdf")}, id));
  EXPECT_EQ(server.requests().size(), before);
  EXPECT_TRUE(me.notices.empty());

  // A second batch for the same playlist while one runs is ignored.
  auto running = me.library.upload({tone("one.mp3")}, id);
  // The first upload has been called but not awaited, so this call meets a batch in progress and
  // returns without adding its file.
  await(me.library.upload({tone("two.mp3")}, id));
  await(std::move(running));
  EXPECT_EQ(me.library.tracks().at(id).size(), 1u);

  // One of two refused as too big.
  server.injectFault("POST", "/v1/playlists/audio", 413, R"({"detail":"too big"})");
  // The fault answers one request, so the first file fails and the second goes through; that gives
  // the "часть треков" wording.
  await(me.library.upload({tone("big.mp3"), tone("fine.mp3")}, id));
  EXPECT_EQ(me.notices, (std::vector<Notice>{{"Не удалось добавить часть треков", "Файл слишком большой."}}));
  // The count of 2 makes both uploads fail, which changes the title to the one for a whole batch.
  // The status is 500 this time, yet the detail text leads to the same "too big" explanation.
  server.injectFault("POST", "/v1/playlists/audio", 500, R"({"detail":"blob exceeds maximum"})", 2);
  await(me.library.upload({tone("x.mp3"), tone("y.mp3")}, id));
  EXPECT_EQ(me.notices.back(), (Notice{"Не удалось добавить треки", "Файл слишком большой."}));
  // Failed batches must clear their progress as well, or the playlist would look busy and refuse
  // the next upload.
  EXPECT_TRUE(me.library.uploads().empty());
}

// Each playlist has its own key, so a copied track can't share the source's blob: it is uploaded
// again under a new media id. The test fetches the stored blob and opens it with both keys.
TEST_F(MusicEdits, CopyReencryptsUnderTheTargetKey) {
  await(me.library.upload({tone("song.mp3", {.title = std::string("Песня")})}, id));
  const PlaybackItem item = me.library.items(id).at(0);
  // Taken before the cache is wiped, as the reference for the size and the decrypted content.
  const Bytes plain = readAll(await(me.library.audioFile(item)));
  const Playlist target = await(me.library.create("Другой", false, true));
  // Play it from a cold cache: the copy downloads and decrypts it first.
  me.files.wipe();
  await(me.library.copy(item, target.id.rawValue()));

  const auto copied = me.library.tracks().at(target.id.rawValue());
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0].title, "Песня");
  EXPECT_EQ(copied[0].byteSize, static_cast<std::int64_t>(plain.size()));
  EXPECT_NE(copied[0].mediaID, item.audioMediaID);
  auto blob = me.api->download("playlists/audio/" + copied[0].mediaID);
  const Bytes sealed = await(std::move(blob));
  EXPECT_EQ(PlaylistKeys::decrypt(sealed, await(me.library.requireKey(target.id.rawValue()))), plain);
  // The source playlist's key must not open the copy.
  EXPECT_THROW(PlaylistKeys::decrypt(sealed, await(me.library.requireKey(id))), std::exception);
}

// The second argument is the track to move and the third the one it goes in front of. Moves that
// change nothing, or name an unknown target, must leave both the order and the request count
// alone.
TEST_F(MusicEdits, MovesShowAtOnceAndARefusalPutsTheServerOrderBack) {
  await(me.library.upload({tone("a.mp3"), tone("b.mp3"), tone("c.mp3")}, id));
  const auto original = trackIDs(id);
  const std::size_t before = requestsTo("POST", "/v1/playlists/" + id + "/tracks/reorder").size();
  await(me.library.moveTrack(id, original[1], original[1]));  // before itself
  await(me.library.moveTrack(id, original[1], "missing"));
  EXPECT_EQ(trackIDs(id), original);
  EXPECT_EQ(requestsTo("POST", "/v1/playlists/" + id + "/tracks/reorder").size(), before);

  // With a, b, c uploaded, c goes before a and the order becomes c, a, b.
  await(me.library.moveTrack(id, original[2], original[0]));
  EXPECT_EQ(trackIDs(id), (std::vector<std::string>{original[2], original[0], original[1]}));

  // Keeps every order the library announces, so the short-lived one before the refusal can be
  // checked after the call has finished.
  std::vector<std::vector<std::string>> orders;
  QObject::connect(&me.library, &MusicLibrary::tracksChanged, [&] { orders.push_back(trackIDs(id)); });
  server.injectFault("POST", "/v1/playlists/" + id + "/tracks/reorder", 500, "{}");
  // From c, a, b this puts b before c. The first announced order is b, c, a; after the 500 the
  // last one is c, a, b again.
  await(me.library.moveTrack(id, original[1], original[2]));
  // Stops before front() and back() would read an empty list. More than two signals are accepted,
  // since just the first and last orders matter.
  ASSERT_GE(orders.size(), 2u);
  EXPECT_EQ(orders.front(), (std::vector<std::string>{original[1], original[2], original[0]}));
  EXPECT_EQ(me.notices, (std::vector<Notice>{{"Не удалось изменить порядок", std::nullopt}}));
  EXPECT_EQ(orders.back(), (std::vector<std::string>{original[2], original[0], original[1]}));
}

TEST_F(MusicEdits, RemovingAndEditingTracksFollowTheServer) {
  await(me.library.upload({tone("a.mp3"), tone("b.mp3")}, id));
  const auto ids = trackIDs(id);
  server.injectFault("DELETE", "/v1/playlists/" + id + "/tracks/" + ids[0], 403, "{}");
  // The refusal reaches the caller as an exception and the track stays listed. The fault is then
  // used up, so the same call succeeds below.
  EXPECT_THROW(await(me.library.removeTrack(id, ids[0])), APIError);
  EXPECT_EQ(trackIDs(id), ids);
  await(me.library.removeTrack(id, ids[0]));
  EXPECT_EQ(trackIDs(id), std::vector<std::string>{ids[1]});

  // The patch carries title, artist and lyrics in that order; the artist is left unset and the
  // track still has none afterwards.
  await(me.library.updateTrack(id, ids[1], TrackPatch{"Новое", std::nullopt, std::string("Слова")}));
  const PlaylistTrack edited = me.library.tracks().at(id).at(0);
  EXPECT_EQ(edited.title, "Новое");
  EXPECT_EQ(edited.lyrics, "Слова");
  EXPECT_FALSE(edited.artist);

  PlaylistPatch rename;
  rename.title = "Переименован";
  await(me.library.update(id, rename));
  EXPECT_EQ(me.library.playlist(id)->title, "Переименован");
}

TEST_F(MusicEdits, ImageCoversShowWithoutADownloadAndClearBackToTheGradient) {
  const QString picture = file("cover.png");
  QImage image(2000, 1000, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(picture));
  await(me.library.setCover(id, picture));
  const Playlist covered = *me.library.playlist(id);
  EXPECT_EQ(covered.coverKind, "image");
  ASSERT_TRUE(covered.imageCoverID());
  const QImage shown = await(me.library.playlistImage(covered, 320));
  // The longer side is brought to the 320 asked for and the proportions stay: 2000 × 1000 becomes
  // 320 × 160.
  EXPECT_EQ(shown.size(), QSize(320, 160));
  EXPECT_TRUE(requestsTo("GET", "/v1/playlists/audio/").empty());

  // A file that is no picture sends nothing.
  const std::size_t before = server.requests().size();
  // Caught by hand rather than with EXPECT_THROW, because the kind of the error matters too.
  // FAIL() ends the test if nothing is thrown.
  try {
    await(me.library.setCover(id, text("cover.txt")));
    FAIL();
  } catch (const MusicFileError& error) {
    EXPECT_EQ(error.kind(), MusicFileError::Kind::notAnImage);
  }
  EXPECT_EQ(server.requests().size(), before);

  await(me.library.clearCover(id));
  // The media id has to be sent as an explicit null; both fields go in one request.
  EXPECT_EQ(requestsTo("PATCH", "/v1/playlists/" + id).back().json(),
            (Json{{"cover_kind", "gradient"}, {"cover_media_id", nullptr}}));
  EXPECT_EQ(me.library.playlist(id)->coverKind, "gradient");
  EXPECT_TRUE(await(me.library.playlistImage(*me.library.playlist(id), 320)).isNull());
}

// Priming looks for artwork in a playlist's preview tracks. One playlist has a track with a
// picture and the other a track without, so the test can tell a download from a found picture.
TEST_F(MusicEdits, PrimingFetchesPlaylistsOneAfterAnotherAndCountsArtwork) {
  const Bytes picture = solidJPEG(16, 16, Qt::yellow);
  await(me.library.upload({tone("art.mp3", {.picture = picture})}, id));
  const Playlist bare = await(me.library.create("Без картинок", false, true));
  await(me.library.upload({tone("plain.mp3")}, bare.id.rawValue()));
  await(me.library.refresh());
  me.files.wipe();  // as on another computer: nothing cached yet

  const std::int64_t art = me.library.artVersion();
  const Playlist first = *me.library.playlist(id);
  const Playlist second = *me.library.playlist(bare.id.rawValue());
  me.library.primeCover(first);
  me.library.primeCover(first);  // queued once
  me.library.primeCover(second);
  // The queue's last step: the second playlist's track is looked at for a
  // picture and marked as having none.
  const QString noArtwork =
      me.cacheFolder + "/" + QString::fromStdString(*MusicCacheNames::noArtworkName(second.previewMediaIDs.at(0)));
  // primeCover() returns nothing to await, so the marker file of the last queued playlist serves
  // as the finish line.
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(noArtwork); }));
  // Runs what is already posted to the event loop before the version and the requests are counted.
  drainPostedEvents();
  EXPECT_EQ(me.library.artVersion(), art + 1);  // only the playlist with artwork
  const auto downloads = requestsTo("GET", "/v1/playlists/audio/");
  // Three calls but two downloads: the repeated playlist was not fetched twice. The order of the
  // requests shows the queue keeps the order of the calls.
  ASSERT_EQ(downloads.size(), 2u);
  EXPECT_EQ(downloads[0].path, "/v1/playlists/audio/" + first.previewMediaIDs.at(0));
  EXPECT_EQ(downloads[1].path, "/v1/playlists/audio/" + second.previewMediaIDs.at(0));
}
