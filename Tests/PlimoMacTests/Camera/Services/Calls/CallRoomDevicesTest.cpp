// A call room on the computer's media devices, through the forwarding fake
// media server on 127.0.0.1: the camera it captures from is held while it
// does and free again when the call ends (test cameras), and under a private
// PulseAudio server a microphone or speaker picked during the call is what
// the call uses from then on: the other side hears the new microphone's
// tone, and the call's sound comes out of the new speaker. Every wait is
// bounded; nothing asserts on time.

#include "FakeDevices/FakeDeviceBackend.h"
#include "Harness/PrivateSoundServer.h"
#include "FakeMediaServer/FakeMediaServer.h"
#include "Harness/Await.h"
#include "Harness/SoundCheck.h"
#include "PlimoMac/Services/Calls/SignalledRoom.h"

#include <QSignalSpy>

#include <gst/app/gstappsink.h>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>

namespace plimo::call_room_devices_test {

using namespace plimo::test;
namespace sig = plimo::room::signal;

namespace {

const std::string kKey = "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA";
constexpr int kWaitMs = 20000;

// The last second of some sound, filled from a streaming thread.
struct SoundWindow {
  std::mutex mutex;
  std::vector<float> samples;
  std::size_t total = 0;

  void add(const float* data, std::size_t count) {
    std::lock_guard guard(mutex);
    samples.insert(samples.end(), data, data + count);
    total += count;
    if (samples.size() > 48000) samples.erase(samples.begin(), samples.end() - 48000);
  }
  std::vector<float> last() {
    std::lock_guard guard(mutex);
    return samples;
  }
  std::size_t count() {
    std::lock_guard guard(mutex);
    return total;
  }
};

// The power of one frequency in a block of 48 kHz samples, normalised by
// the block's length.
double toneLevel(const std::vector<float>& samples, double frequency) {
  if (samples.empty()) return 0;
  const double n = static_cast<double>(samples.size());
  return tonePower(samples, frequency, 48000) / (n * n);
}

FakeMediaServer::Script twoPeople() {
  FakeMediaServer::Script script;
  script.media = true;
  script.identities = {{"token-me", "u-me:desk"}, {"token-peer", "u-peer:phone"}};
  script.lifetime = std::chrono::milliseconds(90000);
  return script;
}

// The other side of the call: a test tone out, what it hears kept.
struct Peer {
  std::shared_ptr<SoundWindow> heard = std::make_shared<SoundWindow>();
  std::unique_ptr<SignalledRoom> room;

  explicit Peer(int frequency) {
    SignalledRoom::Options options;
    room::RoomMediaOptions media;
    media.audioSource = "audiotestsrc is-live=true wave=sine volume=0.5 freq=" + std::to_string(frequency);
    media.output.onAudio = [heard = heard](const std::string&, const float* samples, std::size_t count) {
      heard->add(samples, count);
    };
    options.media = media;
    room = std::make_unique<SignalledRoom>([](RoomEvent) {}, Clock::system(), options);
  }
};

// This user's side, on the given devices.
std::unique_ptr<SignalledRoom> roomOn(MediaDevices& devices, std::function<void(room::RoomMediaOptions&)> adjust = {}) {
  SignalledRoom::Options options;
  room::RoomMediaOptions media;
  // Only used where the lists hold no microphone or speaker.
  media.audioSource = "audiotestsrc is-live=true wave=sine volume=0.5 freq=300";
  media.output.audioSink = "fakesink async=false sync=false";
  if (adjust) adjust(media);
  options.media = media;
  options.devices = &devices;
  return std::make_unique<SignalledRoom>([](RoomEvent) {}, Clock::system(), options);
}

void join(SignalledRoom& room, FakeMediaServer& server, const std::string& token,
          std::function<void(RoomSettings&)> adjust = {}) {
  RoomSettings settings;
  settings.encryption.sharedKey = kKey;
  if (adjust) adjust(settings);
  await(room.connect(server.url(), token, settings), kWaitMs);
  await(room.setMicrophoneEnabled(true), kWaitMs);
}

std::optional<CameraCapture> smallCapture(std::string camera = {}) {
  CameraCapture capture;
  capture.device.id = std::move(camera);
  capture.width = 320;
  capture.height = 180;
  capture.framesPerSecond = 15;
  return capture;
}

// ---- cameras ----------------------------------------------------------------

QCoro::Task<> turnCameraOn(SignalledRoom& room, std::shared_ptr<bool> started) {
  co_await room.setCameraEnabled(true, smallCapture("cam-smpte"));
  *started = true;
}

struct CameraCall : ::testing::Test {
  FakeMediaServer server{twoPeople()};
  std::shared_ptr<FakeDeviceBackend::Shelf> shelf;
  std::unique_ptr<MediaDevices> devices;

