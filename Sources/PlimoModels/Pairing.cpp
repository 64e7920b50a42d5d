/*
 * Maps the three pairing messages to and from JSON and finds the name under which this computer
 * introduces itself. The offer goes to the phone, the envelope comes back, and its sealed content
 * is the JSON of a LinkGrant. Nothing here decodes base64, opens the envelope or judges a version;
 * the texts pass through unchanged.
 */
#include "PlimoModels/Pairing.h"

#include "PlimoModels/UnicodeText.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace plimo {

// Leaves v at its default, so an offer built this way carries PairingOffer::version.
PairingOffer::PairingOffer(std::string pairingId, std::string macEphemeralPubB64, std::string nonceB64,
                           std::string deviceLabel)
    : pairingId(std::move(pairingId)),
      macEphemeralPubB64(std::move(macEphemeralPubB64)),
      nonceB64(std::move(nonceB64)),
      deviceLabel(std::move(deviceLabel)) {}

Json PairingOffer::toJson() const {
  Json o = Json::object();
  json::put(o, "v", v);
  json::put(o, "pairingId", pairingId);
  json::put(o, "macEphemeralPubB64", macEphemeralPubB64);
  json::put(o, "nonceB64", nonceB64);
  json::put(o, "deviceLabel", deviceLabel);
  return o;
}

PairingOffer PairingOffer::fromJson(const Json& j) {
  PairingOffer offer;
  // Overwrites the default with the received number and does not compare it with
  // PairingOffer::version.
  offer.v = json::req<std::int64_t>(j, "v");
  offer.pairingId = json::req<std::string>(j, "pairingId");
  offer.macEphemeralPubB64 = json::req<std::string>(j, "macEphemeralPubB64");
  offer.nonceB64 = json::req<std::string>(j, "nonceB64");
  offer.deviceLabel = json::req<std::string>(j, "deviceLabel");
  return offer;
}

Json PairingEnvelope::toJson() const {
  Json o = Json::object();
  json::put(o, "phoneEphemeralPubB64", phoneEphemeralPubB64);
  json::put(o, "sealedB64", sealedB64);
  return o;
}

PairingEnvelope PairingEnvelope::fromJson(const Json& j) {
  // Filled by position: the order must follow the member declarations, as two swapped strings
  // would still compile.
  return {json::req<std::string>(j, "phoneEphemeralPubB64"), json::req<std::string>(j, "sealedB64")};
}

// The result holds the device token and the keys in readable form, so it is as secret as the grant
// itself.
Json LinkGrant::toJson() const {
  Json o = Json::object();
  json::put(o, "v", v);
  json::put(o, "deviceToken", deviceToken);
  json::put(o, "sessionID", sessionID);
  json::put(o, "userID", userID);
  json::put(o, "selfDisplayName", selfDisplayName);
  json::put(o, "backupKeyB64", backupKeyB64);
  json::putOpt(o, "playlistWrapKeyB64", playlistWrapKeyB64);
  json::putOpt(o, "sealedPrefsKeyB64", sealedPrefsKeyB64);
  return o;
}

LinkGrant LinkGrant::fromJson(const Json& j) {
  LinkGrant grant;
  grant.v = json::req<std::int64_t>(j, "v");
  grant.deviceToken = json::req<std::string>(j, "deviceToken");
  grant.sessionID = json::req<std::string>(j, "sessionID");
  grant.userID = json::req<std::string>(j, "userID");
  grant.selfDisplayName = json::req<std::string>(j, "selfDisplayName");
  grant.backupKeyB64 = json::req<std::string>(j, "backupKeyB64");
  // The two optional keys may be missing from a grant; their absence stays visible as an empty
  // optional.
  grant.playlistWrapKeyB64 = json::opt<std::string>(j, "playlistWrapKeyB64");
  grant.sealedPrefsKeyB64 = json::opt<std::string>(j, "sealedPrefsKeyB64");
  return grant;
}

std::string localDeviceLabel() {
  // Zero-filled, and gethostname is given one byte less than the size, so strnlen below finds an
  // end.
  char name[HOST_NAME_MAX + 1] = {};
  // gethostname may leave a truncated name unterminated; the last byte stays 0.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return kUnnamedComputerLabel;
  // Host names are ASCII in practice, but the label travels in JSON text.
  return repairUtf8(std::string_view(name, strnlen(name, sizeof name)));
}

}  // namespace plimo
