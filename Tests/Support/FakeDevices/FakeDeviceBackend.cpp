/*
 * Keeps a list of devices behind one lock and turns an entry of it into a GStreamer source or
 * sink. Plugging and unplugging change the list through the shared Shelf and then call the
 * callback set by watch(), which carries no details: whoever wants the new list reads it through
 * devices(). createElement() looks the device up in the same list before it builds anything.
 */
#include "FakeDevices/FakeDeviceBackend.h"

#include <gst/gst.h>

#include <algorithm>

namespace plimo::test {

void FakeDeviceBackend::Shelf::plug(MediaDevice device) {
  std::function<void()> report;
  {
    std::lock_guard hold(lock);
    devices.push_back(std::move(device));
    // Copied under the lock but called after its release: std::mutex is not recursive, so a
    // callback that calls devices() would otherwise deadlock.
    report = changed;
  }
  if (report) report();
}

void FakeDeviceBackend::Shelf::unplug(const std::string& id) {
  std::function<void()> report;
  {
    std::lock_guard hold(lock);
    // An unknown id removes nothing, yet the callback still runs.
    std::erase_if(devices, [&](const MediaDevice& d) { return d.id == id; });
    report = changed;
  }
  if (report) report();
}

FakeDeviceBackend::FakeDeviceBackend(std::vector<MediaDevice> devices) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  shelf_->devices = std::move(devices);
}

std::vector<MediaDevice> FakeDeviceBackend::twoCameras() {
  return {{MediaDeviceKind::camera, "cam-smpte", "Test Camera Bars", true},
          {MediaDeviceKind::camera, "cam-ball", "Test Camera Ball", false}};
}

void FakeDeviceBackend::watch(std::function<void()> changed) {
  std::lock_guard hold(shelf_->lock);
  shelf_->changed = std::move(changed);
}

std::vector<MediaDevice> FakeDeviceBackend::devices() const {
  std::lock_guard hold(shelf_->lock);
  return shelf_->devices;
}

GstElement* FakeDeviceBackend::createElement(const MediaDevice& device) const {
  {
    std::lock_guard hold(shelf_->lock);
    const bool present = std::any_of(shelf_->devices.begin(), shelf_->devices.end(),
                                     [&](const MediaDevice& d) { return d.id == device.id; });
    // Presence is judged by id alone, at the moment of the call; an unplugged device gives null
    // and is not counted in elementsMade.
    if (!present) return nullptr;
    ++shelf_->elementsMade;
  }
  GstElement* element = nullptr;
  switch (device.kind) {
    case MediaDeviceKind::camera:
      element = gst_element_factory_make("videotestsrc", nullptr);
      // Bars for the first camera, a moving ball for the others, so a switch
      // shows in the picture.
      gst_util_set_object_arg(G_OBJECT(element), "pattern", device.id == "cam-smpte" ? "smpte" : "ball");
      // A live source paces its frames by the clock, as a camera does, instead of running as fast
      // as the pipeline takes them.
      g_object_set(element, "is-live", TRUE, nullptr);
      break;
    case MediaDeviceKind::microphone:
      element = gst_element_factory_make("audiotestsrc", nullptr);
      g_object_set(element, "is-live", TRUE, nullptr);
      break;
    case MediaDeviceKind::speaker:
      element = gst_element_factory_make("fakesink", nullptr);
      break;
  }
  return element;
}

}  // namespace plimo::test
