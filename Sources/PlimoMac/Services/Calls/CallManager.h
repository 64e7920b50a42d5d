#pragma once

// The one controller of voice and video calls of a signed-in session. It holds
// at most one call at a time (a one-to-one call or the call of one group),
// receives the call signalling of the live events, calls the call endpoints,
// makes, seals and opens each call's media key, joins the call's media room
// through the room client (CallRoom.h), builds the tiles of the call screens,
// and keeps each group's calls on the call board of the application state.
//
// Everything runs on the main thread. Work that waits (the server, the room,
// timers) runs in detached tasks whose steps run on the main thread between
// their waits; a task started while handling an event runs after that event's
// work. A call attempt (placing, answering, starting, joining) stops at its
// next step once its call is no longer the current one: it never publishes
// the microphone or camera into a call the user left, and leaves a room it
// made for it.
//
// Published state is read through the getters below; every change emits
// changed(). The operations are defined by topic:
//   CallManager.cpp           state, lifecycle, notices, member names, preview
//   CallManagerErrors.cpp     the error type and the user texts of failures
//   CallManagerDirect.cpp     one-to-one calls and ringing
//   CallManagerSignalling.cpp the call frames of the live events
//   CallManagerKey.cpp        the call's media key
//   CallManagerRoom.cpp       the media room, tiles, microphone and camera
//   CallManagerInvites.cpp    in-call invitations
//   CallManagerGroup.cpp      group calls: open, start, join, leave
//   CallManagerBoard.cpp      the group call board and history
//   CallManagerRing.cpp       the details of a group ring

#include "PlimoMac/Engine/SyncAppState.h"
#include "PlimoMac/Services/Calls/CallAppState.h"
#include "PlimoMac/Services/Calls/CallDesktop.h"
#include "PlimoMac/Services/Calls/CallRoom.h"
#include "PlimoMac/Services/Calls/CallTiles.h"
#include "PlimoMac/Services/Calls/GroupCallBoard.h"
#include "PlimoModels/Bytes.h"
#include "PlimoModels/Dates.h"
#include "PlimoStore/Keychain.h"
#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/Async.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plimo {

class MediaDevices;

// The services a call manager works with; tests hand in their own.
struct CallServices {
  Clock* clock = nullptr;
  CallRoomFactory* rooms = nullptr;
  CallDesktop* desktop = nullptr;
  // The cameras, microphones and speakers, asked for when first needed (a
  // call, a device menu): the device monitor starts GStreamer, which a
  // window without a call does without. Without it the room factory's
  // cameras are listed.
  std::function<MediaDevices*()> devices;
  // Holds this device's id and identity keys.
  SecretStore secrets;

  // The application's: its clock, the media room client, the desktop and
  // the standard secret store.
  static CallServices standard();
};

// The request behind the start sheet and the pre-join sheet of a group call.
struct GroupCallRequest {
  std::string id;  // a fresh random id per request; the sheet is keyed by it
  std::string groupID;
  std::string name;  // the group's name, the call's title
  bool video = false;
  // The running call to join; none: a new call is to be started.
  std::optional<std::string> callID;
  std::vector<std::string> preselected;

  friend bool operator==(const GroupCallRequest&, const GroupCallRequest&) = default;
};

// The banner of an incoming group ring.
struct RingInfo {
  std::string inviter;
  std::vector<CallPerson> people;  // already in the call
  std::int64_t count = 0;

  friend bool operator==(const RingInfo&, const RingInfo&) = default;
};

