/*
 * Keeps the room's roster from the signalling messages and reports what changed. The join resets
 * everything and feeds those already present through the same update step that later messages use.
 * A map holds each remote participant by sid and a separate list holds the arrival order; both
 * must always hold the same sids, because reading the roster looks up every listed sid in the map
 * and throws on a missing one. The local client is kept out of both and only its speaking state is
 * stored.
 */
#include "PlimoMac/Room/RoomParticipants.h"

#include <algorithm>

namespace plimo::room {

namespace {

std::vector<RemoteTrack> tracksOf(const signal::ParticipantInfo& info) {
  std::vector<RemoteTrack> tracks;
  tracks.reserve(static_cast<std::size_t>(info.tracks_size()));
  for (const auto& track : info.tracks()) tracks.push_back({track.sid(), track.type(), track.source(), track.muted()});
  return tracks;
}

// One message can change tracks of several participants; it then yields a single event of that
// kind. Connected and disconnected bypass this, so two newcomers give two events.
void addOnce(std::vector<ParticipantEvent>& events, ParticipantEvent event) {
  if (std::find(events.begin(), events.end(), event) == events.end()) events.push_back(event);
}

}  // namespace

void RoomParticipants::join(const signal::JoinResponse& join) {
  // Must be set before the updates below, which use it to leave this client out of the roster.
  localSid_ = join.participant().sid();
  localSpeaking_ = false;
  bySid_.clear();
  order_.clear();
  // Those already in the room are read from remote(), so they raise no connected events.
  std::vector<ParticipantEvent> ignored;
  for (const auto& other : join.other_participants()) update(other, ignored);
}

std::vector<ParticipantEvent> RoomParticipants::apply(const signal::SignalResponse& response) {
  std::vector<ParticipantEvent> events;
  switch (response.message_case()) {
    case signal::SignalResponse::kUpdate:
      for (const auto& info : response.update().participants()) update(info, events);
      break;
    case signal::SignalResponse::kSpeakersChanged:
      speakers(response.speakers_changed(), events);
      break;
    case signal::SignalResponse::kTrackUnpublished:
      unpublished(response.track_unpublished().track_sid(), events);
      break;
    default:
      break;
  }
  return events;
}

std::vector<RemoteParticipant> RoomParticipants::remote() const {
  std::vector<RemoteParticipant> out;
  out.reserve(order_.size());
  for (const auto& sid : order_) out.push_back(bySid_.at(sid));
  return out;
}

void RoomParticipants::update(const signal::ParticipantInfo& info, std::vector<ParticipantEvent>& events) {
  if (info.sid().empty() || info.sid() == localSid_) return;
  const auto found = bySid_.find(info.sid());
  if (info.state() == signal::ParticipantInfo::DISCONNECTED) {
    // A participant not in the roster, such as one reported gone twice, raises no second event.
    if (found == bySid_.end()) return;
    bySid_.erase(found);
    order_.erase(std::remove(order_.begin(), order_.end(), info.sid()), order_.end());
    events.push_back(ParticipantEvent::disconnected);
    return;
  }
  if (found == bySid_.end()) {
    // A newcomer's tracks arrive with the connected event; no track event follows for them.
    RemoteParticipant participant{info.sid(), info.identity(), info.name(), false, tracksOf(info)};
    bySid_.emplace(info.sid(), std::move(participant));
    order_.push_back(info.sid());
    events.push_back(ParticipantEvent::connected);
    return;
  }
  RemoteParticipant& participant = found->second;
  participant.identity = info.identity();
  participant.name = info.name();
  std::vector<RemoteTrack> tracks = tracksOf(info);
  bool removed = false;
  bool mutedChanged = false;
  // Tracks are matched by sid, not by position. With old A and B and new A (now muted) and C, B
  // sets removed and A sets mutedChanged, while the added C raises nothing.
  for (const auto& old : participant.tracks) {
    const auto now = std::find_if(tracks.begin(), tracks.end(), [&](const RemoteTrack& t) { return t.sid == old.sid; });
    if (now == tracks.end()) removed = true;
    else if (now->muted != old.muted) mutedChanged = true;
  }
  participant.tracks = std::move(tracks);
  if (removed) addOnce(events, ParticipantEvent::trackRemoved);
  if (mutedChanged) addOnce(events, ParticipantEvent::trackMutedChanged);
}

void RoomParticipants::speakers(const signal::SpeakersChanged& changed, std::vector<ParticipantEvent>& events) {
  // Each message names only the speakers whose state changed.
  bool any = false;
  for (const auto& speaker : changed.speakers()) {
    if (speaker.sid() == localSid_) {
      // Compared before the assignment below, so a message repeating the known state raises no
      // event.
      any = any || localSpeaking_ != speaker.active();
      localSpeaking_ = speaker.active();
      continue;
    }
    const auto found = bySid_.find(speaker.sid());
    if (found == bySid_.end()) continue;
    any = any || found->second.speaking != speaker.active();
    found->second.speaking = speaker.active();
  }
  if (any) events.push_back(ParticipantEvent::speakersChanged);
}

// The message names only the track, so every participant is searched. A track that an update has
// already dropped is not found and raises nothing.
void RoomParticipants::unpublished(const std::string& trackSid, std::vector<ParticipantEvent>& events) {
  for (auto& [sid, participant] : bySid_) {
    auto& tracks = participant.tracks;
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const RemoteTrack& t) { return t.sid == trackSid; });
    if (it == tracks.end()) continue;
    tracks.erase(it);
    events.push_back(ParticipantEvent::trackRemoved);
    return;
  }
}

}  // namespace plimo::room
