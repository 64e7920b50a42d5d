/*
 * Builds, writes and reads envelopes. makeInit and makeData fill the struct, encode writes its
 * members straight into a byte buffer, and decode parses the JSON and picks out members through
 * small readers that either give nothing or throw missingField. Version 1 is read more leniently
 * than version 2, and an optional field that cannot be used is left unset rather than reported.
 */
#include "PlimoCrypto/EncryptedEnvelope.h"

#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"

#include <charconv>
#include <string_view>

namespace plimo {

namespace {

using EnvelopeError = EncryptedEnvelope::EnvelopeError;
// A sender prekey of any other length is left out by encode and ignored by decode; neither reports
// it.
constexpr std::size_t kSenderSpkSize = 32;

// The result points into object, so it must not outlive it. Null stands for a missing member,
// which the readers below accept.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Missing, not text and undecodable all give the same empty result; the caller decides whether
// that is an error.
std::optional<Bytes> lenientBytes(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return base64Any(value->get_ref<const std::string&>());
}

// The envelope's readB64: text that the lenient reader accepts, else the
// field counts as missing.
Bytes readB64(const Json* value, const char* key) {
  auto bytes = lenientBytes(value);
  if (!bytes) throw EnvelopeError(EnvelopeError::Kind::missingField, 0, key);
  return std::move(*bytes);
}

std::optional<std::int64_t> integer(const Json* value) {
  return value ? json::integerValue(*value) : std::nullopt;
}

std::int64_t requiredInteger(const Json* value, const char* key) {
  const auto v = integer(value);
  if (!v) throw EnvelopeError(EnvelopeError::Kind::missingField, 0, key);
  return *v;
}

std::string describe(EnvelopeError::Kind kind, std::int64_t version, const std::string& text) {
  switch (kind) {
    case EnvelopeError::Kind::unsupportedVersion: return "EnvelopeError.unsupportedVersion(" + std::to_string(version) + ")";
    case EnvelopeError::Kind::missingField: return "EnvelopeError.missingField(" + text + ")";
    case EnvelopeError::Kind::unknownKind: return "EnvelopeError.unknownKind(" + text + ")";
    case EnvelopeError::Kind::notAnObject: return "EnvelopeError.notAnObject";
  }
  // Reached only if kind holds a value outside the enumerators.
  return "EnvelopeError";
}

}  // namespace

int signalMessageType(EnvelopeKind kind) { return kind == EnvelopeKind::initial ? 1 : 2; }

// message_ is declared last in the class, so it is initialised last. describe must read text_ and
// not the parameter text, which has already been moved from.
EncryptedEnvelope::EnvelopeError::EnvelopeError(Kind kind, std::int64_t version, std::string text)
    : kind_(kind), version_(version), text_(std::move(text)), message_(describe(kind_, version_, text_)) {}

EncryptedEnvelope EncryptedEnvelope::makeInit(const Bytes& ekPub, std::int64_t spkId, std::optional<std::int64_t> opkId,
                                              const Bytes& nonce, const Bytes& ciphertext, const Bytes& dhPub,
                                              std::int64_t pn, std::int64_t mn, std::optional<Bytes> senderSpkPub) {
  // Positional initialisers in the member order of the struct: pn before mn, and spkId before
  // opkId. Each pair would still compile if swapped.
  return EncryptedEnvelope{2, EnvelopeKind::initial, nonce, ciphertext, dhPub, pn, mn, ekPub, spkId, opkId,
                           std::move(senderSpkPub)};
}

EncryptedEnvelope EncryptedEnvelope::makeData(const Bytes& nonce, const Bytes& ciphertext, const Bytes& dhPub,
                                              std::int64_t pn, std::int64_t mn) {
  return EncryptedEnvelope{2, EnvelopeKind::data, nonce, ciphertext, dhPub, pn, mn, {}, {}, {}, {}};
}

namespace {

// Writes the envelope's members in key order. Every value is base64 text or
// an integer, neither of which a JSON writer escapes, so the members are
// written as they stand: the text is the one the JSON library writes for the
// same object (the envelope tests compare both on every kind of envelope),
// without building the object first.
class MemberWriter {
 public:
  explicit MemberWriter(std::size_t sizeHint) {
    out_.reserve(sizeHint);
    out_.push_back('{');
  }

  void text(std::string_view key, std::string_view base64OrKind) {
    open(key);
    out_.push_back('"');
    append(base64OrKind);
    out_.push_back('"');
  }

  void bytes(std::string_view key, const Bytes& value) { text(key, base64Encode(value)); }

