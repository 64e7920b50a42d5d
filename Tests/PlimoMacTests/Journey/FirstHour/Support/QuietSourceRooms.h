#pragma once

// Call rooms on test sources: a quiet tone for the microphone, a test picture
// for the camera, sent small; what the user would hear is dropped.

#include "Harness/SmallCameraRoom.h"
#include "PlimoMac/Services/Calls/SignalledRoom.h"

#include <memory>
#include <vector>

namespace plimo::test {

class QuietSourceRooms final : public CallRoomFactory {
 public:
  std::shared_ptr<CallRoom> makeRoom(RoomEventHandler events) override {
    SignalledRoom::Options options;
    room::RoomMediaOptions media;
    media.audioSource = "audiotestsrc is-live=true wave=silence";
    media.videoSourceOverride = "videotestsrc is-live=true";
    media.output.onAudio = [](const std::string&, const float*, std::size_t) {};
    options.media = media;
    return std::make_shared<SmallCameraRoom>(std::make_shared<SignalledRoom>(std::move(events), Clock::system(), options));
  }
  std::vector<CameraDevice> cameras() const override { return {}; }
};

}  // namespace plimo::test
