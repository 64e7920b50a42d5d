// Handing group keys between member devices: picking up the shares sealed to
// this device, authoring the key of an open epoch nobody has made yet, and
// sealing the current key to every member device that still lacks it.
//
// A share is a sealed blob from this device's identity to one recipient
// device, whose plaintext is {"k": key text}; the label and the context (group
// and epoch) enter its key derivation, so a share made for one group and
// epoch never opens as another.

#include "PlimoCrypto/GroupCipher.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoMac/Engine/DeviceIdentity.h"
#include "PlimoMac/Engine/GroupMessenger.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"

#include <QLoggingCategory>

#include <random>

Q_LOGGING_CATEGORY(lcGroupKeys, "plimo.engine.groupkeys")

namespace plimo {

using Account = Keychain::Account;

namespace {

// A device as sealing and opening need it; nothing when one of its key texts
// does not decode.
std::optional<SealedBlob::Device> sealingDevice(const std::string& deviceId, const std::string& identityKeyPub,
                                                const std::string& signedPrekeyPub, const std::string& signedPrekeySig,
                                                std::int64_t signedPrekeyId) {
  auto identity = base64Any(identityKeyPub);
  auto spk = base64Any(signedPrekeyPub);
  auto sig = base64Any(signedPrekeySig);
  if (!identity || !spk || !sig) return std::nullopt;
  return SealedBlob::Device{deviceId, std::move(*identity), std::move(*spk), std::move(*sig), signedPrekeyId};
}

std::vector<SealedBlob::Device> sealingDevices(const std::vector<RemoteDeviceBundleDTO>& bundles) {
  std::vector<SealedBlob::Device> out;
  for (const auto& b : bundles) {
    if (auto d = sealingDevice(b.device_id, b.identity_key_pub, b.signed_prekey_pub, b.signed_prekey_sig,
                               b.signed_prekey_id))
      out.push_back(std::move(*d));
  }
  return out;
}

bool isConflict(const APIError& e) { return e.kind() == APIError::Kind::badStatus && e.status() == 409; }

}  // namespace

std::string GroupMessenger::deviceIdOrThrow() const {
  auto deviceId = secrets_.getString(Account::userDeviceID);
  if (!deviceId) throw Failure(Failure::Kind::notRegistered);
  return std::move(*deviceId);
}

std::chrono::milliseconds GroupMessenger::authorWait() const {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::int64_t> draw(kAuthorWaitMin.count(), kAuthorWaitMax.count());
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(draw(generator)));
}

QCoro::Task<GroupKeysDTO> GroupMessenger::syncKeys(std::string groupId) {
  const QPointer<GroupMessenger> self(this);
  GroupKeysDTO reply = co_await api.fetchGroupKeys(groupId);
  checkAlive(self);
  const std::string myDevice = deviceIdOrThrow();
  const MacDeviceIdentity me = DeviceIdentityManager::loadOrCreateIdentity(secrets_);
  const SealedBlob::PrekeyLookup prekey = [&me](std::int64_t id) -> std::optional<Bytes> {
    if (id == me.spkId) return me.spkPriv;
    return std::nullopt;
  };

  // Each sender's devices are fetched once per sync; a failed fetch is not
  // cached, so that sender's next share tries again.
  std::map<std::string, std::vector<SealedBlob::Device>> senders;
  for (const auto& share : reply.shares) {
    // Read afresh: another operation may have brought this epoch meanwhile.
    if (share.epoch < 1 || epochs(groupId).count(share.epoch)) continue;
    const std::string shareLine =
        "group-keys: share " + groupId + "@" + std::to_string(share.epoch) + " from " + share.sender_user_id + ": ";

    if (!senders.count(share.sender_user_id)) {
      try {
        const auto bundles = co_await api.fetchUserDevices(share.sender_user_id, false);
        checkAlive(self);
        senders[share.sender_user_id] = sealingDevices(bundles);
      } catch (const APIError& e) {
        checkAlive(self);
        qCWarning(lcGroupKeys, "%s%s", shareLine.c_str(), e.what());
        continue;
      }
      if (epochs(groupId).count(share.epoch)) continue;
    }

    Bytes plaintext;
    try {
      plaintext = SealedBlob::open(GroupCipher::shareLabel, GroupCipher::shareContext(groupId, share.epoch),
                                   share.envelope, senders[share.sender_user_id], myDevice, prekey);
    } catch (const std::exception& e) {
      qCWarning(lcGroupKeys, "%s%s", shareLine.c_str(), e.what());
      continue;
    }
    const auto parsed = json::tryParse(toString(plaintext));
    if (!parsed) {
      qCWarning(lcGroupKeys, "%s%s", shareLine.c_str(), "the share's plaintext is not JSON");
      continue;
    }
    // JSON of another shape is dropped quietly.
    if (!parsed->is_object()) continue;
    const auto k = parsed->find("k");
    if (k == parsed->end() || !k->is_string()) continue;
    const std::string keyText = k->get<std::string>();
    if (!GroupCipher::decodeKey(keyText)) continue;
    remember(keyName(groupId, share.epoch), keyText);
  }
  co_return reply;
}