  void SetUp() override {
    auto backend = std::make_unique<FakeDeviceBackend>(FakeDeviceBackend::twoCameras());
    shelf = backend->shelf();
    devices = std::make_unique<MediaDevices>(std::move(backend));
  }
  std::unique_ptr<SignalledRoom> myRoom() {
    return roomOn(*devices, [](room::RoomMediaOptions& media) {
      media.output.onAudio = [](const std::string&, const float*, std::size_t) {};
    });
  }
  std::uint64_t sentPictures(SignalledRoom& room) { return room.media()->sentVideo()->passed.load(); }
  bool freeNow(const char* camera) { return devices->cameraFree(camera); }
};

TEST_F(CameraCall, TheCameraIsHeldWhileCapturedAndFreeWhenOffOrTheCallEnds) {
  auto room = myRoom();
  join(*room, server, "token-me");
  await(room->setCameraEnabled(true, smallCapture()), kWaitMs);
  // No camera chosen: the system's default, opened through the device list.
  EXPECT_FALSE(freeNow("cam-smpte"));
  EXPECT_TRUE(freeNow("cam-ball"));
  EXPECT_GE(shelf->elementsMade, 1);
  ASSERT_TRUE(waitUntil([&] { return sentPictures(*room) > 3; }, kWaitMs));

  // Another camera: the first is let go, the new one held.
  await(room->setCameraCapture(*smallCapture("cam-ball")), kWaitMs);
  EXPECT_TRUE(freeNow("cam-smpte"));
  EXPECT_FALSE(freeNow("cam-ball"));
  const auto before = sentPictures(*room);
  EXPECT_TRUE(waitUntil([&] { return sentPictures(*room) > before + 3; }, kWaitMs));

  await(room->setCameraEnabled(false, std::nullopt), kWaitMs);
  EXPECT_TRUE(freeNow("cam-ball"));
  await(room->setCameraEnabled(true, std::nullopt), kWaitMs);
  EXPECT_FALSE(freeNow("cam-ball")) << "on again with the camera chosen before";

  await(room->disconnect(), kWaitMs);
  EXPECT_TRUE(freeNow("cam-ball"));
  EXPECT_TRUE(freeNow("cam-smpte"));
}

TEST_F(CameraCall, ARoomLetGoWithoutLeavingFreesItsCamera) {
  auto room = myRoom();
  join(*room, server, "token-me");
  await(room->setCameraEnabled(true, smallCapture("cam-ball")), kWaitMs);
  ASSERT_FALSE(freeNow("cam-ball"));
  room.reset();  // how the call manager drops the room of an ended call
  EXPECT_TRUE(freeNow("cam-ball"));
}

TEST_F(CameraCall, TheCameraWaitsForAPreviewToLetGoOfIt) {
  auto room = myRoom();
  join(*room, server, "token-me");
  ASSERT_TRUE(devices->holdCamera("cam-smpte"));  // a preview still closing
  QSignalSpy awaited(devices.get(), &MediaDevices::cameraAwaited);
  auto started = std::make_shared<bool>(false);
  auto starting = turnCameraOn(*room, started);
  // The room asked for the camera, found it busy and waits.
  ASSERT_TRUE(waitUntil([&] { return awaited.count() == 1; }, kWaitMs));
  EXPECT_EQ(awaited.at(0).at(0).toString(), QStringLiteral("cam-smpte"));
  EXPECT_FALSE(*started);
  EXPECT_EQ(shelf->elementsMade, 0) << "the busy camera was not opened a second time";
  devices->releaseCamera("cam-smpte");
  ASSERT_TRUE(waitUntil([&] { return *started; }, kWaitMs));
  EXPECT_FALSE(freeNow("cam-smpte"));
  EXPECT_TRUE(waitUntil([&] { return sentPictures(*room) > 3; }, kWaitMs));
}

TEST_F(CameraCall, ACameraPulledOutFallsBackToTheDefaultOne) {
  auto room = myRoom();
  join(*room, server, "token-me");
  await(room->setCameraEnabled(true, smallCapture("cam-ball")), kWaitMs);
  ASSERT_TRUE(waitUntil([&] { return sentPictures(*room) > 3; }, kWaitMs));

  shelf->unplug("cam-ball");
  ASSERT_TRUE(waitUntil([&] { return !freeNow("cam-smpte"); }, kWaitMs));
  EXPECT_TRUE(freeNow("cam-ball"));
  const auto before = sentPictures(*room);
  EXPECT_TRUE(waitUntil([&] { return sentPictures(*room) > before + 3; }, kWaitMs));

  // The last camera gone as well: nothing is captured or held any more.
  shelf->unplug("cam-smpte");
  ASSERT_TRUE(waitUntil([&] { return freeNow("cam-smpte"); }, kWaitMs));
}

// ---- microphones and speakers -----------------------------------------------

// The private sound server's microphones and speakers by their node names,
// opened with the PulseAudio elements. (GStreamer keeps one PulseAudio
// device provider per process, which goes on talking to the first server a
// test started; the device monitor over the sound server is checked in a
// test of its own.)
class SoundServerDevices final : public MediaDeviceBackend {
 public:
  const std::shared_ptr<FakeDeviceBackend::Shelf>& shelf() const { return shelf_; }

