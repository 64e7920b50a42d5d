/*
 * Joins a call on a media server, publishes the microphone and camera, and turns server messages
 * into room events and snapshots. connect sets the frame key first, then joins through the
 * signalling, then starts the media if the options ask for it. A coroutine that needs an answer
 * parks in a shared pending record, which a server response, a deadline or the end of the
 * signalling settles. Responses are offered to the media first, then to a waiting publish or the
 * participant list. Local tracks are kept by source, so an accepted track is muted and unmuted
 * afterwards rather than published again.
 */
#include "PlimoMac/Calls/SignalledRoom.h"

#include "PlimoMac/Calls/RoomVideoFeed.h"

#include <QCoro/QCoroFuture>
#include <QQmlEngine>
#include <QUrl>
#include <QtConcurrent>

#include <coroutine>

namespace plimo {

namespace sig = room::signal;

// The outcome of one publish: sid is set on acceptance, failed by the deadline or the end of the
// signalling. It is shared, so the timer callback and the coroutine can still use it after its map
// entry is gone.
struct SignalledRoom::PendingPublish {
  std::optional<std::string> sid;
  bool failed = false;
  std::coroutine_handle<> waiter;
  std::optional<Clock::TimerId> deadline;

  // Resumes the waiter from the event loop, not inside the caller: publish erases its map entry
  // once resumed, which would upset the loop in onEnded that is still walking that map. The handle
  // is taken out first, so a second call resumes nothing.
  void settle() {
    if (auto h = std::exchange(waiter, nullptr)) postToEventLoop([h] { h.resume(); });
  }
};

struct SignalledRoom::PendingMedia {
  std::optional<bool> connected;
  std::coroutine_handle<> waiter;
  std::optional<Clock::TimerId> deadline;