QCoro::Task<> GroupMessenger::maintain(std::string groupId) {
  const QPointer<GroupMessenger> self(this);
  try {
    const GroupKeysDTO first = co_await syncKeys(groupId);
    checkAlive(self);
    if (first.epoch_open.value_or(false) && !epochs(groupId).count(first.key_epoch)) {
      // An interrupted wait counts as finished; a stopped messenger ends here.
      const CancelToken alive = alive_;
      co_await sleep(authorWait(), alive, clock_);
      checkAlive(self);
      const GroupKeysDTO second = co_await syncKeys(groupId);
      checkAlive(self);
      if (second.epoch_open.value_or(false) && !epochs(groupId).count(second.key_epoch)) {
        co_await author(groupId);
        checkAlive(self);
      }
    }
    co_await serve(groupId);
  } catch (const Stopped&) {
    // The session ended while this waited; nothing is left to maintain.
  } catch (const std::exception& e) {
    qCWarning(lcGroupKeys, "group-keys: maintain %s: %s", groupId.c_str(), e.what());
  }
}

QCoro::Task<std::int64_t> GroupMessenger::serve(std::string groupId) {
  const QPointer<GroupMessenger> self(this);
  GroupKeysNeededDTO needed = co_await api.fetchGroupKeysNeeded(groupId);
  checkAlive(self);
  if (needed.devices.empty()) co_return 0;
  // Only the current epoch's key is ever handed out.
  const auto held = keys.find(keyName(groupId, needed.key_epoch));
  if (held == keys.end()) co_return 0;
  std::string keyText = held->second;
  co_return co_await upload(std::move(groupId), needed.key_epoch, std::move(keyText), std::move(needed.devices));
}

QCoro::Task<> GroupMessenger::author(std::string groupId) {
  const QPointer<GroupMessenger> self(this);
  GroupKeysNeededDTO needed = co_await api.fetchGroupKeysNeeded(groupId);
  checkAlive(self);
  // Epoch 1 is made by the group's creator, never here.
  if (needed.key_epoch < 2) co_return;
  const std::int64_t epoch = needed.key_epoch;
  const std::string keyText = GroupCipher::encodeKey(GroupCipher::newKey());
  if (!needed.devices.empty()) {
    try {
      co_await upload(groupId, epoch, keyText, std::move(needed.devices));
      checkAlive(self);
    } catch (const APIError& e) {
      checkAlive(self);
      // Another device authored this epoch first: its key arrives as a share.
      if (isConflict(e)) co_return;
      throw;
    }
  }
  remember(keyName(groupId, epoch), keyText);
}

QCoro::Task<std::int64_t> GroupMessenger::upload(std::string groupId, std::int64_t epoch, std::string keyText,
                                                 std::vector<GroupKeysNeededDTO::Device> to) {
  const std::string myDevice = deviceIdOrThrow();
  const MacDeviceIdentity me = DeviceIdentityManager::loadOrCreateIdentity(secrets_);
  Json share = Json::object();
  share["k"] = keyText;
  const Bytes plaintext = toBytes(json::dump(share));
  const std::string context = GroupCipher::shareContext(groupId, epoch);

  GroupKeySharesDTO body;
  for (const auto& d : to) {
    const auto recipient =
        sealingDevice(d.device_id, d.identity_key_pub, d.signed_prekey_pub, d.signed_prekey_sig, d.signed_prekey_id);
    if (!recipient) continue;
    std::string envelope;
    try {
      const auto ephemeral = crypto::X25519PrivateKey::generate();
      envelope = SealedBlob::seal(GroupCipher::shareLabel, context, *recipient, plaintext, myDevice, me.identitySeed,
                                  ephemeral);
    } catch (const std::exception&) {
      // A device whose signed prekey does not verify gets no share.
      continue;
    }
    body.shares.push_back({d.user_id, d.device_id, std::move(envelope)});
  }
  if (body.shares.empty()) co_return 0;
  co_return co_await api.uploadGroupKeyShares(std::move(groupId), epoch, std::move(body));
}

}  // namespace plimo
