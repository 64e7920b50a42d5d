#pragma once

// Transfer records of group key distribution and group sending. A group's
// messages are sealed under one key per key epoch; member devices hand that key
// to each other as shares, each a sealed blob text addressed to one device.
// The server only stores and forwards these texts: nothing here seals, opens or
// decides anything.

#include "PlimoModels/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// Reply of the group key fetch (GET groups/{g}/keys): the group's current key
// epoch and the shares waiting for this device.
struct GroupKeysDTO {
  // One share sealed to this device.
  struct Share {
    std::int64_t epoch = 0;
    std::string sender_user_id;
    std::string envelope;

    static Share fromJson(const Json& j);
  };

  std::int64_t key_epoch = 0;
  bool history_visible = false;
  // True while nobody has authored the key of `key_epoch` yet.
  std::optional<bool> epoch_open;
  std::vector<Share> shares;

  static GroupKeysDTO fromJson(const Json& j);
};

// Reply of GET groups/{g}/keys/needed: the member devices that still lack the
// key of the current epoch, with what sealing a share to each takes.
struct GroupKeysNeededDTO {
  struct Device {
    std::string user_id;
    std::string device_id;
    std::string identity_key_pub;
    std::string signed_prekey_pub;
    std::string signed_prekey_sig;
    std::int64_t signed_prekey_id = 0;
    std::optional<bool> is_new;

    static Device fromJson(const Json& j);
  };

  std::int64_t key_epoch = 0;
  std::vector<Device> devices;

  static GroupKeysNeededDTO fromJson(const Json& j);
};

// Body of the share upload (PUT groups/{g}/keys/{epoch}); every share is for
// the epoch named in the path.
struct GroupKeySharesDTO {
  struct Share {
    std::string recipient_user_id;
    std::string recipient_device_id;
    std::string envelope;

    Json toJson() const;
  };

  std::vector<Share> shares;

  Json toJson() const;
};

// Body of a group send (POST groups/{g}/message), built by sendGroupMessage.
struct GroupSendBodyDTO {
  std::optional<std::int64_t> key_epoch;
  std::string ciphertext;  // standard base64 with padding
  // Group messages are always sent as type 1.
  std::int64_t signal_message_type = 1;
  std::string client_message_id;
  std::optional<std::string> content_type;
  std::optional<std::string> content_kind;

  Json toJson() const;
};

}  // namespace plimo
