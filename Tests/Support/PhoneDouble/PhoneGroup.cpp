// The phone's group part: it authors group keys (the epoch-1 key of a group
// it created, or a later epoch's), seals them to the member devices that lack
// them, picks up shares sealed to it, and sends and opens group messages.
// Built on the crypto library's group cipher and sealed blobs, like any
// member device; none of the computer's group messenger runs here.

#include "PhoneDouble/PhoneDouble.h"

#include "PlimoCrypto/GroupCipher.h"
#include "PlimoCrypto/SealedBlob.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/Uuid.h"

#include <QDateTime>

#include <stdexcept>

namespace plimo::test {

namespace {

// Turns the base64 texts of a device listing into the raw keys the sealed blob works on. It throws
// if one does not decode: sealShare passes that on, while syncGroupKeys drops just that device.
SealedBlob::Device sealingDevice(const std::string& deviceId, const std::string& identity, const std::string& spk,
                                 const std::string& sig, std::int64_t spkId) {
  const auto i = base64Any(identity);
  const auto p = base64Any(spk);
  const auto s = base64Any(sig);
  if (!i || !p || !s) throw std::runtime_error("phone double: undecodable keys of device " + deviceId);
  return SealedBlob::Device{deviceId, *i, *p, *s, spkId};
}

}  // namespace

std::optional<std::string> PhoneDouble::groupKey(const std::string& groupId, std::int64_t epoch) const {
  const auto group = groupKeys_.find(groupId);
  if (group == groupKeys_.end()) return std::nullopt;
  const auto it = group->second.find(epoch);
  if (it == group->second.end()) return std::nullopt;
  return it->second;
}

// Label and context name the purpose, the group and the epoch; syncGroupKeys builds the same pair
// when it opens a share, so both sides have to change together. Every share gets its own ephemeral
// key and is signed for with the phone's identity key.
std::string PhoneDouble::sealShare(const std::string& groupId, std::int64_t epoch, const RecipientDevice& to,
                                   const Bytes& plaintext) const {
  const auto ephemeral = crypto::X25519PrivateKey::generate();
  return SealedBlob::seal(
      GroupCipher::shareLabel, GroupCipher::shareContext(groupId, epoch),
      sealingDevice(to.deviceId, to.identityKeyPub, to.signedPrekeyPub, to.signedPrekeySig, to.signedPrekeyId),
      plaintext, deviceId(), identity_.raw(), ephemeral);
}

// syncGroupKeys reads the member "k" back as a string, so the name must match there.
Bytes PhoneDouble::sharePlaintext(const std::string& keyText) {
  Json share = Json::object();
  share["k"] = keyText;
  return toBytes(json::dump(share));
}

// Seals the same key text once per listed device and uploads all the shares in one request. One
// device with undecodable keys makes sealShare throw, and then nothing is uploaded.
QCoro::Task<std::int64_t> PhoneDouble::shareGroupKey(std::string groupId, std::int64_t epoch, std::string keyText,
                                                     std::vector<GroupKeysNeededDTO::Device> to) {
  GroupKeySharesDTO body;
  for (const auto& d : to) {
    const RecipientDevice recipient{d.device_id, d.identity_key_pub, d.signed_prekey_pub, d.signed_prekey_sig,
                                    d.signed_prekey_id};
    body.shares.push_back({d.user_id, d.device_id, sealShare(groupId, epoch, recipient, sharePlaintext(keyText))});
  }
  // With nobody lacking the key there is no request at all.
  if (body.shares.empty()) co_return 0;
  co_return co_await api_->uploadGroupKeyShares(std::move(groupId), epoch, std::move(body));
}

// The epoch is the one the server names in its reply, not one counted here. A key already held for
// that epoch is replaced by the new one.
QCoro::Task<std::string> PhoneDouble::authorGroupKey(std::string groupId) {
  auto needed = co_await api_->fetchGroupKeysNeeded(groupId);
  const std::string keyText = GroupCipher::encodeKey(GroupCipher::newKey());
  co_await shareGroupKey(groupId, needed.key_epoch, keyText, std::move(needed.devices));
  // Set after the upload has returned, so a refused upload leaves the phone holding what it held
  // before.
  groupKeys_[groupId][needed.key_epoch] = keyText;
  co_return keyText;
}

QCoro::Task<std::int64_t> PhoneDouble::serveGroupKey(std::string groupId) {
  auto needed = co_await api_->fetchGroupKeysNeeded(groupId);
  const auto keyText = groupKey(groupId, needed.key_epoch);
  // Unlike authorGroupKey this never makes a key: without the current epoch's key it returns 0,
  // even if an older epoch's key is held.
  if (!keyText || needed.devices.empty()) co_return 0;
  co_return co_await shareGroupKey(std::move(groupId), needed.key_epoch, *keyText, std::move(needed.devices));
}

QCoro::Task<> PhoneDouble::syncGroupKeys(std::string groupId) {
  const GroupKeysDTO reply = co_await api_->fetchGroupKeys(groupId);
  const std::string ownSpk = base64Encode(signedPrekey_.publicKey().raw());
  for (const auto& share : reply.shares) {
    // Held epochs are never overwritten. With two shares for epoch 3, the second is skipped once
    // the first has opened, and is tried if the first did not.
    if (groupKey(groupId, share.epoch)) continue;
    const auto bundles = co_await api_->fetchUserDevices(share.sender_user_id, false);
    std::vector<SealedBlob::Device> senders;
    for (const auto& b : bundles) {
      // A sender's device with undecodable keys is left out of the candidates, so that it does not
      // stop shares of the same user's other devices from opening.
      try {
        senders.push_back(sealingDevice(b.device_id, b.identity_key_pub, b.signed_prekey_pub, b.signed_prekey_sig,
                                        b.signed_prekey_id));
      } catch (const std::runtime_error&) {
      }
    }
    // Covers opening, parsing and a missing or non-text "k" alike. Each share has its own try, so
    // one that fails does not keep the remaining epochs from being picked up.
    try {
      const Bytes plaintext =
          SealedBlob::open(GroupCipher::shareLabel, GroupCipher::shareContext(groupId, share.epoch), share.envelope,
                           senders, deviceId(), [this](std::int64_t id) -> std::optional<Bytes> {
                             // The blob asks for the private key by signed prekey id. The phone
                             // has a single one, so a share sealed to any other id cannot be
                             // opened.
                             if (id == signedPrekeyId_) return signedPrekey_.raw();
                             return std::nullopt;
                           });
      const Json parsed = json::parse(toString(plaintext));
      groupKeys_[groupId][share.epoch] = parsed.at("k").get<std::string>();
    } catch (const std::exception&) {
      // Not for the phone to judge; the share stays unused.
    }
  }
}

QCoro::Task<std::string> PhoneDouble::sendGroupMessage(std::string groupId, MessagePayload payload) {
  const auto group = groupKeys_.find(groupId);
  if (group == groupKeys_.end() || group->second.empty())
    throw std::runtime_error("phone double: no key of group " + groupId);
  // The inner map is ordered by epoch, so its last element is the newest: with epochs 1, 2 and 5
  // held, the message is sealed under 5.
  const std::int64_t epoch = group->second.rbegin()->first;
  const std::string keyText = group->second.rbegin()->second;
  // The held text must decode as a group key; this also binds texts given to setGroupKey by a
  // test. The epoch goes into the sealed bytes, where openGroupMessage reads it, and is named
  // again to the server.
  Bytes sealed = GroupCipher::seal(payload.encode(), *GroupCipher::decodeKey(keyText), epoch);
  // The payload's own cid, when present, doubles as the client message id; otherwise a random one
  // is made.
  std::string clientMessageId = payload.cid.value_or(Uuid::random().lowercased());
  co_return co_await sendRawGroupMessage(std::move(groupId), std::move(sealed), epoch, std::move(clientMessageId));
}

// Nothing is checked or sealed here. Both type arguments are "text" whatever the payload's kind
// is.
QCoro::Task<std::string> PhoneDouble::sendRawGroupMessage(std::string groupId, Bytes ciphertext, std::int64_t epoch,
                                                          std::string clientMessageId) {
  const SendResultDTO result = co_await api_->sendGroupMessage(std::move(groupId), std::move(ciphertext),
                                                               std::move(clientMessageId), epoch, "text", "text");
  co_return result.message_id;
}

std::optional<MessagePayload> PhoneDouble::openGroupMessage(const PendingMessageDTO& message) const {
  try {
    const auto sealed = base64Any(message.ciphertext);
    if (!sealed || !message.group_id) return std::nullopt;
    // The epoch comes from the sealed bytes themselves, not from a field of the message, and
    // selects the key.
    const auto keyText = groupKey(*message.group_id, GroupCipher::epoch(*sealed));
    if (!keyText) return std::nullopt;
    return MessagePayload::decode(GroupCipher::open(*sealed, *GroupCipher::decodeKey(*keyText)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Called by receive for messages with a group id, which the dereferences below depend on. It opens
// the message, and if that gives nothing, syncs the keys once and tries again. The sync follows
// any failure to open, not just a missing key.
QCoro::Task<> PhoneDouble::handleGroupMessage(PendingMessageDTO message) {
  auto payload = openGroupMessage(message);
  if (!payload) {
    // A key the phone lacks may be waiting among its shares.
    try {
      co_await syncGroupKeys(*message.group_id);
    } catch (const APIError&) {
      // No longer a member, for instance: the message stays unopened.
    }
    payload = openGroupMessage(message);
  }
  if (!payload) {
    // Kept whole for a subclass to look at. receive acknowledges the message all the same.
    groupInbox.push_back(std::move(message));
    co_return;
  }
  const std::int64_t sentAtMs =
      QDateTime::fromString(QString::fromStdString(message.sent_at), Qt::ISODateWithMs).toMSecsSinceEpoch();
  groupReceived_.push_back({message.message_id, *message.group_id, message.sender_id, std::move(*payload), sentAtMs});
}

}  // namespace plimo::test