  void integer(std::string_view key, std::int64_t value) {
    open(key);
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars always has room
    // and its error code needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.insert(out_.end(), digits, end);
  }

  // Callable only on an rvalue because it moves the buffer out; the writer must not be used
  // afterwards.
  Bytes finish() && {
    out_.push_back('}');
    return std::move(out_);
  }

 private:
  void open(std::string_view key) {
    // A size of 1 means only the opening brace is there, so the first member gets no comma before
    // it.
    if (out_.size() > 1) out_.push_back(',');
    out_.push_back('"');
    append(key);
    out_.push_back('"');
    out_.push_back(':');
  }
  void append(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }

  Bytes out_;
};

}  // namespace

Bytes EncryptedEnvelope::encode() const {
  const bool initial = kind == EnvelopeKind::initial;
  const bool ratchetHeader = version > 1;
  const bool withSsp = initial && senderSpkPub && senderSpkPub->size() == kSenderSpkSize;
  // Base64 turns 3 bytes into 4 characters: 300 bytes of ciphertext reserve 400 + 256 = 656. This
  // is only a hint, and the buffer grows if the other members need more.
  MemberWriter out(ciphertext.size() * 4 / 3 + 256);
  // Sorted keys: "ct","dh","ek","mn","n","opk","pn","spk","ssp","t","v".
  out.bytes("ct", ciphertext);
  if (ratchetHeader) out.bytes("dh", dhPub.value_or(Bytes{}));
  if (initial) out.bytes("ek", ekPub.value_or(Bytes{}));
  // An unset number is written as 0 instead of failing, so a decoder cannot tell it from a real 0.
  // The member order of these calls is the sorted order; nothing sorts them later.
  if (ratchetHeader) out.integer("mn", mn.value_or(0));
  out.bytes("n", nonce);
  if (initial && opkId) out.integer("opk", *opkId);
  if (ratchetHeader) out.integer("pn", pn.value_or(0));
  if (initial) out.integer("spk", spkId.value_or(0));
  if (withSsp) out.bytes("ssp", *senderSpkPub);
  out.text("t", initial ? "init" : "data");
  out.integer("v", version);
  return std::move(out).finish();
}

EncryptedEnvelope EncryptedEnvelope::decode(const Bytes& bytes) {
  const Json doc = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!doc.is_object()) throw EnvelopeError(EnvelopeError::Kind::notAnObject, 0, {});

  const auto version = integer(member(doc, "v"));
  // Checked before the other members, so an envelope with "v" 3 and no "n" is reported as
  // unsupportedVersion.
  if (!version || (*version != 1 && *version != 2))
    throw EnvelopeError(EnvelopeError::Kind::unsupportedVersion, version.value_or(-1), {});
  const Json* t = member(doc, "t");
  const std::string kindText = t && t->is_string() ? t->get<std::string>() : std::string();

  EncryptedEnvelope env;
  env.version = *version;
  env.nonce = readB64(member(doc, "n"), "n");
  env.ciphertext = readB64(member(doc, "ct"), "ct");

  if (env.version == 1) {
    // In version 1 any "t" other than "init" counts as data, even a missing one, and an unreadable
    // "ek" leaves ekPub unset where version 2 throws.
    if (kindText == "init") {
      env.kind = EnvelopeKind::initial;
      env.ekPub = lenientBytes(member(doc, "ek"));
      env.spkId = integer(member(doc, "spk"));
      env.opkId = integer(member(doc, "opk"));
    } else {
      env.kind = EnvelopeKind::data;
    }
    // dhPub, pn and mn stay unset, so hasRatchetHeader() is false for the result.
    return env;
  }

  // The header is read before the kind is judged, so an envelope with both a missing "dh" and an
  // unknown "t" reports the "dh".
  env.dhPub = readB64(member(doc, "dh"), "dh");
  env.pn = requiredInteger(member(doc, "pn"), "pn");
  env.mn = requiredInteger(member(doc, "mn"), "mn");
  if (kindText == "init") {
    env.kind = EnvelopeKind::initial;
    if (auto ssp = lenientBytes(member(doc, "ssp")); ssp && ssp->size() == kSenderSpkSize) env.senderSpkPub = std::move(ssp);
    env.ekPub = readB64(member(doc, "ek"), "ek");
    // Both ids may be absent even in version 2; the caller has to check spkId before using it.
    env.spkId = integer(member(doc, "spk"));
    env.opkId = integer(member(doc, "opk"));
  } else if (kindText == "data") {
    env.kind = EnvelopeKind::data;
  } else {
    throw EnvelopeError(EnvelopeError::Kind::unknownKind, 0, kindText);
  }
  return env;
}

}  // namespace plimo
