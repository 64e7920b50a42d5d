#include "PlimoMac/Room/MediaBranches.h"

#include "PlimoMac/Room/Vp8Packets.h"
#include "PlimoMac/Room/WebRtcPeer.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/rtp/gstrtphdrext.h>
#include <gst/video/video-event.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace plimo::room {

namespace {

// RTP packets stay below the path's usual MTU with room for SRTP and the
// transport's headers.
constexpr std::size_t kMaxRtpPayload = 1100;

struct CryptState {
  std::unique_ptr<FrameEncryptor> encryptor;
  std::unique_ptr<FrameDecryptor> decryptor;
  std::shared_ptr<FrameCounts> counts;

  // The buffer's frame transformed; none when it is dropped.
  GstBuffer* transform(GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return nullptr;
    const std::span<const std::uint8_t> frame(map.data, map.size);
    std::optional<Bytes> out = encryptor ? encryptor->encrypt(frame) : decryptor->decrypt(frame);
    gst_buffer_unmap(buffer, &map);
    if (!out) {
      ++counts->dropped;
      return nullptr;
    }
    ++counts->passed;
    GstBuffer* replaced = out->empty() ? gst_buffer_new() : gst_buffer_new_memdup(out->data(), out->size());
    gst_buffer_copy_into(replaced, buffer, GST_BUFFER_COPY_METADATA, 0, -1);
    return replaced;
  }
};

GstPadProbeReturn cryptProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* state = static_cast<CryptState*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstBuffer* replaced = state->transform(buffer);
    if (!replaced) return GST_PAD_PROBE_DROP;
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = replaced;
    return GST_PAD_PROBE_OK;
  }
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    GstBufferList* replaced = gst_buffer_list_new();
    for (guint i = 0; i < gst_buffer_list_length(list); ++i)
      if (GstBuffer* out = state->transform(gst_buffer_list_get(list, i))) gst_buffer_list_add(replaced, out);
    gst_buffer_list_unref(list);
    GST_PAD_PROBE_INFO_DATA(info) = replaced;
    return GST_PAD_PROBE_OK;
  }
  return GST_PAD_PROBE_OK;
}

void addCryptProbe(GstPad* pad, CryptState* state) {
  gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    cryptProbe, state, [](gpointer data) { delete static_cast<CryptState*>(data); });
}

GstElement* parseBin(const std::string& description, bool ghostPads) {
  GError* error = nullptr;
  GstElement* bin = gst_parse_bin_from_description(description.c_str(), ghostPads, &error);
  if (error) {
    g_error_free(error);
    if (bin) gst_object_unref(bin);
    return nullptr;
  }
  return bin;
}

GstPad* namedPad(GstElement* bin, const char* element, const char* pad) {
  GstElement* found = gst_bin_get_by_name(GST_BIN(bin), element);
  if (!found) return nullptr;
  GstPad* result = gst_element_get_static_pad(found, pad);
  gst_object_unref(found);
  return result;
}

// The payloader named "pay" in `bin` writes each frame's level into its
// packets.
void addAudioLevelExtension(GstElement* bin) {
  GstElement* payloader = gst_bin_get_by_name(GST_BIN(bin), "pay");
  if (!payloader) return;
  if (GstRTPHeaderExtension* extension = gst_rtp_header_extension_create_from_uri(kAudioLevelExtensionUri)) {
    gst_rtp_header_extension_set_id(extension, kAudioLevelExtensionId);
    g_signal_emit_by_name(payloader, "add-extension", extension);
    gst_object_unref(extension);
  }
  gst_object_unref(payloader);
}

