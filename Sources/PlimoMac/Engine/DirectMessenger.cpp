#include "PlimoMac/Engine/DirectMessenger.h"

#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoCrypto/X3DHSession.h"
#include "PlimoMac/Engine/DeviceIdentity.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Uuid.h"

namespace plimo {

using Account = Keychain::Account;

namespace {

bool isCapable(const RemoteDeviceBundleDTO& bundle) { return bundle.protocol && *bundle.protocol >= 2; }

DeviceCopyDTO copyFor(const RemoteDeviceBundleDTO& bundle, const EncryptedEnvelope& envelope) {
  return DeviceCopyDTO{bundle.device_id, base64Encode(envelope.encode()), signalMessageType(envelope.kind)};
}

bool isDeviceMismatch(const APIError& e) {
  return e.kind() == APIError::Kind::badStatus && e.status() == 409 &&
         e.text().find("device_mismatch") != std::string::npos;
}

}  // namespace

DirectMessenger::DirectMessenger(APIClient& api, std::string selfUserId, SecretStore secrets, AppStateHooks& app,
                                 Clock& clock)
    : api(api),
      sessions(secrets),
      selfUserId(std::move(selfUserId)),
      secrets_(std::move(secrets)),
      app_(app),
      clock_(clock) {}

DirectMessenger::~DirectMessenger() { settleJob_.cancel(); }

void DirectMessenger::log(const std::string& line) {
  app_.appendLog(sendLogTime(clock_.wallNow()) + " " + line + "\n");
}

// ---- device lists -----------------------------------------------------------

QCoro::Task<std::vector<RemoteDeviceBundleDTO>> DirectMessenger::fetchDevices(std::string userId) {
  auto list = co_await api.fetchUserDevices(userId, false);
  rememberIdentities(userId, list);
  devices[userId] = list;
  co_return list;
}

QCoro::Task<std::vector<RemoteDeviceBundleDTO>> DirectMessenger::deviceList(std::string userId, bool fresh) {
  if (!fresh) {
    if (const auto it = devices.find(userId); it != devices.end()) {
      // A named copy: GCC 12 moves from a member named in co_return, which
      // would empty the cache.
      std::vector<RemoteDeviceBundleDTO> cached = it->second;
      co_return cached;
    }
  }
  co_return co_await fetchDevices(std::move(userId));
}

void DirectMessenger::rememberIdentities(const std::string& userId, const std::vector<RemoteDeviceBundleDTO>& list) {
  // A changed identity key is not refused: a device that lost only its seed
  // signs its old prekey with a new identity. It is worth a line, though.
  for (const auto& bundle : list) {
    const auto identity = base64Any(bundle.identity_key_pub);
    if (!identity) continue;
    const std::string key = RatchetSessionStore::key(userId, bundle.device_id);
    const auto known = knownIdentities_.find(key);
    if (known != knownIdentities_.end() && known->second != *identity)
      log("identity key of " + userId + "/" + bundle.device_id + " changed");
    knownIdentities_[key] = *identity;
  }
}

// ---- sending ------------------------------------------------------------------

EncryptedEnvelope DirectMessenger::wrapForDevice(const std::string& userId, const RemoteDeviceBundleDTO& bundle,
                                                 const Bytes& plaintext, Opened& opened) {
  const std::string key = RatchetSessionStore::key(userId, bundle.device_id);
  if (auto state = sessions.state(key)) {
    const RatchetMessage m = DoubleRatchet::encrypt(*state, plaintext);
    Json written = sessions.put(key, *state);
    if (const auto mine = opened.find(key); mine != opened.end()) mine->second = std::move(written);
    return EncryptedEnvelope::makeData(m.nonce, m.ciphertext, m.header.dhPub, m.header.pn, m.header.mn);
  }

  const auto identityPub = base64Any(bundle.identity_key_pub);
  const auto spkPub = base64Any(bundle.signed_prekey_pub);
  const auto spkSig = base64Any(bundle.signed_prekey_sig);
  if (!identityPub || !spkPub || !spkSig) throw DirectMessengerError(DirectMessengerError::Kind::badBundle);
  if (!X3DHSession::verifySignedPrekey(*identityPub, *spkPub, *spkSig))
    throw DirectMessengerError(DirectMessengerError::Kind::badBundle);

  const MacDeviceIdentity me = DeviceIdentityManager::loadOrCreateIdentity(secrets_);
  const auto ephemeral = crypto::X25519PrivateKey::generate();
  const Bytes root = X3DHSession::deriveAsInitiator(me.spkPriv, ephemeral.raw(), *spkPub, std::nullopt);
  DoubleRatchetState state = DoubleRatchet::initAsInitiator(root, *spkPub);
  const RatchetMessage m = DoubleRatchet::encrypt(state, plaintext);
  opened[key] = sessions.put(key, state);
  return EncryptedEnvelope::makeInit(ephemeral.publicKey().raw(), bundle.signed_prekey_id, std::nullopt, m.nonce,
                                     m.ciphertext, m.header.dhPub, m.header.pn, m.header.mn, me.spkPub);
}

void DirectMessenger::rollBack(const Opened& opened) {
  // Another operation may have replaced a session while the upload waited
  // (an incoming message that opened a new one): only entries that still
  // hold what this attempt wrote are removed.
  for (const auto& [key, written] : opened) sessions.removeIfUnchanged(key, written);
}

QCoro::Task<std::string> DirectMessenger::send(std::string peerUserId, MessagePayload payload,
                                               std::optional<std::string> contentType, bool silent, bool selfOnly) {
  const auto myDevice = secrets_.getString(Account::userDeviceID);
  if (!myDevice) throw DirectMessengerError(DirectMessengerError::Kind::notRegistered);

  // One id for both attempts, so the server can tell a retry from a new message.
  const std::string clientMessageId = Uuid::random().lowercased();
  const Bytes peerPlaintext = payload.encode();
  MessagePayload ownCopy = payload;
  ownCopy.selfSyncPeerId = peerUserId;
  const Bytes ownPlaintext = ownCopy.encode();

  bool fresh = false;
  for (int attempt = 0;; ++attempt) {
    const bool retryAllowed = attempt == 0;
    const auto peerList = co_await deviceList(peerUserId, fresh);
    const auto ownList = co_await deviceList(selfUserId, fresh);
    fresh = true;  // a retry fetches both lists again

    std::vector<const RemoteDeviceBundleDTO*> peerTargets;
    if (!selfOnly) {
      bool reachable = false;
      for (const auto& b : peerList) {
        if (!isCapable(b)) continue;
        peerTargets.push_back(&b);
        reachable = reachable || !b.isExtraInbox();
      }
      // Companion inboxes alone cannot carry a conversation: the peer's own
      // primary device must be able to read it.
      if (!reachable) {
        if (retryAllowed) continue;
        throw DirectMessengerError(DirectMessengerError::Kind::peerNeedsUpdate);
      }
    }
    std::vector<const RemoteDeviceBundleDTO*> ownTargets;
    for (const auto& b : ownList) {
      if (isCapable(b) && b.device_id != *myDevice) ownTargets.push_back(&b);
    }

    Opened opened;
    std::vector<DeviceCopyDTO> peerCopies;
    std::vector<DeviceCopyDTO> selfCopies;
    try {
      for (const auto* b : peerTargets)
        peerCopies.push_back(copyFor(*b, wrapForDevice(peerUserId, *b, peerPlaintext, opened)));
      for (const auto* b : ownTargets)
        selfCopies.push_back(copyFor(*b, wrapForDevice(selfUserId, *b, ownPlaintext, opened)));
    } catch (const KeychainError&) {
      // A step that could not be saved (a full disk): nothing goes out, and
      // another attempt now would meet the same disk. The caller tries later.
      rollBack(opened);
      throw;
    } catch (...) {
      logBundles(app_, clock_.wallNow(), peerUserId, peerList, selfUserId, ownList, *myDevice);
      // The copies are dropped, so the sessions they opened must go too: a
      // later message on them would reach devices that never saw the opening.
      rollBack(opened);
      if (retryAllowed) continue;
      throw;
    }

    const std::string recipient = selfOnly ? selfUserId : peerUserId;
    try {
      const SendResultDTO result = co_await api.sendDeviceCopies(recipient, clientMessageId, std::move(peerCopies),
                                                                 std::move(selfCopies), contentType, silent);
      co_return result.message_id;
    } catch (const APIError& e) {
      // After a transport failure the server may have taken the message, so
      // the sessions it opened stay.
      if (e.kind() != APIError::Kind::transport) rollBack(opened);
      if (isDeviceMismatch(e) && retryAllowed) continue;
      throw;
    }
  }
}

QCoro::Task<std::string> DirectMessenger::sendNote(MessagePayload event) {
  const auto myDevice = secrets_.getString(Account::userDeviceID);
  const auto ownList = co_await deviceList(selfUserId, false);
  const bool anyTarget = std::any_of(ownList.begin(), ownList.end(), [&](const RemoteDeviceBundleDTO& b) {
    return isCapable(b) && (!myDevice || b.device_id != *myDevice);
  });
  if (!anyTarget) co_return Uuid::random().lowercased();

  const QDateTime now = clock_.wallNow();
  const Date at = Date::fromUnixMilliseconds(now.toMSecsSinceEpoch());
  MessagePayload wrapped = MessagePayload::noteEvent(event, at);
  co_return co_await send(selfUserId, std::move(wrapped), std::string("session_setup"), true, true);
}

}  // namespace plimo
