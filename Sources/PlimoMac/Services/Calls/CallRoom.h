#pragma once

// The media room of a call, as the call manager uses it: the seam between the
// call manager and the real-time room client of the media server. The call
// manager creates one room per call through a CallRoomFactory, connects it
// with the media server's URL and the access token from the call's media
// credentials, publishes the microphone and the camera, sends the video-state
// data message, and reads the room's participants as a plain RoomSnapshot
// whenever the room reports an event. Everything a call screen shows is built
// from that snapshot, so the call manager's logic runs in tests against a fake
// room without any media.
//
// Contract for a room client:
// - A room is made and used on the main thread; its operations are awaited
//   there. Events may be reported from any thread through the handler given
//   at creation; the call manager moves each one to the main thread itself.
// - connect() fails with RoomError when the room cannot be joined. The room
//   encrypts every published frame and decrypts every subscribed one with the
//   shared key of RoomSettings::encryption (shared-key mode: all devices of a
//   call hold the same key). The encryption values the settings leave to the
//   client (ratchet salt, unencrypted marker bytes, key derivation) are the
//   client's own and must be the same as the phones' clients use.
// - Destroying a room that is still connected leaves it: stops capture,
//   closes its connections and tells the server, exactly as disconnect()
//   does. The call manager drops rooms without a disconnect (ending a call,
//   replacing a room); a dropped room must never keep capturing or sending.
// - The access token travels in the signalling URL: never log the URL's
//   query, the token or any key. Only a TLS URL ("wss://", or "https://"
//   turned into "wss://") is connected; a plain one only to a loopback host,
//   for the project's own tests.
// - Incoming data messages are not read by anybody; a client may drop them.

#include "PlimoModels/Bytes.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// A camera picture of the room: a remote participant's video or the local
// camera. Owned by the room client; the call screens render it, and how they
// do so is the client's to define (a subclass with a video sink, say). The
// call manager only passes it on and compares it by identity.
class RoomVideoTrack : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
};

// A video capture device.
struct CameraDevice {
  std::string id;    // stable identifier the room client captures from
  std::string name;  // as shown in the camera choice

  friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// How the camera captures when the user chose a device: that device, 720p
// at 16:9 and 30 frames per second. Without a chosen device the client's
// plain defaults apply.
struct CameraCapture {
  CameraDevice device;
  int width = 1280;
  int height = 720;
  int framesPerSecond = 30;

  friend bool operator==(const CameraCapture&, const CameraCapture&) = default;
};

// Shared-key end-to-end frame encryption (AES-GCM frames).
struct RoomEncryption {
  // The call's 32-byte media key as unpadded base64url text (43 characters),
  // the key material of key index 0 for every participant.
  std::string sharedKey;
  int ratchetWindowSize = 16;
  int failureTolerance = -1;  // no limit
  int keyRingSize = 16;
  bool discardFramesWhileDecryptorNotReady = false;

  friend bool operator==(const RoomEncryption&, const RoomEncryption&) = default;
};

// The settings of one room; made afresh for every room.
struct RoomSettings {
  RoomEncryption encryption;
  bool adaptiveStream = false;
  bool dynacast = true;
  bool stopLocalTrackOnUnpublish = true;
  bool suspendLocalVideoInBackground = true;
  bool reportRemoteTrackStatistics = false;
  bool singlePeerConnection = false;
  // Microphone capture.
  bool echoCancellation = true;
  bool autoGainControl = true;
  bool noiseSuppression = true;
  bool highpassFilter = false;
  bool typingNoiseDetection = false;
  // Publishing: video in simulcast layers, audio with discontinuous
  // transmission and redundant audio. Data messages are sent with explicit
  // topic and reliability. The screen is never shared.
  bool videoSimulcast = true;
  bool audioDtx = true;
  bool audioRed = true;

  friend bool operator==(const RoomSettings&, const RoomSettings&) = default;
};

// One remote participant as the room holds it now.
struct RoomParticipant {
  struct VideoPublication {
    bool muted = false;
    // The subscribed track; none when not subscribed or not a video track.
    std::shared_ptr<RoomVideoTrack> track;
  };

  // The identity the server issued ("<user id>:<device>"); none when unknown.
  std::optional<std::string> identity;
  std::optional<std::string> name;
  bool speaking = false;
  // The muted flag of each audio publication, in the room's order.
  std::vector<bool> audioMuted;
  std::vector<VideoPublication> video;
};

// What the room holds at one moment.
struct RoomSnapshot {
  bool localSpeaking = false;
  // The others' sound reaches no device (none could be opened): the user
  // hears nobody.
  bool speakersMissing = false;
  // In no particular order.
  std::vector<RoomParticipant> remoteParticipants;
};

// What a room reports; the snapshot tells the rest.
enum class RoomEvent {
  participantConnected,
  participantDisconnected,
  trackSubscribed,
  trackUnsubscribed,
  trackMutedChanged,
  speakersChanged,
  soundOutputChanged,  // the sound went to another device; the snapshot tells whether it plays
  disconnected,  // by the server, a lost connection or a leave
};

// Called by the room from any thread.
using RoomEventHandler = std::function<void(RoomEvent)>;

class RoomError : public std::exception {
 public:
  enum class Kind {
    connection,  // the room could not be joined or the connection was lost
    media,       // a microphone or camera could not be started or stopped
  };
  RoomError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Kind kind_;
  std::string text_;
};

class CallRoom {
 public:
  virtual ~CallRoom() = default;

  // Joins the room. Throws RoomError.
  virtual QCoro::Task<> connect(std::string url, std::string token, RoomSettings settings) = 0;
  // Leaves the room; reports `disconnected`. Never throws.
  virtual QCoro::Task<> disconnect() = 0;

  // Publishes (the first time) and unmutes, or mutes, the microphone. Throws
  // RoomError.
  virtual QCoro::Task<> setMicrophoneEnabled(bool enabled) = 0;

  // The local camera's publication.
  struct CameraPublication {
    std::shared_ptr<RoomVideoTrack> track;  // none when not a video track
  };
  // Turns the camera on (publishing it the first time) with the given
  // capture, or the client's default without one, or off. Returns the
  // publication when one is published. Throws RoomError.
  virtual QCoro::Task<std::optional<CameraPublication>> setCameraEnabled(bool enabled,
                                                                         std::optional<CameraCapture> capture) = 0;
  // Switches the running camera to another capture; nothing without one.
  // Throws RoomError.
  virtual QCoro::Task<> setCameraCapture(CameraCapture capture) = 0;

  // Sends a data message to every participant. Throws RoomError.
  virtual QCoro::Task<> publishData(Bytes payload, std::string topic, bool reliable) = 0;

  // The participants now; empty before connecting.
  virtual RoomSnapshot snapshot() const = 0;
};

class CallRoomFactory {
 public:
  virtual ~CallRoomFactory() = default;
  // A new room, not yet connected, that reports its events to `events`.
  virtual std::shared_ptr<CallRoom> makeRoom(RoomEventHandler events) = 0;
  // The video capture devices, in the system's order.
  virtual std::vector<CameraDevice> cameras() const = 0;
};

}  // namespace plimo