// The extension as the offer names it: the same form the payloader puts
// into its caps (no direction, voice activity flag on), so both agree.
void offerAudioLevelExtension(GstCaps* caps) {
  GValue entry = G_VALUE_INIT;
  gst_value_array_init(&entry, 3);
  for (const char* part : {"", kAudioLevelExtensionUri, "vad=on"}) {
    GValue text = G_VALUE_INIT;
    g_value_init(&text, G_TYPE_STRING);
    g_value_set_string(&text, part);
    gst_value_array_append_and_take_value(&entry, &text);
  }
  const std::string field = "extmap-" + std::to_string(kAudioLevelExtensionId);
  gst_caps_set_value(caps, field.c_str(), &entry);
  g_value_unset(&entry);
}

// Every branch here joins a pipeline that already plays, so none of its
// sinks may wait to preroll: one that does takes the whole pipeline back to
// paused until its first buffer arrives, and a branch added meanwhile (the
// camera right after the microphone) only reaches paused, where its live
// source never starts and its sink never prerolls, so the pipeline never
// plays again.
void playWithoutPreroll(GstElement* bin) {
  GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(bin));
  gst_iterator_foreach(
      elements,
      [](const GValue* item, gpointer) {
        auto* element = GST_ELEMENT(g_value_get_object(item));
        if (GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK) &&
            g_object_class_find_property(G_OBJECT_GET_CLASS(element), "async"))
          g_object_set(element, "async", FALSE, nullptr);
      },
      nullptr);
  gst_iterator_free(elements);
}

// Adds a capture bin to the running pipeline and starts it; on failure the
// bin is stopped and taken out again.
bool joinRunningPipeline(GstElement* pipeline, GstElement* bin) {
  playWithoutPreroll(bin);
  gst_bin_add(GST_BIN(pipeline), bin);
  if (gst_element_sync_state_with_parent(bin)) return true;
  gst_element_set_state(bin, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(pipeline), bin);
  return false;
}

// Stops a capture bin, which closes its device at once, and takes it out.
void leavePipeline(GstElement* pipeline, GstElement*& bin) {
  if (!bin) return;
  gst_element_set_state(bin, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(pipeline), bin);
  bin = nullptr;
}

GstFlowReturn decodedPicture(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  auto* outlet = static_cast<std::shared_ptr<VideoOutlet>*>(data);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  int width = 0, height = 0;
  if (caps) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
  }
  GstMapInfo map;
  if (buffer && width > 0 && height > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    if (map.size >= static_cast<gsize>(width) * height * 4) (*outlet)->deliver(VideoFrame{width, height, map.data});
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// The RGBA pictures reaching `appsink` go to `outlet`.
void deliverPictures(GstElement* appsink, std::shared_ptr<VideoOutlet> outlet) {
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = decodedPicture;
  gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, new std::shared_ptr<VideoOutlet>(std::move(outlet)),
                             [](gpointer data) { delete static_cast<std::shared_ptr<VideoOutlet>*>(data); });
}

std::uint32_t randomSsrc() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::uint32_t>(1, 0xFFFFFFF0u)(generator);
}

}  // namespace

GstElement* elementFromDescription(const std::string& description) { return parseBin(description, true); }

void encryptFramesOn(GstPad* pad, std::shared_ptr<FrameKeyRing> keys, FrameCodec codec,
                     std::shared_ptr<FrameCounts> counts) {
  auto* state = new CryptState{std::make_unique<FrameEncryptor>(std::move(keys), codec), nullptr, std::move(counts)};
  addCryptProbe(pad, state);
}

void decryptFramesOn(GstPad* pad, std::shared_ptr<FrameKeyRing> keys, FrameCodec codec,
                     std::shared_ptr<FrameCounts> counts) {
  auto* state = new CryptState{nullptr, std::make_unique<FrameDecryptor>(std::move(keys), codec), std::move(counts)};
  addCryptProbe(pad, state);
}

// ---- microphone -------------------------------------------------------------

