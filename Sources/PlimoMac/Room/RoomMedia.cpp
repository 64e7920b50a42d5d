#include "PlimoMac/Room/RoomMedia.h"

#include "PlimoMac/Room/IceServers.h"
#include "PlimoTransport/Async.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace plimo::room {

namespace {

// The stream id the server gives a subscribed track: "<participant>|<track>".
std::optional<std::pair<std::string, std::string>> splitStreamId(const std::string& msid) {
  const auto bar = msid.find('|');
  if (bar == std::string::npos || bar == 0 || bar + 1 == msid.size()) return std::nullopt;
  return std::pair{msid.substr(0, bar), msid.substr(bar + 1)};
}

std::string padStreamId(GstPad* pad) {
  gchar* msid = nullptr;
  g_object_get(pad, "msid", &msid, nullptr);
  std::string result(msid ? msid : "");
  g_free(msid);
  return result;
}

// A chosen camera by its device path, as a pipeline description: only a path
// of plain characters is taken, so it cannot add elements.
std::optional<std::string> cameraSource(const std::string& device) {
  for (const char c : device)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-' || c == '_' || c == '.')) return std::nullopt;
  return "v4l2src device=" + device;
}

}  // namespace

RoomMedia::RoomMedia(RoomMediaOptions options, std::shared_ptr<FrameKeyRing> keys, Send send)
    : options_(std::move(options)), keys_(std::move(keys)), send_(std::move(send)) {}

RoomMedia::~RoomMedia() {
  *alive_ = false;
  // The capture first, so the camera is released before anything else.
  video_.reset();
  audio_.reset();
  publisher_.reset();
  subscriber_.reset();
}

