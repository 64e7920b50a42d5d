#pragma once

// Stand-ins for what the call manager works with besides the server: a media
// room that records what was asked of it and reports what the test says, the
// desktop (front window, notifications, ring sound, activation), and the
// slice of the application state the call manager reads and writes.

#include "PlimoMac/Services/Calls/CallAppState.h"
#include "PlimoMac/Services/Calls/CallDesktop.h"
#include "PlimoMac/Services/Calls/CallRoom.h"
#include "PlimoTransport/Async.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plimo::test {

class FakeRoom final : public CallRoom {
 public:
  explicit FakeRoom(RoomEventHandler events) : events_(std::move(events)) {}

  QCoro::Task<> connect(std::string url, std::string token, RoomSettings settings) override;
  QCoro::Task<> disconnect() override;
  QCoro::Task<> setMicrophoneEnabled(bool enabled) override;
  QCoro::Task<std::optional<CameraPublication>> setCameraEnabled(bool enabled,
                                                                 std::optional<CameraCapture> capture) override;
  QCoro::Task<> setCameraCapture(CameraCapture capture) override;
  QCoro::Task<> publishData(Bytes payload, std::string topic, bool reliable) override;
  RoomSnapshot snapshot() const override { return state; }

  // Reports an event as the room client would, from its own thread.
  void report(RoomEvent event) { events_(event); }

  // What the test makes the room do.
  bool failConnect = false;
  bool failMicrophone = false;
  bool failCamera = false;
  // While set, connect() waits; so does disconnect() for holdDisconnect.
  bool holdConnect = false;
  bool holdDisconnect = false;
  RoomSnapshot state;
  std::shared_ptr<RoomVideoTrack> cameraTrack = std::make_shared<RoomVideoTrack>();

  // What was asked of it.
  std::optional<std::string> url;
  std::optional<std::string> token;
  std::optional<RoomSettings> settings;
  bool connected = false;
  std::vector<bool> microphone;
  std::vector<std::pair<bool, std::optional<CameraCapture>>> camera;
  std::vector<CameraCapture> captureChanges;
  struct Sent {
    std::string topic;
    std::string text;
    bool reliable = false;
  };
  std::vector<Sent> data;
  int disconnects = 0;

 private:
  RoomEventHandler events_;
};

class FakeRoomFactory final : public CallRoomFactory {
 public:
  std::shared_ptr<CallRoom> makeRoom(RoomEventHandler events) override;
  std::vector<CameraDevice> cameras() const override { return cameraList; }

  // Applied to every room made from now on.
  std::function<void(FakeRoom&)> prepare;
  std::vector<std::shared_ptr<FakeRoom>> rooms;
  std::vector<CameraDevice> cameraList;

  FakeRoom& last() { return *rooms.back(); }
};

class FakeDesktop final : public CallDesktop {
 public:
  explicit FakeDesktop(Clock& clock) : clock_(clock) {}

  void bringToFront() override { ++broughtToFront; }
  void notify(const std::string& title, const std::string& body) override { notifications.push_back({title, body}); }
  void playRingSound() override { rings.push_back(clock_.monotonicNow()); }
  QMetaObject::Connection onBecameActive(QObject*, std::function<void()> handler) override {
    activation.push_back(std::move(handler));
    return {};
  }
  void becomeActive() {
    for (auto& h : activation) h();
  }

  int broughtToFront = 0;
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<std::chrono::milliseconds> rings;
  std::vector<std::function<void()>> activation;

 private:
  Clock& clock_;
};

class FakeCallApp final : public QObject, public CallAppState {
 public:
  const GroupCallBoard& groupCalls() const override { return board; }
  void setGroupCalls(GroupCallBoard value) override {
    board = std::move(value);
    ++boardWrites;
  }
  const std::map<std::string, std::vector<GroupMemberDTO>>& groupMembers() const override { return members; }
  void setGroupMembers(std::map<std::string, std::vector<GroupMemberDTO>> value) override {
    members = std::move(value);
  }
  const std::map<std::string, GroupDetailsDTO>& groupDetails() const override { return details; }
  const std::map<std::string, std::string>& knownNames() const override { return names; }
  void setKnownNames(std::map<std::string, std::string> value) override { names = std::move(value); }
  void registerAvatar(const std::string& key, const std::optional<std::string>& hash) override {
    avatars.push_back({key, hash});
  }

  GroupCallBoard board;
  int boardWrites = 0;
  std::map<std::string, std::vector<GroupMemberDTO>> members;
  std::map<std::string, GroupDetailsDTO> details;
  std::map<std::string, std::string> names;
  std::vector<std::pair<std::string, std::optional<std::string>>> avatars;
};

// A group member as the group endpoints list one.
inline GroupMemberDTO member(std::string userID, std::optional<std::string> name, std::string role = "member",
                             std::optional<bool> online = std::nullopt) {
  GroupMemberDTO m;
  m.user_id = std::move(userID);
  m.display_name = std::move(name);
  m.role = std::move(role);
  m.is_online = online;
  return m;
}

}  // namespace plimo::test
