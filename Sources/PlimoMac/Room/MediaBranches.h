#pragma once

// The GStreamer branches of a call's media, each built into a peer's
// pipeline: the microphone and the camera going out, and every track coming
// in. Frames are encrypted right after the encoder and decrypted right before
// the decoder, so only encrypted frames ever reach the network. Opus frames
// go through the stock RTP payloader, which never looks inside a frame; VP8
// frames go through our own payloader (Vp8Packets), because the stock one
// parses the frame and refuses an encrypted key frame.

#include "PlimoCrypto/FrameCryptor.h"
#include "PlimoMac/Room/SimulcastLayers.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _GstWebRTCRTPTransceiver GstWebRTCRTPTransceiver;

namespace plimo::room {

class WebRtcPeer;

// The RTP payload types this client offers.
inline constexpr int kOpusPayloadType = 111;
inline constexpr int kVp8PayloadType = 96;
// The microphone's level travels beside each Opus packet in this RTP header
// extension (outside the encrypted frame), so the media server can tell who
// speaks without decoding anyone.
inline constexpr int kAudioLevelExtensionId = 1;
inline constexpr const char* kAudioLevelExtensionUri = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
// Simulcast layers name their transceiver's media id and their RTP stream id
// in these extensions, as the media server needs both to tell the layers of
// a track apart.
inline constexpr int kMidExtensionId = 4;
inline constexpr const char* kMidExtensionUri = "urn:ietf:params:rtp-hdrext:sdes:mid";
inline constexpr int kRidExtensionId = 10;
inline constexpr const char* kRidExtensionUri = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";

// What the frame encryption of one branch did, read from any thread.
struct FrameCounts {
  std::atomic<std::uint64_t> passed{0};   // encrypted, or decrypted and handed on
  std::atomic<std::uint64_t> dropped{0};  // could not be encrypted or decrypted
  // Camera only: key frames sent, and the receivers' requests for one.
  std::atomic<std::uint64_t> keyFrames{0};
  std::atomic<std::uint64_t> keyFrameRequests{0};
};

// Replaces every buffer through `pad` with its encrypted (or decrypted) form;
// a frame that cannot be is dropped.
void encryptFramesOn(GstPad* pad, std::shared_ptr<FrameKeyRing> keys, FrameCodec codec,
                     std::shared_ptr<FrameCounts> counts);
void decryptFramesOn(GstPad* pad, std::shared_ptr<FrameKeyRing> keys, FrameCodec codec,
                     std::shared_ptr<FrameCounts> counts);

// How the microphone's sound is cleaned before it is encoded. Echo
// cancellation needs the echo probe on the sound output (`echoProbe`, the
// probe element's name); without one only the other steps run.
struct VoiceProcessing {
  bool echoCancellation = true;
  bool gainControl = true;
  bool noiseSuppression = true;
  bool highpassFilter = false;
  std::optional<std::string> echoProbe;
};

// The microphone: capture, Opus, encryption, RTP. Mutes by dropping the
// captured sound before the encoder, so nothing is encoded or sent. The
// capture is a part of its own that hands its sound over to the encoding
// part, so it can be replaced by another microphone while the encoder, the
// RTP stream and the connection's negotiated track go on unchanged.
class AudioSendBranch {
 public:
  AudioSendBranch(WebRtcPeer& peer, std::shared_ptr<FrameKeyRing> keys, bool muted);
  ~AudioSendBranch();
  bool ok() const { return ok_; }
  void setMuted(bool muted);
  const std::shared_ptr<FrameCounts>& counts() const { return counts_; }

  // Starts capturing from `source` (a new element, floating, taken over
  // even on failure), replacing a running capture. The old capture is
  // stopped before the new one starts, so the device and the echo probe are
  // free again for it. False when it cannot start.
  bool startCapture(GstElement* source, const VoiceProcessing& voice);
  void stopCapture();
  bool capturing() const { return capture_ != nullptr; }

 private:
  GstElement* pipeline_ = nullptr;
  GstElement* appsrc_ = nullptr;   // owned by the pipeline
  GstElement* capture_ = nullptr;  // owned by the pipeline while capturing
  GstElement* valve_ = nullptr;    // owned by the pipeline
  std::shared_ptr<FrameCounts> counts_ = std::make_shared<FrameCounts>();
  bool ok_ = false;
};

// A camera picture for a tile: tightly packed RGBA rows.
struct VideoFrame {
  int width = 0;
  int height = 0;
  const std::uint8_t* rgba = nullptr;
};

// Receives a picture (decoded, or the own camera's) on a streaming thread; set and replaced from
// any thread.
class VideoOutlet {
 public:
  void setSink(std::function<void(const VideoFrame&)> sink) {
    std::lock_guard guard(mutex_);
    sink_ = std::move(sink);
  }
  void deliver(const VideoFrame& frame) {
    std::lock_guard guard(mutex_);
    ++frames_;
    if (sink_) sink_(frame);
  }
  std::uint64_t frames() const {
    std::lock_guard guard(mutex_);
    return frames_;
  }