bool RoomMedia::start(const signal::JoinResponse& join) {
  WebRtcPeer::Options peerOptions;
  peerOptions.loopbackOnly = options_.loopbackOnly;
  const IceServerUris servers = iceServerUris(join.ice_servers());
  peerOptions.stunServer = servers.stun;
  peerOptions.turnServers = servers.turn;
  subscriberPrimary_ = join.subscriber_primary();

  publisher_ = std::make_unique<WebRtcPeer>("publisher", peerOptions);
  subscriber_ = std::make_unique<WebRtcPeer>("subscriber", peerOptions);
  publisher_->onIceCandidate = [this](unsigned mLine, std::string candidate) {
    trickle(signal::PUBLISHER, *publisher_, mLine, candidate);
  };
  subscriber_->onIceCandidate = [this](unsigned mLine, std::string candidate) {
    trickle(signal::SUBSCRIBER, *subscriber_, mLine, candidate);
  };
  auto primaryChanged = [this](bool connected) {
    if (onPrimaryConnected) onPrimaryConnected(connected);
  };
  (subscriberPrimary_ ? subscriber_ : publisher_)->onConnectedChanged = primaryChanged;
  subscriberPipeline_ = subscriber_->pipeline();
  subscriber_->onIncomingPad = [this](GstPad* pad) { incomingPad(pad); };
  // A broken connection ends the call; a sound output or capture device
  // that fails only loses its own branch.
  auto failed = [this](std::string, bool connection) {
    if (connection && onPrimaryConnected) onPrimaryConnected(false);
  };
  publisher_->onError = failed;
  subscriber_->onError = failed;

  // The echo canceller lines up what the speaker played with what the
  // microphone heard by their running times, and the speaker and the
  // microphone are on different connections: both run on one clock from one
  // starting moment.
  GstClock* clock = gst_system_clock_obtain();
  const GstClockTime base = gst_clock_get_time(clock);
  for (GstElement* pipeline : {publisher_->pipeline(), subscriber_->pipeline()}) {
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_element_set_start_time(pipeline, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(pipeline, base);
  }
  gst_object_unref(clock);
  if (!publisher_->start() || !subscriber_->start()) return false;
  // Everybody's sound goes to one speaker through the echo probe, which the
  // microphone's echo canceller listens to.
  if (!options_.output.onAudio) {
    GstElement* speaker = options_.makeSpeaker ? options_.makeSpeaker() : elementFromDescription(options_.output.audioSink);
    sound_ = std::make_unique<SoundOutput>(subscriberPipeline_, speaker, options_.voice.echoCancellation);
    if (sound_->ok()) {
      SoundOutput* sound = sound_.get();
      options_.output.playback = [sound] { return sound->newInput(); };
    }
  }
  options_.voice.echoProbe = sound_ && sound_->ok() ? sound_->echoProbe() : std::nullopt;
  // The data channels exist before the first offer, so it carries them (the
  // engine takes them once started).
  reliable_ = publisher_->createDataChannel("_reliable", true);
  publisher_->createDataChannel("_lossy", false);
  if (!subscriberPrimary_) negotiatePublisher();
  return true;
}

bool RoomMedia::handle(const signal::SignalResponse& response) {
  switch (response.message_case()) {
    case signal::SignalResponse::kOffer:
      offers_.push_back(response.offer().sdp());
      answerNextOffer();
      return true;
    case signal::SignalResponse::kAnswer: {
      if (!publisher_) return true;
      const std::weak_ptr<bool> alive = alive_;
      publisher_->setRemoteDescription(false, response.answer().sdp(), [this, alive](bool) {
        if (!alive.lock()) return;
        // The camera's layers name the media id the answer settled.
        if (video_) video_->negotiated();
        publisherBusy_ = false;
        if (std::exchange(publisherAgain_, false)) negotiatePublisher();
      });
      return true;
    }
    case signal::SignalResponse::kTrickle:
      remoteCandidate(response.trickle());
      return true;
    default:
      return false;
  }
}

// One offer at a time: a change made while an offer waits for its answer is
// offered again afterwards.
void RoomMedia::negotiatePublisher() {
  if (!publisher_) return;
  if (publisherBusy_) {
    publisherAgain_ = true;
    return;
  }
  publisherBusy_ = true;
  const std::weak_ptr<bool> alive = alive_;
  publisher_->createOffer([this, alive](std::string sdp) {
    if (!alive.lock()) return;
    if (sdp.empty()) {
      publisherBusy_ = false;
      return;
    }
    signal::SignalRequest request;
    request.mutable_offer()->set_type("offer");
    request.mutable_offer()->set_sdp(sdp);
    send_(request);
  });
}

// The server's offers are answered in order, one at a time.
void RoomMedia::answerNextOffer() {
  if (answering_ || offers_.empty() || !subscriber_) return;
  answering_ = true;
  const std::string offer = std::move(offers_.front());
  offers_.pop_front();
  const std::weak_ptr<bool> alive = alive_;
  subscriber_->setRemoteDescription(true, offer, [this, alive](bool ok) {
    if (!alive.lock()) return;
    if (!ok) {
      answering_ = false;
      answerNextOffer();
      return;
    }
    subscriber_->createAnswer([this, alive](std::string sdp) {
      if (!alive.lock()) return;
      if (!sdp.empty()) {
        signal::SignalRequest request;
        request.mutable_answer()->set_type("answer");
        request.mutable_answer()->set_sdp(sdp);
        send_(request);
      }
      answering_ = false;
      answerNextOffer();
    });
  });
}

void RoomMedia::trickle(signal::SignalTarget target, WebRtcPeer& peer, unsigned mLine, const std::string& candidate) {
  QJsonObject init{{"candidate", QString::fromStdString(candidate)}, {"sdpMLineIndex", static_cast<int>(mLine)}};
  if (const auto mid = peer.mid(mLine)) init.insert("sdpMid", QString::fromStdString(*mid));
  signal::SignalRequest request;
  request.mutable_trickle()->set_candidateinit(QJsonDocument(init).toJson(QJsonDocument::Compact).toStdString());
  request.mutable_trickle()->set_target(target);
  send_(request);
}

void RoomMedia::remoteCandidate(const signal::TrickleRequest& trickle) {
  WebRtcPeer* peer = trickle.target() == signal::PUBLISHER ? publisher_.get() : subscriber_.get();
  if (!peer) return;
  const QJsonObject init = QJsonDocument::fromJson(QByteArray::fromStdString(trickle.candidateinit())).object();
  const QString candidate = init.value("candidate").toString();
  const int mLine = init.value("sdpMLineIndex").toInt(-1);
  if (candidate.isEmpty() || mLine < 0) return;
  peer->addIceCandidate(static_cast<unsigned>(mLine), candidate.toStdString());
}

GstElement* RoomMedia::microphoneElement() const {
  return options_.makeMicrophone ? options_.makeMicrophone() : elementFromDescription(options_.audioSource);
}

bool RoomMedia::publishAudio(bool muted) {
  if (!publisher_) return false;
  if (!audio_) {
    audio_ = std::make_unique<AudioSendBranch>(*publisher_, keys_, muted);
    if (!audio_->ok() || !audio_->startCapture(microphoneElement(), options_.voice)) {
      audio_.reset();
      return false;
    }
    negotiatePublisher();
  }
  audio_->setMuted(muted);
  return true;
}

bool RoomMedia::switchMicrophone() {
  if (!audio_) return false;
  GstElement* microphone = microphoneElement();
  if (!microphone) return false;
  return audio_->startCapture(microphone, options_.voice);
}

bool RoomMedia::speakersMissing() const {
  if (options_.output.onAudio) return false;
  return !sound_ || !sound_->heard();
}

bool RoomMedia::switchSpeaker() {
  if (!sound_ || !options_.makeSpeaker) return false;
  return sound_->setSpeaker(options_.makeSpeaker());
}

void RoomMedia::setAudioMuted(bool muted) {
  if (audio_) audio_->setMuted(muted);
}

bool RoomMedia::publishVideo(std::vector<SimulcastLayer> layers) {
  if (!publisher_) return false;
  if (video_) return true;
  video_ = std::make_unique<VideoSendBranch>(*publisher_, keys_, options_.keyFrameSeconds, std::move(layers));
  if (!video_->ok()) {
    video_.reset();
    return false;
  }
  negotiatePublisher();
  return true;
}

bool RoomMedia::startCamera(const std::string& device, int width, int height, int framesPerSecond) {
  if (!video_) return false;
  if (options_.makeCamera && !options_.videoSourceOverride)
    return video_->startCapture(options_.makeCamera(device), width, height, framesPerSecond);
  std::optional<std::string> source = options_.videoSourceOverride;
  if (!source) source = device.empty() ? std::optional(options_.defaultVideoSource) : cameraSource(device);
  if (!source) return false;
  return video_->startCapture(*source, width, height, framesPerSecond);
}

void RoomMedia::stopCamera() {
  if (video_) video_->stopCapture();
}

void RoomMedia::sendReliable(const std::string& bytes) {
  if (publisher_ && reliable_) publisher_->sendData(reliable_, bytes);
}

// Streaming thread: the branch is linked at once, and the main thread learns
// about the track afterwards.
void RoomMedia::incomingPad(GstPad* pad) {
  const std::string msid = padStreamId(pad);
  auto outlet = std::make_shared<VideoOutlet>();
  const auto kind =
      buildReceiveBranch(subscriberPipeline_, pad, keys_, options_.output, msid, outlet, receivedCounts_);
  if (!kind) return;
  gst_object_ref(pad);
  const std::weak_ptr<bool> alive = alive_;
  postToEventLoop([this, alive, pad, kind = *kind, outlet] {
    if (alive.lock()) padReady(pad, kind, outlet);
    gst_object_unref(pad);
  });
}

void RoomMedia::padReady(GstPad* pad, ReceivedKind kind, std::shared_ptr<VideoOutlet> outlet) {
  const auto ids = splitStreamId(padStreamId(pad));
  if (!ids) return;
  // A new voice in the mix: the speaker plays as far behind as the slowest
  // track needs.
  if (kind == ReceivedKind::audio && sound_) sound_->updateLatency();
  SubscribedTrack track{ids->first, ids->second, kind, kind == ReceivedKind::video ? outlet : nullptr};
  subscribed_[track.trackSid] = track;
  if (onTrackSubscribed) onTrackSubscribed(track);
}

}  // namespace plimo::room