namespace {

// The captured sound at the rate and format the voice processing and the
// encoder take.
constexpr const char* kCapturedSoundCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";

// Hands captured sound to the encoding part without its capture timestamps:
// the encoding part stamps it on arrival, so a new microphone (whose clock
// starts anew) continues the same stream.
GstFlowReturn capturedSound(GstAppSink* sink, gpointer appsrc) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  if (GstBuffer* buffer = gst_sample_get_buffer(sample))
    gst_app_src_push_buffer(GST_APP_SRC(appsrc), gst_buffer_copy_region(buffer, GST_BUFFER_COPY_MEMORY, 0, -1));
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

bool hasElement(const char* factory) {
  GstElementFactory* found = gst_element_factory_find(factory);
  if (found) gst_object_unref(found);
  return found != nullptr;
}

// The voice processing step, or none where the plugin is not installed.
GstElement* voiceProcessor(const VoiceProcessing& voice) {
  if (!hasElement("webrtcdsp")) return nullptr;
  GstElement* dsp = gst_element_factory_make("webrtcdsp", nullptr);
  const bool echo = voice.echoCancellation && voice.echoProbe.has_value();
  g_object_set(dsp, "echo-cancel", echo ? TRUE : FALSE, "gain-control", voice.gainControl ? TRUE : FALSE,
               "noise-suppression", voice.noiseSuppression ? TRUE : FALSE, "high-pass-filter",
               voice.highpassFilter ? TRUE : FALSE, nullptr);
  // The speaker's delay is not known exactly (it plays as sound comes), so
  // the canceller finds it by itself.
  if (echo) g_object_set(dsp, "probe", voice.echoProbe->c_str(), "delay-agnostic", TRUE, nullptr);
  return dsp;
}

}  // namespace

AudioSendBranch::AudioSendBranch(WebRtcPeer& peer, std::shared_ptr<FrameKeyRing> keys, bool muted)
    : pipeline_(peer.pipeline()) {
  // Discontinuous transmission and in-band error correction, as the phones
  // send; no redundant audio (each frame would pass the encryption twice).
  // The encoder keeps its own even timestamps over the capture's arrival
  // times, so switching microphones leaves no jump in the stream. The level
  // element measures each block of sound; the encoder carries the measure
  // over to its frame, the encryption keeps it, and the payloader writes it
  // into the packet's audio-level header extension.
  const std::uint32_t ssrc = randomSsrc();
  const std::string description =
      std::string("appsrc name=capture is-live=true do-timestamp=true format=time caps=\"") + kCapturedSoundCaps +
      "\" ! valve name=valve ! level audio-level-meta=true post-messages=false ! "
      "opusenc name=enc bitrate=32000 dtx=true inband-fec=true frame-size=20 perfect-timestamp=true ! "
      "rtpopuspay name=pay pt=" +
      std::to_string(kOpusPayloadType) + " ssrc=" + std::to_string(ssrc) +
      " ! capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=" +
      std::to_string(kOpusPayloadType) + ",clock-rate=48000\"";
  GstElement* bin = parseBin(description, true);
  if (!bin) return;
  gst_bin_add(GST_BIN(pipeline_), bin);
  valve_ = gst_bin_get_by_name(GST_BIN(bin), "valve");
  gst_object_unref(valve_);  // the bin keeps it
  g_object_set(valve_, "drop", muted ? TRUE : FALSE, nullptr);
  appsrc_ = gst_bin_get_by_name(GST_BIN(bin), "capture");
  gst_object_unref(appsrc_);  // the bin keeps it
  // A stalled encoder never lets sound pile up: the oldest goes first.
  g_object_set(appsrc_, "max-bytes", static_cast<guint64>(48000 * 2 / 5), "leaky-type", 2 /* downstream */,
               nullptr);
  if (GstPad* encoded = namedPad(bin, "enc", "src")) {
    encryptFramesOn(encoded, std::move(keys), FrameCodec::opus, counts_);
    gst_object_unref(encoded);
  }
  addAudioLevelExtension(bin);
  GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name",
                                      G_TYPE_STRING, "OPUS", "payload", G_TYPE_INT, kOpusPayloadType, "clock-rate",
                                      G_TYPE_INT, 48000, "encoding-params", G_TYPE_STRING, "2", "ssrc", G_TYPE_UINT,
                                      ssrc, nullptr);
  offerAudioLevelExtension(caps);
  GstPad* out = gst_element_get_static_pad(bin, "src");
  ok_ = out && peer.addSendPad(out, caps);
  gst_caps_unref(caps);
  if (out) gst_object_unref(out);
  gst_element_sync_state_with_parent(bin);
}

