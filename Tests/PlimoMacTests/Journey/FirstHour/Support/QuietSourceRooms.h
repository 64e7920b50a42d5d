#pragma once

// Call rooms on test media, their camera sent small.

#include "Harness/SmallCameraRoom.h"
#include "PlimoMac/Services/Calls/SignalledRoom.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace plimo::test {

// Rooms on the given media; each room made is remembered (weakly), so a test
// can tell whether any still captures.
class MediaRooms : public CallRoomFactory {
 public:
  explicit MediaRooms(room::RoomMediaOptions media) : media_(std::move(media)) {}

  std::shared_ptr<CallRoom> makeRoom(RoomEventHandler events) override {
    SignalledRoom::Options options;
    options.media = media_;
    auto room = std::make_shared<SignalledRoom>(std::move(events), Clock::system(), options);
    made_.push_back(room);
    return std::make_shared<SmallCameraRoom>(room);
  }
  std::vector<CameraDevice> cameras() const override { return {}; }

  // No room made is left with its media, and so with a capture.
  bool nothingCaptures() const {
    return std::all_of(made_.begin(), made_.end(), [](const std::weak_ptr<SignalledRoom>& weak) {
      const auto room = weak.lock();
      return !room || room->media() == nullptr;
    });
  }

 private:
  room::RoomMediaOptions media_;
  std::vector<std::weak_ptr<SignalledRoom>> made_;
};

// A silent tone for the microphone and a test picture for the camera; what
// the user would hear is dropped.
class QuietSourceRooms final : public MediaRooms {
 public:
  QuietSourceRooms() : MediaRooms(media()) {}

 private:
  static room::RoomMediaOptions media() {
    room::RoomMediaOptions media;
    media.audioSource = "audiotestsrc is-live=true wave=silence";
    media.videoSourceOverride = "videotestsrc is-live=true";
    media.output.onAudio = [](const std::string&, const float*, std::size_t) {};
    return media;
  }
};

}  // namespace plimo::test
