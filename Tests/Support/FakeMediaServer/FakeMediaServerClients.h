#pragma once

// The fake media server's state per client and per forwarded track; shared
// by its signalling and its media halves.

#include "FakeMediaServer/FakeMediaServer.h"

#include "PlimoMac/Room/WebRtcPeer.h"

#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/rtp/gstrtphdrext.h>
#include <gst/video/video-event.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace plimo::test {

namespace fake_media {
inline constexpr std::uint8_t kTrailerIvLength = 0x0C;
inline constexpr std::uint8_t kTrailerKeyIndex = 0x00;
}  // namespace fake_media

// Where a VP8 packet starts a frame: whether it is a key frame and, for a
// key frame, its picture size. Both are in the clear in an encrypted frame
// (the frame encryption leaves the frame tag and the key frame header as
// they are), so the server reads them without the key. None for a packet
// that continues a frame, or that is too short to tell.
struct Vp8FrameStart {
  bool keyFrame = false;
  int width = 0;
  int height = 0;
};
inline std::optional<Vp8FrameStart> vp8FrameStart(const std::uint8_t* payload, std::size_t size) {
  // The payload descriptor (RFC 7741): its first byte, then the extension
  // byte and the optional fields it announces.
  if (size < 1) return std::nullopt;
  const bool start = (payload[0] & 0x10) && (payload[0] & 0x07) == 0;
  std::size_t at = 1;
  if (payload[0] & 0x80) {
    if (size < 2) return std::nullopt;
    const std::uint8_t extension = payload[1];
    at = 2;
    if (extension & 0x80) at += (size > at && (payload[at] & 0x80)) ? 2 : 1;  // picture id, 7 or 15 bits
    if (extension & 0x40) at += 1;                                            // TL0PICIDX
    if (extension & 0x30) at += 1;                                            // TID/KEYIDX
  }
  if (!start || size <= at) return std::nullopt;
  const std::uint8_t* frame = payload + at;
  const std::size_t frameSize = size - at;
  Vp8FrameStart result;
  result.keyFrame = (frame[0] & 0x01) == 0;
  // A key frame's tag (3 bytes), start code (9d 01 2a), width and height.
  if (result.keyFrame && frameSize >= 10 && frame[3] == 0x9d && frame[4] == 0x01 && frame[5] == 0x2a) {
    result.width = (frame[6] | (frame[7] << 8)) & 0x3fff;
    result.height = (frame[8] | (frame[9] << 8)) & 0x3fff;
  }
  return result;
}

// Where the picture id sits in a VP8 payload descriptor and how many bits it
// has (7 or 15); none when the descriptor carries none.
struct Vp8PictureIdField {
  std::size_t offset = 0;
  int bits = 0;
};
inline std::optional<Vp8PictureIdField> vp8PictureIdField(const std::uint8_t* payload, std::size_t size) {
  if (size < 3 || !(payload[0] & 0x80) || !(payload[1] & 0x80)) return std::nullopt;
  if (payload[2] & 0x80) {
    if (size < 4) return std::nullopt;
    return Vp8PictureIdField{2, 15};
  }
  return Vp8PictureIdField{2, 7};
}

// A quality a simulcast layer's stream id stands for, as real media servers
// read them: "q" low, "h" medium, "f" (or none, a plain stream) high.
inline plimo::room::signal::VideoQuality qualityOfRid(const std::string& rid) {
  if (rid == "q") return plimo::room::signal::LOW;
  if (rid == "h") return plimo::room::signal::MEDIUM;
  return plimo::room::signal::HIGH;
}