  void watch(std::function<void()> changed) override {
    std::lock_guard hold(shelf_->lock);
    shelf_->changed = std::move(changed);
  }
  std::vector<MediaDevice> devices() const override {
    std::lock_guard hold(shelf_->lock);
    return shelf_->devices;
  }
  GstElement* createElement(const MediaDevice& device) const override {
    {
      std::lock_guard hold(shelf_->lock);
      if (std::none_of(shelf_->devices.begin(), shelf_->devices.end(),
                       [&](const MediaDevice& d) { return d.id == device.id; }))
        return nullptr;
    }
    GstElement* element =
        gst_element_factory_make(device.kind == MediaDeviceKind::speaker ? "pulsesink" : "pulsesrc", nullptr);
    if (element) g_object_set(element, "device", device.id.c_str(), nullptr);
    return element;
  }

 private:
  std::shared_ptr<FakeDeviceBackend::Shelf> shelf_ = std::make_shared<FakeDeviceBackend::Shelf>();
};

class SoundCall : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    if (!sound_.start(&why)) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(sound_.addToneMicrophone("voice_1", 500));
    ASSERT_TRUE(sound_.addToneMicrophone("voice_2", 1000));
    auto backend = std::make_unique<SoundServerDevices>();
    shelf = backend->shelf();
    shelf->devices = {{MediaDeviceKind::microphone, "voice_1", "Voice 1", true},
                      {MediaDeviceKind::microphone, "voice_2", "Voice 2", false},
                      {MediaDeviceKind::speaker, "spk_a", "Speaker A", true},
                      {MediaDeviceKind::speaker, "spk_b", "Speaker B", false}};
    devices = std::make_unique<MediaDevices>(std::move(backend));
  }
  void TearDown() override {
    devices.reset();
    sound_.stop();
  }

  PrivateSoundServer sound_;
  std::shared_ptr<FakeDeviceBackend::Shelf> shelf;
  std::unique_ptr<MediaDevices> devices;
};

