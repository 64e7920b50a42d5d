#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Services/Calls/MediaDevices.h"

#include "PlimoModels/Base64.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QUrl>

namespace plimo {

namespace {

const std::string kVideoStateTopic = "plimo.call.video-state.v1";

// The access token travels with the connection: only an encrypted
// connection is made, or a plain one to this machine (the project's tests).
bool acceptableMediaURL(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("wss") || scheme == QLatin1String("https")) return true;
  if (scheme != QLatin1String("ws") && scheme != QLatin1String("http")) return false;
  const QString host = url.host();
  return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

}  // namespace

RoomSettings CallManager::roomSettings(const Bytes& key) {
  RoomSettings settings;
  settings.encryption.sharedKey = base64UrlEncodeUnpadded(key);
  return settings;
}

std::optional<CameraCapture> CallManager::cameraCapture() const {
  if (!preferredCamera_) return std::nullopt;
  return CameraCapture{*preferredCamera_};
}

std::vector<CameraDevice> CallManager::cameras() const {
  MediaDevices* media = devices();
  if (!media) return services_.rooms->cameras();
  std::vector<CameraDevice> list;
  for (const MediaDevice& camera : media->cameras()) list.push_back({camera.id, camera.name});
  return list;
}

std::shared_ptr<CallRoom> CallManager::makeRoom() {
  const std::uint64_t serial = ++roomSerial_;
  QPointer<CallManager> self(this);
  auto room = services_.rooms->makeRoom([self, serial](RoomEvent event) {
    // Rooms report from threads of their own; each event is handled on the
    // main thread as a step of its own.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, serial, event] {
          if (self) self->roomEvent(serial, event);
        },
        Qt::QueuedConnection);
  });
  // A room replaced is left, never kept sending.
  if (room_) disconnectLater(std::exchange(room_, nullptr));
  room_ = room;
  return room;
}

void CallManager::disconnectLater(std::shared_ptr<CallRoom> room) {
  if (!room) return;
  spawn(nullptr, [room](CancelToken) -> QCoro::Task<> { co_await room->disconnect(); });
}

QCoro::Task<> CallManager::connect(CallMediaDTO media, Bytes key, bool muted, std::uint64_t attempt) {
  QPointer<CallManager> self(this);
  if (!acceptableMediaURL(media.server_url))
    throw RoomError(RoomError::Kind::connection, "the media server's address is not an encrypted connection");
  RoomSettings settings = roomSettings(key);
  std::shared_ptr<CallRoom> room = makeRoom();

  // A connect that outlives its call leaves the room it made and publishes
  // nothing into it.
  const auto stillCurrent = [&] {
    if (self && attempt_ == attempt) return;
    if (self && room_ == room) room_.reset();
    disconnectLater(room);
    throw Superseded{};
  };

  co_await room->connect(media.server_url, media.access_token, std::move(settings));
  stillCurrent();
  if (muted) {
    // Joining muted never sends a moment of sound: the microphone is not
    // switched on at all until the user unmutes.
    micOn_ = false;
  } else {
    // A microphone that cannot be opened (none, or no sound server) costs
    // the call its sound, not the call: it goes on, muted, and says so. A
    // lost room still ends the call.
    bool started = true;
    try {
      co_await room->setMicrophoneEnabled(true);
    } catch (const RoomError& error) {
      if (error.kind() != RoomError::Kind::media) throw;
      started = false;
    }
    stillCurrent();
    micOn_ = started;
    microphoneMissing_ = !started;
  }
  if (isVideo_) {
    std::optional<CallRoom::CameraPublication> publication;
    bool failed = false;
    try {
      publication = co_await room->setCameraEnabled(true, cameraCapture());
    } catch (const std::exception&) {
      failed = true;
    }
    stillCurrent();
    cameraOn_ = !failed && publication.has_value();
    cameraMissing_ = failed;
    localVideo_ = !failed && publication ? publication->track : nullptr;
  }
  if (phase_.kind == Phase::Case::connecting) {
    phase_ = Phase::active();
    if (!startedAt_) startedAt_ = now();
  }
  syncTiles();
  publish();
}

void CallManager::syncTiles() {
  if (!room_) return;
  const RoomSnapshot snapshot = room_->snapshot();
  if (isGroup_) {
    syncGroupTiles(snapshot);
  } else {
    tiles_ = directTiles(snapshot, title_);
  }
  speakersMissing_ = snapshot.speakersMissing;
  becomeActiveIfJoined();
  publish();
}

