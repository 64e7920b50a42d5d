// Preparing a picked video for sending, and the story export, on files made
// by test sources: which files are copied, remuxed or re-encoded, what the
// result measures, where the copies live, and that two pickings with one
// name never share an output.

#include "Harness/Await.h"
#include "PlimoMac/Services/Media/MediaScratch.h"
#include "PlimoMac/Services/Media/VideoPrep.h"
#include "Support/MediaFixtures.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace plimo::video_prep_test {

using namespace test;

namespace {

// Each test gets its own temporary folder, deleted with the fixture. Neither `private` nor `in` is
// created here: the makers that encode create the parent folders they need, and root() stays
// absent until the code under test writes there. That lets a test prove that nothing was written
// by looking at root() alone.
class VideoPrepTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString root() const { return dir.filePath("private"); }
  QString input(const QString& name) const { return dir.filePath("in/" + name); }
};

// Uses only EXPECT checks, so a wrong folder or mode is reported and the calling test still goes
// on to its own checks of size and codec.
void expectPrivateOutput(const VideoPrepResult& result, const QString& root, const QString& name) {
  EXPECT_TRUE(result.converted);
  const QFileInfo file(result.url);
  EXPECT_EQ(file.fileName(), name);
  // <root>/prep-<uuid>/<name>, the folder and the file the user's alone.
  EXPECT_EQ(file.dir().absolutePath().section('/', 0, -2), QFileInfo(root).absoluteFilePath());
  EXPECT_TRUE(file.dir().dirName().startsWith("prep-"));
  // Qt keeps a hex digit each for owner, user, group and others, so 0x0077 covers the last two. A
  // mode of 0x6600 passes, while 0x6644 leaves 0x0044 and fails.
  EXPECT_EQ(file.permissions() & 0x0077, 0) << std::oct << file.permissions();
  EXPECT_EQ(QFileInfo(file.absolutePath()).permissions() & 0x0077, 0);
}

}  // namespace

TEST_F(VideoPrepTest, MovIsRemuxedKeepingItsStreams) {
  PLIMO_REQUIRE_ENCODERS();
  const QString mov = makeClip(input("clip.mov"));
  const VideoPrepResult result = VideoPrep::prepareBlocking(mov, root());
  expectPrivateOutput(result, root(), "clip.mp4");
  EXPECT_EQ(result.width, 320);
  EXPECT_EQ(result.height, 180);
  // 60 frames at 30 a second make 2000 ms. The sound runs slightly longer: 87 blocks of 1024
  // samples at 44100 Hz last about 2020 ms, which the tolerance takes in.
  EXPECT_NEAR(static_cast<double>(result.durationMs), 2000, 100);
  const auto out = gstmedia::discover(result.url);
  ASSERT_TRUE(out);
  // GStreamer names the whole QuickTime and MPEG-4 family `video/quicktime`, so this holds for an
  // .mp4 as well. Likewise `audio/mpeg` below is its name for AAC.
  EXPECT_EQ(out->container, "video/quicktime");
  EXPECT_EQ(out->videoCodec, "video/x-h264");
  EXPECT_EQ(out->audioCodec, "audio/mpeg");
  EXPECT_TRUE(QFileInfo::exists(mov)) << "the picked file is never touched";
}

TEST_F(VideoPrepTest, Mp4InAnyCaseGoesAsItIs) {
  PLIMO_REQUIRE_ENCODERS();
  for (const char* name : {"CLIP.MP4", "clip.mp4", "Clip.Mp4"}) {
    const QString path = makeClip(input(name), {.frames = 15, .muxer = "mp4mux"});
    const VideoPrepResult result = VideoPrep::prepareBlocking(path, root());
    // A file passed through is returned under the very path that was picked, with its letter case
    // kept, and is still measured.
    EXPECT_EQ(result.url, path) << name;
    EXPECT_FALSE(result.converted);
    EXPECT_EQ(result.width, 320);
  }
  EXPECT_FALSE(QFileInfo::exists(root())) << "nothing was written";
}