class CallManager final : public QObject, public CallSignalling {
  Q_OBJECT
  Q_PROPERTY(QString phase READ phaseText NOTIFY changed)
  Q_PROPERTY(QString endedText READ endedText NOTIFY changed)
  Q_PROPERTY(QString title READ titleText NOTIFY changed)
  Q_PROPERTY(bool isVideo READ isVideo NOTIFY changed)
  Q_PROPERTY(bool isGroup READ isGroup NOTIFY changed)
  Q_PROPERTY(bool micOn READ micOn NOTIFY changed)
  Q_PROPERTY(bool cameraOn READ cameraOn NOTIFY changed)
  Q_PROPERTY(QString deviceNotice READ deviceNoticeText NOTIFY changed)
  Q_PROPERTY(bool minimized READ minimized WRITE setMinimized NOTIFY changed)
  Q_PROPERTY(bool showInvite READ showInvite WRITE setShowInvite NOTIFY changed)
  Q_PROPERTY(bool forceGrid READ forceGrid WRITE setForceGrid NOTIFY changed)
  Q_PROPERTY(bool leaveConfirm READ leaveConfirm NOTIFY changed)
  Q_PROPERTY(bool inCall READ inCall NOTIFY changed)
  Q_PROPERTY(bool inGroupCall READ inGroupCall NOTIFY changed)

 public:
  // Where the current call stands. `ended` carries the text shown for a
  // moment before the manager returns to idle.
  struct Phase {
    enum class Case { idle, incoming, outgoing, connecting, active, ended };
    Case kind = Case::idle;
    std::string text;  // of `ended` only

    static Phase idle() { return {Case::idle, {}}; }
    static Phase incoming() { return {Case::incoming, {}}; }
    static Phase outgoing() { return {Case::outgoing, {}}; }
    static Phase connecting() { return {Case::connecting, {}}; }
    static Phase active() { return {Case::active, {}}; }
    static Phase ended(std::string text) { return {Case::ended, std::move(text)}; }

    friend bool operator==(const Phase&, const Phase&) = default;
  };

  using Tile = CallTile;
  using InviteState = CallInviteState;

  // The call manager's own failures.
  class CallError : public std::exception {
   public:
    enum class Kind {
      noMedia,        // a call start came back without media credentials
      noKey,          // no usable media key
      notRegistered,  // this device has no registered identity for the key
    };
    explicit CallError(Kind kind) : kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override;

    friend bool operator==(const CallError& a, const CallError& b) { return a.kind_ == b.kind_; }

   private:
    Kind kind_;
  };

  // A member who can be rung into the running group call.
  struct InviteCandidate {
    CallPerson person;
    bool online = false;
    std::optional<InviteState> state;

    friend bool operator==(const InviteCandidate&, const InviteCandidate&) = default;
  };

  // `app` is the application state: a QObject that implements CallAppState,
  // held weakly. `selfUserID` is kept lower-cased.
  CallManager(std::shared_ptr<APIClient> api, std::string selfUserID, QObject* app,
              CallServices services = CallServices::standard());
  ~CallManager() override;

  // The user text of a failed call operation.
  static std::string message(const std::exception& error, const std::string& fallback);
  // The fallback of a call that could not be started or joined.
  static constexpr const char* kConnectFailed = "Не удалось соединиться";

  // ---- published state ----
  const Phase& phase() const { return phase_; }
  const std::string& title() const { return title_; }
  bool isVideo() const { return isVideo_; }
  bool isGroup() const { return isGroup_; }
  bool micOn() const { return micOn_; }
  bool cameraOn() const { return cameraOn_; }
  // The devices this call could not start: it goes on without them, and the
  // call screen says which.
  bool microphoneMissing() const { return microphoneMissing_; }
  bool cameraMissing() const { return cameraMissing_; }
  // No sound device plays the others: the user hears nobody.
  bool speakersMissing() const { return speakersMissing_; }
  // The screen's line about them; empty when every device works.
  QString deviceNoticeText() const;
  const std::vector<Tile>& tiles() const { return tiles_; }
  const std::shared_ptr<RoomVideoTrack>& localVideo() const { return localVideo_; }
  const std::optional<Date>& startedAt() const { return startedAt_; }
  const std::optional<RingInfo>& ring() const { return ring_; }
  const std::optional<GroupCallInfoDTO>& groupInfo() const { return groupInfo_; }
  const std::optional<std::string>& lastSpeakerID() const { return lastSpeakerID_; }
  bool minimized() const { return minimized_; }
  bool showInvite() const { return showInvite_; }
  const std::optional<std::string>& pinnedUserID() const { return pinnedUserID_; }
  bool forceGrid() const { return forceGrid_; }
  bool leaveConfirm() const { return leaveConfirm_; }
  const std::optional<std::string>& toast() const { return toast_; }
  const std::optional<GroupCallRequest>& startSheet() const { return startSheet_; }
  const std::optional<GroupCallRequest>& prejoin() const { return prejoin_; }
  const std::set<std::string>& reinvited() const { return reinvited_; }

