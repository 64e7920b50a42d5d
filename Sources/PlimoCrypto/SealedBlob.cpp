/*
 * Seals a small secret to one device and opens it again. Sealing checks the recipient's prekey
 * signature, agrees on a key between an ephemeral key and that prekey, encrypts, and signs the
 * JSON text that Fields writes. Opening parses the envelope, rebuilds that text from the parsed
 * values and verifies the signature before it asks for a private key or decrypts. Both directions
 * share blobKey, derivationInfo and Fields::body, so a change to any of them makes blobs sealed
 * before the change unreadable.
 */
#include "PlimoCrypto/SealedBlob.h"

#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"

#include <algorithm>

namespace plimo {

using crypto::PrimitiveError;

std::string jsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char ch : text) {
    // Where char is signed, a byte such as 0xc3 would be negative, pass the c < 0x20 test and be
    // escaped; the cast keeps UTF-8 bytes out of that branch.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0x0f]);
        } else {
          // UTF-8 lead and continuation bytes are all >= 0x80, so copying
          // bytes writes every non-ASCII scalar as itself.
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

namespace {

// An empty out marks the first member, which gets no comma. Name and value are copied unescaped,
// so a text value must come through jsonString first.
void member(std::string& out, std::string_view name, std::string_view jsonValue) {
  if (!out.empty()) out.push_back(',');
  out.push_back('"');
  out += name;
  out += "\":";
  out += jsonValue;
}

// "label|context|deviceId|spkId"
Bytes derivationInfo(std::string_view label, std::string_view context, std::string_view deviceId, std::int64_t spkId) {
  // Label "a", context "b", device "c" and prekey 7 give "a|b|c|7". Both sides must pass the
  // recipient's device id here, not the sender's, or their keys differ.
  std::string info;
  info += label;
  info += '|';
  info += context;
  info += '|';
  info += deviceId;
  info += '|';
  info += std::to_string(spkId);
  return toBytes(info);
}

// The sealer passes its ephemeral private key and the prekey's public half, the opener the
// prekey's private key and the ephemeral public half; X25519 gives both the same secret. A peer
// key that is not 32 bytes, or is of small order, throws PrimitiveError.
Bytes blobKey(const crypto::X25519PrivateKey& own, const Bytes& peerPublic, const Bytes& info) {
  Bytes shared = own.sharedSecret(crypto::X25519PublicKey::fromRaw(peerPublic));
  static const Bytes kZeroSalt(32, 0);
  Bytes key = crypto::hkdfSha256(shared, kZeroSalt, info, crypto::kKeySize);
  crypto::secureZero(shared);
  return key;
}

const char* kindName(SealedBlob::Failure::Kind kind) {
  using K = SealedBlob::Failure::Kind;
  switch (kind) {
    case K::malformed: return "malformed";
    case K::signedPrekeyUnavailable: return "signedPrekeyUnavailable";
    case K::invalidSignedPrekey: return "invalidSignedPrekey";
    case K::contextMismatch: return "contextMismatch";
    case K::unknownSender: return "unknownSender";
    case K::badSignature: return "badSignature";
    case K::notForThisDevice: return "notForThisDevice";
  }
  return "?";
}

// A member of the required JSON type, or nothing when missing or of another
// type.
std::optional<std::string> stringMember(const Json& obj, const char* name) {
  const auto it = obj.find(name);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

SealedBlob::Failure::Failure(Kind kind, std::string text, std::int64_t prekeyId)
    : kind_(kind), text_(std::move(text)), prekeyId_(prekeyId) {
  // Built here because what() is noexcept and only hands out a pointer into message_. A malformed
  // "nonce" reads SealedBlob.Failure.malformed(nonce).
  message_ = std::string("SealedBlob.Failure.") + kindName(kind);
  // Uses text_, since the parameter text was moved from in the initializer list.
  if (kind == Kind::malformed) message_ += "(" + text_ + ")";
  if (kind == Kind::signedPrekeyUnavailable) message_ += "(" + std::to_string(prekeyId_) + ")";
}

// The order and spelling of these members are part of the signed bytes: moving one breaks
// verification against a peer that still writes the old order. The two integers go unquoted.
std::string SealedBlob::Fields::body() const {
  std::string out;
  member(out, "v", std::to_string(v));
  member(out, "call_id", jsonString(callId));
  member(out, "sender_device_id", jsonString(senderDeviceId));
  member(out, "recipient_device_id", jsonString(recipientDeviceId));
  member(out, "signed_prekey_id", std::to_string(signedPrekeyId));
  member(out, "ephemeral_public_key", jsonString(ephemeralPublicKey));
  member(out, "nonce", jsonString(nonce));
  member(out, "ciphertext", jsonString(ciphertext));
  member(out, "mac", jsonString(mac));
  return out;
}

std::string SealedBlob::Fields::signingText() const { return "{" + body() + "}"; }

std::string SealedBlob::Fields::json(std::string_view signature) const {
  return "{" + body() + ",\"signature\":" + jsonString(signature) + "}";
}

std::string SealedBlob::seal(std::string_view label, std::string_view context, const Device& recipient,
                             const Bytes& plaintext, std::string_view senderDeviceId, const Bytes& senderIdentitySeed,
                             const crypto::X25519PrivateKey& ephemeral, const std::optional<Bytes>& nonce) {
  // The recipient's prekey is checked before the sender's key is made, as
  // it always was: a bad prekey fails the same way whatever the seed.
  if (!verifySignedPrekey(recipient)) throw Failure(Failure::Kind::invalidSignedPrekey);
  // The true stands for the check made just above, so the signature is not verified twice.
  return Sealer(label, context, senderDeviceId, senderIdentitySeed).seal(recipient, plaintext, ephemeral, true, nonce);
}

bool SealedBlob::verifySignedPrekey(const Device& recipient) {
  const auto identity = crypto::Ed25519PublicKey::fromRaw(recipient.identityKeyPub);
  return identity.isValidSignature(recipient.signedPrekeySig, recipient.signedPrekeyPub);
}

// The views are copied into strings, so the caller's texts need not outlive the sealer.
SealedBlob::Sealer::Sealer(std::string_view label, std::string_view context, std::string_view senderDeviceId,
                           const Bytes& senderIdentitySeed)
    : label_(label),
      context_(context),
      senderDeviceId_(senderDeviceId),
      signer_(crypto::Ed25519PrivateKey::fromRaw(senderIdentitySeed)) {}

std::string SealedBlob::Sealer::seal(const Device& recipient, const Bytes& plaintext,
                                     const crypto::X25519PrivateKey& ephemeral, bool prekeyChecked,
                                     const std::optional<Bytes>& nonce) const {
  if (!prekeyChecked && !verifySignedPrekey(recipient)) throw Failure(Failure::Kind::invalidSignedPrekey);

  const Bytes key = blobKey(ephemeral, recipient.signedPrekeyPub,
                            derivationInfo(label_, context_, recipient.deviceId, recipient.signedPrekeyId));
  // No associated data is passed: the envelope's members are covered by the signature, and label,
  // context, device and prekey id by the derived key. The label is not written to the envelope, so
  // opening with another one shows up only as authenticationFailure.
  const crypto::SealedBox box =
      crypto::aesGcmSeal(key, plaintext, {}, nonce ? *nonce : crypto::randomBytes(crypto::kGcmNonceSize));

  Fields fields;
  fields.callId = context_;
  fields.senderDeviceId = senderDeviceId_;
  fields.recipientDeviceId = recipient.deviceId;
  fields.signedPrekeyId = recipient.signedPrekeyId;
  // Unpadded, 32 key bytes become 43 characters and a 16-byte tag 22.
  fields.ephemeralPublicKey = base64UrlEncodeUnpadded(ephemeral.publicKey().raw());
  fields.nonce = base64UrlEncodeUnpadded(box.nonce);
  fields.ciphertext = base64UrlEncodeUnpadded(box.ciphertext);
  fields.mac = base64UrlEncodeUnpadded(box.tag);

  const Bytes signature = signer_.sign(toBytes(fields.signingText()));
  // The ciphertext is encoded twice, once as a member and once with the envelope: 48 bytes become
  // 64 characters, and those 86.
  return base64UrlEncodeUnpadded(toBytes(fields.json(base64UrlEncodeUnpadded(signature))));
}

Bytes SealedBlob::open(std::string_view label, std::string_view context, std::string_view envelope,
                       const std::vector<Device>& senderDevices, std::string_view ownDeviceId,
                       const PrekeyLookup& signedPrekeyPrivate) {
  const auto jsonBytes = base64AnyUntrimmed(envelope);
  if (!jsonBytes) throw Failure::malformed("envelope");
  const Json obj = json::parse(toString(*jsonBytes));
  if (!obj.is_object()) throw Failure::malformed("envelope");

  const auto vIt = obj.find("v");
  const bool versionOk = vIt != obj.end() && json::integerValue(*vIt) == std::int64_t{1};
  // A missing call_id is an empty optional, which equals no context, so it too ends as
  // contextMismatch.
  if (!versionOk || stringMember(obj, "call_id") != context) throw Failure(Failure::Kind::contextMismatch);

  // A missing sender id is looked up as empty text instead of being reported as malformed.
  const std::string senderId = stringMember(obj, "sender_device_id").value_or("");
  const auto sender = std::find_if(senderDevices.begin(), senderDevices.end(),
                                   [&](const Device& d) { return d.deviceId == senderId; });
  if (sender == senderDevices.end()) throw Failure(Failure::Kind::unknownSender);

  // Holds the texts as received, never decoded and encoded again, because the signature covers
  // those exact characters. Whitespace and member order in the envelope do not matter, and v keeps
  // its default 1, the value checked above.
  Fields fields;
  fields.callId = std::string(context);
  fields.senderDeviceId = senderId;
  {
    const auto it = obj.find("signed_prekey_id");
    const auto id = it == obj.end() ? std::nullopt : json::integerValue(*it);
    if (!id) throw Failure::malformed("signed_prekey_id");
    fields.signedPrekeyId = *id;
  }
  const auto require = [&](const char* name) {
    auto value = stringMember(obj, name);
    if (!value) throw Failure::malformed(name);
    return std::move(*value);
  };
  fields.recipientDeviceId = require("recipient_device_id");
  fields.ephemeralPublicKey = require("ephemeral_public_key");
  fields.nonce = require("nonce");
  fields.ciphertext = require("ciphertext");
  fields.mac = require("mac");
  const std::string signatureText = require("signature");

  // Undecodable signature text, an identity key of the wrong size and a failed verification all
  // end as badSignature.
  bool signatureValid = false;
  if (const auto signature = base64AnyUntrimmed(signatureText)) {
    try {
      const auto identity = crypto::Ed25519PublicKey::fromRaw(sender->identityKeyPub);
      signatureValid = identity.isValidSignature(*signature, toBytes(fields.signingText()));
    } catch (const PrimitiveError&) {
      signatureValid = false;
    }
  }
  if (!signatureValid) throw Failure(Failure::Kind::badSignature);

  // Checked after the signature, so this failure reports a recipient the sender really signed.
  if (fields.recipientDeviceId != ownDeviceId) throw Failure(Failure::Kind::notForThisDevice);

  const auto prekeyPrivate = signedPrekeyPrivate(fields.signedPrekeyId);
  if (!prekeyPrivate) throw Failure::signedPrekeyUnavailable(fields.signedPrekeyId);

  // Each decode runs only if the one before succeeded, so testing mac alone covers all four.
  const auto ephemeralPublic = base64AnyUntrimmed(fields.ephemeralPublicKey);
  const auto nonce = ephemeralPublic ? base64AnyUntrimmed(fields.nonce) : std::nullopt;
  const auto ciphertext = nonce ? base64AnyUntrimmed(fields.ciphertext) : std::nullopt;
  const auto mac = ciphertext ? base64AnyUntrimmed(fields.mac) : std::nullopt;
  if (!mac) throw Failure::malformed("bytes");

  const auto prekey = crypto::X25519PrivateKey::fromRaw(*prekeyPrivate);
  const Bytes key = blobKey(prekey, *ephemeralPublic, derivationInfo(label, context, ownDeviceId, fields.signedPrekeyId));
  return crypto::aesGcmOpen(key, crypto::SealedBox{*nonce, *ciphertext, *mac});
}

}  // namespace plimo
