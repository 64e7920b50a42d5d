// The shared GStreamer layer on real plugins: what discovery reads from
// generated files (the turn of an orientation tag included), the frame a
// poster is taken from, and how a pipeline run reports its end.

#include "Harness/Await.h"
#include "PlimoMac/Services/Media/GstMedia.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Services/Media/VideoProbe.h"
#include "Support/MediaFixtures.h"

#include <QColor>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace plimo::gst_media_test {

using namespace test;

TEST(GstMedia, DiscoveryReadsSizeTurnLengthAndCodecs) {
  PLIMO_REQUIRE_ENCODERS();
  QTemporaryDir dir;
  struct Case {
    const char* name;
    ClipSpec spec;
    // The size expected after the turn: rotate-90 makes a 320 by 180 clip 180 by 320, while
    // rotate-180 leaves it 320 by 180.
    std::int64_t width, height;
    int rotation;
  };
  const Case cases[] = {
      {"plain.mov", {.width = 320, .height = 180}, 320, 180, 0},
      {"turned.mov", {.width = 320, .height = 180, .orientation = "rotate-90"}, 180, 320, 90},
      {"upside.mov", {.width = 320, .height = 180, .orientation = "rotate-180"}, 320, 180, 180},
      {"silent.mp4", {.width = 160, .height = 120, .audio = false, .muxer = "mp4mux"}, 160, 120, 0},
  };
  for (const Case& c : cases) {
    // The checks below are shared by all four clips, so the trace names the one that failed. A
    // failed ASSERT leaves the whole test, and the later clips are then not tried.
    SCOPED_TRACE(c.name);
    const auto facts = gstmedia::discover(makeClip(dir.filePath(c.name), c.spec));
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->hasVideo);
    EXPECT_EQ(facts->hasAudio, c.spec.audio);
    EXPECT_EQ(facts->width, c.width);
    EXPECT_EQ(facts->height, c.height);
    // The natural width ignores the turn: for turned.mov it stays 320 although width is 180.
    EXPECT_EQ(facts->naturalWidth, c.spec.width);
    EXPECT_EQ(facts->rotation, c.rotation);
    EXPECT_EQ(facts->videoCodec, "video/x-h264");
    // A clip without sound reports an empty codec name.
    EXPECT_EQ(facts->audioCodec, c.spec.audio ? "audio/mpeg" : "");
    // 60 frames at 30 a second; containers may round the last frame.
    EXPECT_NEAR(static_cast<double>(facts->durationMs), 2000, 100);
  }
}

// Unreadable content, a missing file and a folder all give an empty result. No clip is encoded
// here, so the test runs without the encoders too.
TEST(GstMedia, DiscoveryRefusesWhatIsNotMedia) {
  QTemporaryDir dir;
  EXPECT_FALSE(gstmedia::discover(makeGarbage(dir.filePath("noise.mov"))));
  EXPECT_FALSE(gstmedia::discover(dir.filePath("missing.mov")));
  EXPECT_FALSE(gstmedia::discover(dir.path()));
}

TEST(GstMedia, AudioOnlyFileHasNoSize) {
  PLIMO_REQUIRE_ENCODERS();
  QTemporaryDir dir;
  const auto facts = gstmedia::discover(makeAudioOnly(dir.filePath("voice.m4a")));
  ASSERT_TRUE(facts);
  EXPECT_FALSE(facts->hasVideo);
  EXPECT_TRUE(facts->hasAudio);
  EXPECT_FALSE(facts->width);
  EXPECT_FALSE(facts->height);
  // A length above zero does not imply a picture: sound alone has one.
  EXPECT_GT(facts->durationMs, 0);
}

