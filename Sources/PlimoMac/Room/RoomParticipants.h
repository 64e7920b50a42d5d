#pragma once

// The participants of a room as the signalling reports them: who is in the
// room, their published tracks with their muted flags, and who is speaking.
// Each server message is turned into the events it means, in the order the
// call manager must see them; the participants themselves are read whole.
// Main thread only.

#include "PlimoMac/Room/RoomSignal.pb.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plimo::room {

enum class ParticipantEvent {
  connected,
  disconnected,
  trackRemoved,
  trackMutedChanged,
  speakersChanged,
};

struct RemoteTrack {
  std::string sid;
  signal::TrackType type = signal::AUDIO;
  signal::TrackSource source = signal::UNKNOWN;
  bool muted = false;
};

struct RemoteParticipant {
  std::string sid;
  std::string identity;
  std::string name;
  bool speaking = false;
  std::vector<RemoteTrack> tracks;  // in the server's order
};

class RoomParticipants {
 public:
  // The room as the join describes it: this client and those already there.
  void join(const signal::JoinResponse& join);

  // The events one server message means; none for messages about other
  // things.
  std::vector<ParticipantEvent> apply(const signal::SignalResponse& response);

  const std::string& localSid() const { return localSid_; }
  bool localSpeaking() const { return localSpeaking_; }
  // In the order they joined.
  std::vector<RemoteParticipant> remote() const;

 private:
  void update(const signal::ParticipantInfo& info, std::vector<ParticipantEvent>& events);
  void speakers(const signal::SpeakersChanged& changed, std::vector<ParticipantEvent>& events);
  void unpublished(const std::string& trackSid, std::vector<ParticipantEvent>& events);

  std::string localSid_;
  bool localSpeaking_ = false;
  std::map<std::string, RemoteParticipant> bySid_;
  std::vector<std::string> order_;
};

}  // namespace plimo::room
