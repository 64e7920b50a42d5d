#pragma once

// One WebRTC peer connection on GStreamer's webrtcbin, in a pipeline of its
// own to which media branches are added. It offers or answers, trickles ICE
// candidates, opens data channels and hands out the pads of incoming media.
//
// Made, used and destroyed on the main thread. Its callbacks run on the main
// thread, except onIncomingPad, which runs on a streaming thread: an incoming
// pad must be linked before its first buffer goes on, so the handler builds
// its branch there. Nothing reaches a callback after the peer is destroyed.

#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;
typedef struct _GstWebRTCRTPTransceiver GstWebRTCRTPTransceiver;

namespace plimo::room {

// Initialises GStreamer once for the process.
void ensureGstreamer();

class WebRtcPeer {
 public:
  struct Options {
    // Gathers only 127.0.0.1 candidates: the project's own tests, which
    // reach nothing but this machine.
    bool loopbackOnly = false;
    std::optional<std::string> stunServer;
    std::vector<std::string> turnServers;
  };

  WebRtcPeer(const std::string& name, Options options);
  // Stops the pipeline, which ends every branch and connection.
  ~WebRtcPeer();
  WebRtcPeer(const WebRtcPeer&) = delete;
  WebRtcPeer& operator=(const WebRtcPeer&) = delete;

  GstElement* pipeline() const { return pipeline_; }
  GstElement* webrtc() const { return webrtc_; }

  // Starts the pipeline. False when an element is missing or refuses.
  bool start();

  // Creates an offer or an answer, sets it as the local description and
  // reports its SDP text; an empty text on failure.
  void createOffer(std::function<void(std::string sdp)> done);
  void createAnswer(std::function<void(std::string sdp)> done);
  // Sets the remote description ("offer" or "answer"); reports success.
  void setRemoteDescription(bool isOffer, const std::string& sdp, std::function<void(bool)> done);
  void addIceCandidate(unsigned mLineIndex, const std::string& candidate);
  // The media id of an m-line once negotiated, as candidates name it.
  std::optional<std::string> mid(unsigned mLineIndex) const;

  // Links `source` (an RTP source pad of this pipeline) to a new send-only
  // transceiver whose stream id is `msid` (none: the engine's own), offered
  // with exactly `caps` (codec, payload type and the SSRC the packets carry,
  // so the other side can tell the streams apart before any packet flows).
  // `transceiver`, when given, receives a reference to the transceiver.
  bool addSendPad(GstPad* source, GstCaps* caps, const std::optional<std::string>& msid = std::nullopt,
                  GstWebRTCRTPTransceiver** transceiver = nullptr);

  // The engine passes a receiver's request for a key frame (a picture loss
  // indication or a full intra request) up the pad whose caps name the SSRC
  // it is for, and drops one for an SSRC no caps name, such as a simulcast
  // layer's. `request` is called (on a streaming thread) for each request for
  // `ssrc` instead; it may be called after removeKeyFrameRoute.
  void routeKeyFrameRequests(std::uint32_t ssrc, std::function<void()> request);
  void removeKeyFrameRoute(std::uint32_t ssrc);

  // Data channels. A message to a channel that is not open yet waits for it.
  GstWebRTCDataChannel* createDataChannel(const std::string& label, bool reliable);
  void sendData(GstWebRTCDataChannel* channel, const std::string& bytes);

  std::function<void(unsigned mLineIndex, std::string candidate)> onIceCandidate;
  // Connected, ICE and DTLS (true), or failed, lost or closed (false), each
  // time it changes.
  std::function<void(bool connected)> onConnectedChanged;
  // Streaming thread; see above.
  std::function<void(GstPad* pad)> onIncomingPad;
  // A data channel the other side opened sent a message.
  std::function<void(std::string label, std::string bytes)> onData;
  // An element reported an error: the connection itself (`connection`), or
  // a media branch (a device or an output).
  std::function<void(std::string element, bool connection)> onError;

  struct Shared;

 private:
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  std::shared_ptr<Shared> shared_;
};

}  // namespace plimo::room
