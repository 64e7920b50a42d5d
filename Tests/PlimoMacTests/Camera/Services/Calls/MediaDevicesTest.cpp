// The device lists: over the test backend (choices, hot-plug, one user per
// camera) and over GStreamer's device monitor on a private sound server.

#include "FakeDevices/FakeDeviceBackend.h"
#include "Harness/PrivateSoundServer.h"
#include "Harness/Await.h"
#include "PlimoMac/Services/Calls/MediaDevices.h"

#include <QSignalSpy>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace plimo {
namespace {

using test::FakeDeviceBackend;

std::vector<std::string> deviceIDs(const std::vector<MediaDevice>& devices) {
  std::vector<std::string> ids;
  for (const MediaDevice& d : devices) ids.push_back(d.id);
  return ids;
}

std::string elementFactory(GstElement* element) {
  if (!element) return "none";
  gst_object_ref_sink(element);
  const std::string name = GST_OBJECT_NAME(gst_element_get_factory(element));
  gst_object_unref(element);
  return name;
}

std::vector<MediaDevice> deskDevices() {
  auto devices = FakeDeviceBackend::twoCameras();
  devices.push_back({MediaDeviceKind::microphone, "mic-1", "Built-in", false});
  devices.push_back({MediaDeviceKind::microphone, "mic-2", "Headset", true});
  devices.push_back({MediaDeviceKind::speaker, "spk-1", "Speakers", false});
  return devices;
}

TEST(MediaDevicesTest, ListsByKindAndChoosesTheSystemDefaultUntilTheUserPicks) {
  MediaDevices devices(std::make_unique<FakeDeviceBackend>(deskDevices()));
  EXPECT_EQ(deviceIDs(devices.cameras()), (std::vector<std::string>{"cam-smpte", "cam-ball"}));
  EXPECT_EQ(deviceIDs(devices.microphones()), (std::vector<std::string>{"mic-1", "mic-2"}));
  EXPECT_EQ(deviceIDs(devices.speakers()), (std::vector<std::string>{"spk-1"}));
  // Marked default wins; without a mark the first of the kind.
  EXPECT_EQ(devices.currentMicrophone()->id, "mic-2");
  EXPECT_EQ(devices.currentSpeaker()->id, "spk-1");
  EXPECT_EQ(devices.systemDefault(MediaDeviceKind::camera)->id, "cam-smpte");

  QSignalSpy changed(&devices, &MediaDevices::changed);
  devices.selectMicrophone("mic-1");
  EXPECT_EQ(devices.currentMicrophone()->id, "mic-1");
  EXPECT_EQ(changed.count(), 1);
}

TEST(MediaDevicesTest, FollowsDevicesPluggedInAndOut) {
  auto backend = std::make_unique<FakeDeviceBackend>(deskDevices());
  auto shelf = backend->shelf();
  MediaDevices devices(std::move(backend));
  devices.selectMicrophone("mic-usb");  // not plugged in yet
  EXPECT_EQ(devices.currentMicrophone()->id, "mic-2");

  QSignalSpy changed(&devices, &MediaDevices::changed);
  shelf->plug({MediaDeviceKind::microphone, "mic-usb", "USB Mic", false});
  ASSERT_TRUE(test::waitUntil([&] { return changed.count() > 0; }));
  EXPECT_EQ(devices.currentMicrophone()->id, "mic-usb");

  // Pulled out again: back to the system's default, not to nothing.
  shelf->unplug("mic-usb");
  ASSERT_TRUE(test::waitUntil([&] { return devices.microphones().size() == 2; }));
  EXPECT_EQ(devices.currentMicrophone()->id, "mic-2");

  shelf->unplug("cam-smpte");
  ASSERT_TRUE(test::waitUntil([&] { return devices.cameras().size() == 1; }));
  EXPECT_EQ(devices.systemDefault(MediaDeviceKind::camera)->id, "cam-ball");
  EXPECT_EQ(devices.createElement(MediaDeviceKind::camera, "cam-smpte"), nullptr);
}

TEST(MediaDevicesTest, OpensDevicesAsElementsOfTheirKind) {
  MediaDevices devices(std::make_unique<FakeDeviceBackend>(deskDevices()));
  EXPECT_EQ(elementFactory(devices.createElement(MediaDeviceKind::camera, "cam-ball")), "videotestsrc");
  EXPECT_EQ(elementFactory(devices.createElement(MediaDeviceKind::microphone, "mic-1")), "audiotestsrc");
  EXPECT_EQ(elementFactory(devices.createElement(MediaDeviceKind::speaker, "spk-1")), "fakesink");
  // The kind is part of the lookup.
  EXPECT_EQ(devices.createElement(MediaDeviceKind::microphone, "cam-ball"), nullptr);
  EXPECT_EQ(devices.createElement(MediaDeviceKind::camera, "nope"), nullptr);
}

TEST(MediaDevicesTest, ACameraHasOneUserAtATime) {
  MediaDevices devices(std::make_unique<FakeDeviceBackend>(deskDevices()));
  QSignalSpy released(&devices, &MediaDevices::cameraReleased);
  EXPECT_TRUE(devices.holdCamera("cam-smpte"));
  EXPECT_FALSE(devices.holdCamera("cam-smpte"));
  EXPECT_TRUE(devices.holdCamera("cam-ball"));
  EXPECT_FALSE(devices.cameraFree("cam-smpte"));
  devices.releaseCamera("cam-smpte");
  EXPECT_TRUE(devices.cameraFree("cam-smpte"));
  ASSERT_TRUE(test::waitUntil([&] { return released.count() == 1; }));
  EXPECT_EQ(released.at(0).at(0).toString(), QStringLiteral("cam-smpte"));
  devices.releaseCamera("cam-smpte");  // twice: nothing more to announce
  devices.releaseCamera("cam-ball");
  // Announcements come in order: the ball's is the next one after the bars'.
  ASSERT_TRUE(test::waitUntil([&] { return released.count() >= 2; }));
  EXPECT_EQ(released.count(), 2);
  EXPECT_EQ(released.at(1).at(0).toString(), QStringLiteral("cam-ball"));
}

// GStreamer's device monitor on a private PulseAudio server: its speakers
// and microphones, without the speakers' monitors.
class DeviceMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    if (!sound_.start(&why)) GTEST_SKIP() << why.toStdString();
  }
  test::PrivateSoundServer sound_;
};