// One published track as the server forwards it. Each of its RTP streams
// (one, or one per simulcast layer) comes in on a pad of its own, whose
// streaming thread pushes its packets here; the main thread adds layers and
// targets. A simulcast track reaches each target as one stream: the layer
// the target gets, switched only where a key frame starts, under one SSRC
// with continuous sequence numbers and timestamps, as a media server that
// picks layers does. What is fixed before the first packet (kind,
// participant, extensions) is read without the lock.
struct FakeMediaServer::Forwarded {
  // Key frame requests reach a layer's publisher through the engine: up
  // from the end of its pad, or, for a layer taken off before the engine's
  // demultiplexer, up from there, naming its SSRC.
  struct Layer {
    GstElement* publisherSink = nullptr;
    GstPad* upstream = nullptr;
    std::uint32_t ssrc = 0;
    int payload = 0;
    LayerTraffic traffic;
  };
  struct Target {
    GstElement* appsrc = nullptr;  // our reference
    std::string subscriberSid;
    plimo::room::signal::VideoQuality wanted = plimo::room::signal::HIGH;
    int current = -1;  // the layer it gets; none before the first key frame
    std::uint16_t sequence = 0;
    std::uint32_t timestampOffset = 0;
    std::uint32_t lastTimestamp = 0;
    // Each layer numbers its pictures on its own; a receiver that orders
    // pictures by those numbers must see them go on across a switch.
    std::uint16_t pictureIdOffset = 0;
    std::uint16_t lastPictureId = 0;
  };

  std::mutex mutex;
  std::vector<Target> targets;
  std::vector<Layer> layers;
  bool simulcast = false;  // the track was published with more than one layer
  GstCaps* caps = nullptr;
  bool video = false;
  std::string participantSid;
  std::string room;
  std::string trackSid;  // known once bound on the main thread
  TrackTraffic traffic;
  // Audio: the id of the level extension the publisher offered (0: none),
  // its reader and where the levels go. Video: the id of the stream id
  // extension (0: none).
  int levelExtensionId = 0;
  GstRTPHeaderExtension* levelReader = nullptr;
  std::shared_ptr<SpeakerActivity> speakers;
  int ridExtensionId = 0;
  std::uint32_t outSsrc = 0;  // a simulcast track's SSRC towards every target

  ~Forwarded() {
    for (auto& target : targets) gst_object_unref(target.appsrc);
    for (auto& layer : layers) {
      if (layer.publisherSink) gst_object_unref(layer.publisherSink);
      if (layer.upstream) gst_object_unref(layer.upstream);
    }
    if (caps) gst_caps_unref(caps);
    if (levelReader) gst_object_unref(levelReader);
  }

  // The level (dB below full scale) an audio packet carries; none without.
  std::optional<int> levelOf(GstRTPBuffer& rtp) const {
    if (!levelReader || levelExtensionId <= 0) return std::nullopt;
    const auto id = static_cast<guint8>(levelExtensionId);
    gpointer data = nullptr;
    guint size = 0;
    guint8 appBits = 0;
    GstRTPHeaderExtensionFlags form = GST_RTP_HEADER_EXTENSION_ONE_BYTE;
    if (!gst_rtp_buffer_get_extension_onebyte_header(&rtp, id, 0, &data, &size)) {
      form = GST_RTP_HEADER_EXTENSION_TWO_BYTE;
      if (!gst_rtp_buffer_get_extension_twobytes_header(&rtp, &appBits, id, 0, &data, &size)) return std::nullopt;
    }
    GstBuffer* scratch = gst_buffer_new();
    std::optional<int> level;
    if (gst_rtp_header_extension_read(levelReader, form, static_cast<const guint8*>(data), size, scratch))
      if (const GstAudioLevelMeta* meta = gst_buffer_get_audio_level_meta(scratch)) level = meta->level;
    gst_buffer_unref(scratch);
    return level;
  }

  // The stream id a packet names; empty without.
  std::string ridOf(GstRTPBuffer& rtp) const {
    if (ridExtensionId <= 0) return {};
    gpointer data = nullptr;
    guint size = 0;
    if (!gst_rtp_buffer_get_extension_onebyte_header(&rtp, static_cast<guint8>(ridExtensionId), 0, &data, &size))
      return {};
    return std::string(static_cast<const char*>(data), size);
  }

