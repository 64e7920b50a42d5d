#include "PlimoMac/Calls/SignalledRoom.h"

#include <QCoro/QCoroFuture>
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

namespace {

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
  signalling_.onResponse = [this](const sig::SignalResponse& response) { this->response(response); };
  signalling_.onEnded = [this](room::SignalEnd) {
    for (auto& [cid, pending] : pendingPublishes_) {
      pending->failed = true;
      pending->settle();
    }
    report(RoomEvent::disconnected);
  };
}

SignalledRoom::~SignalledRoom() {
  // A room let go never stays in the call: the signalling client's own end
  // leaves, and nobody is told any more.
  events_ = nullptr;
  signalling_.onEnded = nullptr;
  signalling_.leave();
}

QCoro::Task<> SignalledRoom::connect(std::string url, std::string token, RoomSettings settings) {
  if (settings.encryption.sharedKey.empty()) throw RoomError(RoomError::Kind::connection, "no media key");
  // The key derivation takes a noticeable moment: not on the main thread.
  const Bytes material = toBytes(settings.encryption.sharedKey);
  QFuture<void> deriving = QtConcurrent::run([keys = frameKeys_, material] { keys->setKey(material); });
  co_await deriving;
  try {
    const sig::JoinResponse join = co_await signalling_.connect(std::move(url), std::move(token));
    participants_.join(join);
  } catch (const room::SignalError& error) {
    throw RoomError(RoomError::Kind::connection, error.what());
  }
}

QCoro::Task<> SignalledRoom::disconnect() {
  signalling_.leave();
  co_return;
}

QCoro::Task<> SignalledRoom::setMicrophoneEnabled(bool enabled) {
  co_await setTrackEnabled(sig::MICROPHONE, enabled, std::nullopt);
}

QCoro::Task<std::optional<CallRoom::CameraPublication>> SignalledRoom::setCameraEnabled(
    bool enabled, std::optional<CameraCapture> capture) {
  co_await setTrackEnabled(sig::CAMERA, enabled, capture);
  if (!enabled) co_return std::nullopt;
  // The picture comes with the media connections; until then the camera is
  // announced without one.
  co_return CameraPublication{};
}

QCoro::Task<> SignalledRoom::setCameraCapture(CameraCapture) { co_return; }

QCoro::Task<> SignalledRoom::publishData(Bytes, std::string, bool) {
  // Data messages travel on the media connection's data channels.
  throw RoomError(RoomError::Kind::media, "no data channel without the media connection");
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
  localTracks_[source] = LocalTrack{sid, false};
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

RoomSnapshot SignalledRoom::snapshot() const {
  RoomSnapshot snapshot;
  snapshot.localSpeaking = participants_.localSpeaking();
  for (const auto& remote : participants_.remote()) {
    RoomParticipant participant;
    if (!remote.identity.empty()) participant.identity = remote.identity;
    if (!remote.name.empty()) participant.name = remote.name;
    participant.speaking = remote.speaking;
    for (const auto& track : remote.tracks) {
      if (track.type == sig::AUDIO) participant.audioMuted.push_back(track.muted);
      else if (track.type == sig::VIDEO) participant.video.push_back({track.muted, nullptr});
    }
    snapshot.remoteParticipants.push_back(std::move(participant));
  }
  return snapshot;
}

}  // namespace plimo