AudioSendBranch::~AudioSendBranch() { stopCapture(); }

void AudioSendBranch::setMuted(bool muted) {
  if (valve_) g_object_set(valve_, "drop", muted ? TRUE : FALSE, nullptr);
}

bool AudioSendBranch::startCapture(GstElement* source, const VoiceProcessing& voice) {
  if (!source) return false;
  gst_object_ref_sink(source);
  // A microphone joins a pipeline that runs on its own clock already.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "provide-clock"))
    g_object_set(source, "provide-clock", FALSE, nullptr);
  stopCapture();
  GstElement* bin = appsrc_ ? parseBin(std::string("audioconvert name=first ! audioresample ! capsfilter caps=\"") +
                                           kCapturedSoundCaps + "\" name=shaped",
                                       false)
                            : nullptr;
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!bin || !sink) {
    for (GstElement* e : {bin, sink, source})
      if (e) gst_object_unref(e);
    return false;
  }
  g_object_set(sink, "sync", FALSE, "max-buffers", 20, "drop", TRUE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = capturedSound;
  // The encoding part outlives every capture (a capture is stopped first).
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, appsrc_, nullptr);
  GstElement* dsp = voiceProcessor(voice);
  GstElement* first = gst_bin_get_by_name(GST_BIN(bin), "first");
  GstElement* shaped = gst_bin_get_by_name(GST_BIN(bin), "shaped");
  gst_bin_add_many(GST_BIN(bin), source, sink, nullptr);
  gst_object_unref(source);  // the bin holds it now
  bool linked = gst_element_link(source, first);
  if (dsp) {
    gst_bin_add(GST_BIN(bin), dsp);
    linked = linked && gst_element_link_many(shaped, dsp, sink, nullptr);
  } else {
    linked = linked && gst_element_link(shaped, sink);
  }
  gst_object_unref(first);
  gst_object_unref(shaped);
  if (!linked) {
    gst_object_unref(bin);
    return false;
  }
  if (!joinRunningPipeline(pipeline_, bin)) return false;
  capture_ = bin;
  return true;
}

void AudioSendBranch::stopCapture() {
  // Closes the device (and lets go of the echo probe) at once.
  leavePipeline(pipeline_, capture_);
}

// ---- camera -----------------------------------------------------------------

// Our VP8 payloader: each encoded frame is encrypted, cut into RTP packets
// and pushed into the connection. One per layer; one capture runs at a time,
// so one streaming thread uses each at a time. Every layer has its own SSRC,
// sequence, timestamps and picture ids, as an RTP stream of its own.
struct VideoSendBranch::Sender {
  GstElement* appsrc = nullptr;
  FrameEncryptor encryptor;
  std::shared_ptr<FrameCounts> counts;
  std::string rid;  // empty: a plain stream without header extensions
  std::uint32_t ssrc = randomSsrc();
  std::uint16_t sequence = static_cast<std::uint16_t>(randomSsrc());
  std::uint32_t timestampBase = randomSsrc();
  std::uint16_t pictureId = static_cast<std::uint16_t>(randomSsrc() & 0x7FFF);
  // A receiver asked for a key frame; the capture's thread passes the request
  // on to the encoder with the next frame.
  std::atomic<bool> keyFrameWanted{false};
  // The transceiver's media id, once negotiated (set on the main thread).
  std::mutex midMutex;
  std::string mid;

