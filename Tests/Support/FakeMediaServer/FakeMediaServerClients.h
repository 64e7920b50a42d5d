#pragma once

// The fake media server's state per client and per forwarded track; shared
// by its signalling and its media halves.

#include "FakeMediaServer/FakeMediaServer.h"

#include "PlimoMac/Room/WebRtcPeer.h"

#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <deque>
#include <mutex>
#include <vector>

namespace plimo::test {

namespace fake_media {
inline constexpr std::uint8_t kTrailerIvLength = 0x0C;
inline constexpr std::uint8_t kTrailerKeyIndex = 0x00;
}  // namespace fake_media

// One published track as the server forwards it. The streaming thread of the
// publisher's connection pushes each packet to every target; the main thread
// adds targets.
struct FakeMediaServer::Forwarded {
  std::mutex mutex;
  std::vector<GstElement*> targets;  // appsrc references
  GstCaps* caps = nullptr;
  bool video = false;
  std::string participantSid;
  std::string room;
  std::string trackSid;  // known once bound on the main thread
  TrackTraffic traffic;

  ~Forwarded() {
    for (GstElement* target : targets) gst_object_unref(target);
    if (caps) gst_caps_unref(caps);
  }

  void packet(GstBuffer* buffer) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
      const guint size = gst_rtp_buffer_get_payload_len(&rtp);
      const auto* payload = static_cast<const std::uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
      const bool frameEnd = !video || gst_rtp_buffer_get_marker(&rtp);
      std::lock_guard guard(mutex);
      ++traffic.packets;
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
};

}  // namespace plimo::test
