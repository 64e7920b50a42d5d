/*
 * Tells whether a sink ends in a real device from its state and the factory names of the elements
 * in it; openDevice raises it to READY first, so an automatic sink has chosen by the time
 * reachesDevice looks inside.
 */
#include "PlimoMac/Room/SoundDevice.h"

#include <cstring>

namespace plimo::room {

namespace {

bool isFake(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (!factory) return false;
  const char* name = GST_OBJECT_NAME(factory);
  return std::strcmp(name, "fakesink") == 0 || std::strcmp(name, "fakeaudiosink") == 0;
}

}  // namespace

bool reachesDevice(GstElement* sink) {
  if (!sink || isFake(sink)) return false;
  GstState state = GST_STATE_NULL;
  // The zero timeout reads the state as it is now, without waiting for a change under way.
  gst_element_get_state(sink, &state, nullptr, 0);
  if (state < GST_STATE_READY) return false;
  if (!GST_IS_BIN(sink)) return true;
  // An automatic sink holds the one it chose.
  bool fake = false;
  bool any = false;
  GstIterator* children = gst_bin_iterate_recurse(GST_BIN(sink));
  GValue child = G_VALUE_INIT;
  for (bool more = true; more;) {
    switch (gst_iterator_next(children, &child)) {
      case GST_ITERATOR_OK:
        any = true;
        fake = fake || isFake(static_cast<GstElement*>(g_value_get_object(&child)));
        g_value_reset(&child);
        break;
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(children);
        // The children changed during the walk, so it starts over and forgets what it saw.
        any = fake = false;
        break;
      default:
        more = false;
        break;
    }
  }
  g_value_unset(&child);
  gst_iterator_free(children);
  // An empty bin has chosen nothing, so it counts as no device.
  return any && !fake;
}

bool openDevice(GstElement* sink) {
  if (!sink) return false;
  if (gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(sink, GST_STATE_NULL);
    return false;
  }
  return reachesDevice(sink);
}

}  // namespace plimo::room
