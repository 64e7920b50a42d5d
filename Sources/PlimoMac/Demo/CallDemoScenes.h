#pragma once

// The call scenes of demonstration mode: a call manager without a server or
// a room, put into one fixed state so every call screen can be looked at and
// photographed. The group scenes ("gc…") also add a demonstration group chat
// with its members, two messages and its call board to the state.

#include "PlimoMac/Services/Calls/CallManager.h"

#include <memory>
#include <string>

namespace plimo {

class AppState;
class Clock;
class MediaDevices;

// Whether `scene` is one of the call scenes ("incoming", "call" or a name
// beginning with "gc").
bool isCallDemoScene(const std::string& scene);

// Builds the manager of the scene and fills `app` for it. An unknown "gc"
// name gets the group chat and an idle manager. `clock` is the app's;
// `devices` replaces the computer's media devices (tests).
std::unique_ptr<CallManager> makeCallDemoScene(const std::string& scene, AppState& app, Clock& clock,
                                               MediaDevices* devices = nullptr);

}  // namespace plimo
