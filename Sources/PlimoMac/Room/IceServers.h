#pragma once

// The relay and address-discovery servers the media server names in its
// join, in the form the WebRTC engine takes them: "stun://host:port" and
// "turn(s)://user:password@host:port[?transport=...]" with the user and
// password percent-encoded, so a credential cannot change the address.
// Entries that are not STUN or TURN addresses, or that carry anything but a
// host, a port and a transport, are left out.

#include "PlimoMac/Room/RoomSignal.pb.h"

#include <optional>
#include <string>
#include <vector>

namespace plimo::room {

struct IceServerUris {
  std::optional<std::string> stun;  // the engine takes one; the first wins
  std::vector<std::string> turn;
};

IceServerUris iceServerUris(const google::protobuf::RepeatedPtrField<signal::ICEServer>& servers);

}  // namespace plimo::room