  // The call screens' own switches; the sheets close themselves.
  void setMinimized(bool value);
  void setShowInvite(bool value);
  void setForceGrid(bool value);
  void setStartSheet(std::optional<GroupCallRequest> value);
  void setPrejoin(std::optional<GroupCallRequest> value);
  // The leave dialog's cancel: only the views clear the request to leave.
  void setLeaveConfirm(bool value);

  // A call rings, is placed, connects or runs.
  bool inCall() const;
  // A group call connects or runs.
  bool inGroupCall() const;

  // The server's id of the current call.
  const std::optional<std::string>& callID() const { return callID_; }
  // The group of the current group call or ring.
  const std::optional<std::string>& groupID() const { return groupID_; }
  APIClient& api() { return api_; }
  const std::string& selfUserID() const { return selfUserID_; }
  // The call capabilities were registered with the server in this session
  // (by the start-up of the session or by the first call).
  bool capabilitiesSent = false;

  // The call's clock now (the clocks of the call screens read it).
  Date currentTime() const { return now(); }

  // ---- notices and names ----
  // Shows a notice over the call screen for 3.5 seconds.
  void showToast(const std::string& text);
  // The display name of a group member: the member list's, else the known
  // name; `groupID` defaults to the current call's group.
  std::optional<std::string> memberName(const std::string& userID,
                                        const std::optional<std::string>& groupID = std::nullopt) const;

  // Sets a fixed call state for the demonstration scenes, without a server
  // or a room.
  void mockPreview(Phase phase, std::string title, bool isGroup, std::vector<Tile> tiles,
                   std::optional<std::string> groupID, std::optional<GroupCallInfoDTO> info,
                   std::optional<RingInfo> ring, bool video, double elapsed);

  // Sets the call notice without its timer, so a demonstration keeps it on
  // screen.
  void mockToast(std::string text);

  // ---- one-to-one calls ----
  void call(const std::string& peerUserID, const std::string& name, bool video);
  // Answers the ringing call (a group ring opens the pre-join sheet or joins).
  void accept(bool video);
  // Refuses the ringing call; done once the server has answered (or failed).
  Completion decline();
  // Silences a group ring on this computer only: the call goes on for the
  // others and can still be joined from the chat. Nothing outside a ring.
  void dismissRing();
  // Leaves the current call (ends a one-to-one call, leaves a group call);
  // done once the room is left and the server has answered (or failed).
  // The work goes on also when the manager goes right after.
  Completion hangUp();

  // ---- call signalling (the sync engine's entry points) ----
  void handle(const std::string& type, const Json& payload, std::optional<double> ts) override;
  void handleGroupEvent(const Json& payload) override;
  void refreshGroupCall(const std::string& groupID) override;

  // ---- media ----
  void toggleMic();
  void toggleCamera();
  void selectCamera(const CameraDevice& device);
  std::vector<CameraDevice> cameras() const;
  // The computer's media devices, where the manager was given them.
  MediaDevices* devices() const { return services_.devices ? services_.devices() : nullptr; }
  // The camera last chosen, remembered for the next call.
  const std::optional<CameraDevice>& preferredCamera() const { return preferredCamera_; }
  void pin(const std::string& userID);

  // ---- in-call invitations ----
  std::vector<InviteCandidate> inviteCandidates() const;
  void invite(const std::vector<std::string>& userIDs);

