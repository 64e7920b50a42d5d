#include "PlimoMac/Services/Calls/SignalledRoom.h"

#include "PlimoMac/Room/SimulcastLayers.h"
#include "PlimoMac/Services/Calls/RoomVideoFeed.h"

#include <QCoro/QCoroFuture>
#include <QQmlEngine>
#include <QUrl>
#include <QtConcurrent>

#include <coroutine>

namespace plimo {

namespace sig = room::signal;

struct SignalledRoom::PendingPublish {
  std::optional<std::string> sid;
  bool failed = false;
  std::coroutine_handle<> waiter;
  std::optional<Clock::TimerId> deadline;

  void settle() {
    if (auto h = std::exchange(waiter, nullptr)) postToEventLoop([h] { h.resume(); });
  }
};

struct SignalledRoom::PendingMedia {
  std::optional<bool> connected;
  std::coroutine_handle<> waiter;
  std::optional<Clock::TimerId> deadline;

  void settle(bool ok) {
    if (connected) return;
    connected = ok;
    if (auto h = std::exchange(waiter, nullptr)) postToEventLoop([h] { h.resume(); });
  }
};

namespace {

struct MediaWait {
  std::shared_ptr<SignalledRoom::PendingMedia> pending;
  bool await_ready() const noexcept { return pending->connected.has_value(); }
  void await_suspend(std::coroutine_handle<> h) const { pending->waiter = h; }
  void await_resume() const noexcept {}
};

struct PublishWait {
  std::shared_ptr<SignalledRoom::PendingPublish> pending;
  bool await_ready() const noexcept { return pending->sid || pending->failed; }
  void await_suspend(std::coroutine_handle<> h) const { pending->waiter = h; }
  void await_resume() const noexcept {}
};

RoomEvent roomEventOf(room::ParticipantEvent event) {
  switch (event) {
    case room::ParticipantEvent::connected: return RoomEvent::participantConnected;
    case room::ParticipantEvent::disconnected: return RoomEvent::participantDisconnected;
    case room::ParticipantEvent::trackRemoved: return RoomEvent::trackUnsubscribed;
    case room::ParticipantEvent::trackMutedChanged: return RoomEvent::trackMutedChanged;
    case room::ParticipantEvent::speakersChanged: return RoomEvent::speakersChanged;
  }
  return RoomEvent::speakersChanged;
}

}  // namespace

SignalledRoom::SignalledRoom(RoomEventHandler events, Clock& clock)
    : SignalledRoom(std::move(events), clock, Options{}) {}

SignalledRoom::SignalledRoom(RoomEventHandler events, Clock& clock, Options options)
    : events_(std::move(events)), clock_(clock), options_(options), signalling_(clock, options.signalling) {
  if (options_.devices) {
    cameraUse_ = options_.devices->cameraUse();
    const std::weak_ptr<bool> alive = alive_;
    devicesChanged_ = QObject::connect(options_.devices, &MediaDevices::changed, options_.devices, [this, alive] {
      if (alive.lock()) followDevices();
    });
  }
  signalling_.onResponse = [this](const sig::SignalResponse& response) { this->response(response); };
  signalling_.onEnded = [this](room::SignalEnd) {
    for (auto& [cid, pending] : pendingPublishes_) {
      pending->failed = true;
      pending->settle();
    }
    if (pendingMedia_) pendingMedia_->settle(false);
    // Camera and microphone are released as soon as the call is gone.
    endMedia();
    report(RoomEvent::disconnected);
  };
}

SignalledRoom::~SignalledRoom() {
  // A room let go never stays in the call: the signalling client's own end
  // leaves, and nobody is told any more.
  events_ = nullptr;
  signalling_.onEnded = nullptr;
  QObject::disconnect(devicesChanged_);
  signalling_.leave();
  endMedia();
}

QCoro::Task<> SignalledRoom::connect(std::string url, std::string token, RoomSettings settings) {
  if (settings.encryption.sharedKey.empty()) throw RoomError(RoomError::Kind::connection, "no media key");
  settings_ = settings;
  // The key derivation takes a noticeable moment: not on the main thread.
  const Bytes material = toBytes(settings.encryption.sharedKey);
  QFuture<void> deriving = QtConcurrent::run([keys = frameKeys_, material] { keys->setKey(material); });
  co_await deriving;
  try {
    // A media server on this machine (the project's own test server) is
    // reached over loopback only.
    const QString host = QUrl(QString::fromStdString(url)).host();
    loopbackServer_ = host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
                      host == QLatin1String("::1");
    const sig::JoinResponse join = co_await signalling_.connect(std::move(url), std::move(token));
    participants_.join(join);
    if (options_.media) co_await startMedia(join);
  } catch (const room::SignalError& error) {
    throw RoomError(RoomError::Kind::connection, error.what());
  }
}

// Builds the media connections and waits until the one the server made
// primary is up; a room whose media cannot connect is left.
QCoro::Task<> SignalledRoom::startMedia(const sig::JoinResponse& join) {
  room::RoomMediaOptions mediaOptions = *options_.media;
  mediaOptions.loopbackOnly = mediaOptions.loopbackOnly || loopbackServer_;
  mediaOptions.voice.echoCancellation = settings_.echoCancellation;
  mediaOptions.voice.gainControl = settings_.autoGainControl;
  mediaOptions.voice.noiseSuppression = settings_.noiseSuppression;
  mediaOptions.voice.highpassFilter = settings_.highpassFilter;
  if (options_.devices) useDevices(mediaOptions);
  media_ = std::make_unique<room::RoomMedia>(mediaOptions, frameKeys_, [this](const sig::SignalRequest& request) {
    if (signalling_.isJoined()) signalling_.send(request);
  });
  auto pending = std::make_shared<PendingMedia>();
  pendingMedia_ = pending;
  const std::weak_ptr<bool> alive = alive_;
  media_->onPrimaryConnected = [this, alive](bool connected) {
    if (pendingMedia_) {
      pendingMedia_->settle(connected);
      return;
    }
    // A connection that fails later ends the call, after this callback is
    // done with the media.
    if (!connected) postToEventLoop([this, alive] {
      if (alive.lock()) signalling_.leave();
    });
  };
  media_->onTrackSubscribed = [this](const room::SubscribedTrack& track) { trackSubscribed(track); };
  if (!media_->start(join)) pending->settle(false);
  pending->deadline = clock_.startTimer(options_.mediaTimeout, [pending] {
    pending->deadline.reset();
    pending->settle(false);
  });
  // A named awaiter: GCC 12 destroys a temporary one in co_await twice.
  MediaWait wait{pending};
  co_await wait;
  if (pending->deadline) clock_.cancelTimer(*std::exchange(pending->deadline, std::nullopt));
  pendingMedia_.reset();
  if (!*pending->connected) {
    signalling_.leave();
    endMedia();
    throw RoomError(RoomError::Kind::connection, "the media connection failed");
  }
}

void SignalledRoom::trackSubscribed(const room::SubscribedTrack& track) {
  if (track.video) {
    auto feed = std::make_shared<RoomVideoFeed>(track.video);
    // The tiles show it; the room alone decides when it goes.
    QQmlEngine::setObjectOwnership(feed.get(), QQmlEngine::CppOwnership);
    videoTracks_[track.trackSid] = std::move(feed);
  }
  report(RoomEvent::trackSubscribed);
}

void SignalledRoom::endMedia() {
  media_.reset();
  videoTracks_.clear();
  localVideo_.reset();
  // The capture is gone with the media: the camera is free for others.
  releaseCamera();
  microphoneInUse_.reset();
  speakerInUse_.reset();
}

void SignalledRoom::useDevices(room::RoomMediaOptions& media) {
  MediaDevices* devices = options_.devices;
  // Without any microphone or speaker in the lists the sound server's own
  // default is used, as the descriptions name it.
  media.makeMicrophone = [this, devices, fallback = media.audioSource]() -> GstElement* {
    const auto microphone = devices->currentMicrophone();
    GstElement* element = microphone ? devices->createElement(MediaDeviceKind::microphone, microphone->id)
                                     : room::elementFromDescription(fallback);
    if (element) microphoneInUse_ = microphone ? microphone->id : std::string();
    return element;
  };
  media.makeSpeaker = [this, devices, fallback = media.output.audioSink]() -> GstElement* {
    const auto speaker = devices->currentSpeaker();
    GstElement* element = speaker ? devices->createElement(MediaDeviceKind::speaker, speaker->id)
                                  : room::elementFromDescription(fallback);
    if (element) speakerInUse_ = speaker ? speaker->id : std::string();
    return element;
  };
  media.makeCamera = [devices](const std::string& id) { return devices->createElement(MediaDeviceKind::camera, id); };
}

// A device chosen in a menu, or one pulled out (the choice then falls back
// to the system's default), is switched to in the running call. The
// microphone changes under the published track, so the others keep
// receiving the same track without a pause for negotiation.
void SignalledRoom::followDevices() {
  if (!media_ || !options_.devices) return;
  MediaDevices& devices = *options_.devices;
  const auto idOf = [](const std::optional<MediaDevice>& device) { return device ? device->id : std::string(); };
  if (microphoneInUse_ && *microphoneInUse_ != idOf(devices.currentMicrophone())) media_->switchMicrophone();
  if (speakerInUse_ && *speakerInUse_ != idOf(devices.currentSpeaker())) {
    // A sound server back, say: the call may be heard again.
    media_->switchSpeaker();
    report(RoomEvent::soundOutputChanged);
  }
  if (heldCamera_ && !devices.find(MediaDeviceKind::camera, *heldCamera_)) {
    const std::weak_ptr<bool> alive = alive_;
    spawn(nullptr, [this, alive](CancelToken) -> QCoro::Task<> {
      if (!alive.lock() || !heldCamera_) co_return;
      try {
        auto restarting = startCamera(CameraCapture{});
        co_await restarting;
      } catch (const std::exception&) {
        // No camera left: the capture stops and the track shows nothing.
        if (alive.lock()) stopCamera();
      }
    });
  }
}

// Captures from the chosen camera, or the system's default when none is
// chosen or the chosen one is gone. With the media devices the camera is
// held first, waiting for a preview that is still letting go of it.
QCoro::Task<> SignalledRoom::startCamera(CameraCapture capture) {
  std::string id = capture.device.id;
  if (options_.devices) {
    MediaDevices& devices = *options_.devices;
    if (id.empty() || !devices.find(MediaDeviceKind::camera, id)) {
      const auto fallback = devices.systemDefault(MediaDeviceKind::camera);
      if (!fallback) throw RoomError(RoomError::Kind::media, "no camera");
      id = fallback->id;
    }
    if (heldCamera_ != id) {
      const std::weak_ptr<bool> alive = alive_;
      const std::shared_ptr<CameraUse> use = cameraUse_;
      auto taking = takeCamera(devices, id);
      co_await taking;
      // The room may have ended, or the camera been turned off, meanwhile.
      if (!alive.lock()) {
        use->release(id);
        co_return;
      }
      const auto camera = localTracks_.find(sig::CAMERA);
      if (!media_ || camera == localTracks_.end() || camera->second.muted) {
        use->release(id);
        co_return;
      }
      media_->stopCamera();
      releaseCamera();
      heldCamera_ = id;
    }
  }
  if (!media_) co_return;
  if (!media_->startCamera(id, capture.width, capture.height, capture.framesPerSecond)) {
    releaseCamera();
    throw RoomError(RoomError::Kind::media, "the camera did not start");
  }
}

void SignalledRoom::stopCamera() {
  if (media_) media_->stopCamera();
  releaseCamera();
}

void SignalledRoom::releaseCamera() {
  if (heldCamera_ && cameraUse_) cameraUse_->release(*heldCamera_);
  heldCamera_.reset();
}

QCoro::Task<> SignalledRoom::disconnect() {
  signalling_.leave();
  endMedia();
  co_return;
}

QCoro::Task<> SignalledRoom::setMicrophoneEnabled(bool enabled) {
  co_await setTrackEnabled(sig::MICROPHONE, enabled, std::nullopt);
}

QCoro::Task<std::optional<CallRoom::CameraPublication>> SignalledRoom::setCameraEnabled(
    bool enabled, std::optional<CameraCapture> capture) {
  co_await setTrackEnabled(sig::CAMERA, enabled, capture);
  if (!enabled) co_return std::nullopt;
  // The self tile shows what the camera branch splits off before encoding;
  // one feed for the whole call, so a camera switched or turned on again
  // keeps drawing into the same tile.
  if (!localVideo_ && media_) {
    if (auto preview = media_->localPreview()) {
      auto feed = std::make_shared<RoomVideoFeed>(std::move(preview));
      QQmlEngine::setObjectOwnership(feed.get(), QQmlEngine::CppOwnership);
      localVideo_ = std::move(feed);
    }
  }
  co_return CameraPublication{localVideo_};
}

QCoro::Task<> SignalledRoom::setCameraCapture(CameraCapture capture) {
  const auto camera = localTracks_.find(sig::CAMERA);
  lastCapture_ = capture;
  if (!media_ || camera == localTracks_.end() || camera->second.muted) co_return;
  auto starting = startCamera(capture);
  co_await starting;
}

QCoro::Task<> SignalledRoom::publishData(Bytes payload, std::string topic, bool reliable) {
  // Data messages travel on the media connection's data channels.
  if (!media_) throw RoomError(RoomError::Kind::media, "no data channel without the media connection");
  sig::DataPacket packet;
  packet.set_kind(reliable ? sig::DataPacket::RELIABLE : sig::DataPacket::LOSSY);
  packet.mutable_user()->set_payload(std::string(payload.begin(), payload.end()));
  packet.mutable_user()->set_topic(std::move(topic));
  // Only the reliable channel is used: the one message sent is a state.
  media_->sendReliable(packet.SerializeAsString());
  co_return;
}

QCoro::Task<> SignalledRoom::setTrackEnabled(sig::TrackSource source, bool enabled,
                                             std::optional<CameraCapture> capture) {
  if (!signalling_.isJoined()) throw RoomError(RoomError::Kind::media, "not in the room");
  const auto found = localTracks_.find(source);
  if (found != localTracks_.end()) {
    sig::SignalRequest request;
    request.mutable_mute()->set_sid(found->second.sid);
    request.mutable_mute()->set_muted(!enabled);
    try {
      signalling_.send(request);
    } catch (const room::SignalError&) {
      throw RoomError(RoomError::Kind::media, "not in the room");
    }
    found->second.muted = !enabled;
    if (media_) {
      auto applying = applyLocalMedia(source, enabled, capture);
      co_await applying;
    }
    co_return;
  }
  if (!enabled) co_return;  // nothing published, nothing to mute

  sig::AddTrackRequest request;
  const bool video = source == sig::CAMERA;
  request.set_cid((video ? "camera-" : "microphone-") + std::to_string(nextTrackNumber_++));
  request.set_name(video ? "camera" : "microphone");
  request.set_type(video ? sig::VIDEO : sig::AUDIO);
  request.set_source(source);
  request.set_muted(false);
  request.set_encryption(sig::Encryption::GCM);
  // Redundant audio stays off while frames are encrypted end to end, and
  // they always are: the phones' room clients encrypt and decrypt a
  // redundant packet as one frame, while ours encrypts each frame inside it,
  // so neither side could read the other's; those clients never send it
  // with encryption either.
  const bool encrypted = !settings_.encryption.sharedKey.empty();
  request.set_disable_red(video || !settings_.audioRed || encrypted);
  std::vector<room::SimulcastLayer> layers;
  if (video) {
    const int width = capture ? capture->width : 1280;
    const int height = capture ? capture->height : 720;
    request.set_width(static_cast<std::uint32_t>(width));
    request.set_height(static_cast<std::uint32_t>(height));
    // The picture goes out in each layer's size at once; the server passes
    // each receiver one of them.
    layers = room::simulcastLayers(width, height, settings_.videoSimulcast);
    sig::SimulcastCodec* codec = layers.size() > 1 ? request.add_simulcast_codecs() : nullptr;
    if (codec) {
      codec->set_codec("vp8");
      codec->set_cid(request.cid());
    }
    for (const auto& layer : layers) {
      const room::LayerPicture picture = room::layerPicture(width, height, layer.scale);
      sig::VideoLayer described;
      described.set_quality(layer.quality == room::LayerQuality::low      ? sig::LOW
                            : layer.quality == room::LayerQuality::medium ? sig::MEDIUM
                                                                          : sig::HIGH);
      described.set_width(static_cast<std::uint32_t>(picture.width));
      described.set_height(static_cast<std::uint32_t>(picture.height));
      described.set_bitrate(static_cast<std::uint32_t>(picture.bitrate));
      *request.add_layers() = described;
      if (codec) *codec->add_layers() = described;
    }
  }
  const std::string sid = co_await publish(std::move(request));
  localTracks_[source] = LocalTrack{sid, false};
  if (!media_) co_return;
  const bool started = video ? media_->publishVideo(layers) : media_->publishAudio(false);
  if (!started) {
    // The others see the track muted rather than waiting for its sound; the
    // next enable tries the device again.
    muteUnstarted(source);
    throw RoomError(RoomError::Kind::media, video ? "the camera did not start" : "the microphone did not start");
  }
  auto applying = applyLocalMedia(source, true, capture);
  co_await applying;
}

void SignalledRoom::muteUnstarted(sig::TrackSource source) {
  const auto found = localTracks_.find(source);
  if (found == localTracks_.end()) return;
  found->second.muted = true;
  sig::SignalRequest request;
  request.mutable_mute()->set_sid(found->second.sid);
  request.mutable_mute()->set_muted(true);
  try {
    signalling_.send(request);
  } catch (const room::SignalError&) {
  }
}

// The capture follows the published state: the microphone's sound is held
// back while muted, the camera is closed while off.
QCoro::Task<> SignalledRoom::applyLocalMedia(sig::TrackSource source, bool enabled,
                                             std::optional<CameraCapture> capture) {
  if (source == sig::MICROPHONE) {
    // A microphone that could not be opened when it was published is opened
    // now, or the enable fails again.
    if (enabled && !media_->sentAudio() && !media_->publishAudio(false)) {
      muteUnstarted(source);
      throw RoomError(RoomError::Kind::media, "the microphone did not start");
    }
    media_->setAudioMuted(!enabled);
    co_return;
  }
  if (!enabled) {
    stopCamera();
    co_return;
  }
  if (capture) lastCapture_ = *capture;
  bool started = true;
  try {
    auto starting = startCamera(lastCapture_.value_or(CameraCapture{}));
    co_await starting;
  } catch (const RoomError&) {
    started = false;
  }
  if (!started) {
    muteUnstarted(source);
    throw RoomError(RoomError::Kind::media, "the camera did not start");
  }
}

QCoro::Task<std::string> SignalledRoom::publish(sig::AddTrackRequest request) {
  const std::string cid = request.cid();
  auto pending = std::make_shared<PendingPublish>();
  pendingPublishes_[cid] = pending;
  sig::SignalRequest message;
  *message.mutable_add_track() = std::move(request);
  try {
    signalling_.send(message);
  } catch (const room::SignalError&) {
    pendingPublishes_.erase(cid);
    throw RoomError(RoomError::Kind::media, "not in the room");
  }
  pending->deadline = clock_.startTimer(options_.publishTimeout, [pending] {
    pending->deadline.reset();
    pending->failed = true;
    pending->settle();
  });
  PublishWait wait{pending};
  co_await wait;
  if (pending->deadline) clock_.cancelTimer(*std::exchange(pending->deadline, std::nullopt));
  pendingPublishes_.erase(cid);
  if (!pending->sid) throw RoomError(RoomError::Kind::media, "the media server did not accept the track");
  co_return *pending->sid;
}

void SignalledRoom::response(const sig::SignalResponse& response) {
  if (media_ && media_->handle(response)) return;
  if (response.has_track_published()) {
    const auto& published = response.track_published();
    const auto found = pendingPublishes_.find(published.cid());
    if (found != pendingPublishes_.end() && !published.track().sid().empty()) {
      found->second->sid = published.track().sid();
      found->second->settle();
    }
    return;
  }
  for (const auto event : participants_.apply(response)) report(roomEventOf(event));
}

void SignalledRoom::report(RoomEvent event) {
  if (events_) events_(event);
}

// The descriptions stay as the fallback where the device lists hold no
// microphone or speaker at all.
CallRoomFactory& mediaRoomFactory() {
  // The devices, and GStreamer with them, start with the first room.
  class MediaRoomFactory final : public CallRoomFactory {
   public:
    std::shared_ptr<CallRoom> makeRoom(RoomEventHandler events) override {
      static SignalledRoomFactory rooms = [] {
        SignalledRoom::Options options;
        room::RoomMediaOptions media;
        media.audioSource = "pulsesrc";
        media.defaultVideoSource = "v4l2src";
        media.output.audioSink = "autoaudiosink";
        options.media = media;
        options.devices = &MediaDevices::shared();
        return SignalledRoomFactory(Clock::system(), options);
      }();
      return rooms.makeRoom(std::move(events));
    }
    std::vector<CameraDevice> cameras() const override { return {}; }
  };
  static MediaRoomFactory factory;
  return factory;
}

RoomSnapshot SignalledRoom::snapshot() const {
  RoomSnapshot snapshot;
  snapshot.localSpeaking = participants_.localSpeaking();
  snapshot.speakersMissing = media_ && media_->speakersMissing();
  for (const auto& remote : participants_.remote()) {
    RoomParticipant participant;
    if (!remote.identity.empty()) participant.identity = remote.identity;
    if (!remote.name.empty()) participant.name = remote.name;
    participant.speaking = remote.speaking;
    for (const auto& track : remote.tracks) {
      if (track.type == sig::AUDIO) participant.audioMuted.push_back(track.muted);
      else if (track.type == sig::VIDEO) {
        const auto feed = videoTracks_.find(track.sid);
        participant.video.push_back({track.muted, feed == videoTracks_.end() ? nullptr : feed->second});
      }
    }
    snapshot.remoteParticipants.push_back(std::move(participant));
  }
  return snapshot;
}

}  // namespace plimo