  Sender(GstElement* src, std::shared_ptr<FrameKeyRing> keys, std::shared_ptr<FrameCounts> c, std::string r)
      : appsrc(src), encryptor(std::move(keys), FrameCodec::vp8), counts(std::move(c)), rid(std::move(r)) {}

  void setMid(std::string value) {
    std::lock_guard guard(midMutex);
    mid = std::move(value);
  }

  void send(GstBuffer* frame) {
    GstMapInfo map;
    if (!gst_buffer_map(frame, &map, GST_MAP_READ)) return;
    std::optional<Bytes> encrypted = encryptor.encrypt(std::span<const std::uint8_t>(map.data, map.size));
    gst_buffer_unmap(frame, &map);
    if (!encrypted || encrypted->empty()) {
      ++counts->dropped;
      return;
    }
    ++counts->passed;
    if (!GST_BUFFER_FLAG_IS_SET(frame, GST_BUFFER_FLAG_DELTA_UNIT)) ++counts->keyFrames;
    std::string mediaId;
    if (!rid.empty()) {
      std::lock_guard guard(midMutex);
      mediaId = mid;
    }
    const GstClockTime pts = GST_BUFFER_PTS(frame);
    const auto timestamp = static_cast<std::uint32_t>(
        timestampBase + (GST_CLOCK_TIME_IS_VALID(pts) ? gst_util_uint64_scale(pts, 90000, GST_SECOND) : 0));
    const auto packets = vp8Packets(*encrypted, pictureId, kMaxRtpPayload);
    pictureId = (pictureId + 1) & 0x7FFF;
    GstBufferList* list = gst_buffer_list_new_sized(static_cast<guint>(packets.size()));
    for (const auto& packet : packets) {
      GstBuffer* rtp = gst_rtp_buffer_new_allocate(static_cast<guint>(packet.payload.size()), 0, 0);
      GstRTPBuffer view = GST_RTP_BUFFER_INIT;
      gst_rtp_buffer_map(rtp, GST_MAP_WRITE, &view);
      gst_rtp_buffer_set_ssrc(&view, ssrc);
      gst_rtp_buffer_set_seq(&view, sequence++);
      gst_rtp_buffer_set_timestamp(&view, timestamp);
      gst_rtp_buffer_set_payload_type(&view, kVp8PayloadType);
      gst_rtp_buffer_set_marker(&view, packet.marker);
      // The extensions go in first: they move the payload back.
      if (!mediaId.empty())
        gst_rtp_buffer_add_extension_onebyte_header(&view, kMidExtensionId, mediaId.data(),
                                                    static_cast<guint>(mediaId.size()));
      if (!rid.empty())
        gst_rtp_buffer_add_extension_onebyte_header(&view, kRidExtensionId, rid.data(), static_cast<guint>(rid.size()));
      std::memcpy(gst_rtp_buffer_get_payload(&view), packet.payload.data(), packet.payload.size());
      gst_rtp_buffer_unmap(&view);
      GST_BUFFER_PTS(rtp) = pts;
      gst_buffer_list_add(list, rtp);
    }
    gst_app_src_push_buffer_list(GST_APP_SRC(appsrc), list);
  }
};