  // ---- group calls ----
  void openGroupCall(const std::string& groupID, const std::string& name, bool video);
  void enterGroupCall(const std::string& groupID, const std::string& name);
  // `ring` is "all", "selected" (ringing `invitees`) or "none".
  void startGroupCall(const std::string& groupID, const std::string& name, bool video, const std::string& ring,
                      const std::vector<std::string>& invitees);
  void joinGroupCall(const std::string& callID, const std::string& groupID, const std::string& name, bool video,
                     bool muted);
  bool canEndForAll() const;
  void requestLeave();
  void endForAll();
  // The user is leaving the group: its ring is declined, its call left and
  // its sheets closed. Done once the server has heard it, which has to come
  // before the group is left: only members may leave its call.
  Completion leaveGroup(const std::string& groupID);

  // ---- the call board ----
  void refreshAllGroupCalls();
  void refreshHistory();

  // The text of a group ring's notification.
  static std::string ringBody(const std::optional<RingInfo>& ring);

 signals:
  void changed();

 private:
  friend struct CallManagerTestAccess;

  // An attempt of a call that is no longer the current one ends quietly.
  struct Superseded {};
  void checkCurrent(std::uint64_t attempt) const {
    if (attempt != attempt_) throw Superseded{};
  }

  // ---- lifecycle (CallManager.cpp) ----
  void begin(const std::string& title, bool video, bool group, Phase phase);
  void reset();
  void finish(const std::string& text);
  void publish() { emit changed(); }
  CallAppState* app() const;
  // The attempt counter: moves on whenever a call begins or is let go.
  std::uint64_t attempt() const { return attempt_; }
  Date now() const;
  QString phaseText() const;
  QString endedText() const;
  QString titleText() const { return QString::fromStdString(title_); }
  // Sends the call capabilities once per session; a failure is ignored.
  QCoro::Task<> registerCapabilitiesOnce();

  // ---- one-to-one (CallManagerDirect.cpp) ----
  QCoro::Task<> placeCall(std::string peerUserID, bool video, std::uint64_t attempt);
  QCoro::Task<> answerCall(std::string callID, std::optional<std::string> peerUserID, std::uint64_t attempt);
  void startRingTimeout();
  void startRinging();
  QCoro::Task<> ringLoop(CancelToken token);
  QCoro::Task<bool> ringIsOver();
  // Waits for the media key sealed to this device, polling fresh media
  // credentials; with `requestAfter`, asks the server once to have it sealed
  // again after that many polls. Throws CallError::noKey after 40 attempts.
  struct KeyAndMedia {
    Bytes key;
    CallMediaDTO media;
  };
  QCoro::Task<KeyAndMedia> waitForKey(std::string callID, std::optional<CallMediaDTO> media,
                                      std::vector<std::string> senders, std::optional<int> requestAfter,
                                      std::uint64_t attempt);
  // Ends or leaves a call on the server in the background, ignoring failures.
  void sendEnd(const std::string& callID, bool group);
  // Leaves a room in the background.
  void disconnectLater(std::shared_ptr<CallRoom> room);

  // ---- signalling (CallManagerSignalling.cpp) ----
  bool isFresh(std::optional<double> ts) const;
  bool matches(const Json& payload) const;
  void onIncomingCall(const Json& payload, std::optional<double> ts);
  void onGroupCallStarted(const Json& payload, std::optional<double> ts);
  void onGroupCallEnded(const Json& payload);
  void onKeyNeeded(const Json& payload);
  // Whether the user may receive this call's key: a member of the call's
  // group, or a party to the one-to-one call.
  QCoro::Task<bool> mayReceiveKey(std::string requester, std::optional<std::string> groupID,
                                  std::optional<std::string> peerUserID);

  // ---- media key (CallManagerKey.cpp) ----
  static Bytes newKey();
  QCoro::Task<> sealKey(Bytes key, std::string callID, std::vector<std::string> to);
  QCoro::Task<Bytes> openKey(std::string envelope, std::string callID, std::vector<std::string> senders);