TEST_F(SoundCall, AMicrophonePickedDuringTheCallIsWhatTheOtherSideHears) {
  FakeMediaServer server(twoPeople());
  auto me = roomOn(*devices);
  Peer peer(660);
  join(*me, server, "token-me");
  join(*peer.room, server, "token-peer");

  const auto heardTone = [&](int tone) {
    return peer.heard->count() >= 48000 && std::abs(dominantFrequency(peer.heard->last()) - tone) <= 10;
  };
  const auto heard = [&] { return std::to_string(dominantFrequency(peer.heard->last())) + " Hz"; };
  ASSERT_TRUE(waitUntil([&] { return heardTone(500); }, kWaitMs)) << "heard " << heard();

  devices->selectMicrophone("voice_2");
  EXPECT_TRUE(waitUntil([&] { return heardTone(1000); }, kWaitMs)) << "heard " << heard();
  // Switched under the published track: nothing was published again.
  EXPECT_EQ(server.requestsOf(sig::SignalRequest::kAddTrack).size(), 2u);

  // A microphone plugged in during the call, picked, and pulled out again:
  // the call goes back to the system's default microphone.
  const auto module = sound_.addToneMicrophone("voice_3", 1500);
  ASSERT_TRUE(module);
  shelf->plug({MediaDeviceKind::microphone, "voice_3", "Voice 3", false});
  ASSERT_TRUE(waitUntil([&] { return devices->microphones().size() == 3; }, kWaitMs));
  devices->selectMicrophone("voice_3");
  EXPECT_TRUE(waitUntil([&] { return heardTone(1500); }, kWaitMs)) << "heard " << heard();
  ASSERT_TRUE(sound_.pactl({"unload-module", *module}));
  shelf->unplug("voice_3");
  EXPECT_TRUE(waitUntil([&] { return heardTone(500); }, kWaitMs)) << "heard " << heard();
}

// What a speaker of the private server plays, read from its monitor.
class SpeakerTap {
 public:
  explicit SpeakerTap(const std::string& sinkName) {
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(("pulsesrc device=" + sinkName +
                                  ".monitor ! audioconvert ! audioresample ! "
                                  "audio/x-raw,format=F32LE,channels=1,rate=48000 ! appsink name=out sync=false")
                                     .c_str(),
                                 &error);
    if (error) g_error_free(error);
    if (!pipeline_) return;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
      GstSample* sample = gst_app_sink_pull_sample(appsink);
      if (!sample) return GST_FLOW_EOS;
      GstMapInfo map;
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        static_cast<SoundWindow*>(data)->add(reinterpret_cast<const float*>(map.data), map.size / sizeof(float));
        gst_buffer_unmap(buffer, &map);
      }
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &window_, nullptr);
    gst_object_unref(sink);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  ~SpeakerTap() {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  double level(double tone) { return toneLevel(window_.last(), tone); }
  std::size_t samples() { return window_.count(); }

 private:
  GstElement* pipeline_ = nullptr;
  SoundWindow window_;
};

TEST_F(SoundCall, ASpeakerPickedDuringTheCallIsWhereTheCallIsHeard) {
  FakeMediaServer server(twoPeople());
  auto me = roomOn(*devices);
  Peer peer(660);
  join(*me, server, "token-me");
  join(*peer.room, server, "token-peer");

  const std::string first = devices->currentSpeaker()->id;
  const std::string second = "spk_b";
  ASSERT_EQ(first, "spk_a");
  SpeakerTap firstTap(first);
  SpeakerTap secondTap(second);
  // A clear tone is well above this; the sine of a silent speaker's monitor
  // is zero.
  constexpr double kAudible = 1e-4;
  ASSERT_TRUE(waitUntil([&] { return firstTap.samples() >= 48000 && firstTap.level(660) > kAudible; }, kWaitMs))
      << "the peer's tone never came out of " << first;

  devices->selectSpeaker(second);
  EXPECT_TRUE(waitUntil([&] { return secondTap.level(660) > kAudible; }, kWaitMs))
      << "the peer's tone never came out of " << second << " (" << secondTap.samples() << " samples read, first "
      << firstTap.level(660) << ")";
  EXPECT_TRUE(waitUntil([&] { return firstTap.level(660) < kAudible / 100; }, kWaitMs))
      << "the first speaker still plays the call";
}

