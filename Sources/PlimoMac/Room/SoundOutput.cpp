#include "PlimoMac/Room/SoundOutput.h"

#include "PlimoMac/Room/SoundDevice.h"

#include "PlimoTransport/Async.h"

#include <atomic>
#include <utility>

namespace plimo::room {

namespace {

// A speaker joins a pipeline that already plays: it must not wait to
// preroll (which would take the whole pipeline back to paused), and it must
// not offer its own clock (the pipeline keeps the one it runs on). It plays
// what comes as it comes: the mixer already hands out sound at the clock's
// pace, and a speaker swapped in mid-call would otherwise throw away
// everything until it learnt the stream's delay.
void prepareSpeaker(GstElement* speaker) {
  GObjectClass* type = G_OBJECT_GET_CLASS(speaker);
  if (g_object_class_find_property(type, "async")) g_object_set(speaker, "async", FALSE, nullptr);
  if (g_object_class_find_property(type, "sync")) g_object_set(speaker, "sync", FALSE, nullptr);
  if (g_object_class_find_property(type, "provide-clock")) g_object_set(speaker, "provide-clock", FALSE, nullptr);
}

// Opens `speaker` and tells whether it reaches a device. One that cannot
// even be opened is replaced by a stand-in that swallows the sound: left
// closed in the running pipeline it would stop the mix for good, and a
// speaker that comes later would play nothing.
bool openOrStandIn(GstElement*& speaker) {
  if (openDevice(speaker)) return true;
  GstState state = GST_STATE_NULL;
  gst_element_get_state(speaker, &state, nullptr, 0);
  if (state == GST_STATE_NULL) {
    GstElement* standIn = gst_element_factory_make_full("fakesink", "sync", FALSE, "async", FALSE, nullptr);
    if (standIn) {
      gst_object_unref(speaker);
      speaker = GST_ELEMENT(gst_object_ref_sink(standIn));
    }
  }
  return false;
}

bool hasFactory(const char* name) {
  GstElementFactory* found = gst_element_factory_find(name);
  if (found) gst_object_unref(found);
  return found != nullptr;
}

}  // namespace

// A speaker change waiting until no sound is on its way into the speaker.
struct SoundOutput::Swap {
  GstElement* pipeline;
  GstElement* last;
  std::shared_ptr<GstElement*> current;
  GstElement* next;  // our reference until it is in the pipeline
};

SoundOutput::SoundOutput(GstElement* pipeline, GstElement* speaker, bool echoProbe) : pipeline_(pipeline) {
  if (!speaker) return;
  gst_object_ref_sink(speaker);
  // Mixing runs on its own clock even before any track arrives, so the echo
  // probe always has a far end to report (silence while nobody speaks).
  GstElement* mixer = gst_element_factory_make_full("audiomixer", "force-live", TRUE, "latency",
                                                    static_cast<guint64>(50 * GST_MSECOND), nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resample = gst_element_factory_make("audioresample", nullptr);
  GstElement* shape = gst_element_factory_make("capsfilter", nullptr);
  GstElement* probe = nullptr;
  if (echoProbe && hasFactory("webrtcechoprobe")) {
    static std::atomic<int> serial{0};
    probeName_ = "plimo-echo-probe-" + std::to_string(++serial);
    probe = gst_element_factory_make("webrtcechoprobe", probeName_->c_str());
  }
  GstElement* out = gst_element_factory_make("audioconvert", nullptr);
  if (!mixer || !convert || !resample || !shape || !out || (echoProbe && probeName_ && !probe)) {
    for (GstElement* e : {mixer, convert, resample, shape, probe, out, speaker})
      if (e) gst_object_unref(e);
    probeName_.reset();
    return;
  }
  // The probe takes 16-bit sound at the rates the echo canceller knows.
  GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1");
  g_object_set(shape, "caps", caps, nullptr);
  gst_caps_unref(caps);
  prepareSpeaker(speaker);
  // Opened before it joins, so a speaker without a device is known at once.
  heard_ = openOrStandIn(speaker);
  gst_bin_add_many(GST_BIN(pipeline_), mixer, convert, resample, shape, out, speaker, nullptr);
  bool linked = gst_element_link_many(mixer, convert, resample, shape, nullptr);
  if (probe) {
    gst_bin_add(GST_BIN(pipeline_), probe);
    linked = linked && gst_element_link_many(shape, probe, out, nullptr);
  } else {
    linked = linked && gst_element_link(shape, out);
  }
  linked = linked && gst_element_link(out, speaker);
  for (GstElement* e : {speaker, out, probe, shape, resample, convert, mixer})
    if (e) gst_element_sync_state_with_parent(e);
  speaker_ = std::make_shared<GstElement*>(speaker);
  gst_object_unref(speaker);  // the pipeline holds it now
  last_ = out;
  if (linked) mixer_ = mixer;
}

SoundOutput::~SoundOutput() = default;

GstPad* SoundOutput::newInput() {
  if (!mixer_) return nullptr;
  return gst_element_request_pad_simple(mixer_, "sink_%u");
}

bool SoundOutput::setSpeaker(GstElement* speaker) {
  if (!speaker) return false;
  gst_object_ref_sink(speaker);
  if (!mixer_) {
    gst_object_unref(speaker);
    return false;
  }
  prepareSpeaker(speaker);
  heard_ = openOrStandIn(speaker);
  // The exchange happens while no buffer is in the old speaker: in the
  // calling thread at once when the stream is idle, else in the streaming
  // thread right after the buffer on its way.
  GstPad* feeding = gst_element_get_static_pad(last_, "src");
  auto* swap = new Swap{pipeline_, last_, speaker_, speaker};
  gst_pad_add_probe(
      feeding, GST_PAD_PROBE_TYPE_IDLE,
      [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
        auto* swap = static_cast<Swap*>(data);
        GstElement* old = *swap->current;
        gst_element_unlink(swap->last, old);
        gst_element_set_state(old, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(swap->pipeline), old);
        gst_bin_add(GST_BIN(swap->pipeline), swap->next);
        gst_element_link(swap->last, swap->next);
        gst_element_sync_state_with_parent(swap->next);
        *swap->current = swap->next;
        gst_object_unref(std::exchange(swap->next, nullptr));  // the pipeline holds it now
        // The new speaker learns how far behind the stream it must play.
        GstElement* pipeline = GST_ELEMENT(gst_object_ref(swap->pipeline));
        postToEventLoop([pipeline] {
          gst_bin_recalculate_latency(GST_BIN(pipeline));
          gst_object_unref(pipeline);
        });
        return GST_PAD_PROBE_REMOVE;
      },
      swap,
      [](gpointer data) {
        auto* swap = static_cast<Swap*>(data);
        if (swap->next) gst_object_unref(swap->next);  // never swapped in
        delete swap;
      });
  gst_object_unref(feeding);
  return true;
}

void SoundOutput::updateLatency() {
  if (mixer_) gst_bin_recalculate_latency(GST_BIN(pipeline_));
}

}  // namespace plimo::room