TEST_F(DeviceMonitorTest, ListsTheSoundServersDevices) {
  MediaDevices devices(makeDeviceMonitorBackend());
  auto names = [](const std::vector<MediaDevice>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.name);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(devices.speakers()), (std::vector<std::string>{"Speaker_A", "Speaker_B"}));
  EXPECT_EQ(names(devices.microphones()),
            (std::vector<std::string>{"Sine source at 440 Hz", "Sine source at 880 Hz"}));
  // No camera on this machine.
  EXPECT_TRUE(devices.cameras().empty());
  ASSERT_TRUE(devices.currentSpeaker().has_value());

  // The identifier opens that very device.
  for (const MediaDevice& mic : devices.microphones()) {
    GstElement* element = devices.createElement(MediaDeviceKind::microphone, mic.id);
    ASSERT_NE(element, nullptr);
    gst_object_ref_sink(element);
    gchar* opened = nullptr;
    g_object_get(element, "device", &opened, nullptr);
    EXPECT_EQ(mic.id, std::string("pulsesrc:") + opened);
    g_free(opened);
    gst_object_unref(element);
  }
  // Hot-plug is checked over the test backend: GStreamer keeps one PulseAudio
  // provider per process, and a second monitor after the first one has
  // stopped does not hear of devices loaded later.
}

}  // namespace
}  // namespace plimo