// No speaker in the lists and the fallback's sound server gone, as on a
// desktop without one: the room says nobody is heard, instead of playing
// into nothing. A speaker that turns up (the server back) takes the call's
// sound, the room says so, and the other side is heard there.
TEST_F(SoundCall, SpeakersThatCannotOpenAreReportedUntilOneTurnsUp) {
  shelf->unplug("spk_a");
  shelf->unplug("spk_b");
  ASSERT_TRUE(waitUntil([&] { return devices->speakers().empty(); }, kWaitMs));
  FakeMediaServer server(twoPeople());
  std::vector<RoomEvent> events;
  std::mutex eventsLock;
  SignalledRoom::Options options;
  room::RoomMediaOptions media;
  media.audioSource = "audiotestsrc is-live=true wave=sine volume=0.5 freq=300";
  media.output.audioSink = "pulsesink server=unix:/nonexistent/plimo-no-sound-server";
  options.media = media;
  options.devices = devices.get();
  SignalledRoom me(
      [&](RoomEvent event) {
        std::lock_guard hold(eventsLock);
        events.push_back(event);
      },
      Clock::system(), options);
  Peer peer(660);
  join(me, server, "token-me");
  join(*peer.room, server, "token-peer");
  EXPECT_TRUE(me.snapshot().speakersMissing);

  SpeakerTap tap("spk_a");
  shelf->plug({MediaDeviceKind::speaker, "spk_a", "Speaker A", true});
  ASSERT_TRUE(waitUntil([&] { return !me.snapshot().speakersMissing; }, kWaitMs));
  {
    std::lock_guard hold(eventsLock);
    EXPECT_NE(std::find(events.begin(), events.end(), RoomEvent::soundOutputChanged), events.end());
  }
  EXPECT_TRUE(waitUntil([&] { return tap.samples() >= 48000 && tap.level(660) > 1e-4; }, kWaitMs))
      << "the peer's tone never came out of the speaker that turned up";
}

// The other side's voice comes out of this computer's speaker and back into
// its microphone (here the microphone hears the speaker directly). With echo
// cancellation the other side hears far less of itself than without: a
// fifth to a fortieth of it in runs here, depending on how fast the
// canceller settles, while a canceller that is not wired up leaves it as it
// is. Half is asked for.
TEST_F(SoundCall, EchoCancellationKeepsTheOtherSideFromHearingItself) {
  ASSERT_TRUE(sound_.pactl({"load-module", "module-remap-source", "master=spk_a.monitor", "source_name=room_mic"}));
  shelf->plug({MediaDeviceKind::microphone, "room_mic", "Room", false});
  ASSERT_TRUE(waitUntil([&] { return devices->microphones().size() == 3; }, kWaitMs));
  devices->selectMicrophone("room_mic");

  const auto echoLevel = [&](bool cancel) {
    FakeMediaServer server(twoPeople());
    auto me = roomOn(*devices);
    Peer peer(660);
    // Only the echo canceller differs between the two calls.
    join(*me, server, "token-me", [&](RoomSettings& settings) {
      settings.echoCancellation = cancel;
      settings.noiseSuppression = false;
      settings.autoGainControl = false;
    });
    join(*peer.room, server, "token-peer");
    // Some seconds of the echo, for the canceller to settle.
    EXPECT_TRUE(waitUntil([&] { return peer.heard->count() >= 8 * 48000; }, kWaitMs));
    return toneLevel(peer.heard->last(), 660);
  };
  const double without = echoLevel(false);
  const double with = echoLevel(true);
  RecordProperty("echo_level_without", std::to_string(without));
  RecordProperty("echo_level_with", std::to_string(with));
  EXPECT_GT(without, 1e-4) << "the echo path carries the tone back";
  EXPECT_LT(with, without / 2) << "with " << with << ", without " << without;
}

}  // namespace
}  // namespace plimo::call_room_devices_test