namespace {

GstFlowReturn encodedFrame(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  auto* sender = static_cast<VideoSendBranch::Sender*>(data);
  if (GstBuffer* buffer = gst_sample_get_buffer(sample)) sender->send(buffer);
  gst_sample_unref(sample);
  if (sender->keyFrameWanted.exchange(false)) {
    GstPad* in = gst_element_get_static_pad(GST_ELEMENT(sink), "sink");
    gst_pad_push_event(in, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(in);
  }
  return GST_FLOW_OK;
}

using Senders = std::vector<std::shared_ptr<VideoSendBranch::Sender>>;

void wantKeyFrame(VideoSendBranch::Sender& sender) {
  ++sender.counts->keyFrameRequests;
  sender.keyFrameWanted = true;
}

// The connection turns a receiver's picture loss indication for a plain
// stream into a request travelling up from the RTP sender; the encoder is not
// upstream of our payloader's source, so the request is handed over by hand.
GstPadProbeReturn keyFrameRequested(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event && gst_video_event_is_force_key_unit(event))
    wantKeyFrame(**static_cast<std::shared_ptr<VideoSendBranch::Sender>*>(data));
  return GST_PAD_PROBE_OK;
}

// What the connection offers for the camera: VP8 with picture loss
// indications; a plain stream names its SSRC, simulcast names its layers'
// stream ids (smallest first) and the extensions that carry them.
GstCaps* cameraCaps(const Senders& senders) {
  GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                      G_TYPE_STRING, "VP8", "payload", G_TYPE_INT, kVp8PayloadType, "clock-rate",
                                      G_TYPE_INT, 90000, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, nullptr);
  if (senders.size() == 1 && senders.front()->rid.empty()) {
    gst_caps_set_simple(caps, "ssrc", G_TYPE_UINT, senders.front()->ssrc, nullptr);
    return caps;
  }
  std::string order;
  for (const auto& sender : senders) {
    gst_caps_set_simple(caps, ("rid-" + sender->rid).c_str(), G_TYPE_STRING, "send", nullptr);
    order += (order.empty() ? "" : ";") + sender->rid;
  }
  gst_caps_set_simple(caps, "a-simulcast", G_TYPE_STRING, ("send " + order).c_str(), nullptr);
  gst_caps_set_simple(caps, ("extmap-" + std::to_string(kMidExtensionId)).c_str(), G_TYPE_STRING, kMidExtensionUri,
                      ("extmap-" + std::to_string(kRidExtensionId)).c_str(), G_TYPE_STRING, kRidExtensionUri, nullptr);
  return caps;
}

}  // namespace

VideoSendBranch::VideoSendBranch(WebRtcPeer& peer, std::shared_ptr<FrameKeyRing> keys, int keyFrameSeconds,
                                 std::vector<SimulcastLayer> layers)
    : pipeline_(peer.pipeline()), keyFrameSeconds_(std::max(1, keyFrameSeconds)), layers_(std::move(layers)) {
  if (layers_.empty()) layers_.push_back(SimulcastLayer{});
  GstElement* appsrc = gst_element_factory_make("appsrc", nullptr);
  if (!appsrc) return;
  // Every layer's packets go through the one source, into the one
  // transceiver.
  for (const auto& layer : layers_) senders_.push_back(std::make_shared<Sender>(appsrc, keys, counts_, layer.rid));
  GstCaps* caps = cameraCaps(senders_);
  g_object_set(appsrc, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", FALSE,
               "max-bytes", static_cast<guint64>(4 << 20), nullptr);
  gst_bin_add(GST_BIN(pipeline_), appsrc);
  GstPad* out = gst_element_get_static_pad(appsrc, "src");
  if (senders_.front()->rid.empty()) {
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, keyFrameRequested,
                      new std::shared_ptr<Sender>(senders_.front()),
                      [](gpointer data) { delete static_cast<std::shared_ptr<Sender>*>(data); });
  } else {
    // The layers' SSRCs are named by no caps (the offer names their stream
    // ids), so the engine cannot pass their key frame requests up this pad;
    // they are taken from the session's feedback instead, each to its layer.
    peer_ = &peer;
    for (const auto& sender : senders_)
      peer.routeKeyFrameRequests(sender->ssrc, [weak = std::weak_ptr<Sender>(sender)] {
        if (const auto layer = weak.lock()) wantKeyFrame(*layer);
      });
  }
  const bool linked = peer.addSendPad(out, caps, std::nullopt, &transceiver_);
  gst_caps_unref(caps);
  gst_object_unref(out);
  gst_element_sync_state_with_parent(appsrc);
  if (linked) appsrc_ = appsrc;
}

VideoSendBranch::~VideoSendBranch() {
  stopCapture();
  if (peer_)
    for (const auto& sender : senders_) peer_->removeKeyFrameRoute(sender->ssrc);
  if (transceiver_) gst_object_unref(transceiver_);
}

