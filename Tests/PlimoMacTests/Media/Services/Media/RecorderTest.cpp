// The voice and round-video recorders on test sources instead of the
// microphone and camera: the files they leave (names, folder, mode, format),
// the levels and waveform, the minimum lengths, cancel, and the round video's
// stop at 60 seconds with its held result. The rules without a pipeline
// (levels, buckets, the square's margins) are tables.

#include "Harness/Await.h"
#include "PlimoMac/Services/Media/GstMedia.h"
#include "PlimoMac/Services/Media/VideoCircleRecorder.h"
#include "PlimoMac/Services/Media/VideoPrep.h"
#include "PlimoMac/Services/Media/VoiceRecorder.h"
#include "Support/MediaFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <numeric>

namespace plimo::recorder_test {

using namespace test;

namespace {

// A quiet sine: amplitude 0.1 is about -23 dBFS of mean power.
const QString kQuietSine = QStringLiteral("audiotestsrc is-live=true volume=0.1");
const QString kCamera = QStringLiteral("videotestsrc is-live=true ! video/x-raw,width=640,height=360,framerate=30/1");

QStringList filesIn(const QString& root) { return QDir(root).entryList(QDir::Files); }

}  // namespace

TEST(RecorderRules, LevelsFromDecibels) {
  const std::pair<double, double> cases[] = {{-60, 0}, {-50, 0}, {-25, 0.5}, {0, 1}, {3, 1}};
  for (const auto& [db, level] : cases) EXPECT_DOUBLE_EQ(VoiceRecorder::level(db), level) << db;
  EXPECT_EQ(VoiceRecorder::level(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(VoiceRecorder::level(-std::numeric_limits<double>::infinity()), 0);
}

TEST(RecorderRules, WaveformBuckets) {
  const auto ramp = [](std::size_t n) {
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<double>(i) / 1000.0;
    return values;
  };
  // Few enough: unchanged, unrounded.
  EXPECT_EQ(VoiceRecorder::downsample({0.12345, 0.5}, 48), std::vector<double>({0.12345, 0.5}));
  EXPECT_TRUE(VoiceRecorder::downsample({}, 48).empty());
  EXPECT_TRUE(VoiceRecorder::downsample({1, 2}, 0).empty());
  // With a rising ramp each bucket's maximum is its last value: the bucket
  // ends show which values each took.
  const auto ends = [&](std::size_t n) {
    std::vector<double> out = VoiceRecorder::downsample(ramp(n), 48);
    EXPECT_EQ(out.size(), 48u);
    return out;
  };
  EXPECT_DOUBLE_EQ(ends(49)[46], 0.046);
  EXPECT_DOUBLE_EQ(ends(49)[47], 0.048);  // values 47 and 48
  EXPECT_DOUBLE_EQ(ends(60)[3], 0.004);   // values 3 and 4
  EXPECT_DOUBLE_EQ(ends(60)[4], 0.005);
  EXPECT_DOUBLE_EQ(ends(96)[0], 0.001);
  EXPECT_DOUBLE_EQ(ends(100)[11], 0.024);  // values 22 to 24
  EXPECT_DOUBLE_EQ(ends(100)[47], 0.099);
  // Rounded to three decimals, halves away from zero.
  std::vector<double> peaks(96, 0);
  peaks[10] = 0.12345;
  peaks[20] = 0.0025;
  const auto rounded = VoiceRecorder::downsample(peaks, 48);
  EXPECT_DOUBLE_EQ(rounded[5], 0.123);
  EXPECT_DOUBLE_EQ(rounded[10], 0.003);
}

TEST(RecorderRules, SquareMargins) {
  EXPECT_EQ(VideoPrep::squareMargins({1920, 1080}), QSize(420, 0));
  EXPECT_EQ(VideoPrep::squareMargins({1080, 1920}), QSize(0, 420));
  EXPECT_EQ(VideoPrep::squareMargins({480, 480}), QSize(0, 0));
}

class Recorders : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveEncoders()) GTEST_SKIP() << "H.264/AAC encoders missing";
  }
  QTemporaryDir dir;
  QString root() const { return dir.filePath("private"); }
};

TEST_F(Recorders, VoiceRecordsAacWithLevelsAndWaveform) {
  VoiceRecorder recorder(kQuietSine, root());
  QCoro::Task<VoiceStart> starting = recorder.start();
  // Starting from the call on, recording once the input delivers.
  EXPECT_TRUE(recorder.isStarting());
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_EQ(await(recorder.start()), VoiceStart::dropped);  // a second start changes nothing
  ASSERT_EQ(await(std::move(starting)), VoiceStart::recording);
  EXPECT_FALSE(recorder.isStarting());
  ASSERT_TRUE(recorder.isRecording());
  EXPECT_EQ(await(recorder.start()), VoiceStart::dropped);
  waitUntil([&] { return recorder.elapsed() >= 2.0; }, 10000);
  const auto result = await(recorder.finish());
  EXPECT_FALSE(recorder.isRecording());
  ASSERT_TRUE(result);
  EXPECT_TRUE(QRegularExpression("^voice-[0-9A-F-]{36}\\.m4a$").match(QFileInfo(result->url).fileName()).hasMatch())
      << result->url.toStdString();
  EXPECT_EQ(QFileInfo(result->url).absolutePath(), QFileInfo(root()).absoluteFilePath());
  EXPECT_EQ(QFileInfo(result->url).permissions() & 0x0077, 0);
  EXPECT_GE(result->durationMs, 1900);
  const auto facts = gstmedia::discover(result->url);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->audioCodec, "audio/mpeg");
  EXPECT_FALSE(facts->hasVideo);
  EXPECT_NEAR(static_cast<double>(facts->durationMs), static_cast<double>(result->durationMs), 300);
  // About -23 dBFS: levels near 0.54.
  ASSERT_GT(recorder.levels().size(), 20u);
  const double mean = std::accumulate(recorder.levels().begin() + 5, recorder.levels().end(), 0.0) /
                      static_cast<double>(recorder.levels().size() - 5);
  EXPECT_NEAR(mean, 0.54, 0.06);
  // Up to 48 bars; a busy machine may tick fewer than 48 times in 2 s.
  EXPECT_EQ(result->waveform.size(), std::min<std::size_t>(48, recorder.levels().size()));
  // The levels stay readable after the end; a second finish gives nothing.
  EXPECT_FALSE(recorder.levels().empty());
  EXPECT_FALSE(await(recorder.finish()));
}

