#pragma once

// Sealed device-addressed blobs: a small secret (a group epoch key, a call's
// media key) sealed to one device's signed prekey with a fresh ephemeral
// X25519 key, and signed by the sending device's Ed25519 identity key.
//
// The signed text is a JSON object written byte for byte by jsonString and
// Fields::body, because the receiver rebuilds it from the parsed values to
// verify the signature: both sides must produce the same bytes.

#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Bytes.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

// A JSON string literal as the signed text needs it: \b \t \n \f \r \" \\,
// other U+0000..U+001F as \u00xx in lower-case hex, everything else (U+007F,
// "/" and all non-ASCII) as itself.
std::string jsonString(std::string_view text);

namespace SealedBlob {

// A device's public key bundle. Senders given to open need only deviceId and
// identityKeyPub.
struct Device {
  std::string deviceId;
  Bytes identityKeyPub;   // Ed25519, 32 bytes
  Bytes signedPrekeyPub;  // X25519, 32 bytes
  Bytes signedPrekeySig;  // Ed25519 signature over the 32 raw prekey bytes
  std::int64_t signedPrekeyId = 0;
};

// The signed body; byte values are unpadded base64url texts.
struct Fields {
  std::int64_t v = 1;
  std::string callId;
  std::string senderDeviceId;
  std::string recipientDeviceId;
  std::int64_t signedPrekeyId = 0;
  std::string ephemeralPublicKey;
  std::string nonce;
  std::string ciphertext;
  std::string mac;

  // The nine members in their fixed order, without braces or whitespace.
  std::string body() const;
  // What the signature covers: "{" body "}".
  std::string signingText() const;
  // The envelope JSON: the signing text with "signature" as last member.
  std::string json(std::string_view signature) const;
};

class Failure : public std::exception {
 public:
  enum class Kind {
    malformed,                // text(): what could not be read
    signedPrekeyUnavailable,  // prekeyId(): the identifier named in the blob
    invalidSignedPrekey,
    contextMismatch,
    unknownSender,
    badSignature,
    notForThisDevice,
  };
  static Failure malformed(std::string text) { return Failure(Kind::malformed, std::move(text), 0); }
  static Failure signedPrekeyUnavailable(std::int64_t id) { return Failure(Kind::signedPrekeyUnavailable, {}, id); }
  explicit Failure(Kind kind) : Failure(kind, {}, 0) {}

  Kind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }
  std::int64_t prekeyId() const noexcept { return prekeyId_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Failure(Kind kind, std::string text, std::int64_t prekeyId);
  Kind kind_;
  std::string text_;
  std::int64_t prekeyId_;
  std::string message_;
};

// Returns the raw X25519 private key of this device's signed prekey with the
// given identifier, or nothing.
using PrekeyLookup = std::function<std::optional<Bytes>(std::int64_t)>;

// Callers pass a freshly generated ephemeral for every blob and no nonce (12
// random bytes are drawn); fixed values are for known-answer tests.
// Throws Failure::invalidSignedPrekey or the primitives' errors.
std::string seal(std::string_view label, std::string_view context, const Device& recipient, const Bytes& plaintext,
                 std::string_view senderDeviceId, const Bytes& senderIdentitySeed,
                 const crypto::X25519PrivateKey& ephemeral, const std::optional<Bytes>& nonce = std::nullopt);

// Whether the recipient's signed prekey carries its identity key's valid
// signature: the check every seal makes first, for callers that remember
// its result for a device's keys. Throws the primitives' error for an
// identity key of the wrong size.
bool verifySignedPrekey(const Device& recipient);

// Seals for one sender, label and context to many recipients (one group's
// key to every member device), with the sender's signing key made once.
// The blobs are those seal() makes. One sealer may be used from several
// threads at once.
class Sealer {
 public:
  // Throws the primitives' errors for a seed that is no key.
  Sealer(std::string_view label, std::string_view context, std::string_view senderDeviceId,
         const Bytes& senderIdentitySeed);
  // As seal(); `prekeyChecked` skips the signature check of a recipient
  // whose keys verifySignedPrekey accepted before.
  std::string seal(const Device& recipient, const Bytes& plaintext, const crypto::X25519PrivateKey& ephemeral,
                   bool prekeyChecked = false, const std::optional<Bytes>& nonce = std::nullopt) const;

 private:
  std::string label_;
  std::string context_;
  std::string senderDeviceId_;
  crypto::Ed25519PrivateKey signer_;
};

// Checks format, context, sender, signature, recipient and prekey in that
// order before decrypting. Throws Failure, JsonError for bytes that are not
// JSON, or the primitives' errors (key import, agreement, AES-GCM).
Bytes open(std::string_view label, std::string_view context, std::string_view envelope,
           const std::vector<Device>& senderDevices, std::string_view ownDeviceId,
           const PrekeyLookup& signedPrekeyPrivate);

}  // namespace SealedBlob

}  // namespace plimo
