#pragma once

// A call room on the media server: it joins the room over the signalling,
// keeps the call's frame keys, publishes the microphone and the camera (each
// encrypted, and muted or unmuted afterwards), receives the others' tracks,
// sends data messages, and reports the room's participants and their events.
// Without media options it only signals (the signalling tests).
//
// With the computer's media devices it captures from the microphone and
// camera and plays to the speaker the user chose there, follows a new choice
// during the call (and a device pulled out, by falling back to the system's
// default), and holds the camera it captures from for as long as it does, so
// no preview opens it meanwhile. Without them it uses the media options'
// pipeline descriptions (test sources).

#include "PlimoCrypto/FrameCryptor.h"
#include "PlimoMac/Room/RoomMedia.h"
#include "PlimoMac/Room/RoomParticipants.h"
#include "PlimoMac/Room/RoomSignalClient.h"
#include "PlimoMac/Services/Calls/CallRoom.h"
#include "PlimoMac/Services/Calls/MediaDevices.h"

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
    // The media connections; none: signalling only.
    std::optional<room::RoomMediaOptions> media;
    // How long the media connection may take to come up.
    std::chrono::milliseconds mediaTimeout{15000};
    // Where microphone, speaker and cameras come from; none: the media
    // options' descriptions. Must outlive the rooms.
    MediaDevices* devices = nullptr;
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
  // The media connections while in the room with media; none otherwise.
  const room::RoomMedia* media() const { return media_.get(); }

  // A published track waiting for the server's acceptance.
  struct PendingPublish;
  // The media connection coming up.
  struct PendingMedia;

 private:
  struct LocalTrack {
    std::string sid;
    bool muted = false;
  };
  // Publishes a track the first time, else mutes or unmutes it.
  QCoro::Task<> setTrackEnabled(room::signal::TrackSource source, bool enabled, std::optional<CameraCapture> capture);
  QCoro::Task<std::string> publish(room::signal::AddTrackRequest request);
  QCoro::Task<> applyLocalMedia(room::signal::TrackSource source, bool enabled, std::optional<CameraCapture> capture);
  // A published track whose device did not start is marked muted.
  void muteUnstarted(room::signal::TrackSource source);
  void response(const room::signal::SignalResponse& response);
  void report(RoomEvent event);
  QCoro::Task<> startMedia(const room::signal::JoinResponse& join);
  void trackSubscribed(const room::SubscribedTrack& track);
  void endMedia();
  // The device layer: elements for the media connections, and following the
  // user's choices and the devices plugged in and out.
  void useDevices(room::RoomMediaOptions& media);
  void followDevices();
  QCoro::Task<> startCamera(CameraCapture capture);
  void stopCamera();
  void releaseCamera();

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
  std::unique_ptr<room::RoomMedia> media_;
  std::optional<CameraCapture> lastCapture_;
  bool loopbackServer_ = false;  // the camera turned on again uses it
  std::shared_ptr<PendingMedia> pendingMedia_;
  // The picture of each subscribed video track, by track sid.
  std::map<std::string, std::shared_ptr<RoomVideoTrack>> videoTracks_;
  // The own camera's picture for the self tile, while the media run.
  std::shared_ptr<RoomVideoTrack> localVideo_;
  RoomSettings settings_;
  // The devices in use (by their MediaDevices ids), to tell when the user's
  // choice or the devices plugged in call for another one.
  std::optional<std::string> microphoneInUse_;
  std::optional<std::string> speakerInUse_;
  std::optional<std::string> heldCamera_;
  std::shared_ptr<CameraUse> cameraUse_;  // outlives the devices' owner
  QMetaObject::Connection devicesChanged_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Makes SignalledRooms; the camera list is not its business (none).
class SignalledRoomFactory final : public CallRoomFactory {
 public:
  SignalledRoomFactory(const SignalledRoomFactory&) = default;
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

// The application's rooms: the microphone from the sound server, the chosen
// camera (or the default one), sound out to the desktop's default output.
CallRoomFactory& mediaRoomFactory();

}  // namespace plimo