TEST_F(Recorders, VoiceTooShortOrCancelledLeavesNothing) {
  VoiceRecorder recorder(kQuietSine, root());
  ASSERT_EQ(await(recorder.start()), VoiceStart::recording);
  EXPECT_FALSE(await(recorder.finish()));
  EXPECT_TRUE(filesIn(root()).isEmpty());

  ASSERT_EQ(await(recorder.start()), VoiceStart::recording);
  waitUntil([&] { return recorder.elapsed() >= 0.6; }, 10000);
  recorder.cancel();
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_TRUE(filesIn(root()).isEmpty());
  recorder.cancel();  // nothing to cancel

  // Cancelled or finished while the input comes up: the start is dropped,
  // and the input it opened is closed again with nothing left on disk.
  for (const bool finish : {false, true}) {
    QCoro::Task<VoiceStart> starting = recorder.start();
    ASSERT_TRUE(recorder.isStarting());
    if (finish)
      EXPECT_FALSE(await(recorder.finish()));
    else
      recorder.cancel();
    EXPECT_FALSE(recorder.isStarting());
    EXPECT_EQ(await(std::move(starting)), VoiceStart::dropped);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(filesIn(root()).isEmpty());
  }
  // A recorder that goes while its input comes up leaves nothing either.
  {
    auto gone = std::make_unique<VoiceRecorder>(kQuietSine, root());
    QCoro::Task<VoiceStart> starting = gone->start();
    gone.reset();
    EXPECT_EQ(await(std::move(starting)), VoiceStart::dropped);
    EXPECT_TRUE(filesIn(root()).isEmpty());
  }

  VoiceRecorder broken(QStringLiteral("nosuchsource"), root());
  EXPECT_EQ(await(broken.start()), VoiceStart::failed);
  EXPECT_FALSE(broken.isStarting());
  EXPECT_FALSE(broken.isRecording());
  EXPECT_FALSE(broken.permissionDenied());
}

TEST_F(Recorders, RoundVideoBecomesA480Square) {
  VideoCircleRecorder recorder(kCamera, kQuietSine, root());
  recorder.start();
  ASSERT_TRUE(recorder.isRecording());
  waitUntil([&] { return recorder.elapsed() >= 2.0; }, 10000);
  const auto result = await(recorder.finish());
  ASSERT_TRUE(result);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_FALSE(recorder.isExporting());
  EXPECT_TRUE(QRegularExpression("^circle-[0-9A-F-]{36}\\.mp4$").match(QFileInfo(result->url).fileName()).hasMatch());
  EXPECT_GE(result->durationMs, 1500);
  const auto facts = gstmedia::discover(result->url);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->width, 480);
  EXPECT_EQ(facts->height, 480);
  EXPECT_TRUE(facts->hasAudio);
  // Only the square is left; the intermediate movie is gone.
  EXPECT_EQ(filesIn(root()), QStringList({QFileInfo(result->url).fileName()}));
}

TEST_F(Recorders, RoundVideoUnderASecondOrCancelledLeavesNothing) {
  VideoCircleRecorder recorder(kCamera, kQuietSine, root());
  recorder.start();
  waitUntil([&] { return recorder.elapsed() >= 0.5; }, 10000);
  EXPECT_FALSE(await(recorder.finish()));
  EXPECT_TRUE(filesIn(root()).isEmpty());

  recorder.start();
  waitUntil([&] { return recorder.elapsed() >= 0.3; }, 10000);
  recorder.cancel();
  // The movie goes in the same step that ends the recording.
  ASSERT_TRUE(waitUntil([&] { return !recorder.isRecording(); }));
  EXPECT_TRUE(filesIn(root()).isEmpty());
}

TEST_F(Recorders, RoundVideoStopsAtTheLimitAndHoldsItsResult) {
  // Sources that are not live run faster than real time: a minute in seconds.
  VideoCircleRecorder recorder(
      QStringLiteral("videotestsrc ! video/x-raw,width=320,height=240,framerate=30/1"),
      QStringLiteral("audiotestsrc volume=0.1"), root());
  recorder.start();
  ASSERT_TRUE(recorder.isRecording());
  ASSERT_TRUE(waitUntil([&] { return recorder.hasHeld(); }, 120000));
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_FALSE(recorder.isExporting());
  EXPECT_GE(recorder.elapsed(), VideoCircleRecorder::kLimitSeconds);
  const auto held = await(recorder.finish());
  ASSERT_TRUE(held);
  EXPECT_FALSE(recorder.hasHeld());
  EXPECT_TRUE(QFileInfo::exists(held->url));
  EXPECT_GE(held->durationMs, 60'000);
  EXPECT_FALSE(await(recorder.finish()));
  QFile::remove(held->url);
}

}  // namespace plimo::recorder_test
