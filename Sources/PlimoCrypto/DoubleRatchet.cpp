#include "PlimoCrypto/DoubleRatchet.h"

#include "PlimoCrypto/Primitives.h"
#include "PlimoCrypto/X25519AgreementWorker.h"
#include "PlimoCrypto/X25519KeyPairPool.h"
#include "PlimoModels/Base64.h"

#include <limits>
#include <map>
#include <string>
#include <utility>

namespace plimo {

namespace {

using RatchetError = DoubleRatchet::RatchetError;
using crypto::kKeySize;

constexpr std::size_t kHeaderSize = 40;
constexpr std::int64_t kMaxCounter = std::numeric_limits<std::int64_t>::max();

using crypto::X25519PrivateKey;

// A fresh ratchet key pair becomes the state's own: its public key is
// derived here, once, and the key is kept with the state. From the system
// generator the pair comes made ahead (the same generator, so the same kind
// of bytes); an injected source decides the key itself.
void takeNewKeyPair(DoubleRatchetState& state, const DoubleRatchet::RandomSource& random) {
  auto key = std::make_shared<const X25519PrivateKey>(&random == &DoubleRatchet::systemRandom()
                                                          ? crypto::X25519KeyPairPool::shared().take()
                                                          : X25519PrivateKey::fromRaw(random(kKeySize)));
  state.dhSelfPriv = key->raw();
  state.dhSelfPub = key->publicKey().raw();
  state.importedSelfKey = std::move(key);
}

// The state's own key pair, made on first use. A state read from its
// dictionary form carries its public key, which is taken as it is; only a
// damaged public key (of the wrong length) leaves the key to derive one.
const X25519PrivateKey& selfKey(DoubleRatchetState& state) {
  const auto& cached = state.importedSelfKey;
  if (!cached || !crypto::constantTimeEquals(cached->raw(), state.dhSelfPriv)) {
    state.importedSelfKey = std::make_shared<const X25519PrivateKey>(
        state.dhSelfPub.size() == kKeySize && state.dhSelfPriv.size() == kKeySize
            ? X25519PrivateKey::fromKeyPair(state.dhSelfPriv, state.dhSelfPub)
            : X25519PrivateKey::fromRaw(state.dhSelfPriv));
  }
  return *state.importedSelfKey;
}

Bytes selfAgreement(DoubleRatchetState& state, const Bytes& remotePub) {
  return selfKey(state).sharedSecret(crypto::X25519PublicKey::fromRaw(remotePub));
}

// (new root key, chain key) = HKDF(ikm = DH output, salt = root key).
std::pair<Bytes, Bytes> kdfRk(const Bytes& rootKey, const Bytes& dhOutput) {
  static const Bytes info = toBytes(DoubleRatchet::rootHkdfInfo);
  Bytes out = crypto::hkdfSha256(dhOutput, rootKey, info, 64);
  std::pair<Bytes, Bytes> keys{Bytes(out.begin(), out.begin() + 32), Bytes(out.begin() + 32, out.end())};
  crypto::secureZero(out);
  return keys;
}

// (next chain key, message key).
std::pair<Bytes, Bytes> kdfCk(const Bytes& chainKey) {
  static const Bytes chainStep{0x02};
  static const Bytes messageStep{0x01};
  return crypto::hmacSha256Pair(chainKey, chainStep, messageStep);
}

std::string skippedKeyId(const Bytes& remotePub, std::int64_t n) {
  return base64Encode(remotePub) + ":" + std::to_string(n);
}

Bytes aeadOpen(const Bytes& key, const Bytes& nonce, const Bytes& ciphertext, const Bytes& aad) {
  if (ciphertext.size() < crypto::kGcmTagSize) throw RatchetError(RatchetError::Kind::ciphertextShorterThanTag);
  return crypto::aesGcmOpenJoined(key, nonce, ciphertext.data(), ciphertext.size(), aad);
}

// A decryption attempt works on a copy of the state whose `skipped` holds only
// the keys this attempt stores; `stored` are the keys stored before. The copy
// replaces the state only once the message has opened.
struct Attempt {
  DoubleRatchetState next;
  const std::map<std::string, Bytes>& stored;

  explicit Attempt(const DoubleRatchetState& state)
      : next{state.rootKey,     state.dhSelfPriv, state.dhSelfPub, state.dhRemotePub, state.chainKeySend,
             state.chainKeyRecv, state.nSend,      state.nRecv,     state.pn,          {},
             state.importedSelfKey},
        stored(state.skipped) {}

  std::size_t storedCount() const {
    std::size_t count = stored.size();
    for (const auto& entry : next.skipped) count += stored.contains(entry.first) ? 0 : 1;
    return count;
  }