 private:
  mutable std::mutex mutex_;
  std::function<void(const VideoFrame&)> sink_;
  std::uint64_t frames_ = 0;
};

// The camera: capture, VP8, encryption, our payloader, RTP. The capture part
// can be stopped (the device is released) and started again, with the same
// or another camera, while the RTP sender stays linked to the connection.
// A receiver's request for a key frame (a picture loss indication reaching
// the connection) makes the encoder send one.
//
// With more than one layer (simulcast) the picture is encoded once per layer
// size, each layer an RTP stream of its own (its own SSRC) on the one
// transceiver, offered with its RTP stream id and tagged with it and with
// the transceiver's media id in RTP header extensions, so the media server
// tells the layers apart and passes each receiver one of them. A request for
// a key frame reaches the layer whose SSRC it names.
//
// The captured picture is also split off before the encoder, scaled down and
// slowed to at most kPreviewWidth wide and kPreviewRate frames a second, for
// the user's own tile. It is the same capture, so it needs no device of its
// own; it stops with the capture and follows it to another camera. Frames
// are handed on as the camera gives them (not mirrored): the tile mirrors.
class VideoSendBranch {
 public:
  // `keyFrameSeconds`: the longest stretch without a key frame. `layers`:
  // smallest first (simulcastLayers()); one layer without a rid is a plain
  // stream.
  VideoSendBranch(WebRtcPeer& peer, std::shared_ptr<FrameKeyRing> keys, int keyFrameSeconds = 2,
                  std::vector<SimulcastLayer> layers = {SimulcastLayer{}});
  ~VideoSendBranch();
  bool ok() const { return appsrc_ != nullptr; }

  // Starts capturing from `source` (a pipeline description) at the given size
  // and rate, replacing a running capture. False when it cannot start.
  bool startCapture(const std::string& source, int width, int height, int framesPerSecond);
  // The same from a device's element (floating, taken over even on failure).
  bool startCapture(GstElement* source, int width, int height, int framesPerSecond);
  void stopCapture();
  bool capturing() const { return capture_ != nullptr; }
  // All layers together.
  const std::shared_ptr<FrameCounts>& counts() const { return counts_; }
  // The own picture, for every capture of this branch.
  const std::shared_ptr<VideoOutlet>& preview() const { return preview_; }
  // An answer of the connection was taken: the layers' packets name the
  // transceiver's media id from now on.
  void negotiated();

  static constexpr int kPreviewWidth = 320;
  static constexpr int kPreviewRate = 15;

  struct Sender;

 private:
  GstElement* pipeline_ = nullptr;
  GstElement* appsrc_ = nullptr;  // owned by the pipeline
  GstElement* capture_ = nullptr;  // owned by the pipeline while capturing
  GstWebRTCRTPTransceiver* transceiver_ = nullptr;  // our reference
  // The connection the layers' key frame requests come from; it outlives
  // the branch. None for a plain stream.
  WebRtcPeer* peer_ = nullptr;
  int keyFrameSeconds_ = 2;
  std::vector<SimulcastLayer> layers_;
  std::vector<std::shared_ptr<Sender>> senders_;  // one per layer, in order
  std::shared_ptr<FrameCounts> counts_ = std::make_shared<FrameCounts>();
  std::shared_ptr<VideoOutlet> preview_ = std::make_shared<VideoOutlet>();
};

// Where the decoded media of incoming tracks goes.
struct ReceiveOutput {
  // A pipeline description of the sound output ("autoaudiosink"); unused
  // when `onAudio` or `playback` is set.
  std::string audioSink = "autoaudiosink";
  // A new input of the shared sound output, where each track's decoded
  // sound is mixed (called on a streaming thread).
  std::function<GstPad*()> playback;
  // Decoded sound as mono 48 kHz float samples, on a streaming thread
  // (tests).
  std::function<void(const std::string& msid, const float* samples, std::size_t count)> onAudio;
};

// A pipeline description as one element: a bin with a ghost pad for each
// unlinked pad; null when it does not parse.
GstElement* elementFromDescription(const std::string& description);

// An incoming track's branch, built when its pad appears (on a streaming
// thread): depayloader, decryption, decoder, output. Video goes to `outlet`.
// Unknown media is discarded. Returns the kind, or none when it failed.
enum class ReceivedKind { audio, video, other };
std::optional<ReceivedKind> buildReceiveBranch(GstElement* pipeline, GstPad* pad, std::shared_ptr<FrameKeyRing> keys,
                                               const ReceiveOutput& output, const std::string& msid,
                                               std::shared_ptr<VideoOutlet> outlet,
                                               std::shared_ptr<FrameCounts> counts);

}  // namespace plimo::room
