#pragma once

// The media side of a joined room: two peer connections to the media server,
// a publisher that this client offers (its microphone, camera and data
// channels) and a subscriber that the server offers (everybody else's
// tracks). It negotiates each connection one step at a time, trickles ICE
// candidates through the signalling, encrypts what it sends and decrypts what
// it receives with the call's key ring.
//
// Main thread only; its callbacks run there too.

#include "PlimoMac/Room/MediaBranches.h"
#include "PlimoMac/Room/RoomSignal.pb.h"
#include "PlimoMac/Room/SoundOutput.h"
#include "PlimoMac/Room/WebRtcPeer.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace plimo::room {

struct RoomMediaOptions {
  // Pipeline descriptions of the capture: the microphone, and the camera
  // when no device is chosen. A chosen camera is opened by its device path.
  // Used where no device element is made below (tests and benchmarks run
  // test sources this way).
  std::string audioSource = "pulsesrc";
  std::string defaultVideoSource = "v4l2src";
  // Test sources stand in for every camera (tests).
  std::optional<std::string> videoSourceOverride;
  // The devices' own elements (new, floating; null when the device cannot
  // be opened), called on the main thread whenever a capture or the speaker
  // starts: the microphone and speaker in use now, and a camera by its id
  // (empty: the default camera). They win over the descriptions above.
  std::function<GstElement*()> makeMicrophone;
  std::function<GstElement*(const std::string& camera)> makeCamera;
  std::function<GstElement*()> makeSpeaker;
  // Voice processing of the microphone; echo cancellation only where the
  // sound goes to a speaker (not to `output.onAudio`).
  VoiceProcessing voice;
  // The longest stretch between two key frames of the camera; receivers ask
  // for one whenever they need it sooner.
  int keyFrameSeconds = 2;
  ReceiveOutput output;
  // Only 127.0.0.1 candidates (tests; a media server on this machine gets
  // them too).
  bool loopbackOnly = false;
};

// A subscribed track: participant sid and track sid from the stream id
// "<participant>|<track>" the server gives it.
struct SubscribedTrack {
  std::string participantSid;
  std::string trackSid;
  ReceivedKind kind = ReceivedKind::other;
  std::shared_ptr<VideoOutlet> video;  // video tracks only
};

class RoomMedia {
 public:
  using Send = std::function<void(const signal::SignalRequest&)>;

  RoomMedia(RoomMediaOptions options, std::shared_ptr<FrameKeyRing> keys, Send send);
  ~RoomMedia();

  // Builds both connections for the room the join describes and starts the
  // one the server expects this client to offer. False when the media engine
  // is missing.
  bool start(const signal::JoinResponse& join);

  // Takes the server's offers, answers and candidates; false for any other
  // message.
  bool handle(const signal::SignalResponse& response);

  // Publishes the microphone or the camera on the publisher connection.
  bool publishAudio(bool muted);
  void setAudioMuted(bool muted);
  // Captures from the microphone that makeMicrophone gives now, in place of
  // the running one: the published track, its encoder and its RTP stream go
  // on, so nothing is negotiated again. False (the old capture kept) when
  // the new microphone cannot be opened.
  bool switchMicrophone();
  // Plays to the speaker that makeSpeaker gives now.
  bool switchSpeaker();
  // The others' sound goes to a speaker that opened no device: nobody is
  // heard. False where the sound goes to `output.onAudio` instead.
  bool speakersMissing() const;
  // `layers`: the camera's simulcast layers, smallest first (simulcastLayers());
  // fixed for the call once published.
  bool publishVideo(std::vector<SimulcastLayer> layers = {SimulcastLayer{}});
  // Starts, switches or stops the camera's capture. `device` is the device
  // path, or empty for the default camera.
  bool startCamera(const std::string& device, int width, int height, int framesPerSecond);
  void stopCamera();
  // The own camera's picture while it captures; none before the camera is
  // published. The same outlet for every capture of the call.
  std::shared_ptr<VideoOutlet> localPreview() const { return video_ ? video_->preview() : nullptr; }

  // A data message on the reliable channel.
  void sendReliable(const std::string& bytes);

  // The primary connection is up (true) or went down or failed (false).
  std::function<void(bool)> onPrimaryConnected;
  std::function<void(const SubscribedTrack&)> onTrackSubscribed;

  const std::map<std::string, SubscribedTrack>& subscribed() const { return subscribed_; }
  // Frame counts of everything sent and received, for tests and figures.
  std::shared_ptr<FrameCounts> sentAudio() const { return audio_ ? audio_->counts() : nullptr; }
  std::shared_ptr<FrameCounts> sentVideo() const { return video_ ? video_->counts() : nullptr; }
  const std::shared_ptr<FrameCounts>& received() const { return receivedCounts_; }

 private:
  void negotiatePublisher();
  void answerNextOffer();
  void trickle(signal::SignalTarget target, WebRtcPeer& peer, unsigned mLine, const std::string& candidate);
  void remoteCandidate(const signal::TrickleRequest& trickle);
  void incomingPad(GstPad* pad);
  void padReady(GstPad* pad, ReceivedKind kind, std::shared_ptr<VideoOutlet> outlet);

  RoomMediaOptions options_;
  std::shared_ptr<FrameKeyRing> keys_;
  Send send_;
  bool subscriberPrimary_ = true;
  std::unique_ptr<WebRtcPeer> publisher_;
  std::unique_ptr<WebRtcPeer> subscriber_;
  GstElement* subscriberPipeline_ = nullptr;  // read by the streaming threads
  GstWebRTCDataChannel* reliable_ = nullptr;
  GstElement* microphoneElement() const;
  std::unique_ptr<SoundOutput> sound_;
  std::unique_ptr<AudioSendBranch> audio_;
  std::unique_ptr<VideoSendBranch> video_;
  std::shared_ptr<FrameCounts> receivedCounts_ = std::make_shared<FrameCounts>();

  bool publisherBusy_ = false;   // an offer waits for its answer
  bool publisherAgain_ = false;  // and another is needed after it
  std::deque<std::string> offers_;  // the server's offers not yet answered
  bool answering_ = false;
  std::map<std::string, SubscribedTrack> subscribed_;  // by track sid
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace plimo::room