  // ---- room (CallManagerRoom.cpp) ----
  static RoomSettings roomSettings(const Bytes& key);
  std::optional<CameraCapture> cameraCapture() const;
  QCoro::Task<> connect(CallMediaDTO media, Bytes key, bool muted, std::uint64_t attempt);
  void syncTiles();
  void syncGroupTiles(const RoomSnapshot& snapshot);
  void becomeActiveIfJoined();
  void roomEvent(std::uint64_t serial, RoomEvent event);
  // Makes the current room through the factory; its events reach roomEvent
  // on the main thread.
  std::shared_ptr<CallRoom> makeRoom();

  // ---- group calls (CallManagerGroup.cpp) ----
  void enterLiveCall(const LiveGroupCall& live, const std::string& name, bool video);
  void acceptGroupRing(bool video);
  QCoro::Task<> joinTask(std::string callID, std::string groupID, bool muted, std::uint64_t attempt);
  QCoro::Task<> startTask(std::string groupID, std::string name, bool video, std::string ring,
                          std::vector<std::string> invitees, std::uint64_t attempt);
  void failGroup(const std::exception& error);
  QCoro::Task<> loadMembers(std::string groupID);
  // Ends (a call this device started or placed) or leaves a call on the
  // server after its attempt failed or was let go.
  void abandon(const std::string& callID, bool group, bool started);
  QCoro::Task<std::vector<std::string>> memberIDs(std::string groupID);
  static GroupCallRequest request(const std::string& groupID, const std::string& name, bool video,
                                  std::optional<std::string> callID);

  // ---- board (CallManagerBoard.cpp) ----
  void apply(const GroupCallInfoDTO& info);
  void endLive(const std::string& groupID);
  void updateBoard(const std::function<void(GroupCallBoard&)>& change);

  // ---- group ring (CallManagerRing.cpp) ----
  QCoro::Task<> loadRingInfo(std::string callID, std::string groupID);

  // ---- invitations (CallManagerInvites.cpp) ----
  QCoro::Task<> inviteTask(std::string callID, std::vector<std::string> userIDs, std::optional<Bytes> key);

  // Published.
  Phase phase_;
  std::string title_;
  bool isVideo_ = false;
  bool isGroup_ = false;
  bool micOn_ = true;
  bool cameraOn_ = false;
  bool microphoneMissing_ = false;
  bool cameraMissing_ = false;
  bool speakersMissing_ = false;
  std::vector<Tile> tiles_;
  std::shared_ptr<RoomVideoTrack> localVideo_;
  std::optional<Date> startedAt_;
  std::optional<RingInfo> ring_;
  std::optional<GroupCallInfoDTO> groupInfo_;
  std::optional<std::string> lastSpeakerID_;
  bool minimized_ = false;
  bool showInvite_ = false;
  std::optional<std::string> pinnedUserID_;
  bool forceGrid_ = false;
  bool leaveConfirm_ = false;
  std::optional<std::string> toast_;
  std::optional<GroupCallRequest> startSheet_;
  std::optional<GroupCallRequest> prejoin_;
  std::set<std::string> reinvited_;

  // Private.
  std::optional<std::string> callID_;
  std::optional<std::string> peerUserID_;
  std::optional<std::string> groupID_;
  std::optional<std::string> starterID_;
  // Work that can outlive the manager (a hang-up waiting for its room, key
  // sealing) holds `apiOwner_` itself, never a reference to the client.
  std::shared_ptr<APIClient> apiOwner_;
  APIClient& api_;
  std::string selfUserID_;
  QPointer<QObject> appObject_;
  CallAppState* app_ = nullptr;
  CallServices services_;
  std::shared_ptr<CallRoom> room_;
  // Tells the events of the current room from those of rooms let go.
  std::uint64_t roomSerial_ = 0;
  std::optional<Job> ringTask_;
  std::optional<Job> toastTask_;
  std::optional<CameraDevice> preferredCamera_;
  std::set<std::string> joinedCalls_;
  std::optional<Bytes> currentKey_;
  std::uint64_t attempt_ = 0;
};

}  // namespace plimo
