// The pre-join preview's controller over a scripted session (which camera
// is installed when, in which order, on which thread), and the real
// GStreamer session delivering test-pattern frames.

#include "FakeDevices/FakeDeviceBackend.h"
#include "Harness/Await.h"
#include "PlimoMac/Services/Calls/CameraPreview.h"

#include <QSignalSpy>
#include <QThread>
#include <QVideoSink>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>

namespace plimo {
namespace {

using test::FakeDeviceBackend;

// What the worker did, in order. Like a real camera, a device somebody else
// holds cannot be opened.
struct SessionLog {
  std::mutex lock;
  std::vector<std::string> steps;
  std::set<std::string> threads;
  std::set<std::string> failing;
  // Runs on the worker before each step; lets a test hold the worker.
  std::function<void()> gate;

  void add(std::string step) {
    std::lock_guard hold(lock);
    steps.push_back(std::move(step));
    threads.insert(QThread::currentThread()->objectName().toStdString());
  }
  std::vector<std::string> all() {
    std::lock_guard hold(lock);
    return steps;
  }
};

class ScriptedSession final : public PreviewSession {
 public:
  ScriptedSession(MediaDevices& devices, std::shared_ptr<SessionLog> log)
      : cameras_(devices.cameraUse()), log_(std::move(log)) {}
  ~ScriptedSession() override { letGo(); }

  bool install(const std::string& id, GstElement* source) override {
    if (log_->gate) log_->gate();
    if (source) gst_object_unref(gst_object_ref_sink(source));
    letGo();
    bool fails = false;
    {
      std::lock_guard hold(log_->lock);
      fails = log_->failing.contains(id);
    }
    if (fails || !source || !cameras_->hold(id)) {
      log_->add("fail " + id);
      return false;
    }
    held_ = id;
    log_->add("install " + id);
    return true;
  }
  void stop() override {
    if (log_->gate) log_->gate();
    letGo();
    log_->add("stop");
  }

 private:
  void letGo() {
    if (held_) cameras_->release(*held_);
    held_.reset();
  }
  std::shared_ptr<CameraUse> cameras_;
  std::shared_ptr<SessionLog> log_;
  std::optional<std::string> held_;
};

class CameraPreviewTest : public ::testing::Test {
 protected:
  CameraPreviewTest() {
    auto backend = std::make_unique<FakeDeviceBackend>(FakeDeviceBackend::twoCameras());
    shelf_ = backend->shelf();
    devices_ = std::make_unique<MediaDevices>(std::move(backend));
    log_ = std::make_shared<SessionLog>();
  }
  std::unique_ptr<CameraPreviewController> controller() {
    return std::make_unique<CameraPreviewController>(*devices_, std::make_unique<ScriptedSession>(*devices_, log_));
  }
  // Waits for the worker to have done `count` steps.
  bool steps(size_t count) {
    return test::waitUntil([&] { return log_->all().size() >= count; });
  }

