#pragma once

// Transfer records of the device registry: this device's key registration and
// one-time prekey top-ups, other users' device bundles, and the account's list
// of signed-in devices. Member names are the server's JSON keys. Keys travel as
// base64 texts and are never looked into here.

#include "PlimoModels/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// Body of the device registration (POST devices/keys).
struct DeviceKeyUploadDTO {
  // One one-time prekey.
  struct OTK {
    std::int64_t prekey_id = 0;
    std::string prekey_pub;

    Json toJson() const;
  };

  std::string identity_key_pub;
  std::string signed_prekey_pub;
  std::string signed_prekey_sig;
  std::int64_t signed_prekey_id = 0;
  std::string kind;
  std::optional<std::string> label;
  std::vector<OTK> one_time_prekeys;
  std::int64_t protocol = 0;

  Json toJson() const;
};

// Body of the one-time prekey upload (POST devices/keys/prekeys).
struct PrekeyUploadDTO {
  bool replace_existing = false;
  std::vector<DeviceKeyUploadDTO::OTK> one_time_prekeys;

  Json toJson() const;
};

// Reply of the registration.
struct DeviceRegisterResponseDTO {
  std::string device_id;

  static DeviceRegisterResponseDTO fromJson(const Json& j);
};

// The key bundle of one device of a user.
struct RemoteDeviceBundleDTO {
  std::string device_id;
  std::optional<std::string> kind;
  std::optional<std::string> label;
  std::string identity_key_pub;
  std::string signed_prekey_pub;
  std::string signed_prekey_sig;
  std::int64_t signed_prekey_id = 0;
  std::optional<std::string> one_time_prekey_pub;
  std::optional<std::int64_t> one_time_prekey_id;
  std::optional<std::int64_t> protocol;

  const std::string& id() const { return device_id; }
  // A desktop or web client: an extra inbox of its user rather than the
  // user's own primary device. Exact, case-sensitive kinds.
  bool isExtraInbox() const { return kind == "mac" || kind == "web"; }

  static RemoteDeviceBundleDTO fromJson(const Json& j);
};

// Reply of the user-devices query.
struct UserDevicesResponseDTO {
  std::vector<RemoteDeviceBundleDTO> devices;

  static UserDevicesResponseDTO fromJson(const Json& j);
};

// Reply of the prekey upload and of the prekey status query.
struct PrekeyStatusDTO {
  std::int64_t available_one_time_prekeys = 0;
  std::optional<bool> refill_recommended;

  static PrekeyStatusDTO fromJson(const Json& j);
};

// Reply of the account's device list (GET devices).
struct DeviceListDTO {
  // One device signed in to the account.
  struct Device {
    std::string id;
    bool is_companion = false;
    std::optional<std::string> kind;
    std::optional<std::string> label;
    std::optional<std::string> linked_at;
    std::optional<std::string> last_active_at;
    std::optional<std::string> created_at;

    static Device fromJson(const Json& j);
  };

  std::vector<Device> devices;

  static DeviceListDTO fromJson(const Json& j);
};

}  // namespace plimo