TEST_F(VideoPrepTest, TurnedVideoKeepsItsTurnThroughTheRemux) {
  PLIMO_REQUIRE_ENCODERS();
  // The frames are stored 320 × 180 and only the track header holds the quarter turn, so the
  // upright size is 180 × 320.
  const QString path = makeClip(input("portrait.mov"), {.width = 320, .height = 180, .orientation = "rotate-90"});
  const VideoPrepResult result = VideoPrep::prepareBlocking(path, root());
  EXPECT_EQ(result.width, 180);
  EXPECT_EQ(result.height, 320);
  ASSERT_TRUE(result.converted);
  const auto out = gstmedia::discover(result.url);
  ASSERT_TRUE(out);
  // Measures the output file afresh: had the remux dropped the turn, the result could still say
  // 180 × 320 while this file read 320 × 180.
  EXPECT_EQ(out->width, 180);
  EXPECT_EQ(out->height, 320);
}

// The source is already MPEG-4 inside, but its name ends in .m4a, which does not count as an mp4
// name, so it is converted all the same.
TEST_F(VideoPrepTest, AudioOnlyHasNoSizeAndStillConverts) {
  PLIMO_REQUIRE_ENCODERS();
  const VideoPrepResult result = VideoPrep::prepareBlocking(makeAudioOnly(input("sound.m4a")), root());
  EXPECT_FALSE(result.width);
  EXPECT_FALSE(result.height);
  EXPECT_GT(result.durationMs, 0);
  expectPrivateOutput(result, root(), "sound.mp4");
}

TEST_F(VideoPrepTest, WebmIsReencodedToH264) {
  PLIMO_REQUIRE_ENCODERS();
  const QString webm = makeWebm(input("screen.webm"));
  // MPEG-4 does not take VP8 as it is: the copy is refused and leaves nothing.
  const QString refused = dir.filePath("refused.mp4");
  EXPECT_FALSE(VideoPrep::remux(webm, refused).ok);
  EXPECT_FALSE(QFileInfo::exists(refused));

  // A copy of these streams was just refused, so H.264 coming out of this call shows that it fell
  // back to encoding by itself.
  const VideoPrepResult result = VideoPrep::prepareBlocking(webm, root());
  expectPrivateOutput(result, root(), "screen.mp4");
  const auto out = gstmedia::discover(result.url);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->videoCodec, "video/x-h264");
  EXPECT_EQ(out->width, 320);
  EXPECT_EQ(out->height, 240);
}