  // The layer a target wanting `quality` gets: the best one not above it,
  // else the smallest. Locked.
  int layerFor(plimo::room::signal::VideoQuality quality) const {
    int best = -1;
    int smallest = -1;
    for (int i = 0; i < static_cast<int>(layers.size()); ++i) {
      const auto q = qualityOfRid(layers[static_cast<std::size_t>(i)].traffic.rid);
      if (smallest < 0 || q < qualityOfRid(layers[static_cast<std::size_t>(smallest)].traffic.rid)) smallest = i;
      if (q <= quality && (best < 0 || q > qualityOfRid(layers[static_cast<std::size_t>(best)].traffic.rid))) best = i;
    }
    return best >= 0 ? best : smallest;
  }

  // Asks the publisher for a key frame of a layer.
  void requestKeyFrame(int layer) {
    GstElement* sink = nullptr;
    GstPad* upstream = nullptr;
    std::uint32_t ssrc = 0;
    int payload = 0;
    {
      std::lock_guard guard(mutex);
      if (layer < 0 || layer >= static_cast<int>(layers.size())) return;
      ++traffic.keyFrameRequests;
      const Layer& chosen = layers[static_cast<std::size_t>(layer)];
      if ((sink = chosen.publisherSink)) gst_object_ref(sink);
      if ((upstream = chosen.upstream)) gst_object_ref(upstream);
      ssrc = chosen.ssrc;
      payload = chosen.payload;
    }
    if (sink) {
      gst_element_send_event(sink, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
      gst_object_unref(sink);
    } else if (upstream) {
      // A picture loss indication for the layer's SSRC and payload type, as
      // the session reads them from a request.
      GstEvent* request = gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, FALSE, 0);
      gst_structure_set(gst_event_writable_structure(request), "ssrc", G_TYPE_UINT, ssrc, "payload", G_TYPE_UINT,
                        static_cast<guint>(payload), nullptr);
      gst_pad_push_event(upstream, request);
      gst_object_unref(upstream);
    }
  }

  void packet(int layer, GstBuffer* buffer) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
    const guint size = gst_rtp_buffer_get_payload_len(&rtp);
    const auto* payload = static_cast<const std::uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
    const bool frameEnd = !video || gst_rtp_buffer_get_marker(&rtp);
    const std::optional<int> level = video ? std::nullopt : levelOf(rtp);
    const std::optional<Vp8FrameStart> start = video ? vp8FrameStart(payload, size) : std::nullopt;
    const std::string rid = video ? ridOf(rtp) : std::string();
    const std::uint32_t ssrc = gst_rtp_buffer_get_ssrc(&rtp);
    const std::uint32_t timestamp = gst_rtp_buffer_get_timestamp(&rtp);
    const std::optional<Vp8PictureIdField> pictureIdField = video ? vp8PictureIdField(payload, size) : std::nullopt;
    std::optional<std::uint16_t> pictureId;
    if (pictureIdField)
      pictureId = pictureIdField->bits == 15 ? static_cast<std::uint16_t>(((payload[2] & 0x7F) << 8) | payload[3])
                                             : static_cast<std::uint16_t>(payload[2] & 0x7F);
    const bool encrypted = size >= 2 && payload[size - 2] == fake_media::kTrailerIvLength &&
                           payload[size - 1] == fake_media::kTrailerKeyIndex;
    gst_rtp_buffer_unmap(&rtp);
    if (level && speakers) speakers->heard(participantSid, *level, std::chrono::steady_clock::now());

