#pragma once

// Transfer records of call signalling. Media flows through a media server room
// whose address and access token the server hands out per call and device;
// the call's media key travels sealed to each recipient device. Nothing here
// seals, opens or interprets a call's state: statuses, roles and transports
// are carried as the server gives them.

#include "PlimoModels/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// One device's media credentials for one call.
struct CallMediaDTO {
  std::string transport;
  std::string server_url;
  std::string room_name;
  std::string participant_identity;
  std::string access_token;
  std::int64_t expires_at = 0;
  // The media key sealed to this device, once a participant uploaded it.
  std::optional<std::string> e2ee_key_envelope;

  static CallMediaDTO fromJson(const Json& j);
};

// Reply of placing, answering, starting and joining a call.
struct CallStartDTO {
  std::string call_id;
  std::string status;
  std::optional<CallMediaDTO> media;
  std::optional<std::string> started_at;
  std::optional<std::string> starter_user_id;
  std::optional<std::string> starter_display_name;

  static CallStartDTO fromJson(const Json& j);
};

// One live group call.
struct GroupCallInfoDTO {
  struct Participant {
    std::string user_id;
    std::optional<std::string> display_name;
    std::optional<std::string> avatar_hash;
    std::optional<std::string> role;

    friend bool operator==(const Participant&, const Participant&) = default;
    static Participant fromJson(const Json& j);
  };

  // One invitation into the call; `status` is "ringing", "no_answer",
  // "declined" or a state the client does not tell apart.
  struct Invite {
    std::string user_id;
    std::string status;
    std::optional<std::string> invited_by;

    friend bool operator==(const Invite&, const Invite&) = default;
    static Invite fromJson(const Json& j);
  };

  std::string call_id;
  std::string group_id;
  std::optional<std::string> status;
  // "video" for a video call; anything else is a voice call.
  std::optional<std::string> call_type;
  std::optional<std::string> starter_user_id;
  std::optional<std::string> starter_display_name;
  std::optional<std::string> started_at;
  std::optional<std::int64_t> participant_count;
  std::optional<std::vector<Participant>> participants;
  std::optional<std::vector<Invite>> invites;

  friend bool operator==(const GroupCallInfoDTO&, const GroupCallInfoDTO&) = default;
  static GroupCallInfoDTO fromJson(const Json& j);
};

// One row of the user's call log.
struct CallHistoryDTO {
  std::string call_id;
  std::string caller_id;
  std::string call_type;
  std::string status;
  std::string created_at;
  std::optional<std::string> answered_at;
  std::optional<std::string> ended_at;
  // "group" for a group call.
  std::optional<std::string> call_kind;
  std::optional<std::string> group_id;

  friend bool operator==(const CallHistoryDTO&, const CallHistoryDTO&) = default;
  static CallHistoryDTO fromJson(const Json& j);
};

// A group's member list as the call manager reads it: ids, names and avatars.
struct GroupMembersDTO {
  struct Member {
    std::string user_id;
    std::optional<std::string> display_name;
    std::optional<std::string> avatar_hash;

    static Member fromJson(const Json& j);
  };

  std::vector<Member> members;

  static GroupMembersDTO fromJson(const Json& j);
};

// The call's media key sealed to one recipient device.
struct CallEnvelopeDTO {
  std::string recipient_user_id;
  std::string recipient_device_id;
  std::string encrypted_envelope;

  Json toJson() const;
};

}  // namespace plimo
