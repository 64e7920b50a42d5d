#pragma once

// A call room that sends the user's camera at 320×180, 15 frames a second,
// whatever the call asks for (720p when no camera is chosen), so that two
// video rooms fit on a shared test machine. Everything else is the room it
// wraps.

#include "PlimoMac/Services/Calls/SignalledRoom.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace plimo::test {

class SmallCameraRoom final : public CallRoom {
 public:
  explicit SmallCameraRoom(std::shared_ptr<SignalledRoom> room) : room_(std::move(room)) {}

  QCoro::Task<> connect(std::string url, std::string token, RoomSettings settings) override {
    co_await room_->connect(std::move(url), std::move(token), std::move(settings));
  }
  QCoro::Task<> disconnect() override { co_await room_->disconnect(); }
  QCoro::Task<> setMicrophoneEnabled(bool enabled) override { co_await room_->setMicrophoneEnabled(enabled); }
  QCoro::Task<std::optional<CameraPublication>> setCameraEnabled(bool enabled,
                                                                 std::optional<CameraCapture> capture) override {
    std::optional<CameraPublication> publication = co_await room_->setCameraEnabled(enabled, small(capture));
    co_return publication;
  }
  QCoro::Task<> setCameraCapture(CameraCapture capture) override {
    co_await room_->setCameraCapture(*small(capture));
  }
  QCoro::Task<> publishData(Bytes payload, std::string topic, bool reliable) override {
    co_await room_->publishData(std::move(payload), std::move(topic), reliable);
  }
  RoomSnapshot snapshot() const override { return room_->snapshot(); }

 private:
  static std::optional<CameraCapture> small(std::optional<CameraCapture> capture) {
    CameraCapture chosen = capture.value_or(CameraCapture{});
    chosen.width = 320;
    chosen.height = 180;
    chosen.framesPerSecond = 15;
    return chosen;
  }

  std::shared_ptr<SignalledRoom> room_;
};

}  // namespace plimo::test
