#include "PlimoMac/Services/Calls/CallManager.h"

#include "PlimoCrypto/Labels.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoCrypto/SealedBlob.h"
#include "PlimoMac/Engine/DeviceIdentity.h"
#include "PlimoModels/Base64.h"

namespace plimo {

namespace {

constexpr std::size_t kKeySize = 32;

// A device's published keys; none when one of them does not decode.
std::optional<SealedBlob::Device> deviceRecord(const RemoteDeviceBundleDTO& bundle) {
  auto identity = base64Any(bundle.identity_key_pub);
  auto prekey = base64Any(bundle.signed_prekey_pub);
  auto signature = base64Any(bundle.signed_prekey_sig);
  if (!identity || !prekey || !signature) return std::nullopt;
  return SealedBlob::Device{bundle.device_id, std::move(*identity), std::move(*prekey), std::move(*signature),
                            bundle.signed_prekey_id};
}

}  // namespace

Bytes CallManager::newKey() { return crypto::randomBytes(kKeySize); }

QCoro::Task<> CallManager::sealKey(Bytes key, std::string callID, std::vector<std::string> to) {
  currentKey_ = key;
  // Nothing of the manager is touched after the first wait; the client is
  // held, as the manager may be gone before the last user is served.
  const std::shared_ptr<APIClient> api = apiOwner_;
  const SecretStore secrets = services_.secrets;
  const auto ownDevice = secrets.getString(Keychain::Account::userDeviceID);
  if (!ownDevice) throw CallError(CallError::Kind::notRegistered);
  const MacDeviceIdentity identity = DeviceIdentityManager::loadOrCreateIdentity(secrets);

  // A user named twice is served once.
  const std::set<std::string> users(to.begin(), to.end());
  std::vector<CallEnvelopeDTO> envelopes;
  for (const auto& userID : users) {
    std::vector<RemoteDeviceBundleDTO> devices;
    try {
      devices = co_await api->fetchUserDevices(userID, false);
    } catch (const std::exception&) {
      continue;  // counts as a user without devices
    }
    for (const auto& bundle : devices) {
      if (bundle.device_id == *ownDevice) continue;
      const auto recipient = deviceRecord(bundle);
      if (!recipient) continue;
      try {
        const auto ephemeral = crypto::X25519PrivateKey::generate();
        envelopes.push_back({userID, bundle.device_id,
                             SealedBlob::seal(labels::kCallMediaKey, callID, *recipient, key, *ownDevice,
                                              identity.identitySeed, ephemeral)});
      } catch (const std::exception&) {
        // A device whose signed prekey does not verify gets no copy.
      }
    }
  }
  if (envelopes.empty()) co_return;
  co_await api->uploadCallEnvelopes(callID, std::move(envelopes));
}

QCoro::Task<Bytes> CallManager::openKey(std::string envelope, std::string callID, std::vector<std::string> senders) {
  // Held, as for sealing: the manager may go while the senders are read.
  const std::shared_ptr<APIClient> api = apiOwner_;
  const SecretStore secrets = services_.secrets;
  const auto ownDevice = secrets.getString(Keychain::Account::userDeviceID);
  if (!ownDevice) throw CallError(CallError::Kind::notRegistered);
  const MacDeviceIdentity identity = DeviceIdentityManager::loadOrCreateIdentity(secrets);

  const std::set<std::string> users(senders.begin(), senders.end());
  std::vector<SealedBlob::Device> senderDevices;
  for (const auto& userID : users) {
    std::vector<RemoteDeviceBundleDTO> devices;
    try {
      devices = co_await api->fetchUserDevices(userID, false);
    } catch (const std::exception&) {
      continue;
    }
    for (const auto& bundle : devices) {
      if (auto record = deviceRecord(bundle)) senderDevices.push_back(std::move(*record));
    }
  }
  const Bytes spkPriv = identity.spkPriv;
  const std::int64_t spkId = identity.spkId;
  Bytes plaintext = SealedBlob::open(labels::kCallMediaKey, callID, envelope, senderDevices, *ownDevice,
                                     [&](std::int64_t id) -> std::optional<Bytes> {
                                       if (id == spkId) return spkPriv;
                                       return std::nullopt;
                                     });
  if (plaintext.size() != kKeySize) throw CallError(CallError::Kind::noKey);
  co_return plaintext;
}

}  // namespace plimo
