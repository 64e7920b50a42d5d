#pragma once

// The wire form of one one-to-one message encrypted for one device: the
// ratchet message (nonce, ciphertext, the three header fields) and, on the
// message that opens a session, the session-agreement data. A compact JSON
// object with short, sorted keys:
//   "ct","dh","ek","mn","n","opk","pn","spk","ssp","t","v".

#include "PlimoModels/Bytes.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace plimo {

enum class EnvelopeKind {
  initial,  // "init": opens a new session
  data,     // "data": a message of an existing session
};

// The message-type number that travels beside the envelope on the relay.
int signalMessageType(EnvelopeKind kind);

struct EncryptedEnvelope {
  class EnvelopeError : public std::exception {
   public:
    enum class Kind {
      unsupportedVersion,  // payload: the "v" found, or -1 when missing or not an integer
      missingField,        // payload: the JSON key
      unknownKind,         // payload: the "t" found (empty when missing or not text)
      notAnObject,
    };
    EnvelopeError(Kind kind, std::int64_t version, std::string text);
    Kind kind() const noexcept { return kind_; }
    std::int64_t version() const noexcept { return version_; }
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return message_.c_str(); }

   private:
    Kind kind_;
    std::int64_t version_;
    std::string text_;
    std::string message_;
  };

  std::int64_t version = 2;  // 1: older form without a ratchet header; this client writes 2
  EnvelopeKind kind = EnvelopeKind::data;
  Bytes nonce;                               // "n": 12-byte AES-GCM nonce
  Bytes ciphertext;                          // "ct": ciphertext followed by the 16-byte tag
  std::optional<Bytes> dhPub;                // "dh": sender's ratchet public key
  std::optional<std::int64_t> pn;            // "pn": previous sending chain length
  std::optional<std::int64_t> mn;            // "mn": message number
  std::optional<Bytes> ekPub;                // "ek": initiator's ephemeral public key
  std::optional<std::int64_t> spkId;         // "spk": receiver's signed prekey used
  std::optional<std::int64_t> opkId;         // "opk": receiver's one-time prekey used
  std::optional<Bytes> senderSpkPub;         // "ssp": initiator's own signed prekey (32 bytes)

  static EncryptedEnvelope makeInit(const Bytes& ekPub, std::int64_t spkId, std::optional<std::int64_t> opkId,
                                    const Bytes& nonce, const Bytes& ciphertext, const Bytes& dhPub, std::int64_t pn,
                                    std::int64_t mn, std::optional<Bytes> senderSpkPub);
  static EncryptedEnvelope makeData(const Bytes& nonce, const Bytes& ciphertext, const Bytes& dhPub, std::int64_t pn,
                                    std::int64_t mn);

  // Compact JSON with sorted keys; byte values as padded standard base64.
  Bytes encode() const;

  // Throws the JSON reader's JsonError on malformed text, else EnvelopeError
  // for the first defect found. Byte values are read with the lenient reader.
  static EncryptedEnvelope decode(const Bytes& json);

  bool hasRatchetHeader() const { return version > 1 && dhPub && pn && mn; }
};

}  // namespace plimo