void CallManager::syncGroupTiles(const RoomSnapshot& snapshot) {
  GroupTileInput input;
  input.selfUserID = selfUserID_;
  input.micOn = micOn_;
  input.cameraOn = cameraOn_;
  input.localVideo = localVideo_;
  if (groupInfo_) input.invites = groupInfo_->invites;
  input.reinvited = reinvited_;
  input.memberName = [this](const std::string& userID) { return memberName(userID); };
  GroupTiles built = groupTiles(snapshot, input);
  tiles_ = std::move(built.tiles);
  if (built.speakerID) lastSpeakerID_ = built.speakerID;
}

void CallManager::becomeActiveIfJoined() {
  const bool someoneElse =
      std::any_of(tiles_.begin(), tiles_.end(), [](const Tile& t) { return !t.isSelf && !t.invite; });
  if (!someoneElse) return;
  if (phase_.kind != Phase::Case::outgoing && phase_.kind != Phase::Case::connecting) return;
  phase_ = Phase::active();
  if (!startedAt_) startedAt_ = now();
  if (ringTask_) ringTask_->cancel();
}

void CallManager::roomEvent(std::uint64_t serial, RoomEvent event) {
  // Rooms let go still report (their leave among others); only the current
  // room speaks for the call.
  if (serial != roomSerial_ || !room_) return;
  switch (event) {
    case RoomEvent::participantDisconnected: {
      syncTiles();
      const bool nobodyLeft = room_ && room_->snapshot().remoteParticipants.empty();
      if (!isGroup_ && phase_.kind == Phase::Case::active && nobodyLeft) hangUp();
      return;
    }
    case RoomEvent::disconnected:
      if (inCall() && phase_.kind != Phase::Case::incoming) finish("Соединение потеряно");
      return;
    default:
      syncTiles();
      return;
  }
}

void CallManager::toggleMic() {
  if (!room_) {
    micOn_ = !micOn_;
    publish();
    return;
  }
  const bool wanted = !micOn_;
  spawn(this, [this, room = room_, wanted](CancelToken) -> QCoro::Task<> {
    QPointer<CallManager> self(this);
    bool failed = false;
    try {
      co_await room->setMicrophoneEnabled(wanted);
    } catch (const std::exception&) {
      failed = true;
    }
    if (!self) co_return;
    // A microphone that would not start stays off, and the screen says so;
    // a failed mute still shows as muted.
    const bool missing = failed && wanted;
    micOn_ = wanted && !missing;
    microphoneMissing_ = missing;
    syncTiles();
    publish();
  });
}

void CallManager::toggleCamera() {
  if (!room_) {
    cameraOn_ = !cameraOn_;
    publish();
    return;
  }
  const bool wanted = !cameraOn_;
  spawn(this, [this, room = room_, wanted](CancelToken) -> QCoro::Task<> {
    QPointer<CallManager> self(this);
    std::optional<CallRoom::CameraPublication> publication;
    bool failed = false;
    try {
      publication = co_await room->setCameraEnabled(wanted, cameraCapture());
    } catch (const std::exception&) {
      failed = true;
    }
    if (!self) co_return;
    const bool missing = failed && wanted;
    cameraOn_ = wanted && !missing;
    cameraMissing_ = missing;
    localVideo_ = !failed && wanted && publication ? publication->track : nullptr;
    syncTiles();
    publish();
    const std::string text = json::dump(Json{{"paused", !(wanted && !missing)}});
    try {
      co_await room->publishData(Bytes(text.begin(), text.end()), kVideoStateTopic, true);
    } catch (const std::exception&) {
    }
  });
}

void CallManager::selectCamera(const CameraDevice& device) {
  preferredCamera_ = device;
  publish();
  // A running camera follows the choice. It is told by cameraOn, not by a
  // local picture: a room whose self-view is drawn elsewhere (the media
  // room's) publishes its camera without handing back a picture.
  if (!cameraOn_ || !room_) return;
  spawn(this, [room = room_, capture = CameraCapture{device}](CancelToken) -> QCoro::Task<> {
    try {
      co_await room->setCameraCapture(capture);
    } catch (const std::exception&) {
    }
  });
}

void CallManager::pin(const std::string& userID) {
  if (pinnedUserID_ == userID) pinnedUserID_.reset();
  else pinnedUserID_ = userID;
  forceGrid_ = false;
  publish();
}

}  // namespace plimo