  std::shared_ptr<FakeDeviceBackend::Shelf> shelf_;
  std::unique_ptr<MediaDevices> devices_;
  std::shared_ptr<SessionLog> log_;
};

TEST_F(CameraPreviewTest, PicksTheWantedCameraOnceAndSwitchesWithoutStopping) {
  auto preview = controller();
  QSignalSpy settled(preview.get(), &CameraPreviewController::settled);
  preview->use(std::nullopt);  // the default: the bars
  preview->use(std::nullopt);  // a redraw while the switch is on its way
  ASSERT_TRUE(test::waitUntil([&] { return settled.count() == 1; }));
  preview->use(std::string("cam-smpte"));  // the same camera by name
  EXPECT_EQ(preview->state(), CameraPreviewController::State::running);
  EXPECT_EQ(preview->held(), std::optional<std::string>("cam-smpte"));

  preview->use(std::string("cam-ball"));
  ASSERT_TRUE(test::waitUntil([&] { return settled.count() == 2; }));
  // An unplugged pick shows the default camera again.
  preview->use(std::string("cam-gone"));
  ASSERT_TRUE(test::waitUntil([&] { return settled.count() == 3; }));
  EXPECT_EQ(log_->all(), (std::vector<std::string>{"install cam-smpte", "install cam-ball", "install cam-smpte"}));
  // All of it on the preview's own worker.
  EXPECT_EQ(log_->threads, (std::set<std::string>{"plimo.prejoin.camera"}));
}

TEST_F(CameraPreviewTest, WithoutAnyCameraNothingStarts) {
  shelf_->unplug("cam-smpte");
  shelf_->unplug("cam-ball");
  ASSERT_TRUE(test::waitUntil([&] { return devices_->cameras().empty(); }));
  auto preview = controller();
  preview->use(std::nullopt);
  preview->use(std::string("cam-smpte"));
  EXPECT_EQ(preview->state(), CameraPreviewController::State::idle);
  // The worker does its jobs in order: the stop ordered now is the first.
  preview->stop();
  ASSERT_TRUE(steps(1));
  EXPECT_EQ(log_->all(), std::vector<std::string>{"stop"});
}

TEST_F(CameraPreviewTest, StopRunsAfterAPendingSwitch) {
  std::promise<void> open;
  auto opened = open.get_future().share();
  log_->gate = [opened] { opened.wait(); };
  auto preview = controller();
  preview->use(std::string("cam-ball"));
  preview->stop();
  preview->use(std::string("cam-smpte"));  // after the stop: nothing
  open.set_value();
  // The stop is the last job ever ordered; the switch's report has run.
  ASSERT_TRUE(steps(2));
  test::drainPostedEvents();
  EXPECT_EQ(log_->all(), (std::vector<std::string>{"install cam-ball", "stop"}));
  EXPECT_EQ(preview->state(), CameraPreviewController::State::stopped);
  EXPECT_TRUE(devices_->cameraFree("cam-ball"));
}

TEST_F(CameraPreviewTest, AfterAFailedSwitchThePreviousCameraCanBePickedAgain) {
  auto preview = controller();
  QSignalSpy settled(preview.get(), &CameraPreviewController::settled);
  preview->use(std::string("cam-smpte"));
  ASSERT_TRUE(test::waitUntil([&] { return settled.count() == 1; }));
  log_->failing.insert("cam-ball");
  preview->use(std::string("cam-ball"));
  ASSERT_TRUE(test::waitUntil([&] { return settled.count() == 2; }));
  EXPECT_EQ(preview->held(), std::nullopt);
  // Redraws do not hammer the failing camera.
  preview->use(std::string("cam-ball"));
  preview->use(std::string("cam-ball"));
  // Back to the bars: opened again, not taken for still installed.
  preview->use(std::string("cam-smpte"));
  ASSERT_TRUE(test::waitUntil([&] { return settled.count() == 3; }));
  EXPECT_EQ(log_->all(), (std::vector<std::string>{"install cam-smpte", "fail cam-ball", "install cam-smpte"}));
  EXPECT_EQ(preview->held(), std::optional<std::string>("cam-smpte"));

  // A change of the devices lets the failed camera be tried once more.
  log_->failing.clear();
  preview->use(std::string("cam-ball"));
  ASSERT_TRUE(test::waitUntil([&] { return settled.count() == 4; }));
  EXPECT_EQ(log_->all().back(), "install cam-ball");
}

TEST_F(CameraPreviewTest, TheCallsCameraWaitsForThePreviewToLetGo) {
  auto preview = controller();
  QSignalSpy settled(preview.get(), &CameraPreviewController::settled);
  preview->use(std::nullopt);
  ASSERT_TRUE(test::waitUntil([&] { return settled.count() == 1; }));

  // The sheet closes (the preview's stop is still on the worker) and the
  // call opens the same camera at once.
  std::promise<void> release;
  auto released = release.get_future().share();
  log_->gate = [released] { released.wait(); };
  preview->stop();
  EXPECT_FALSE(devices_->holdCamera("cam-smpte"));  // opened now, it would be busy
  bool taken = false;
  // A named coroutine lambda: its captures must outlive the suspended task.
  auto take = [&]() -> QCoro::Task<> {
    co_await takeCamera(*devices_, "cam-smpte");
    taken = true;
  };
  QSignalSpy awaited(devices_.get(), &MediaDevices::cameraAwaited);
  auto taking = take();
  ASSERT_TRUE(test::waitUntil([&] { return awaited.count() == 1; }));  // found busy, waiting
  EXPECT_FALSE(taken);
  release.set_value();
  ASSERT_TRUE(test::waitUntil([&] { return taken; }));
  EXPECT_EQ(log_->all().back(), "stop");
  EXPECT_FALSE(devices_->cameraFree("cam-smpte"));
  devices_->releaseCamera("cam-smpte");
}

// The real session: test-pattern frames through GStreamer into a video sink.
TEST_F(CameraPreviewTest, GStreamerSessionDeliversFramesAndLetsGoOfTheCamera) {
  QVideoSink sink;
  std::atomic<int> frames = 0;
  QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&](const QVideoFrame& frame) {
    if (frame.isValid() && frame.width() > 0 && frame.width() <= 640) ++frames;
  });
  QPointer<QVideoSink> target(&sink);
  auto preview = std::make_unique<CameraPreviewController>(
      *devices_, makeGstPreviewSession(*devices_, [target](const QVideoFrame& frame) {
        QMetaObject::invokeMethod(target.data(), [target, frame] {
          if (target) target->setVideoFrame(frame);
        });
      }));
  preview->use(std::string("cam-smpte"));
  ASSERT_TRUE(test::waitUntil([&] { return frames >= 10; }, 20000)) << frames;
  EXPECT_FALSE(devices_->cameraFree("cam-smpte"));
  // SMPTE bars start with a light grey bar on the left.
  const QImage picture = sink.videoFrame().toImage();
  ASSERT_FALSE(picture.isNull());
  const QColor left = picture.pixelColor(10, 10);
  EXPECT_GT(left.red(), 150);
  EXPECT_GT(left.green(), 150);

  preview->use(std::string("cam-ball"));
  ASSERT_TRUE(test::waitUntil([&] { return devices_->cameraFree("cam-smpte") && !devices_->cameraFree("cam-ball"); }));
  preview.reset();
  ASSERT_TRUE(test::waitUntil([&] { return devices_->cameraFree("cam-ball"); }));
}

}  // namespace
}  // namespace plimo
