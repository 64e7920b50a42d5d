/*
 * Seals a message body into a JSON envelope under a key the caller supplies, opens it again, and
 * converts that key to and from text. No state is kept between calls. The epoch stands outside the
 * ciphertext, so a receiver can call epoch on the envelope first, choose the key for that number,
 * and then call open.
 */
#include "PlimoCrypto/GroupCipher.h"

#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"

#include <cmath>

namespace plimo {

const char* GroupCipher::Failure::what() const noexcept {
  return kind_ == Kind::badKey ? "GroupCipher.Failure.badKey" : "GroupCipher.Failure.invalidEnvelope";
}

Bytes GroupCipher::newKey() { return crypto::randomBytes(crypto::kKeySize); }

std::string GroupCipher::encodeKey(const Bytes& key) { return base64UrlEncodeUnpadded(key); }

std::optional<Bytes> GroupCipher::decodeKey(std::string_view text) {
  auto key = base64AnyUntrimmed(text);
  // 32 bytes make 43 characters without padding; text that decodes to any other length is refused
  // here rather than later in seal or open.
  if (!key || key->size() != crypto::kKeySize) return std::nullopt;
  return key;
}

std::string GroupCipher::shareContext(std::string_view groupId, std::int64_t epoch) {
  return "group:" + std::string(groupId) + ":" + std::to_string(epoch);
}

Bytes GroupCipher::seal(const Bytes& plaintext, const Bytes& key, std::int64_t epoch, const std::optional<Bytes>& nonce) {
  if (key.size() != crypto::kKeySize) throw Failure(Failure::Kind::badKey);
  // The third argument is empty associated data; open supplies none either, and the two must agree
  // or the tag check fails.
  const crypto::SealedBox box =
      crypto::aesGcmSeal(key, plaintext, {}, nonce ? *nonce : crypto::randomBytes(crypto::kGcmNonceSize));

  // Written by hand because the member order is fixed; base64 never needs
  // JSON escaping.
  std::string text = "{\"v\":1";
  // Epoch 1 is written by leaving "e" out, which epoch reads back as 1; epoch 3 gives "e":3. A
  // value below 1 is left out too and so comes back as 1.
  if (epoch >= 2) text += ",\"e\":" + std::to_string(epoch);
  text += ",\"alg\":\"aes-256-gcm\"";
  text += ",\"nonce\":\"" + base64Encode(box.nonce) + "\"";
  text += ",\"mac\":\"" + base64Encode(box.tag) + "\"";
  text += ",\"ciphertext\":\"" + base64Encode(box.ciphertext) + "\"}";
  return toBytes(text);
}

Bytes GroupCipher::open(const Bytes& envelope, const Bytes& key) {
  if (key.size() != crypto::kKeySize) throw Failure(Failure::Kind::badKey);
  const auto obj = json::tryParse(toString(envelope));
  if (!obj || !obj->is_object()) throw Failure(Failure::Kind::invalidEnvelope);
  const auto v = obj->find("v");
  if (v == obj->end() || json::integerValue(*v) != std::int64_t{1}) throw Failure(Failure::Kind::invalidEnvelope);

  // A missing member, a non-string and undecodable base64 all end as invalidEnvelope, while a tag
  // mismatch surfaces as the error of aesGcmOpen.
  const auto bytesMember = [&](const char* name) {
    const auto it = obj->find(name);
    std::optional<Bytes> bytes;
    if (it != obj->end() && it->is_string()) bytes = base64Any(it->get_ref<const std::string&>());
    if (!bytes) throw Failure(Failure::Kind::invalidEnvelope);
    return std::move(*bytes);
  };
  crypto::SealedBox box;
  box.ciphertext = bytesMember("ciphertext");
  box.nonce = bytesMember("nonce");
  box.tag = bytesMember("mac");
  return crypto::aesGcmOpen(key, box);
}

std::int64_t GroupCipher::epoch(const Bytes& of) {
  const auto obj = json::tryParse(toString(of));
  if (!obj || !obj->is_object()) return 1;
  const auto e = obj->find("e");
  if (e == obj->end() || !e->is_number()) return 1;
  if (const auto integer = json::integerValue(*e)) return *integer;
  if (!e->is_number_float()) return 1;  // an unsigned value above the 64-bit signed range
  // A peer's number outside the 64-bit range cannot name an epoch; converting
  // it would be undefined, so it reads like a missing "e".
  const double d = std::trunc(e->get<double>());
  // The upper bound is exclusive because 2^63 itself does not fit. A value of 2.9 has become 2 by
  // now, and -0.5 becomes 0.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return 1;
  return static_cast<std::int64_t>(d);
}

}  // namespace plimo
