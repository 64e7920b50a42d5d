/*
 * Registers this device's keys, tops up its one-time prekeys, fetches other users' key bundles,
 * and lists or unlinks the account's devices. Upload records turn themselves into JSON and reply
 * records are read back from it; the endpoint methods join the two by naming the record types in
 * the client's get and post calls. Keys pass through as plain texts, so nothing here checks that a
 * key or signature is well formed. Registration and prekey upload are separate requests, and both
 * carry one-time prekeys in the same nested record.
 */
#include "PlimoTransport/DevicesAPI.h"

#include "PlimoTransport/APIClient.h"

namespace plimo {

// ---- records --------------------------------------------------------------

Json DeviceKeyUploadDTO::OTK::toJson() const {
  Json j = Json::object();
  json::put(j, "prekey_id", prekey_id);
  json::put(j, "prekey_pub", prekey_pub);
  return j;
}

// The label is the only member that may be absent. The other members are written even when still
// at their defaults, so the caller has to fill them in before registering.
Json DeviceKeyUploadDTO::toJson() const {
  Json j = Json::object();
  json::put(j, "identity_key_pub", identity_key_pub);
  json::put(j, "signed_prekey_pub", signed_prekey_pub);
  json::put(j, "signed_prekey_sig", signed_prekey_sig);
  json::put(j, "signed_prekey_id", signed_prekey_id);
  json::put(j, "kind", kind);
  json::putOpt(j, "label", label);
  json::put(j, "one_time_prekeys", one_time_prekeys);
  json::put(j, "protocol", protocol);
  return j;
}

// The flag is written even when false, so the server is always told whether the batch replaces the
// stored prekeys.
Json PrekeyUploadDTO::toJson() const {
  Json j = Json::object();
  json::put(j, "replace_existing", replace_existing);
  json::put(j, "one_time_prekeys", one_time_prekeys);
  return j;
}

DeviceRegisterResponseDTO DeviceRegisterResponseDTO::fromJson(const Json& j) {
  return {json::req<std::string>(j, "device_id")};
}

// The identity key and the signed prekey with its signature and id are required: one device
// lacking any of them fails the whole device list. The one-time prekey and its id are read
// independently of each other, and both are absent when the reply carries none.
RemoteDeviceBundleDTO RemoteDeviceBundleDTO::fromJson(const Json& j) {
  RemoteDeviceBundleDTO d;
  d.device_id = json::req<std::string>(j, "device_id");
  d.kind = json::opt<std::string>(j, "kind");
  d.label = json::opt<std::string>(j, "label");
  d.identity_key_pub = json::req<std::string>(j, "identity_key_pub");
  d.signed_prekey_pub = json::req<std::string>(j, "signed_prekey_pub");
  d.signed_prekey_sig = json::req<std::string>(j, "signed_prekey_sig");
  d.signed_prekey_id = json::req<std::int64_t>(j, "signed_prekey_id");
  d.one_time_prekey_pub = json::opt<std::string>(j, "one_time_prekey_pub");
  d.one_time_prekey_id = json::opt<std::int64_t>(j, "one_time_prekey_id");
  d.protocol = json::opt<std::int64_t>(j, "protocol");
  return d;
}

UserDevicesResponseDTO UserDevicesResponseDTO::fromJson(const Json& j) {
  return {json::req<std::vector<RemoteDeviceBundleDTO>>(j, "devices")};
}

PrekeyStatusDTO PrekeyStatusDTO::fromJson(const Json& j) {
  PrekeyStatusDTO s;
  s.available_one_time_prekeys = json::req<std::int64_t>(j, "available_one_time_prekeys");
  s.refill_recommended = json::opt<bool>(j, "refill_recommended");
  return s;
}

// A device must state whether it is a companion; no default is assumed. The times stay the
// server's text and are not parsed.
DeviceListDTO::Device DeviceListDTO::Device::fromJson(const Json& j) {
  Device d;
  d.id = json::req<std::string>(j, "id");
  d.is_companion = json::req<bool>(j, "is_companion");
  d.kind = json::opt<std::string>(j, "kind");
  d.label = json::opt<std::string>(j, "label");
  d.linked_at = json::opt<std::string>(j, "linked_at");
  d.last_active_at = json::opt<std::string>(j, "last_active_at");
  d.created_at = json::opt<std::string>(j, "created_at");
  return d;
}

DeviceListDTO DeviceListDTO::fromJson(const Json& j) { return {json::req<std::vector<Device>>(j, "devices")}; }

// ---- endpoints ------------------------------------------------------------

QCoro::Task<DeviceListDTO> APIClient::listDevices() { co_return co_await get<DeviceListDTO>("devices"); }

QCoro::Task<> APIClient::unlinkDevice(std::string id) {
  std::string path = "devices/" + pathSegment(id);
  co_await postNoContent(std::move(path), std::nullopt, "DELETE");
}

QCoro::Task<std::string> APIClient::registerDeviceKeys(DeviceKeyUploadDTO body) {
  const auto reply = co_await post<DeviceRegisterResponseDTO>("devices/keys", std::move(body));
  co_return reply.device_id;
}

QCoro::Task<std::vector<RemoteDeviceBundleDTO>> APIClient::fetchUserDevices(std::string userId,
                                                                            bool includeOneTimePrekeys) {
  // The query is added after the id has gone through pathSegment, so its "?" stays a separator.
  // For id "42" without prekeys the path is "users/42/devices?include_one_time_prekeys=false".
  std::string path = "users/" + pathSegment(userId) + "/devices";
  // Without the query the server hands out one-time prekeys with the bundles.
  if (!includeOneTimePrekeys) path += "?include_one_time_prekeys=false";
  // Not const, so that the list can be moved out below; returning a member of a local would
  // otherwise copy it.
  auto reply = co_await get<UserDevicesResponseDTO>(std::move(path));
  co_return std::move(reply.devices);
}

// The reply is the same status record that deviceStatus returns, so the caller learns the
// available count without a second request.
QCoro::Task<PrekeyStatusDTO> APIClient::uploadDevicePrekeys(PrekeyUploadDTO body) {
  co_return co_await post<PrekeyStatusDTO>("devices/keys/prekeys", std::move(body));
}

QCoro::Task<PrekeyStatusDTO> APIClient::deviceStatus() { co_return co_await get<PrekeyStatusDTO>("devices/keys/status"); }

}  // namespace plimo