TEST(GstMedia, OrientationTagValues) {
  // Only the quarter turns count. The mirroring in flip-rotate-90 is dropped and its 90 kept; an
  // empty tag and rotate-45 both fall back to 0.
  const std::pair<const char*, int> cases[] = {{"rotate-0", 0},          {"rotate-90", 90},
                                               {"rotate-180", 180},      {"rotate-270", 270},
                                               {"flip-rotate-90", 90},   {"flip-rotate-0", 0},
                                               {"", 0},                  {"rotate-45", 0}};
  for (const auto& [tag, degrees] : cases) EXPECT_EQ(gstmedia::rotationOfTag(tag), degrees) << tag;
}

TEST(GstMedia, FrameIsTurnedUprightAndShowsThePicture) {
  PLIMO_REQUIRE_ENCODERS();
  QTemporaryDir dir;
  const QString turned =
      makeClip(dir.filePath("red.mov"), {.width = 320, .height = 180, .orientation = "rotate-90", .pattern = "red"});
  const QImage frame = gstmedia::frameAt(turned, 100);
  ASSERT_FALSE(frame.isNull());
  EXPECT_EQ(frame.size(), QSize(180, 320));
  // Half of 180 by 320, the middle of the turned picture.
  const QColor centre = frame.pixelColor(90, 160);
  // Loose bounds, since lossy encoding and colour conversion shift pure red a little.
  EXPECT_GT(centre.red(), 200);
  EXPECT_LT(centre.green(), 60);
  // A time past the end gives the first frame rather than nothing.
  EXPECT_FALSE(gstmedia::frameAt(turned, 60'000).isNull());
  // With no picture to decode the result is a null image, so callers have to test for that before
  // using it.
  EXPECT_TRUE(gstmedia::frameAt(makeAudioOnly(dir.filePath("a.m4a")), 100).isNull());
  EXPECT_TRUE(gstmedia::frameAt(makeGarbage(dir.filePath("g.mp4")), 100).isNull());
}

TEST(GstMedia, PosterAndProbeGoThroughTheSharedLayer) {
  PLIMO_REQUIRE_ENCODERS();
  QTemporaryDir dir;
  // Ten frames at 30 a second last about a third of a second, so the poster has to come out of a
  // very short clip as well.
  const QString path = makeClip(dir.filePath("p.mov"), {.width = 1280, .height = 720, .frames = 10, .audio = false});
  const QImage poster = await(Thumbnails::grabFrame(path));
  EXPECT_EQ(poster.size(), QSize(1280, 720));
  const auto facts = await(VideoProbe::facts(path.toStdString()));
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->width, 1280);
  EXPECT_EQ(facts->height, 720);
}

TEST(GstMedia, RunReportsTheFailingElementAndTheTimeLimit) {
  ASSERT_TRUE(gstmedia::ensureInit());
  // The source ends the stream itself after three buffers, so the run finishes long before its
  // limit.
  const auto ok = gstmedia::runToEos("audiotestsrc num-buffers=3 ! fakesink", std::chrono::seconds(10));
  EXPECT_TRUE(ok.ok) << ok.error;

  // This description parses; the run fails once the source tries to open its file. The element is
  // named so that the error can be checked for pointing at it.
  const auto missing = gstmedia::runToEos("filesrc name=reader location=/nonexistent/x.mov ! fakesink",
                                          std::chrono::seconds(10));
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("reader"), std::string::npos) << missing.error;

  // Here the pipeline cannot even be built, so just some error text is expected.
  const auto unbuildable = gstmedia::runToEos("nosuchelement ! fakesink", std::chrono::seconds(10));
  EXPECT_FALSE(unbuildable.ok);
  EXPECT_FALSE(unbuildable.error.empty());

  // A live source with no buffer count never ends its stream, so the limit of 300 ms has to stop
  // the run. The text tells this end from an element's failure.
  const auto endless = gstmedia::runToEos("audiotestsrc is-live=true ! fakesink", std::chrono::milliseconds(300));
  EXPECT_FALSE(endless.ok);
  EXPECT_NE(endless.error.find("timed out"), std::string::npos) << endless.error;
}

}  // namespace plimo::gst_media_test
