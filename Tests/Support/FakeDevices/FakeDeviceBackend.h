#pragma once

// A device list for tests: cameras that are GStreamer test patterns
// (videotestsrc), microphones that are test tones, speakers that swallow
// sound. Devices can be plugged in and out while a test runs.

#include "PlimoMac/Services/Calls/MediaDevices.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plimo::test {

class FakeDeviceBackend final : public MediaDeviceBackend {
 public:
  // The state the backend reads; shared so a test keeps a handle after
  // handing the backend to its MediaDevices.
  struct Shelf {
    std::mutex lock;
    std::vector<MediaDevice> devices;
    std::function<void()> changed;
    int elementsMade = 0;

    void plug(MediaDevice device);
    void unplug(const std::string& id);
  };

  explicit FakeDeviceBackend(std::vector<MediaDevice> devices = {});
  const std::shared_ptr<Shelf>& shelf() const { return shelf_; }

  // Two cameras ("cam-smpte" with colour bars, the default, and "cam-ball"),
  // no microphones or speakers.
  static std::vector<MediaDevice> twoCameras();

  void watch(std::function<void()> changed) override;
  std::vector<MediaDevice> devices() const override;
  GstElement* createElement(const MediaDevice& device) const override;

 private:
  std::shared_ptr<Shelf> shelf_ = std::make_shared<Shelf>();
};

}  // namespace plimo::test