void VideoSendBranch::negotiated() {
  if (!transceiver_) return;
  gchar* mid = nullptr;
  g_object_get(transceiver_, "mid", &mid, nullptr);
  if (mid)
    for (const auto& sender : senders_) sender->setMid(mid);
  g_free(mid);
}

bool VideoSendBranch::startCapture(const std::string& source, int width, int height, int framesPerSecond) {
  return startCapture(elementFromDescription(source), width, height, framesPerSecond);
}

bool VideoSendBranch::startCapture(GstElement* source, int width, int height, int framesPerSecond) {
  if (!source) return false;
  gst_object_ref_sink(source);
  stopCapture();
  // Real-time encoding with a key frame now and then besides the ones
  // receivers ask for, so a picture recovers even when a request is lost.
  // Requested key frames come at most four a second, however many receivers
  // (or a misbehaving server) ask: each one costs many times a delta frame.
  // Each layer scales the picture down to its size and encodes it.
  //
  // The own picture leaves through a queue that keeps only the newest
  // frame, so a slow tile never holds the encoder back.
  const int previewWidth = std::min(width, kPreviewWidth) & ~1;
  const int previewHeight = std::max(2, (height * previewWidth / std::max(1, width)) & ~1);
  std::string description = "videoconvert name=first ! tee name=split ";
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    const LayerPicture picture = layerPicture(width, height, layers_[i].scale);
    description += "split. ! queue max-size-buffers=3 max-size-bytes=0 max-size-time=0 ! videoscale ! videorate ! "
                   "video/x-raw,format=I420,width=" + std::to_string(picture.width) +
                   ",height=" + std::to_string(picture.height) + ",framerate=" + std::to_string(framesPerSecond) +
                   "/1 ! vp8enc deadline=1 cpu-used=8 threads=2 lag-in-frames=0 end-usage=cbr target-bitrate=" +
                   std::to_string(picture.bitrate) + " keyframe-max-dist=" +
                   std::to_string(std::max(1, framesPerSecond * keyFrameSeconds_)) +
                   " min-force-key-unit-interval=250000000 ! appsink name=frames" + std::to_string(i) +
                   " sync=false max-buffers=4 emit-signals=false ";
  }
  description +=
      "split. ! queue max-size-buffers=1 max-size-bytes=0 max-size-time=0 leaky=downstream ! "
      "videorate drop-only=true max-rate=" + std::to_string(kPreviewRate) + " ! videoscale ! videoconvert ! "
      "video/x-raw,format=RGBA,width=" + std::to_string(std::max(2, previewWidth)) +
      ",height=" + std::to_string(previewHeight) + " ! appsink name=preview sync=false max-buffers=1 drop=true";
  GstElement* bin = appsrc_ ? parseBin(description, false) : nullptr;
  if (!bin) {
    gst_object_unref(source);
    return false;
  }
  GstElement* first = gst_bin_get_by_name(GST_BIN(bin), "first");
  gst_bin_add(GST_BIN(bin), source);
  gst_object_unref(source);  // the bin holds it now
  const bool linked = gst_element_link(source, first);
  gst_object_unref(first);
  if (!linked) {
    gst_object_unref(bin);
    return false;
  }
  for (std::size_t i = 0; i < senders_.size(); ++i) {
    GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), ("frames" + std::to_string(i)).c_str());
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = encodedFrame;
    // The senders outlive every capture (they are released after the
    // capture stopped), so the callback holds a plain pointer.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, senders_[i].get(), nullptr);
    gst_object_unref(sink);
  }
  GstElement* preview = gst_bin_get_by_name(GST_BIN(bin), "preview");
  deliverPictures(preview, preview_);
  gst_object_unref(preview);
  if (!joinRunningPipeline(pipeline_, bin)) return false;
  capture_ = bin;
  return true;
}

