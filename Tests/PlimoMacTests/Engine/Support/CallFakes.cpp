/*
 * Requests are written to the fake room's public fields before a failure flag is looked at, so a
 * test also sees calls that were refused. The hold flags keep connect() and disconnect() waiting
 * turn by turn until the test clears them.
 */
#include "CallFakes.h"

#include <thread>

namespace plimo::test {

QCoro::Task<> FakeRoom::connect(std::string url_, std::string token_, RoomSettings settings_) {
  url = std::move(url_);
  token = std::move(token_);
  settings = std::move(settings_);
  while (holdConnect) co_await nextTurn();
  // Read after the hold ends, so a test can still choose the outcome while connect() waits.
  if (failConnect) throw RoomError(RoomError::Kind::connection, "refused");
  connected = true;
}

QCoro::Task<> FakeRoom::disconnect() {
  ++disconnects;
  while (holdDisconnect) co_await nextTurn();
  connected = false;
}

QCoro::Task<> FakeRoom::setMicrophoneEnabled(bool enabled) {
  microphone.push_back(enabled);
  if (failMicrophone) throw RoomError(RoomError::Kind::media, "no microphone");
  co_return;
}

QCoro::Task<std::optional<CallRoom::CameraPublication>> FakeRoom::setCameraEnabled(
    bool enabled, std::optional<CameraCapture> capture) {
  camera.push_back({enabled, capture});
  if (failCamera) throw RoomError(RoomError::Kind::media, "no camera");
  if (!enabled) co_return std::nullopt;
  co_return CameraPublication{cameraTrack};
}

QCoro::Task<> FakeRoom::setCameraCapture(CameraCapture capture) {
  captureChanges.push_back(std::move(capture));
  co_return;
}

QCoro::Task<> FakeRoom::publishData(Bytes payload, std::string topic, bool reliable) {
  data.push_back({std::move(topic), std::string(payload.begin(), payload.end()), reliable});
  co_return;
}

std::shared_ptr<CallRoom> FakeRoomFactory::makeRoom(RoomEventHandler events) {
  // Events come from a thread of the room's own, as a real client's do.
  auto room = std::make_shared<FakeRoom>([events = std::move(events)](RoomEvent e) {
    // join() makes report() block until the handler has returned, which also keeps the reference
    // to `events` valid; a handler that waits for the reporting thread would deadlock.
    std::thread([&events, e] { events(e); }).join();
  });
  // Runs before the room is handed out, so flags set here already apply to its first connect().
  if (prepare) prepare(*room);
  rooms.push_back(room);
  return room;
}

}  // namespace plimo::test