  void commitTo(DoubleRatchetState& state) {
    std::map<std::string, Bytes> skipped = std::move(state.skipped);
    for (auto& [id, key] : next.skipped) skipped.insert_or_assign(id, std::move(key));
    state = std::move(next);
    state.skipped = std::move(skipped);
  }
};

// Stores the keys of the receiving chain's messages below `until`. Counters
// come from the peer, so the gap is computed without overflow.
void skipReceivingMessageKeys(Attempt& attempt, std::int64_t until) {
  DoubleRatchetState& state = attempt.next;
  if (!state.chainKeyRecv || until <= state.nRecv) return;
  std::int64_t gap = 0;
  if (__builtin_sub_overflow(until, state.nRecv, &gap)) throw RatchetError(RatchetError::Kind::skipExceeded, kMaxCounter);
  if (gap > DoubleRatchet::maxSkip) throw RatchetError(RatchetError::Kind::skipExceeded, gap);
  // A receiving chain always has a remote key unless the stored form was damaged.
  const std::string prefix = base64Encode(state.dhRemotePub.value_or(Bytes{})) + ":";
  std::size_t count = attempt.storedCount();
  while (state.nRecv < until) {
    auto [nextChainKey, messageKey] = kdfCk(*state.chainKeyRecv);
    state.chainKeyRecv = std::move(nextChainKey);
    std::string id = prefix + std::to_string(state.nRecv);
    // An identifier stored before (or earlier in this attempt) is replaced, not added.
    if (!attempt.stored.contains(id) && !state.skipped.contains(id)) ++count;
    state.skipped.insert_or_assign(std::move(id), std::move(messageKey));
    ++state.nRecv;
    if (count > static_cast<std::size_t>(DoubleRatchet::maxSkip))
      throw RatchetError(RatchetError::Kind::skipExceeded, static_cast<std::int64_t>(count));
  }
}

void dhRatchet(DoubleRatchetState& state, const Bytes& newRemotePub, const DoubleRatchet::RandomSource& random) {
  selfKey(state);
  const std::shared_ptr<const X25519PrivateKey> currentKey = state.importedSelfKey;
  const auto newRemoteKey = crypto::X25519PublicKey::fromRaw(newRemotePub);
  takeNewKeyPair(state, random);
  // Both agreements need only the new remote key, so they run side by side:
  // the current key's for the receiving chain, the fresh key's for the
  // sending chain.
  auto [receivingSecret, sendingSecret] =
      crypto::X25519AgreementWorker::shared().agreeBoth(*currentKey, *state.importedSelfKey, newRemoteKey);
  auto [rootKey, receivingChain] = kdfRk(state.rootKey, receivingSecret);
  auto [nextRootKey, sendingChain] = kdfRk(rootKey, sendingSecret);
  crypto::secureZero(receivingSecret);
  crypto::secureZero(sendingSecret);
  crypto::secureZero(rootKey);
  state.pn = state.nSend;
  state.nSend = 0;
  state.nRecv = 0;
  state.dhRemotePub = newRemotePub;
  state.rootKey = std::move(nextRootKey);
  state.chainKeyRecv = std::move(receivingChain);
  state.chainKeySend = std::move(sendingChain);
}

// One step of the receiving chain: the key of message nRecv.
Bytes nextReceivingKey(DoubleRatchetState& state) {
  if (!state.chainKeyRecv) throw RatchetError(RatchetError::Kind::missingReceivingChain);
  if (state.nRecv == kMaxCounter) throw RatchetError(RatchetError::Kind::skipExceeded, kMaxCounter);
  auto [nextChainKey, messageKey] = kdfCk(*state.chainKeyRecv);
  state.chainKeyRecv = std::move(nextChainKey);
  ++state.nRecv;
  return messageKey;
}

}  // namespace

const char* DoubleRatchet::RatchetError::what() const noexcept {
  switch (kind_) {
    case Kind::skipExceeded: return "RatchetError.skipExceeded";
    case Kind::sendBeforeChainEstablished: return "RatchetError.sendBeforeChainEstablished";
    case Kind::duplicateMessage: return "RatchetError.duplicateMessage";
    case Kind::ciphertextShorterThanTag: return "RatchetError.ciphertextShorterThanTag";
    case Kind::headerBadLength: return "RatchetError.headerBadLength";
    case Kind::missingReceivingChain: return "RatchetError.missingReceivingChain";
  }
  return "RatchetError";
}

Bytes RatchetHeader::encode() const {
  if (dhPub.size() != kKeySize) throw RatchetError(RatchetError::Kind::headerBadLength);
  Bytes out;
  out.reserve(kHeaderSize);
  out.insert(out.end(), dhPub.begin(), dhPub.end());
  for (const std::int64_t value : {pn, mn}) {
    // Values outside 0...2^32-1 keep their low 32 bits.
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
    out.push_back(static_cast<std::uint8_t>(low >> 24));
    out.push_back(static_cast<std::uint8_t>(low >> 16));
    out.push_back(static_cast<std::uint8_t>(low >> 8));
    out.push_back(static_cast<std::uint8_t>(low));
  }
  return out;
}

const DoubleRatchet::RandomSource& DoubleRatchet::systemRandom() {
  static const RandomSource source = [](std::size_t count) { return crypto::randomBytes(count); };
  return source;
}

Bytes DoubleRatchet::dh(const Bytes& priv, const Bytes& pub) {
  return crypto::X25519PrivateKey::fromRaw(priv).sharedSecret(crypto::X25519PublicKey::fromRaw(pub));
}

DoubleRatchetState DoubleRatchet::initAsInitiator(const Bytes& rootKey, const Bytes& remoteSpkPub,
                                                  const RandomSource& random) {
  DoubleRatchetState state;
  takeNewKeyPair(state, random);
  auto [nextRootKey, sendingChain] = kdfRk(rootKey, selfAgreement(state, remoteSpkPub));
  state.rootKey = std::move(nextRootKey);
  state.dhRemotePub = remoteSpkPub;
  state.chainKeySend = std::move(sendingChain);
  return state;
}

DoubleRatchetState DoubleRatchet::initAsReceiver(const Bytes& rootKey, const Bytes& ourSpkPriv, const Bytes& ourSpkPub) {
  return DoubleRatchetState{rootKey, ourSpkPriv, ourSpkPub, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0, {}};
}

RatchetMessage DoubleRatchet::encrypt(DoubleRatchetState& state, const Bytes& plaintext, const RandomSource& random) {
  if (!state.chainKeySend) throw RatchetError(RatchetError::Kind::sendBeforeChainEstablished);
  // A state rebuilt from a damaged stored form may hold a key or a counter no
  // header can carry; refuse before anything changes.
  if (state.dhSelfPub.size() != kKeySize || state.nSend == kMaxCounter)
    throw RatchetError(RatchetError::Kind::headerBadLength);

  auto [nextChainKey, messageKey] = kdfCk(*state.chainKeySend);
  state.chainKeySend = std::move(nextChainKey);
  const std::int64_t n = state.nSend++;

  RatchetMessage message{RatchetHeader{state.dhSelfPub, state.pn, n}, random(crypto::kGcmNonceSize), {}};
  message.ciphertext = crypto::aesGcmSealJoined(messageKey, plaintext, message.header.encode(), message.nonce);
  crypto::secureZero(messageKey);
  return message;
}

Bytes DoubleRatchet::decrypt(DoubleRatchetState& state, const RatchetMessage& message, const RandomSource& random) {
  const RatchetHeader& header = message.header;

  // 1. A key stored for a skipped message; nothing else is tried.
  if (const auto stored = state.skipped.empty() ? state.skipped.end()
                                                : state.skipped.find(skippedKeyId(header.dhPub, header.mn));
      stored != state.skipped.end()) {
    Bytes plaintext = aeadOpen(stored->second, message.nonce, message.ciphertext, header.encode());
    state.skipped.erase(stored);
    return plaintext;
  }

  // Paths 2 and 3 change the state only after the message opened: a forged
  // or damaged message must not advance a chain, store keys or ratchet the
  // session.
  Attempt attempt(state);
  DoubleRatchetState& next = attempt.next;
  Bytes messageKey;
  if (next.dhRemotePub && crypto::constantTimeEquals(*next.dhRemotePub, header.dhPub)) {
    // 2. The current receiving chain.
    if (header.mn < next.nRecv) throw RatchetError(RatchetError::Kind::duplicateMessage);
    skipReceivingMessageKeys(attempt, header.mn);
    messageKey = nextReceivingKey(next);
  } else {
    // 3. A new remote ratchet key: keep the rest of the old receiving chain,
    // then step the root chain.
    if (next.chainKeyRecv) skipReceivingMessageKeys(attempt, header.pn);
    dhRatchet(next, header.dhPub, random);
    skipReceivingMessageKeys(attempt, header.mn);
    messageKey = nextReceivingKey(next);
  }
  Bytes plaintext = aeadOpen(messageKey, message.nonce, message.ciphertext, header.encode());
  crypto::secureZero(messageKey);
  attempt.commitTo(state);
  return plaintext;
}

}  // namespace plimo
