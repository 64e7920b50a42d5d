#pragma once

// Whether a sound sink really plays to a device. GStreamer's automatic sink
// does not fail when no output can be opened (no sound server, no card): it
// stands in a fake sink that swallows the sound at the clock's pace, so a
// player would look as if it played and a call as if it could be heard.

#include <gst/gst.h>

namespace plimo::room {

// True when `sink` (brought to READY at least) has a device to play to:
// false for a fake sink, or an automatic sink that chose one, and for a sink
// still without its device (below READY).
bool reachesDevice(GstElement* sink);

// Opens `sink`'s device now (takes it to READY) and tells whether it reaches
// one; a sink that cannot be opened is left in NULL.
bool openDevice(GstElement* sink);

}  // namespace plimo::room
