#pragma once

// A call room on the media server, as far as its signalling reaches: it joins
// the room, keeps the call's frame keys, announces the microphone and the
// camera (each published encrypted, and muted or unmuted afterwards), and
// reports the room's participants and their events. The media connections
// themselves are not part of it yet, so the application still uses the
// unavailable room; this one serves the tests of the signalling and is where
// the media connections will go.

#include "PlimoCrypto/FrameCryptor.h"
#include "PlimoMac/Calls/CallRoom.h"
#include "PlimoMac/Room/RoomParticipants.h"
#include "PlimoMac/Room/RoomSignalClient.h"

#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace plimo {

class SignalledRoom final : public CallRoom {
 public:
  struct Options {
    room::RoomSignalClient::Options signalling;
    // How long a published track waits for the server to accept it.
    std::chrono::milliseconds publishTimeout{10000};
  };

  explicit SignalledRoom(RoomEventHandler events, Clock& clock = Clock::system());
  SignalledRoom(RoomEventHandler events, Clock& clock, Options options);
  // Leaves the room when still in it.
  ~SignalledRoom() override;

  QCoro::Task<> connect(std::string url, std::string token, RoomSettings settings) override;
  QCoro::Task<> disconnect() override;
  QCoro::Task<> setMicrophoneEnabled(bool enabled) override;
  QCoro::Task<std::optional<CameraPublication>> setCameraEnabled(bool enabled,
                                                                 std::optional<CameraCapture> capture) override;
  QCoro::Task<> setCameraCapture(CameraCapture capture) override;
  QCoro::Task<> publishData(Bytes payload, std::string topic, bool reliable) override;
  RoomSnapshot snapshot() const override;

  // The keys every frame of the call is encrypted and decrypted with.
  std::shared_ptr<FrameKeyRing> frameKeys() const { return frameKeys_; }

  // A published track waiting for the server's acceptance.
  struct PendingPublish;

 private:
  struct LocalTrack {
    std::string sid;
    bool muted = false;
  };
  // Publishes a track the first time, else mutes or unmutes it.
  QCoro::Task<> setTrackEnabled(room::signal::TrackSource source, bool enabled, std::optional<CameraCapture> capture);
  QCoro::Task<std::string> publish(room::signal::AddTrackRequest request);
  void response(const room::signal::SignalResponse& response);
  void report(RoomEvent event);

  RoomEventHandler events_;
  Clock& clock_;
  Options options_;
  room::RoomSignalClient signalling_;
  room::RoomParticipants participants_;
  std::shared_ptr<FrameKeyRing> frameKeys_ = std::make_shared<FrameKeyRing>();
  std::map<room::signal::TrackSource, LocalTrack> localTracks_;
  // Published tracks the server has not accepted yet, by client id.
  std::map<std::string, std::shared_ptr<PendingPublish>> pendingPublishes_;
  int nextTrackNumber_ = 1;
};

// Makes SignalledRooms; it lists no cameras until the media connections exist.
class SignalledRoomFactory final : public CallRoomFactory {
 public:
  explicit SignalledRoomFactory(Clock& clock = Clock::system()) : clock_(clock) {}
  SignalledRoomFactory(Clock& clock, SignalledRoom::Options options) : clock_(clock), options_(std::move(options)) {}
  std::shared_ptr<CallRoom> makeRoom(RoomEventHandler events) override {
    return std::make_shared<SignalledRoom>(std::move(events), clock_, options_);
  }
  std::vector<CameraDevice> cameras() const override { return {}; }

 private:
  Clock& clock_;
  SignalledRoom::Options options_;
};

}  // namespace plimo
