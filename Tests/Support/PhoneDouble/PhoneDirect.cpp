// The phone's one-to-one part: ratchet sessions with every device it talks
// to, sending as the user, and answering the computer's resend requests with
// the peer's messages of the asked window, relayed.

#include "PhoneDouble/PhoneDouble.h"

#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoCrypto/EncryptedEnvelope.h"
#include "PlimoCrypto/X3DHSession.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Uuid.h"

#include <stdexcept>

namespace plimo::test {

namespace {

// Names a session in sessions_ by device, not by user alone: user "u1" with device "d2" gives
// "u1:d2". wrap, open and forgetSession must all build the key here, or a session stored by one
// would not be found by another.
std::string sessionKey(const std::string& userId, const std::string& deviceId) { return userId + ":" + deviceId; }

// A bundle without a protocol number counts as not capable, as does protocol 1; from 2 upwards the
// device gets a copy. The send methods skip the others without an error.
bool isCapable(const RemoteDeviceBundleDTO& b) { return b.protocol && *b.protocol >= 2; }

}  // namespace

// Does nothing when no session is held. After it, wrap takes its session-opening branch for that
// device, and data envelopes from the device stay unopened until it sends an initial one.
void PhoneDouble::forgetSession(const std::string& userId, const std::string& deviceId) {
  sessions_.erase(sessionKey(userId, deviceId));
}

// Encrypts one plaintext for one device. A held session gives a data envelope; otherwise a key
// agreement against the bundle opens a session and gives an initial envelope. Either way the state
// in sessions_ has moved past this message, so a caller whose send is refused has to put the
// earlier state back, as sendCopies does.
DeviceCopyDTO PhoneDouble::wrap(const std::string& userId, const RemoteDeviceBundleDTO& bundle, const Bytes& plaintext,
                                const SendOptions& options) {
  const std::string key = sessionKey(userId, bundle.device_id);
  EncryptedEnvelope env;
  // The bundle's keys and the options are not looked at on this path: useOneTimePrekeys and
  // impostorSignedPrekey act only when a session is opened. A test that wants them to act on a
  // known device calls forgetSession first.
  if (auto it = sessions_.find(key); it != sessions_.end()) {
    const RatchetMessage m = DoubleRatchet::encrypt(it->second, plaintext);
    env = EncryptedEnvelope::makeData(m.nonce, m.ciphertext, m.header.dhPub, m.header.pn, m.header.mn);
  } else {
    const auto identity = base64Any(bundle.identity_key_pub);
    const auto spk = base64Any(bundle.signed_prekey_pub);
    const auto sig = base64Any(bundle.signed_prekey_sig);
    // A session starts only from a signed prekey that the bundle's identity key has signed. Keys
    // that do not decode or a wrong signature end the whole send with an exception rather than
    // skipping the device.
    if (!identity || !spk || !sig || !X3DHSession::verifySignedPrekey(*identity, *spk, *sig))
      throw std::runtime_error("phone double: bad bundle of " + key);
    // The same key goes into the derivation below and, as its public half, into the envelope, so
    // the receiver derives the root from the key that was really used.
    const crypto::X25519PrivateKey& ours = options.impostorSignedPrekey ? *options.impostorSignedPrekey : signedPrekey_;
    std::optional<Bytes> opkPub;
    std::optional<std::int64_t> opkId;
    // Key and id are needed together: the key enters the root, and the id tells the receiver which
    // private half to mix in. open looks it up by that id.
    if (options.useOneTimePrekeys && bundle.one_time_prekey_pub && bundle.one_time_prekey_id) {
      opkPub = base64Any(*bundle.one_time_prekey_pub);
      opkId = bundle.one_time_prekey_id;
    }
    const auto ephemeral = crypto::X25519PrivateKey::generate();
    const Bytes root = X3DHSession::deriveAsInitiator(ours.raw(), ephemeral.raw(), *spk, opkPub);
    DoubleRatchetState state = DoubleRatchet::initAsInitiator(root, *spk);
    const RatchetMessage m = DoubleRatchet::encrypt(state, plaintext);
    // Stored after the first encryption, so the next copy to this device continues the chain in a
    // data envelope without any X3DH fields.
    sessions_[key] = state;
    env = EncryptedEnvelope::makeInit(ephemeral.publicKey().raw(), bundle.signed_prekey_id, opkId, m.nonce,
                                      m.ciphertext, m.header.dhPub, m.header.pn, m.header.mn, ours.publicKey().raw());
  }
  return DeviceCopyDTO{bundle.device_id, base64Encode(env.encode()), signalMessageType(env.kind)};
}

// Returns the plaintext, or nothing for whatever goes wrong, since exceptions end here too.
// `initial` is set once the envelope has decoded with a ratchet header, so it can be true although
// nothing is returned; on an earlier exit it keeps the caller's value.
std::optional<Bytes> PhoneDouble::open(const PendingMessageDTO& message, bool& initial) {
  try {
    const auto raw = base64Any(message.ciphertext);
    if (!raw || !message.sender_device_id) return std::nullopt;
    const EncryptedEnvelope env = EncryptedEnvelope::decode(*raw);
    // The dereferences of dhPub, pn and mn further down rely on this check.
    if (!env.hasRatchetHeader()) return std::nullopt;
    const std::string key = sessionKey(message.sender_id, *message.sender_device_id);
    DoubleRatchetState state;
    initial = env.kind == EnvelopeKind::initial;
    if (initial) {
      if (!env.ekPub || !env.senderSpkPub) return std::nullopt;
      std::optional<Bytes> opkPriv;
      // An initial envelope without an id is derived without a one-time prekey. One that names an
      // id the phone does not hold cannot give the sender's root, so it is given up here.
      if (env.opkId) {
        const auto it = oneTimePrekeys_.find(*env.opkId);
        if (it == oneTimePrekeys_.end()) return std::nullopt;
        opkPriv = it->second.raw();
      }
      const Bytes root = X3DHSession::deriveAsReceiver(signedPrekey_.raw(), opkPriv, *env.senderSpkPub, *env.ekPub);
      state = DoubleRatchet::initAsReceiver(root, signedPrekey_.raw(), signedPrekey_.publicKey().raw());
    } else {
      const auto it = sessions_.find(key);
      if (it == sessions_.end()) return std::nullopt;
      // The decryption works on a copy. Should it throw, the held session stays as it was and can
      // still open the next message.
      state = it->second;
    }
    const RatchetMessage m{RatchetHeader{*env.dhPub, *env.pn, *env.mn}, env.nonce, env.ciphertext};
    Bytes plaintext = DoubleRatchet::decrypt(state, m);
    // Reached only after a successful decryption. For an initial envelope this replaces whatever
    // session was held with that device.
    sessions_[key] = state;
    return plaintext;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Common path of the single sends: fetch the device lists, wrap a copy for each capable device,
// post them all in one request. Without a peer user only the user's other devices get copies.
// Parameters are taken by value because the coroutine uses them after it has been suspended.
QCoro::Task<std::string> PhoneDouble::sendCopies(std::string recipientId, std::optional<std::string> peerUserId,
                                                 Bytes peerPlaintext, Bytes ownPlaintext, SendOptions options) {
  // Made once, outside the loop, so a second attempt goes out under the same client message id.
  const std::string clientMessageId = Uuid::random().lowercased();
  for (int attempt = 0;; ++attempt) {
    std::vector<RemoteDeviceBundleDTO> peerDevices;
    if (peerUserId) peerDevices = co_await api_->fetchUserDevices(*peerUserId, options.useOneTimePrekeys);
    // Fetched again on every attempt, so a retry works with the lists the server has by then.
    const auto ownDevices = co_await api_->fetchUserDevices(userId(), false);

    // A refused send must not leave sessions the receivers never saw opened.
    const auto sessionsBefore = sessions_;
    std::vector<DeviceCopyDTO> peerCopies;
    std::vector<DeviceCopyDTO> selfCopies;
    for (const auto& b : peerDevices) {
      if (isCapable(b)) peerCopies.push_back(wrap(*peerUserId, b, peerPlaintext, options));
    }
    for (const auto& b : ownDevices) {
      // The phone's own device is in the user's list too and must be left out, or it would wrap a
      // copy to itself.
      if (isCapable(b) && b.device_id != deviceId()) selfCopies.push_back(wrap(userId(), b, ownPlaintext, options));
    }
    try {
      const SendResultDTO result =
          co_await api_->sendDeviceCopies(recipientId, clientMessageId, std::move(peerCopies), std::move(selfCopies),
                                          options.contentType, options.silent);
      co_return result.message_id;
    } catch (const APIError& e) {
      // This also takes back the steps that existing sessions made while wrapping, so the retry
      // encrypts from the same states as the first attempt.
      sessions_ = sessionsBefore;
      // A 409 is answered once, with fresh lists and new copies. A second 409, or any other API
      // error, goes to the caller.
      if (attempt == 0 && e.kind() == APIError::Kind::badStatus && e.status() == 409) continue;
      throw;
    }
  }
}

QCoro::Task<std::string> PhoneDouble::sendAsUser(std::string peerUserId, MessagePayload payload, SendOptions options) {
  MessagePayload own = payload;
  // The user's other devices see the user as the sender of their copy, so only this field tells
  // them which chat it belongs to. The peer's copy goes without it.
  own.selfSyncPeerId = peerUserId;
  Bytes peerPlaintext = payload.encode();
  Bytes ownPlaintext = own.encode();
  co_return co_await sendRawAsUser(peerUserId, std::move(peerPlaintext), std::move(ownPlaintext), std::move(options));
}

QCoro::Task<std::string> PhoneDouble::sendRawAsUser(std::string peerUserId, Bytes peerPlaintext, Bytes ownPlaintext,
                                                    SendOptions options) {
  co_return co_await sendCopies(peerUserId, peerUserId, std::move(peerPlaintext), std::move(ownPlaintext),
                                std::move(options));
}

// Wraps as sendCopies does, but without its retry and without restoring sessions: an error from
// the server ends the run, and payloads sent before it stay sent. For a device without a session,
// the first of three payloads opens one and the other two go as data envelopes.
QCoro::Task<> PhoneDouble::sendManyAsUser(std::string peerUserId, std::vector<MessagePayload> payloads) {
  const auto peerDevices = co_await api_->fetchUserDevices(peerUserId, false);
  const auto ownDevices = co_await api_->fetchUserDevices(userId(), false);
  const SendOptions options;
  for (const MessagePayload& payload : payloads) {
    MessagePayload own = payload;
    own.selfSyncPeerId = peerUserId;
    const Bytes peerPlaintext = payload.encode();
    const Bytes ownPlaintext = own.encode();
    std::vector<DeviceCopyDTO> peerCopies;
    std::vector<DeviceCopyDTO> selfCopies;
    for (const auto& b : peerDevices) {
      if (isCapable(b)) peerCopies.push_back(wrap(peerUserId, b, peerPlaintext, options));
    }
    for (const auto& b : ownDevices) {
      if (isCapable(b) && b.device_id != deviceId()) selfCopies.push_back(wrap(userId(), b, ownPlaintext, options));
    }
    std::string clientMessageId = Uuid::random().lowercased();
    std::optional<std::string> contentType;
    co_await api_->sendDeviceCopies(peerUserId, std::move(clientMessageId), std::move(peerCopies),
                                    std::move(selfCopies), std::move(contentType), false);
  }
}

QCoro::Task<std::string> PhoneDouble::sendToOwnDevices(MessagePayload payload, SendOptions options) {
  Bytes plaintext = payload.encode();
  // Never wrapped: with no peer user, sendCopies has no peer devices to loop over.
  Bytes noPeerCopy;
  co_return co_await sendCopies(userId(), std::nullopt, std::move(noPeerCopy), std::move(plaintext),
                                std::move(options));
}

// The caller must have checked that both window bounds are present. Only messages the peer sent
// are relayed, not the user's own to that peer, and both ends count: a window of 1000 to 2000
// takes messages sent at 1000 and at 2000. Unopened messages and session set-ups are left out.
QCoro::Task<> PhoneDouble::answerResendRequest(const MessagePayload& request) {
  const std::string peer = request.selfSyncPeerId.value_or("");
  ResendAnswer answer{peer, *request.resendFromMs, *request.resendToMs, 0};
  // Copied out before the first send, because inbox_ may grow while a send is suspended and would
  // then invalidate references into it.
  std::vector<Received> window;
  for (const auto& r : inbox_) {
    if (r.senderId == peer && r.payload && r.payload->kind != PayloadKind::sessionSetup &&
        r.sentAtMs >= answer.fromMs && r.sentAtMs <= answer.toMs)
      window.push_back(r);
  }
  for (const auto& r : window) {
    MessagePayload relay = *r.payload;
    relay.relayed = true;
    // The relay gets a new send time from the server, so the time of the peer's message travels
    // inside the payload.
    relay.originalAtMs = r.sentAtMs;
    relay.selfSyncPeerId = peer;
    SendOptions plain;
    co_await sendToOwnDevices(relay, std::move(plain));
    ++answer.relayed;
  }
  // Recorded after the last relay, so an answer that a failed send cut short does not appear in
  // resendAnswers.
  resendAnswers_.push_back(answer);
}

}  // namespace plimo::test