    std::lock_guard guard(mutex);
    if (layer < 0 || layer >= static_cast<int>(layers.size())) return;
    ++traffic.packets;
    if (level) ++traffic.levelPackets;
    if (frameEnd) {
      ++traffic.frames;
      if (size == 0) ++traffic.emptyFrames;
      else if (encrypted) ++traffic.encryptedFrames;
    }
    LayerTraffic& stats = layers[static_cast<std::size_t>(layer)].traffic;
    stats.ssrc = ssrc;
    if (stats.rid.empty()) stats.rid = rid;
    ++stats.packets;
    if (frameEnd) ++stats.frames;
    if (start && start->keyFrame) {
      ++stats.keyFrames;
      if (start->width > 0) {
        stats.width = start->width;
        stats.height = start->height;
      }
    }
    for (auto& target : targets) {
      if (!simulcast) {
        gst_app_src_push_buffer(GST_APP_SRC(target.appsrc), gst_buffer_ref(buffer));
        continue;
      }
      const int wanted = layerFor(target.wanted);
      if (target.current != layer) {
        // Another layer is taken over where one of its key frames starts,
        // so the receiver's decoder can go on with it.
        if (layer != wanted || !start || !start->keyFrame) continue;
        target.timestampOffset = target.current < 0 ? 0 : target.lastTimestamp + 3000 - timestamp;
        if (pictureId) target.pictureIdOffset = target.current < 0 ? 0 : target.lastPictureId + 1 - *pictureId;
        target.current = layer;
        ++stats.switchesIn;
      }
      GstBuffer* copy = gst_buffer_copy(buffer);
      GstRTPBuffer out = GST_RTP_BUFFER_INIT;
      if (gst_rtp_buffer_map(copy, GST_MAP_WRITE, &out)) {
        gst_rtp_buffer_set_ssrc(&out, outSsrc);
        gst_rtp_buffer_set_seq(&out, target.sequence++);
        target.lastTimestamp = timestamp + target.timestampOffset;
        gst_rtp_buffer_set_timestamp(&out, target.lastTimestamp);
        // The layers' own extensions mean nothing to the subscriber.
        gst_rtp_buffer_remove_extension_data(&out);
        auto* written = static_cast<std::uint8_t*>(gst_rtp_buffer_get_payload(&out));
        if (pictureId && pictureIdField) {
          const std::uint16_t mask = pictureIdField->bits == 15 ? 0x7FFF : 0x7F;
          const auto id = static_cast<std::uint16_t>((*pictureId + target.pictureIdOffset) & mask);
          target.lastPictureId = id;
          if (pictureIdField->bits == 15) {
            written[pictureIdField->offset] = static_cast<std::uint8_t>(0x80 | (id >> 8));
            written[pictureIdField->offset + 1] = static_cast<std::uint8_t>(id & 0xFF);
          } else {
            written[pictureIdField->offset] = static_cast<std::uint8_t>(id);
          }
        }
        gst_rtp_buffer_unmap(&out);
      }
      ++stats.forwardedPackets;
      gst_app_src_push_buffer(GST_APP_SRC(target.appsrc), copy);
    }
  }
};

// One RTP stream arriving on a pad of a publisher's connection: a track, or
// one layer of a simulcast track once the main thread has bound it.
struct FakeMediaServer::PublishedStream {
  std::mutex mutex;
  std::shared_ptr<Forwarded> track;
  int layer = 0;

  void packet(GstBuffer* buffer) {
    std::shared_ptr<Forwarded> bound;
    int index = 0;
    {
      std::lock_guard guard(mutex);
      bound = track;
      index = layer;
    }
    if (bound) bound->packet(index, buffer);
  }
};

struct FakeMediaServer::Client {
  QWebSocket* socket = nullptr;
  std::string sid;
  std::string identity;
  std::string room;
  std::vector<plimo::room::signal::TrackInfo> tracks;
  // Simulcast layers taken off the publisher's connection before its
  // demultiplexer, by SSRC (streaming threads; outlives the connection).
  std::mutex layerStreamsMutex;
  std::map<std::uint32_t, std::shared_ptr<PublishedStream>> layerStreams;
  std::unique_ptr<plimo::room::WebRtcPeer> publisher;   // answers the client's offers
  std::unique_ptr<plimo::room::WebRtcPeer> subscriber;  // offers the others' tracks
  GstElement* publisherPipeline = nullptr;
  std::deque<std::string> offers;  // the client's offers, answered in order
  bool answering = false;
  bool subscriberBusy = false;
  bool subscriberAgain = false;
  bool subscriberHasTracks = false;
  std::vector<const Forwarded*> receiving;  // each forwarded track once
  // The ids of the audio level and stream id extensions the client's offer
  // named (0: none); set before the answer goes out, read when its tracks
  // arrive.
  std::atomic<int> levelExtensionId{0};
  std::atomic<int> ridExtensionId{0};
  FakeMediaServer* server = nullptr;
};

}  // namespace plimo::test
