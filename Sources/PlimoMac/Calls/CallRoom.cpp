#include "PlimoMac/Calls/CallRoom.h"

namespace plimo {

namespace {

// No media room client is built in yet: joining fails with a text the user
// can act on, and a room that was never joined has nothing to leave.
class UnavailableRoom final : public CallRoom {
 public:
  QCoro::Task<> connect(std::string, std::string, RoomSettings) override {
    throw RoomError(RoomError::Kind::unavailable, "Звонки пока не поддерживаются в этой версии Plimo для Linux");
    co_return;
  }
  QCoro::Task<> disconnect() override { co_return; }
  QCoro::Task<> setMicrophoneEnabled(bool) override {
    throw RoomError(RoomError::Kind::media, "no room");
    co_return;
  }
  QCoro::Task<std::optional<CameraPublication>> setCameraEnabled(bool, std::optional<CameraCapture>) override {
    throw RoomError(RoomError::Kind::media, "no room");
    co_return std::nullopt;
  }
  QCoro::Task<> setCameraCapture(CameraCapture) override { co_return; }
  QCoro::Task<> publishData(Bytes, std::string, bool) override {
    throw RoomError(RoomError::Kind::media, "no room");
    co_return;
  }
  RoomSnapshot snapshot() const override { return {}; }
};

class UnavailableRoomFactory final : public CallRoomFactory {
 public:
  std::shared_ptr<CallRoom> makeRoom(RoomEventHandler) override { return std::make_shared<UnavailableRoom>(); }
  std::vector<CameraDevice> cameras() const override { return {}; }
};

}  // namespace

CallRoomFactory& unavailableRoomFactory() {
  static UnavailableRoomFactory factory;
  return factory;
}

}  // namespace plimo
