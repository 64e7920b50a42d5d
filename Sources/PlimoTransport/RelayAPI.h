#pragma once

// Transfer records of the one-to-one relay: the per-device copies of one sent
// message, the send reply, and the messages waiting for this device (drained
// over HTTP or pushed over the live connection). Ciphertexts are opaque here.

#include "PlimoModels/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// One encrypted copy of a message, for one device.
struct DeviceCopyDTO {
  std::string device_id;
  std::string ciphertext;
  std::int64_t signal_message_type = 0;

  Json toJson() const;
};

// Body of the one-to-one send (POST messages/send). `silent` is written only
// as true; false is never sent.
struct SendDeviceCopiesBodyDTO {
  std::string recipient_id;
  std::string client_message_id;
  std::vector<DeviceCopyDTO> device_copies;
  std::vector<DeviceCopyDTO> self_copies;
  std::optional<std::string> content_type;
  std::optional<bool> silent;

  Json toJson() const;
};

// Reply of the send.
struct SendResultDTO {
  std::string message_id;
  std::optional<bool> queued;

  static SendResultDTO fromJson(const Json& j);
};

// One encrypted message waiting for this device.
struct PendingMessageDTO {
  std::string message_id;
  std::string sender_id;
  std::string ciphertext;
  std::int64_t signal_message_type = 0;
  std::string sent_at;
  std::optional<std::string> group_id;
  std::optional<std::string> sender_device_id;
  std::optional<std::string> recipient_device_id;
  std::optional<std::string> sender_display_name;
  std::optional<std::string> sender_avatar_hash;

  static PendingMessageDTO fromJson(const Json& j);
};

}  // namespace plimo
