#pragma once

// The plaintext inside every encrypted message, one-to-one or group: what a
// user sent and the control events that travel the same way. The byte form is
// a compact JSON object with a format version, short member names, members
// only when they carry something, and sorted keys. Reading is forgiving:
// wrong member types read as defaults, unknown members are carried along, and
// anything that is not a version-2 payload object reads as plain text.

#include "PlimoModels/Bytes.h"
#include "PlimoModels/Dates.h"
#include "PlimoModels/Poll.h"
#include "PlimoModels/RawValue.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

enum class PayloadKind { text, voice, videoCircle, image, file, contactInvite, sessionSetup, poll, story, edit };

template <>
struct RawValues<PayloadKind> {
  static constexpr std::array<std::string_view, 10> texts{"text",          "voice", "video_circle", "image", "file",
                                                          "contact_invite", "session_setup", "poll", "story", "edit"};
};

// An encrypted attachment.
struct MediaPayload {
  std::string id;  // the blob id on the server
  Bytes key;       // content key (32 bytes)
  Bytes iv;        // nonce (12 bytes)
  std::string mime;
  std::int64_t byteSize = 0;
  std::optional<std::int64_t> durationMs{};
  std::optional<std::vector<double>> waveform{};  // finite values only
  std::optional<std::int64_t> width{};
  std::optional<std::int64_t> height{};

  // Key and nonce as padded standard base64, as media references carry them.
  std::string keyB64() const;
  std::string ivB64() const;
};

// A quoted message.
struct ReplyPayload {
  std::string toMessageId;
  std::string previewBody;
  std::string previewKind;  // kind of the quoted message, as free text
  bool authorIsSenderOfThisMessage = false;
  std::optional<std::string> authorName{};
};

// Origin of a forwarded message.
struct ForwardPayload {
  std::string authorName;
};

struct MessagePayload {
  // Thrown by encode() when the payload cannot be written as JSON (a
  // waveform sample that is not finite). Empty bytes are never returned:
  // they would go out as a blank message.
  class EncodingError : public std::exception {
   public:
    const char* what() const noexcept override { return "MessagePayload: cannot encode a non-finite number"; }
  };

  PayloadKind kind = PayloadKind::text;
  std::string body;
  std::optional<MediaPayload> media;
  std::optional<ReplyPayload> reply;
  std::optional<std::string> albumId;
  std::optional<ForwardPayload> forwardedFrom;
  std::optional<std::string> selfSyncPeerId;  // "sp": the peer of a copy sent to our own devices
  std::optional<std::string> cid;             // client message id
  std::optional<std::string> editsCid;        // "edit_to"
  bool revoke = false;                        // with kind edit: delete editsCid for everyone
  bool silent = false;
  std::optional<std::string> caption;
  bool relayed = false;
  std::optional<std::int64_t> originalAtMs;  // milliseconds since 1970
  std::optional<Bytes> note;                 // JSON bytes of an embedded payload
  std::optional<std::int64_t> resendFromMs;
  std::optional<std::int64_t> resendToMs;
  std::optional<ChatPoll> poll;
  std::optional<Bytes> extraJSON;  // one JSON object of members this version does not know

  // The first ten fields as given; the others start at their defaults.
  MessagePayload(PayloadKind kind, std::string body, std::optional<MediaPayload> media,
                 std::optional<ReplyPayload> reply, std::optional<std::string> albumId,
                 std::optional<ForwardPayload> forwardedFrom, std::optional<std::string> selfSyncPeerId,
                 std::optional<std::string> cid, std::optional<std::string> editsCid, bool revoke);

  // A text message with a fresh lower-case UUID as its cid.
  static MessagePayload text(std::string body, std::optional<ReplyPayload> reply = std::nullopt);
  // A poll message; named apart from the `poll` field, which C++ requires.
  static MessagePayload pollMessage(const ChatPoll& poll);
  static MessagePayload edit(std::string cid, std::string body);
  // Delete-for-everyone; named apart from the `revoke` field.
  static MessagePayload revokeMessage(std::string cid);
  // Opens or repairs sessions; the base of resend requests.
  static MessagePayload sessionSetup();
  // Mirrors a notes-thread message to the user's own other devices.
  static MessagePayload noteEvent(const MessagePayload& inner, Date at);

  // Compact JSON with every object's keys sorted. Throws EncodingError
  // rather than ever returning empty bytes.
  Bytes encode() const;

  // Never fails: anything that is not a version-2 payload object becomes a
  // text payload with a fresh cid.
  static MessagePayload decode(const Bytes& data);
};

}  // namespace plimo
