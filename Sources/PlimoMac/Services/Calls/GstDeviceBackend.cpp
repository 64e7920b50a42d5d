// The device lists of GStreamer's device monitor.

#include "PlimoMac/Services/Calls/MediaDevices.h"

#include <gst/gst.h>

#include <mutex>

namespace plimo {

namespace {

// A device's identifier: the element factory and the element's own "device"
// value (a PulseAudio node name, a V4L2 path), which stays the same while the
// device is plugged in and is what the element opens. Providers whose
// elements have no such property fall back to the display name.
std::string monitorDeviceID(GstDevice* device, const std::string& name) {
  // Joins the factory name and the device value: a v4l2src whose device is "/dev/video0" gives
  // "v4l2src:/dev/video0". The id stays empty until a form fits, so the bare name is the last
  // resort, when no element can be made.
  std::string id;
  if (GstElement* element = gst_device_create_element(device, nullptr)) {
    // A new element's reference is floating; sinking it makes this function the owner, so that the
    // unref below frees the element. It is made only to be asked and never runs.
    gst_object_ref_sink(element);
    GstElementFactory* factory = gst_element_get_factory(element);
    const std::string factoryName = factory ? GST_OBJECT_NAME(factory) : "element";
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "device")) {
      gchar* value = nullptr;
      g_object_get(element, "device", &value, nullptr);
      if (value) id = factoryName + ":" + value;
      g_free(value);
    }
    if (id.empty()) id = factoryName + ":" + name;
    gst_object_unref(element);
  }
  return id.empty() ? name : id;
}

// PulseAudio also lists what each speaker plays as an audio source of class "monitor"; without
// this test those would be offered as microphones.
bool isMonitorOfSpeaker(GstDevice* device) {
  GstStructure* properties = gst_device_get_properties(device);
  if (!properties) return false;
  const gchar* deviceClass = gst_structure_get_string(properties, "device.class");
  // The text belongs to the structure, so it is compared before the structure is freed.
  const bool monitor = deviceClass && std::string(deviceClass) == "monitor";
  gst_structure_free(properties);
  return monitor;
}

// A device without properties or without the field counts as not default.
bool isSystemDefault(GstDevice* device) {
  GstStructure* properties = gst_device_get_properties(device);
  if (!properties) return false;
  gboolean value = FALSE;
  const bool found = gst_structure_get_boolean(properties, "is-default", &value);
  gst_structure_free(properties);
  return found && value;
}

class DeviceMonitorBackend final : public MediaDeviceBackend {
 public:
  DeviceMonitorBackend() {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    monitor_ = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor_, "Video/Source", nullptr);
    gst_device_monitor_add_filter(monitor_, "Audio/Source", nullptr);
    gst_device_monitor_add_filter(monitor_, "Audio/Sink", nullptr);
  }

  ~DeviceMonitorBackend() override {
    // The handler holds a bare `this`, so the monitor is stopped and the handler taken off the bus
    // before the members go.
    if (started_) gst_device_monitor_stop(monitor_);
    GstBus* bus = gst_device_monitor_get_bus(monitor_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(monitor_);
  }

  void watch(std::function<void()> changed) override {
    changed_ = std::move(changed);
    // A sync handler runs on the provider's thread and needs no GLib main
    // loop; the owner moves the report to its own thread.
    GstBus* bus = gst_device_monitor_get_bus(monitor_);
    // The callback is stored and the handler installed before the start, so the first report
    // already finds both in place.
    gst_bus_set_sync_handler(bus, &DeviceMonitorBackend::onMessage, this, nullptr);
    gst_object_unref(bus);
    started_ = gst_device_monitor_start(monitor_);
  }

  std::vector<MediaDevice> devices() const override {
    // The lock keeps listing and opening apart. onMessage does not take it.
    std::lock_guard lock(lock_);
    std::vector<MediaDevice> list;
    GList* found = gst_device_monitor_get_devices(monitor_);
    for (GList* item = found; item; item = item->next) {
      GstDevice* device = GST_DEVICE(item->data);
      std::optional<MediaDeviceKind> kind;
      // The first matching class wins. A speaker's monitor fails the microphone test, is no sink
      // either, and so is left out of the list.
      if (gst_device_has_classes(device, "Video/Source")) kind = MediaDeviceKind::camera;
      else if (gst_device_has_classes(device, "Audio/Source") && !isMonitorOfSpeaker(device))
        kind = MediaDeviceKind::microphone;
      else if (gst_device_has_classes(device, "Audio/Sink")) kind = MediaDeviceKind::speaker;
      if (!kind) continue;
      gchar* display = gst_device_get_display_name(device);
      const std::string name = display ? display : "";
      g_free(display);
      list.push_back({*kind, monitorDeviceID(device, name), name, isSystemDefault(device)});
    }
    // The list and a reference to each device in it belong to the caller; both are given back
    // here.
    g_list_free_full(found, gst_object_unref);
    return list;
  }

  // Finds the device again by working out each id anew, since a MediaDevice carries only texts.
  // The search ends at the first element made, which is returned still floating; without a match
  // the result is null.
  GstElement* createElement(const MediaDevice& wanted) const override {
    std::lock_guard lock(lock_);
    GstElement* element = nullptr;
    GList* found = gst_device_monitor_get_devices(monitor_);
    for (GList* item = found; item && !element; item = item->next) {
      GstDevice* device = GST_DEVICE(item->data);
      gchar* display = gst_device_get_display_name(device);
      const std::string name = display ? display : "";
      g_free(display);
      if (monitorDeviceID(device, name) == wanted.id) element = gst_device_create_element(device, nullptr);
    }
    g_list_free_full(found, gst_object_unref);
    return element;
  }

 private:
  static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<DeviceMonitorBackend*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_DEVICE_ADDED:
      case GST_MESSAGE_DEVICE_REMOVED:
      case GST_MESSAGE_DEVICE_CHANGED:
        if (self->changed_) self->changed_();
        break;
      default:
        break;
    }
    gst_message_unref(message);
    // With GST_BUS_DROP the message is not queued on the bus, which nobody reads here, and the
    // handler has to unref it itself.
    return GST_BUS_DROP;
  }

  GstDeviceMonitor* monitor_ = nullptr;
  bool started_ = false;
  std::function<void()> changed_;
  mutable std::mutex lock_;
};

}  // namespace

std::unique_ptr<MediaDeviceBackend> makeDeviceMonitorBackend() { return std::make_unique<DeviceMonitorBackend>(); }

}  // namespace plimo
