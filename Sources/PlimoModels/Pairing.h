#pragma once

// The pairing contract with the user's phone: the offer shown in the QR code,
// the phone's envelope left in the server's pairing slot, and the account
// grant sealed inside it. Base64 members are kept as received; their
// consumers decode them with the lenient reader.

#include "PlimoModels/Json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace plimo {

struct PairingOffer {
  static constexpr std::int64_t version = 2;

  std::int64_t v = version;
  std::string pairingId;           // 18 random bytes, unpadded base64url
  std::string macEphemeralPubB64;  // raw X25519 public key, standard base64
  std::string nonceB64;            // 16 random bytes, standard padded base64
  std::string deviceLabel;         // how the phone will list this computer

  PairingOffer() = default;
  PairingOffer(std::string pairingId, std::string macEphemeralPubB64, std::string nonceB64, std::string deviceLabel);

  friend bool operator==(const PairingOffer&, const PairingOffer&) = default;

  Json toJson() const;
  static PairingOffer fromJson(const Json& j);
};

struct PairingEnvelope {
  std::string phoneEphemeralPubB64;
  std::string sealedB64;  // the sealed LinkGrant JSON

  friend bool operator==(const PairingEnvelope&, const PairingEnvelope&) = default;

  Json toJson() const;
  static PairingEnvelope fromJson(const Json& j);
};

// The account grant. Its token and keys are secrets: never log or show them.
struct LinkGrant {
  std::int64_t v = 0;  // judged by the pairing service, which accepts only 2
  std::string deviceToken;
  std::string sessionID;
  std::string userID;
  std::string selfDisplayName;
  std::string backupKeyB64;
  std::optional<std::string> playlistWrapKeyB64{};
  std::optional<std::string> sealedPrefsKeyB64{};

  friend bool operator==(const LinkGrant&, const LinkGrant&) = default;

  Json toJson() const;
  static LinkGrant fromJson(const Json& j);
};

// The name this computer goes by, on the phone's list of devices among
// them, when the system reports none: the name of its system.
inline constexpr char kUnnamedComputerLabel[] = "Linux";

// The name this computer gives itself when pairing and registering: its host
// name, or kUnnamedComputerLabel when the system reports none.
std::string localDeviceLabel();

}  // namespace plimo
