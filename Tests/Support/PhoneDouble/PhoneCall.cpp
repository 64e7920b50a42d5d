// The phone's side of a call's media key: sealing it to the devices of a
// user and opening an envelope sealed to the phone.

#include "PhoneDouble/PhoneDouble.h"

#include "PlimoCrypto/Labels.h"
#include "PlimoCrypto/SealedBlob.h"
#include "PlimoModels/Base64.h"

namespace plimo::test {

namespace {

// Gives nothing when any of the three key fields fails to decode, so callers pass over that device
// instead of failing for the whole user.
std::optional<SealedBlob::Device> deviceOf(const RemoteDeviceBundleDTO& d) {
  const auto i = base64Any(d.identity_key_pub);
  const auto p = base64Any(d.signed_prekey_pub);
  const auto s = base64Any(d.signed_prekey_sig);
  if (!i || !p || !s) return std::nullopt;
  return SealedBlob::Device{d.device_id, *i, *p, *s, d.signed_prekey_id};
}

}  // namespace

QCoro::Task<int> PhoneDouble::sealCallKey(std::string callId, std::string userId, Bytes key) {
  const auto devices = co_await api_->fetchUserDevices(userId, false);
  std::vector<CallEnvelopeDTO> envelopes;
  for (const auto& d : devices) {
    // Matters when `userId` is the phone's own account: it already has the key and needs no
    // envelope.
    if (d.device_id == deviceId()) continue;
    const auto recipient = deviceOf(d);
    if (!recipient) continue;
    const auto ephemeral = crypto::X25519PrivateKey::generate();
    envelopes.push_back({userId, d.device_id,
                         SealedBlob::seal(labels::kCallMediaKey, callId, *recipient, key, deviceId(), identity_.raw(),
                                          ephemeral)});
  }
  // Taken before the upload, because the move leaves the vector's contents unspecified.
  const int count = static_cast<int>(envelopes.size());
  co_await api_->uploadCallEnvelopes(callId, std::move(envelopes));
  co_return count;
}

// Each sender device with decodable keys is offered as a possible sealer. An envelope that cannot
// be opened gives nothing, but a failed device fetch lies outside the try and throws to the
// caller.
QCoro::Task<std::optional<Bytes>> PhoneDouble::openCallKey(std::string callId, std::string envelope,
                                                           std::string senderUserId) {
  std::vector<SealedBlob::Device> senders;
  for (const auto& d : co_await api_->fetchUserDevices(senderUserId, false)) {
    if (auto device = deviceOf(d)) senders.push_back(std::move(*device));
  }
  try {
    co_return SealedBlob::open(labels::kCallMediaKey, callId, envelope, senders, deviceId(),
                               [this](std::int64_t id) -> std::optional<Bytes> {
                                 // The phone answers for its one current signed prekey; an
                                 // envelope sealed to another prekey id finds no private key here.
                                 if (id == signedPrekeyId_) return signedPrekey_.raw();
                                 return std::nullopt;
                               });
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

}  // namespace plimo::test