TEST_F(VideoPrepTest, UnreadableFileFailsAndWritesNothing) {
  // makeGarbage() does not create folders, so the file goes straight into the temporary folder and
  // not under `in`.
  EXPECT_THROW(VideoPrep::prepareBlocking(makeGarbage(dir.filePath("noise.mov")), root()), VideoPrepError);
  EXPECT_THROW(await(VideoPrep::prepare(dir.filePath("missing.mov"), root())), VideoPrepError);
  // Holds whether root() is absent or merely empty, since listing a missing folder gives no
  // entries. A `prep-` folder left by a failed run would break it.
  EXPECT_TRUE(QDir(root()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// The clips differ in width and length, so an output overwritten or mixed up with the other would
// show in the measurements, not just in the paths.
TEST_F(VideoPrepTest, SameNameFromTwoFoldersGivesTwoIntactOutputs) {
  PLIMO_REQUIRE_ENCODERS();
  const QString a = makeClip(input("a/clip.mov"), {.width = 320, .height = 180});
  const QString b = makeClip(input("b/clip.mov"), {.width = 160, .height = 120, .frames = 90});
  // Both preparations may run at the same time on pool threads; result() waits for each before the
  // outputs are compared.
  QFuture<VideoPrepResult> first = QtConcurrent::run([&] { return VideoPrep::prepareBlocking(a, root()); });
  QFuture<VideoPrepResult> second = QtConcurrent::run([&] { return VideoPrep::prepareBlocking(b, root()); });
  const VideoPrepResult ra = first.result();
  const VideoPrepResult rb = second.result();
  EXPECT_NE(ra.url, rb.url);
  EXPECT_EQ(QFileInfo(ra.url).fileName(), "clip.mp4");
  EXPECT_EQ(QFileInfo(rb.url).fileName(), "clip.mp4");
  const auto oa = gstmedia::discover(ra.url);
  const auto ob = gstmedia::discover(rb.url);
  ASSERT_TRUE(oa && ob);
  EXPECT_EQ(oa->width, 320);
  EXPECT_EQ(ob->width, 160);
  EXPECT_NEAR(static_cast<double>(ob->durationMs), 3000, 100);

  // Releasing one takes its folder and leaves the other.
  MediaScratch::release(ra.url, root());
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(ra.url).absolutePath()));
  EXPECT_TRUE(QFileInfo::exists(rb.url));
}

TEST_F(VideoPrepTest, StoryCopyIsCutAndFitted) {
  PLIMO_REQUIRE_ENCODERS();
  // A re-encode cut at one second of a three-second clip.
  const QString clip = makeClip(input("long.mov"), {.width = 320, .height = 180, .frames = 90});
  const QString cut = dir.filePath("cut.mp4");
  // The last argument is the limit in milliseconds: 90 frames at 30 a second last 3000 ms, of
  // which the first 1000 are to remain.
  const auto run = VideoPrep::reencode(clip, cut, 1000);
  ASSERT_TRUE(run.ok) << run.error;
  const auto facts = gstmedia::discover(cut);
  ASSERT_TRUE(facts);
  EXPECT_NEAR(static_cast<double>(facts->durationMs), 1000, 150);
  EXPECT_TRUE(facts->hasAudio);

  // Larger than the box: brought down to 1920 × 1080, turned ones too.
  const QString big = makeClip(input("big.mov"), {.width = 2560, .height = 1440, .frames = 6, .audio = false});
  const VideoPrepResult story = VideoPrep::storyCopyBlocking(big, root());
  // 2560 × 1440 scaled by 0.75 gives exactly 1920 × 1080.
  EXPECT_EQ(story.width, 1920);
  EXPECT_EQ(story.height, 1080);
  EXPECT_EQ(QFileInfo(story.url).fileName(), "story.mp4");
  EXPECT_LE(story.durationMs, VideoPrep::kStoryLimitMs);
  const QString tall = makeClip(input("tall.mov"),
                                {.width = 2560, .height = 1440, .frames = 6, .audio = false, .orientation = "rotate-90"});
  const VideoPrepResult turned = VideoPrep::storyCopyBlocking(tall, root());
  // The box turns with the picture: upright this clip is 1440 × 2560, and 0.75 of that is 1080 ×
  // 1920. Fitted into an unturned box it would be only 1080 high.
  EXPECT_EQ(turned.width, 1080);
  EXPECT_EQ(turned.height, 1920);

  // A story needs a picture, so sound alone is an error here, although prepareBlocking() accepts
  // it.
  EXPECT_THROW(VideoPrep::storyCopyBlocking(makeAudioOnly(input("a.m4a")), root()), VideoPrepError);
}

TEST(VideoPrepRules, FittedSizeAndNames) {
  // The long side is held to 1920 and the short one to 1080, whichever way the picture lies. 4000
  // × 1000 is scaled by 0.48 to 1920 × 480, and a square stops at 1080. Smaller sizes are not
  // enlarged, but odd sides go up to the next even number, as 321 × 181 does, because H.264 with
  // 4:2:0 colour needs even ones.
  const std::pair<QSize, QSize> sizes[] = {
      {{1920, 1080}, {1920, 1080}}, {{3840, 2160}, {1920, 1080}}, {{1080, 1920}, {1080, 1920}},
      {{2160, 3840}, {1080, 1920}}, {{640, 480}, {640, 480}},     {{2000, 2000}, {1080, 1080}},
      {{4000, 1000}, {1920, 480}},  {{321, 181}, {322, 182}},
  };
  for (const auto& [natural, fitted] : sizes) EXPECT_EQ(VideoPrep::fittedSize(natural), fitted) << natural.width();
  EXPECT_TRUE(VideoPrep::fittedSize({0, 100}).isEmpty());
  EXPECT_EQ(VideoPrep::outputName("/x/Holiday.MOV"), "Holiday.mp4");
  // Only the last suffix is replaced; earlier dots belong to the name.
  EXPECT_EQ(VideoPrep::outputName("/x/my.trip.mkv"), "my.trip.mp4");
  EXPECT_TRUE(VideoPrep::isMp4Name("/x/A.MP4"));
  EXPECT_FALSE(VideoPrep::isMp4Name("/x/a.m4v"));
  // Without a dot, `mp4` is the whole name and not a suffix.
  EXPECT_FALSE(VideoPrep::isMp4Name("/x/mp4"));
}

}  // namespace plimo::video_prep_test
