#pragma once

// The fake media server's state per client and per forwarded track; shared
// by its signalling and its media halves.

#include "FakeMediaServer/FakeMediaServer.h"

#include "PlimoMac/Room/WebRtcPeer.h"

#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/rtp/gstrtphdrext.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace plimo::test {

namespace fake_media {
inline constexpr std::uint8_t kTrailerIvLength = 0x0C;
inline constexpr std::uint8_t kTrailerKeyIndex = 0x00;
}  // namespace fake_media

// One published track as the server forwards it. The streaming thread of the
// publisher's connection pushes each packet to every target; the main thread
// adds targets. What is fixed before the first packet (kind, participant,
// level extension, publisher's sink) is read without the lock.
struct FakeMediaServer::Forwarded {
  std::mutex mutex;
  std::vector<GstElement*> targets;  // appsrc references
  GstCaps* caps = nullptr;
  bool video = false;
  std::string participantSid;
  std::string room;
  std::string trackSid;  // known once bound on the main thread
  TrackTraffic traffic;
  // Audio: the id of the level extension the publisher offered (0: none),
  // its reader and where the levels go.
  int levelExtensionId = 0;
  GstRTPHeaderExtension* levelReader = nullptr;
  std::shared_ptr<SpeakerActivity> speakers;
  // The end of the publisher's connection this track leaves by; a key frame
  // request sent up from it reaches the publisher as a picture loss
  // indication.
  GstElement* publisherSink = nullptr;

  ~Forwarded() {
    for (GstElement* target : targets) gst_object_unref(target);
    if (caps) gst_caps_unref(caps);
    if (levelReader) gst_object_unref(levelReader);
    if (publisherSink) gst_object_unref(publisherSink);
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

  void packet(GstBuffer* buffer) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
      const guint size = gst_rtp_buffer_get_payload_len(&rtp);
      const auto* payload = static_cast<const std::uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
      const bool frameEnd = !video || gst_rtp_buffer_get_marker(&rtp);
      const std::optional<int> level = video ? std::nullopt : levelOf(rtp);
      if (level && speakers) speakers->heard(participantSid, *level, std::chrono::steady_clock::now());
      std::lock_guard guard(mutex);
      ++traffic.packets;
      if (level) ++traffic.levelPackets;
      if (frameEnd) {
        ++traffic.frames;
        if (size == 0) ++traffic.emptyFrames;
        else if (size >= 2 && payload[size - 2] == fake_media::kTrailerIvLength && payload[size - 1] == fake_media::kTrailerKeyIndex)
          ++traffic.encryptedFrames;
      }
      gst_rtp_buffer_unmap(&rtp);
    }
    std::lock_guard guard(mutex);
    for (GstElement* target : targets) gst_app_src_push_buffer(GST_APP_SRC(target), gst_buffer_ref(buffer));
  }
};

struct FakeMediaServer::Client {
  QWebSocket* socket = nullptr;
  std::string sid;
  std::string identity;
  std::string room;
  std::vector<plimo::room::signal::TrackInfo> tracks;
  std::unique_ptr<plimo::room::WebRtcPeer> publisher;   // answers the client's offers
  std::unique_ptr<plimo::room::WebRtcPeer> subscriber;  // offers the others' tracks
  GstElement* publisherPipeline = nullptr;
  std::deque<std::string> offers;  // the client's offers, answered in order
  bool answering = false;
  bool subscriberBusy = false;
  bool subscriberAgain = false;
  bool subscriberHasTracks = false;
  std::vector<const Forwarded*> receiving;  // each forwarded track once
  // The id of the audio level extension the client's offer named (0: none);
  // set before the answer goes out, read when its tracks arrive.
  std::atomic<int> levelExtensionId{0};
};

}  // namespace plimo::test