void VideoSendBranch::stopCapture() {
  // Closes the device at once.
  leavePipeline(pipeline_, capture_);
}

// ---- incoming tracks --------------------------------------------------------

namespace {

struct AudioTap {
  std::function<void(const std::string&, const float*, std::size_t)> onAudio;
  std::string msid;
};

GstFlowReturn decodedSound(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  auto* tap = static_cast<AudioTap*>(data);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    tap->onAudio(tap->msid, reinterpret_cast<const float*>(map.data), map.size / sizeof(float));
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

}  // namespace

std::optional<ReceivedKind> buildReceiveBranch(GstElement* pipeline, GstPad* pad, std::shared_ptr<FrameKeyRing> keys,
                                               const ReceiveOutput& output, const std::string& msid,
                                               std::shared_ptr<VideoOutlet> outlet,
                                               std::shared_ptr<FrameCounts> counts) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  std::string encoding;
  if (caps && gst_caps_get_size(caps) > 0) {
    if (const char* name = gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name"))
      encoding = name;
  }
  if (caps) gst_caps_unref(caps);

  ReceivedKind kind = ReceivedKind::other;
  std::string description;
  if (encoding == "VP8") {
    kind = ReceivedKind::video;
    // A picture starts at a key frame: a subscriber that joins late or loses
    // a packet asks the sender for one rather than waiting for the next.
    description =
        "queue ! rtpvp8depay name=depay wait-for-keyframe=true request-keyframe=true ! vp8dec ! videoconvert ! "
        "video/x-raw,format=RGBA ! "
        "appsink name=out sync=false max-buffers=2 drop=true";
  } else if (encoding == "OPUS") {
    kind = ReceivedKind::audio;
    description = "queue ! rtpopusdepay name=depay ! opusdec plc=true ! audioconvert ! audioresample ! ";
    if (output.onAudio) description += "audio/x-raw,format=F32LE,channels=1,rate=48000 ! appsink name=out sync=false";
    else if (output.playback) description += "capsfilter caps=audio/x-raw,rate=48000";  // into the shared output, linked below
    else description += output.audioSink;
  } else {
    description = "fakesink";
  }
  GstElement* bin = parseBin(description, true);
  if (!bin) return std::nullopt;
  if (GstPad* depayloaded = namedPad(bin, "depay", "src")) {
    decryptFramesOn(depayloaded, std::move(keys), kind == ReceivedKind::video ? FrameCodec::vp8 : FrameCodec::opus,
                    std::move(counts));
    gst_object_unref(depayloaded);
  }
  if (GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "out")) {
    if (kind == ReceivedKind::video) {
      deliverPictures(sink, std::move(outlet));
    } else {
      GstAppSinkCallbacks callbacks{};
      callbacks.new_sample = decodedSound;
      gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new AudioTap{output.onAudio, msid},
                                 [](gpointer data) { delete static_cast<AudioTap*>(data); });
    }
    gst_object_unref(sink);
  }
  playWithoutPreroll(bin);
  gst_bin_add(GST_BIN(pipeline), bin);
  if (kind == ReceivedKind::audio && !output.onAudio && output.playback) {
    GstPad* decoded = gst_element_get_static_pad(bin, "src");
    GstPad* mixed = output.playback();
    const bool joined = decoded && mixed && gst_pad_link(decoded, mixed) == GST_PAD_LINK_OK;
    if (decoded) gst_object_unref(decoded);
    if (mixed) gst_object_unref(mixed);
    if (!joined) {
      gst_bin_remove(GST_BIN(pipeline), bin);
      return std::nullopt;
    }
  }
  gst_element_sync_state_with_parent(bin);
  GstPad* in = gst_element_get_static_pad(bin, "sink");
  const bool linked = in && gst_pad_link(pad, in) == GST_PAD_LINK_OK;
  if (in) gst_object_unref(in);
  if (!linked) return std::nullopt;
  return kind;
}

}  // namespace plimo::room
