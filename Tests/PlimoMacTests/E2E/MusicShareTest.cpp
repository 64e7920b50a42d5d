// A playlist shared end to end on the test server: the user creates it,
// uploads a tone made here with GStreamer, and sends the invite text to a
// contact; the contact's library joins through the text, lists the playlist,
// and decrypts the track into its own cache, byte for byte. The server only
// ever holds the sealed audio and wrapped keys.

#include "../Music/AudioFixtures.h"
#include "../Music/MusicTestWorld.h"

#include "PlimoModels/Base64.h"

#include <QFile>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

Bytes fileBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = f.readAll();
  return Bytes(data.begin(), data.end());
}

class MusicShare : public MusicWorld {};

}  // namespace

TEST_F(MusicShare, AContactOpensASharedPlaylistAndDecryptsItsTrack) {
  QTemporaryDir media;
  const QString tone = media.path() + "/Тестовый оркестр - Ля.ogg";
  ASSERT_TRUE(makeTone(tone, 1500, ToneFormat::opus));
  const Bytes plain = fileBytes(tone);

  me.start();
  const Playlist created = await(me.library.create("Вечер", false, true));
  const std::string id = created.id.rawValue();
  await(me.library.upload({tone}, id));
  ASSERT_TRUE(me.notices.empty());
  ASSERT_EQ(me.library.tracks().at(id).size(), 1u);
  const PlaylistTrack track = me.library.tracks().at(id)[0];
  EXPECT_EQ(track.title, "Ля");
  EXPECT_EQ(track.artist, "Тестовый оркестр");
  EXPECT_NEAR(static_cast<double>(track.durationMs), 1500.0, 50.0);

  // What the server holds: sealed audio, not the plaintext.
  const Bytes stored = await(me.api->download("playlists/audio/" + track.mediaID));
  EXPECT_EQ(stored.size(), plain.size() + 28);
  EXPECT_EQ(std::search(stored.begin(), stored.end(), plain.begin() + 100, plain.begin() + 200), stored.end());

  const std::string invite = await(me.library.inviteBody(*me.library.playlist(id), false));

  MusicAccount anna{server, "anna", newWrapKey(), root.path()};
  anna.start();
  const auto link = MusicLink::parse(invite);
  ASSERT_TRUE(link && link->playlist());
  const std::string joined = await(anna.library.join(*link->playlist()));
  EXPECT_EQ(joined, id);
  await(anna.library.refresh());
  ASSERT_TRUE(anna.library.playlist(id));
  EXPECT_EQ(anna.library.playlist(id)->role, PlaylistRole::viewer);
  await(anna.library.load(id));
  const std::vector<PlaybackItem> items = anna.library.items(id);
  ASSERT_EQ(items.size(), 1u);
  const QString file = await(anna.library.audioFile(items[0]));
  EXPECT_EQ(file, anna.cacheFolder + "/" + QString::fromStdString(track.mediaID) + ".ogg");
  EXPECT_EQ(fileBytes(file), plain);

  // Her library keeps the key from her own wrapped copy on the server: after
  // forgetting everything but the session, a reload finds it again.
  anna.library.forget(id);
  anna.files.wipe();
  EXPECT_EQ(fileBytes(await(anna.library.audioFile(items[0]))), plain);

  // A sign-out empties her cache.
  anna.library.reset();
  EXPECT_TRUE(anna.cacheFiles().isEmpty());
}