  void settle(bool ok) {
    // The first result stands: if the deadline has settled false, a connection that comes up a
    // moment later does not change it.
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

// Does not suspend when the outcome is already stored; otherwise it leaves its handle for settle
// to resume. The caller reads the result from the pending record, so await_resume returns nothing.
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
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new event is not mapped.
  return RoomEvent::speakersChanged;
}

}  // namespace

SignalledRoom::SignalledRoom(RoomEventHandler events, Clock& clock)
    : SignalledRoom(std::move(events), clock, Options{}) {}

SignalledRoom::SignalledRoom(RoomEventHandler events, Clock& clock, Options options)
    : events_(std::move(events)), clock_(clock), options_(options), signalling_(clock, options.signalling) {
  signalling_.onResponse = [this](const sig::SignalResponse& response) { this->response(response); };
  signalling_.onEnded = [this](room::SignalEnd) {
    // No acceptance can arrive any more, so each waiting publish fails now instead of running to
    // its deadline.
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
  signalling_.leave();
  endMedia();
}

QCoro::Task<> SignalledRoom::connect(std::string url, std::string token, RoomSettings settings) {
  // Checked before anything is sent, so a call without a frame key is never joined.
  if (settings.encryption.sharedKey.empty()) throw RoomError(RoomError::Kind::connection, "no media key");
  // The key derivation takes a noticeable moment: not on the main thread.
  const Bytes material = toBytes(settings.encryption.sharedKey);
  // The worker holds its own share of the key ring and a copy of the key, so it touches no member
  // of the room. Awaiting it before the join means the key is set before any track is published or
  // received.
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
    // Without media options the room stays at signalling: tracks are announced, but nothing is
    // captured or sent.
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
  media_ = std::make_unique<room::RoomMedia>(mediaOptions, frameKeys_, [this](const sig::SignalRequest& request) {
    // The media may still produce requests after the room was left; they are dropped here, since
    // send throws when the signalling is not joined.
    if (signalling_.isJoined()) signalling_.send(request);
  });
  auto pending = std::make_shared<PendingMedia>();
  pendingMedia_ = pending;
  const std::weak_ptr<bool> alive = alive_;
  media_->onPrimaryConnected = [this, alive](bool connected) {
    // While startMedia waits, the result goes to its record. Once pendingMedia_ is cleared, the
    // same callback reports on an established call instead.
    if (pendingMedia_) {
      pendingMedia_->settle(connected);
      return;
    }
    // A connection that fails later ends the call, after this callback is
    // done with the media.
    if (!connected) postToEventLoop([this, alive] {
      // The room may be destroyed before the posted task runs; the weak pointer then no longer
      // locks and this is not touched.
      if (alive.lock()) signalling_.leave();
    });
  };
  media_->onTrackSubscribed = [this](const room::SubscribedTrack& track) { trackSubscribed(track); };
  // This settles before anyone waits: connected is already false, so MediaWait does not suspend
  // and the failure is handled below like a timeout.
  if (!media_->start(join)) pending->settle(false);
  pending->deadline = clock_.startTimer(options_.mediaTimeout, [pending] {
    // Clears its own id, so the resumed coroutine does not cancel a timer that has already fired.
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
    // Stored before the event is reported, so a handler that takes a snapshot at once finds the
    // feed.
    videoTracks_[track.trackSid] = std::move(feed);
  }
  report(RoomEvent::trackSubscribed);
}

// May run more than once for the same call, for instance from onEnded and then disconnect; the
// repeat finds nothing left to release.
void SignalledRoom::endMedia() {
  media_.reset();
  videoTracks_.clear();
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
  // The local preview is the camera sheet's, not the room's.
  co_return CameraPublication{};
}

QCoro::Task<> SignalledRoom::setCameraCapture(CameraCapture capture) {
  const auto camera = localTracks_.find(sig::CAMERA);
  // Remembered even while the camera is off, so that turning it on later without a capture uses
  // this choice.
  lastCapture_ = capture;
  if (!media_ || camera == localTracks_.end() || camera->second.muted) co_return;
  if (!media_->startCamera(capture.device.id, capture.width, capture.height, capture.framesPerSecond))
    throw RoomError(RoomError::Kind::media, "the camera did not start");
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
  // Comes before the lookup, so even switching off a track that was never published throws outside
  // the room.
  if (!signalling_.isJoined()) throw RoomError(RoomError::Kind::media, "not in the room");
  const auto found = localTracks_.find(source);
  if (found != localTracks_.end()) {
    sig::SignalRequest request;
    // The server knows the track by the sid it assigned, not by the client id used to announce it.
    request.mutable_mute()->set_sid(found->second.sid);
    request.mutable_mute()->set_muted(!enabled);
    try {
      signalling_.send(request);
    } catch (const room::SignalError&) {
      throw RoomError(RoomError::Kind::media, "not in the room");
    }
    found->second.muted = !enabled;
    if (media_) applyLocalMedia(source, enabled, capture);
    co_return;
  }
  if (!enabled) co_return;  // nothing published, nothing to mute

  sig::AddTrackRequest request;
  const bool video = source == sig::CAMERA;
  // Both sources share one counter, so client ids do not repeat within a room: microphone first
  // and camera second gives "microphone-1" and "camera-2".
  request.set_cid((video ? "camera-" : "microphone-") + std::to_string(nextTrackNumber_++));
  request.set_name(video ? "camera" : "microphone");
  request.set_type(video ? sig::VIDEO : sig::AUDIO);
  request.set_source(source);
  request.set_muted(false);
  request.set_encryption(sig::Encryption::GCM);
  // Redundant audio would carry every frame twice through the frame
  // encryption; it is not offered.
  request.set_disable_red(true);
  if (video) {
    const int width = capture ? capture->width : 1280;
    const int height = capture ? capture->height : 720;
    request.set_width(static_cast<std::uint32_t>(width));
    request.set_height(static_cast<std::uint32_t>(height));
    // One layer: the media engine sends no simulcast.
    auto* layer = request.add_layers();
    layer->set_quality(sig::HIGH);
    layer->set_width(static_cast<std::uint32_t>(width));
    layer->set_height(static_cast<std::uint32_t>(height));
  }
  const std::string sid = co_await publish(std::move(request));
  // Recorded only after acceptance. A refused publish throws above and leaves no entry, so the
  // next attempt announces the track again under a new client id.
  localTracks_[source] = LocalTrack{sid, false};
  if (!media_) co_return;
  const bool started = video ? media_->publishVideo() : media_->publishAudio(false);
  if (!started)
    throw RoomError(RoomError::Kind::media, video ? "the camera did not start" : "the microphone did not start");
  applyLocalMedia(source, true, capture);
}

// The capture follows the published state: the microphone's sound is held
// back while muted, the camera is closed while off.
void SignalledRoom::applyLocalMedia(sig::TrackSource source, bool enabled, const std::optional<CameraCapture>& capture) {
  if (source == sig::MICROPHONE) {
    media_->setAudioMuted(!enabled);
    return;
  }
  if (!enabled) {
    media_->stopCamera();
    return;
  }
  if (capture) lastCapture_ = *capture;
  // A capture passed in wins and is remembered; otherwise the last one is used, and the default
  // CameraCapture if none was ever chosen.
  const CameraCapture chosen = lastCapture_.value_or(CameraCapture{});
  if (!media_->startCamera(chosen.device.id, chosen.width, chosen.height, chosen.framesPerSecond))
    throw RoomError(RoomError::Kind::media, "the camera did not start");
}

QCoro::Task<std::string> SignalledRoom::publish(sig::AddTrackRequest request) {
  // Read before the request is moved into the message; it is the key under which response finds
  // this publish.
  const std::string cid = request.cid();
  auto pending = std::make_shared<PendingPublish>();
  // Registered before sending, so the answer finds its record however soon it comes.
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
  // Both a timeout and the end of the signalling arrive here without a sid.
  if (!pending->sid) throw RoomError(RoomError::Kind::media, "the media server did not accept the track");
  co_return *pending->sid;
}

void SignalledRoom::response(const sig::SignalResponse& response) {
  // A response the media takes is finished here and reaches neither the publishes nor the
  // participants.
  if (media_ && media_->handle(response)) return;
  if (response.has_track_published()) {
    const auto& published = response.track_published();
    const auto found = pendingPublishes_.find(published.cid());
    // An answer that comes after the deadline finds no entry and is ignored. One with an empty sid
    // does not settle the publish, which keeps waiting.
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

CallRoomFactory& mediaRoomFactory() {
  // Built once, on the first call, and shared by all callers. The names are GStreamer elements:
  // PulseAudio capture, Video4Linux capture and an automatically chosen audio output. Setting
  // options.media is what makes connect start the media.
  static SignalledRoomFactory factory = [] {
    SignalledRoom::Options options;
    room::RoomMediaOptions media;
    media.audioSource = "pulsesrc";
    media.defaultVideoSource = "v4l2src";
    media.output.audioSink = "autoaudiosink";
    options.media = media;
    return SignalledRoomFactory(Clock::system(), options);
  }();
  return factory;
}

RoomSnapshot SignalledRoom::snapshot() const {
  RoomSnapshot snapshot;
  snapshot.localSpeaking = participants_.localSpeaking();
  for (const auto& remote : participants_.remote()) {
    RoomParticipant participant;
    // An empty identity or name is left unset rather than passed on as an empty string.
    if (!remote.identity.empty()) participant.identity = remote.identity;
    if (!remote.name.empty()) participant.name = remote.name;
    participant.speaking = remote.speaking;
    for (const auto& track : remote.tracks) {
      if (track.type == sig::AUDIO) participant.audioMuted.push_back(track.muted);
      else if (track.type == sig::VIDEO) {
        const auto feed = videoTracks_.find(track.sid);
        // A video track that is announced but not yet subscribed is still listed, with a null
        // feed, so its muted state is visible before any picture.
        participant.video.push_back({track.muted, feed == videoTracks_.end() ? nullptr : feed->second});
      }
    }
    snapshot.remoteParticipants.push_back(std::move(participant));
  }
  return snapshot;
}

}  // namespace plimo
