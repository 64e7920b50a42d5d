// The demo music: playlists agree with their tracks, the queue and the
// shared links resolve to the same tracks, and the covers are drawn and
// written once.

#include "DemoSupport.h"

#include "PlimoMac/Services/Demo/MockData.h"
#include "PlimoMac/Services/Demo/MockPeople.h"
#include "PlimoModels/MusicLink.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>
#include <set>

namespace plimo {
namespace {

using demotest::screenshotTime;

// Playlists and track lists come from two separate functions and are joined by playlist id, so
// nothing but this test keeps them in step.
TEST(DemoMusic, PlaylistsAgreeWithTheirTracks) {
  const auto playlists = MockData::playlists(screenshotTime());
  const auto tracks = MockData::playlistTracks();
  ASSERT_EQ(playlists.size(), 6u);
  std::set<std::string> ids;
  for (const Playlist& p : playlists) {
    SCOPED_TRACE(p.id.rawValue());
    // insert() reports false for an id that is already in the set, which catches duplicates.
    EXPECT_TRUE(ids.insert(p.id.rawValue()).second);
    EXPECT_EQ(p.isOwner, p.role == PlaylistRole::owner);
    const auto found = tracks.find(p.id.rawValue());
    // Not each playlist comes with a track list. One without is checked for its id and role only.
    if (found == tracks.end()) continue;
    const auto& list = found->second;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Positions count from zero without gaps, in the order of the list.
      EXPECT_EQ(list[i].position, std::int64_t(i));
      total += list[i].durationMs;
    }
    if (p.id.rawValue() == "p-205") {
      // The playlist stores its count and total length itself, so a change to its tracks must be
      // carried over to both.
      EXPECT_EQ(p.trackCount, std::int64_t(list.size()));
      EXPECT_EQ(p.totalDurationMs, total);
      // The preview covers are the first tracks' artwork.
      for (std::size_t i = 0; i < p.previewMediaIDs.size(); ++i) EXPECT_EQ(p.previewMediaIDs[i], list[i].mediaID);
    }
  }
  EXPECT_EQ(tracks.size(), 2u);
  EXPECT_TRUE(ids.count("p-" + std::string(MockPeople::lead.id)));
}

TEST(DemoMusic, QueueIsTheFirstPlaylistAndNowPlayingHasLyrics) {
  const auto queue = MockData::queue();
  ASSERT_EQ(queue.size(), 6u);
  for (std::size_t i = 0; i < queue.size(); ++i) {
    // Index 0 gives "pl:p-205:t1" and index 5 gives "pl:p-205:t6": the track number is one above
    // the index.
    EXPECT_EQ(queue[i].id, "pl:p-205:t" + std::to_string(i + 1));
    EXPECT_EQ(queue[i].playlistID, "p-205");
  }
  const PlaybackItem now = MockData::nowPlaying();
  EXPECT_EQ(now, queue[2]);
  EXPECT_TRUE(now.hasLyrics());
  int withLyrics = 0;
  // hasLyrics() adds 0 or 1. Together with the checks above, a sum of 1 means that the third track
  // is the only one with lyrics.
  for (const PlaybackItem& item : queue) withLyrics += item.hasLyrics();
  EXPECT_EQ(withLyrics, 1);
}

TEST(DemoMusic, SharedLinksParseBackToTheirTracksAndRedeemLocally) {
  const auto messages = MockData::musicMessages(screenshotTime());
  const auto redeemed = MockData::redeemedTracks();
  ASSERT_EQ(messages.size(), 5u);
  std::vector<MusicLink> links;
  for (const ChatMessage& m : messages) {
    EXPECT_EQ(m.threadID.rawValue(), MockPeople::lead.chat());
    // Five messages give four links, so one body is ordinary text that parse() must turn down.
    if (auto link = MusicLink::parse(m.body)) links.push_back(*link);
  }
  // Asserted because indexes 0 to 3 are read below: two tracks first, then two playlist invites.
  ASSERT_EQ(links.size(), 4u);

  const struct {
    // Pairs a link with the queue entry it must resolve to: the first link with queue[2], the
    // second with queue[3].
    std::size_t link;
    std::size_t queueIndex;
    bool allowSave;
  } tracks[] = {{0, 2, true}, {1, 3, false}};
  const auto queue = MockData::queue();
  for (const auto& t : tracks) {
    // track() is null when the link is of another kind, so the kind is settled before the fields
    // are read.
    const MusicLink::Track* track = links[t.link].track();
    ASSERT_NE(track, nullptr);
    const PlaybackItem& item = queue[t.queueIndex];
    EXPECT_EQ(track->title, item.title);  // titles with spaces and parentheses survive
    EXPECT_EQ(track->artist, item.artist);
    EXPECT_EQ(track->durationMs, item.durationMs);
    EXPECT_EQ(track->allowSave, t.allowSave);
    EXPECT_EQ(track->keyB64, std::string(MockData::musicLinkKey));
    ASSERT_TRUE(redeemed.count(track->token));
    // The token in the link is the key into the redeemed tracks, so a shared track opens as the
    // very same item as in the queue, without a server.
    EXPECT_EQ(redeemed.at(track->token), item);
  }
  EXPECT_EQ(redeemed.size(), 2u);
  // %28 is an escaped opening parenthesis. It shows that the title really was encoded in the
  // message, so the comparison above tested the decoding too.
  EXPECT_NE(messages[2].body.find("%28"), std::string::npos);

  const MusicLink::PlaylistInvite* theirs = links[2].playlist();
  const MusicLink::PlaylistInvite* mine = links[3].playlist();
  ASSERT_TRUE(theirs && mine);
  // The two invites differ in their rights: the one from the lead does not let the user edit, the
  // user's own does.
  EXPECT_FALSE(theirs->editor);
  EXPECT_EQ(theirs->owner, std::string(MockPeople::lead.name));
  EXPECT_EQ(theirs->trackCount, 14);
  EXPECT_TRUE(mine->editor);
  EXPECT_EQ(mine->owner, std::string(MockPeople::selfName));
  EXPECT_EQ(mine->title, "Плейлист 20.5");
}

TEST(DemoMusic, CoversRunTheirGradientByVariant) {
  // The start colour fills the corner the gradient starts from, the end
  // colour the opposite one: -70° and -90° run down from the top left,
  // -230° runs up from the bottom right.
  const struct {
    int variant;
    double hue;
  } cases[] = {{1, 0.53}, {2, 0.06}, {9, 0.77}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    const QImage cover = demotest::image(MockData::coverPNG(c.variant));
    ASSERT_EQ(cover.size(), QSize(400, 400));
    const QColor start = QColor::fromHsvF(float(c.hue), 0.62f, 0.78f);
    // The end hue lies 0.12 further round the colour circle, so variant 9 goes from 0.77 to 0.89.
    // fmod keeps the sum below 1, the range fromHsvF accepts.
    const QColor end = QColor::fromHsvF(float(std::fmod(c.hue + 0.12, 1.0)), 0.70f, 0.32f);
    // One pixel inside each corner of the 400 by 400 image, whose last index is 399. The gradient
    // has moved on slightly there, hence the tolerance of 8 below.
    const QPoint topLeft(1, 1), bottomRight(398, 398);
    const QPoint startCorner = c.variant == 9 ? bottomRight : topLeft;
    const QPoint endCorner = c.variant == 9 ? topLeft : bottomRight;
    EXPECT_TRUE(demotest::near(cover.pixelColor(startCorner), start, 8));
    EXPECT_TRUE(demotest::near(cover.pixelColor(endCorner), end, 8));
  }
}

TEST(DemoMusic, SeedingWritesTheSevenCoversOnce) {
  QTemporaryDir temp;
  // The folder does not exist yet, so seeding has to create it.
  const QString folder = temp.filePath("music");
  ASSERT_EQ(MockData::seedMusic(folder), 7);
  const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(names, (QStringList{"mock-a1.art", "mock-a2.art", "mock-a3.art", "mock-a4.art", "mock-a5.art",
                                "mock-a6.art", "mock-cover-fav.img"}));
  // The suffixes name no image format, so QImage has to recognise the files by their content.
  for (const QString& name : names) EXPECT_EQ(QImage(QDir(folder).filePath(name)).size(), QSize(400, 400));
  const QDateTime written = QFileInfo(QDir(folder).filePath("mock-a1.art")).lastModified();
  // The return value counts the files written by this call. The unchanged modification time
  // confirms that an existing cover is left alone and not written again.
  EXPECT_EQ(MockData::seedMusic(folder), 0);
  EXPECT_EQ(QFileInfo(QDir(folder).filePath("mock-a1.art")).lastModified(), written);
}

}  // namespace
}  // namespace plimo
