/*
 * Turns a payload into the JSON bytes that get encrypted and reads such bytes back. encode fills
 * one object from the fields, lays the members saved in extraJSON over it and dumps the result.
 * decode tests the first byte, the parse, the version and the kind in that order, returns a plain
 * text payload if one of them fails, and otherwise fills the fields and gathers unlisted members
 * into extraJSON. The static factories preset the constructor's arguments, and noteEvent nests one
 * encoded payload inside another. A new member needs a line in encode, a line in decode and an
 * entry in knownMembers.
 */
#include "PlimoCrypto/MessagePayload.h"

#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoModels/Uuid.h"

#include <cmath>
#include <set>
#include <string_view>

namespace plimo {

namespace {

// Only encode uses this constant; decode compares with its own literal 2.0, so the two must change
// together.
constexpr std::int64_t kFormatVersion = 2;

// The member names this version defines; everything else is carried in extraJSON.
const std::set<std::string, std::less<>>& knownMembers() {
  // A member that decode reads but this list lacks would also land in extraJSON. Since encode lets
  // those members win, a later change to the field would be overwritten by the old value.
  static const std::set<std::string, std::less<>> names{"v",  "kind", "body",   "media", "reply", "album_id",
                                                        "forwarded_from", "sp", "cid", "edit_to", "rv", "silent",
                                                        "cap", "rl", "at", "rq", "poll", "nt"};
  return names;
}

// The view borrows the buffer, so the bytes must outlive it.
std::string_view asText(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// ---- reading members of peer JSON -------------------------------------------

const Json* member(const Json& object, std::string_view key) {
  // The pointer leads into the object and is valid only while that object lives unchanged. A
  // member that is present but null gives a pointer to a null value, not nullptr, so callers still
  // test the type.
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> textMember(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Only a real JSON true counts; 1 or "true" reads as false, so a mistyped "rv" cannot turn a
// message into a revocation.
bool flagMember(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v && v->is_boolean() && v->get<bool>();
}

std::optional<std::int64_t> integerMember(const Json& object, std::string_view key) {
  const Json* v = member(object, key);
  return v ? json::integerValue(*v) : std::nullopt;
}

// The fraction dropped; nothing outside the 64-bit range (or for NaN), where
// a plain conversion would be undefined.
std::optional<std::int64_t> truncatedToInt64(double value) {
  const double whole = std::trunc(value);
  // -2^63 is exact as a double; 2^63 is the first value above the range.
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

// Any JSON number as a 64-bit integer, its fraction dropped. Numbers from
// peers outside the range (1e300, for instance) read as absent.
std::optional<std::int64_t> truncatedNumber(const Json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  // Integers are taken exactly before the double path is tried, because a double holds 53 bits:
  // 9007199254740993 would come back as 9007199254740992.
  if (const auto exact = json::integerValue(*value)) return exact;
  if (!value->is_number_float()) return std::nullopt;  // an unsigned integer above the range
  return truncatedToInt64(value->get<double>());
}

// Missing, mistyped or undecodable text all give empty bytes, so mediaFromJson keeps the
// attachment with an empty key or iv. The length is not checked here.
Bytes lenientBytes(const Json& object, std::string_view key) {
  const auto text = textMember(object, key);
  if (!text) return {};
  return base64Any(*text).value_or(Bytes{});
}

// ---- media, reply, forward ----------------------------------------------------

Json mediaJson(const MediaPayload& media) {
  Json o = Json::object();
  o["id"] = media.id;
  o["key"] = base64Encode(media.key);
  o["iv"] = base64Encode(media.iv);
  o["mime"] = media.mime;
  o["byte_size"] = media.byteSize;
  if (media.durationMs) o["duration_ms"] = *media.durationMs;
  if (media.waveform) {
    Json samples = Json::array();
    for (const double sample : *media.waveform) {
      // JSON has no NaN or infinity; the writer would put null in their place.
      if (!std::isfinite(sample)) throw MessagePayload::EncodingError();
      samples.push_back(sample);
    }
    o["waveform"] = std::move(samples);
  }
  if (media.width) o["width"] = *media.width;
  if (media.height) o["height"] = *media.height;
  return o;
}

std::optional<MediaPayload> mediaFromJson(const Json& o) {
  // The id is the one member an attachment cannot do without. If it is missing, decode leaves
  // media unset but keeps the rest of the payload.
  auto id = textMember(o, "id");
  if (!id) return std::nullopt;
  MediaPayload media;
  media.id = std::move(*id);
  media.key = lenientBytes(o, "key");
  media.iv = lenientBytes(o, "iv");
  media.mime = textMember(o, "mime").value_or("application/octet-stream");
  media.byteSize = integerMember(o, "byte_size").value_or(0);
  media.durationMs = integerMember(o, "duration_ms");
  // Samples that are not numbers are skipped, so [0.1,"x",0.3] gives two values. An empty array
  // gives a waveform that is present but empty, unlike a missing member.
  if (const Json* samples = member(o, "waveform"); samples && samples->is_array()) {
    std::vector<double> waveform;
    for (const auto& sample : *samples) {
      if (sample.is_number()) waveform.push_back(sample.get<double>());
    }
    media.waveform = std::move(waveform);
  }
  media.width = integerMember(o, "width");
  media.height = integerMember(o, "height");
  return media;
}

Json replyJson(const ReplyPayload& reply) {
  Json o = Json::object();
  o["to_id"] = reply.toMessageId;
  o["preview"] = reply.previewBody;
  o["kind"] = reply.previewKind;
  o["quoted_is_self"] = reply.authorIsSenderOfThisMessage;
  // The trimmed name is what goes out: " Ann " is sent as "Ann", and a name of spaces alone is
  // omitted.
  if (reply.authorName) {
    const std::string name = trimmed(*reply.authorName, TrimSet::whitespaces);
    if (!name.empty()) o["quoted_author_name"] = name;
  }
  return o;
}

ReplyPayload replyFromJson(const Json& o) {
  // The values follow the field order of ReplyPayload. The first three are all strings, so
  // reordering them in the struct would swap their meaning without a compile error.
  return ReplyPayload{textMember(o, "to_id").value_or(""), textMember(o, "preview").value_or(""),
                      textMember(o, "kind").value_or("text"), flagMember(o, "quoted_is_self"),
                      textMember(o, "quoted_author_name")};
}

// ---- plain-text fallback ----------------------------------------------------

MessagePayload plainText(const Bytes& data) { return MessagePayload::text(repairUtf8(asText(data))); }

}  // namespace

std::string MediaPayload::keyB64() const { return base64Encode(key); }
std::string MediaPayload::ivB64() const { return base64Encode(iv); }

MessagePayload::MessagePayload(PayloadKind kind, std::string body, std::optional<MediaPayload> media,
                               std::optional<ReplyPayload> reply, std::optional<std::string> albumId,
                               std::optional<ForwardPayload> forwardedFrom, std::optional<std::string> selfSyncPeerId,
                               std::optional<std::string> cid, std::optional<std::string> editsCid, bool revoke)
    : kind(kind),
      body(std::move(body)),
      media(std::move(media)),
      reply(std::move(reply)),
      albumId(std::move(albumId)),
      forwardedFrom(std::move(forwardedFrom)),
      selfSyncPeerId(std::move(selfSyncPeerId)),
      cid(std::move(cid)),
      editsCid(std::move(editsCid)),
      revoke(revoke) {}

MessagePayload MessagePayload::text(std::string body, std::optional<ReplyPayload> reply) {
  return MessagePayload(PayloadKind::text, std::move(body), std::nullopt, std::move(reply), std::nullopt, std::nullopt,
                        std::nullopt, Uuid::random().lowercased(), std::nullopt, false);
}

MessagePayload MessagePayload::pollMessage(const ChatPoll& poll) {
  // The question doubles as the body, so a reader that falls back to text for an unknown kind, as
  // decode does, still has something to show.
  MessagePayload p(PayloadKind::poll, poll.question, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt, Uuid::random().lowercased(), std::nullopt, false);
  p.poll = poll;
  return p;
}

// The given cid names the message to change and goes into editsCid; the edit itself carries no
// cid.
MessagePayload MessagePayload::edit(std::string cid, std::string body) {
  return MessagePayload(PayloadKind::edit, std::move(body), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, std::move(cid), false);
}

// This shares the edit kind and has an empty body, so a receiver must look at revoke before
// applying the body, or it would blank the message instead of deleting it.
MessagePayload MessagePayload::revokeMessage(std::string cid) {
  return MessagePayload(PayloadKind::edit, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::move(cid), true);
}

// The shared instance is built once and returned by value, so a caller such as noteEvent can
// change its copy freely.
MessagePayload MessagePayload::sessionSetup() {
  static const MessagePayload shared(PayloadKind::sessionSetup, "", std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
  return shared;
}

MessagePayload MessagePayload::noteEvent(const MessagePayload& inner, Date at) {
  MessagePayload copy = inner;
  // Any time already in the payload is replaced, 1700000000.25 seconds becoming 1700000000250. An
  // edit keeps whatever originalAtMs it came with.
  if (copy.kind != PayloadKind::edit) {
    copy.originalAtMs = truncatedToInt64(at.timeIntervalSince1970() * 1000.0);
  }
  MessagePayload event = sessionSetup();
  event.silent = true;
  // These bytes are a complete payload of their own: the outer encode nests them as an object
  // under "nt", and a receiver can pass the decoded note to decode again. An EncodingError from
  // the inner payload passes through to the caller.
  event.note = copy.encode();
  return event;
}

Bytes MessagePayload::encode() const {
  Json o = Json::object();
  o["v"] = kFormatVersion;
  o["kind"] = std::string(rawValue(kind));
  o["body"] = body;
  if (media) o["media"] = mediaJson(*media);
  if (reply) o["reply"] = replyJson(*reply);
  // Empty ids count as absent here and below. decode does keep an empty string that a peer sends,
  // so encoding such a payload again drops the member.
  if (hasText(albumId)) o["album_id"] = *albumId;
  if (forwardedFrom) o["forwarded_from"] = Json{{"author_name", forwardedFrom->authorName}};
  if (hasText(selfSyncPeerId)) o["sp"] = *selfSyncPeerId;
  if (hasText(cid)) o["cid"] = *cid;
  if (hasText(editsCid)) o["edit_to"] = *editsCid;
  if (revoke) o["rv"] = true;
  if (silent) o["silent"] = true;
  // Trimming only decides whether the caption is blank; the text goes out with its outer spaces
  // intact.
  if (caption && !trimmed(*caption, TrimSet::whitespaces).empty()) o["cap"] = *caption;
  if (note) {
    // Embedded as the nested value itself; bytes that are no JSON object or
    // array are left out.
    if (auto nested = json::tryParse(asText(*note)); nested && (nested->is_object() || nested->is_array()))
      o["nt"] = std::move(*nested);
  }
  if (relayed) o["rl"] = true;
  if (originalAtMs) o["at"] = *originalAtMs;
  // A range is written only when both ends are set. decode reads each end separately, so a
  // received payload may hold just one.
  if (resendFromMs && resendToMs) o["rq"] = Json{{"from", *resendFromMs}, {"to", *resendToMs}};
  if (poll) o["poll"] = poll->wire();
  if (extraJSON) {
    // Members carried from a newer peer go back out; they replace ours.
    if (auto extra = json::tryParse(asText(*extraJSON)); extra && extra->is_object()) {
      for (auto it = extra->begin(); it != extra->end(); ++it) o[it.key()] = std::move(it.value());
    }
  }
  // Keys come out sorted at every level; text that is not valid UTF-8 is
  // written with U+FFFD in place of the bad sequences.
  return toBytes(json::dump(o));
}

MessagePayload MessagePayload::decode(const Bytes& data) {
  // Text that does not start with an opening brace never reaches the parser.
  if (data.empty() || data.front() != '{') return plainText(data);
  // The parse is depth-limited: a deeply nested document from a peer reads
  // as text instead of exhausting the stack.
  const auto parsed = json::tryParse(asText(data));
  if (!parsed || !parsed->is_object()) return plainText(data);
  const Json& o = *parsed;

  const Json* version = member(o, "v");
  const Json* kindValue = member(o, "kind");
  // Requiring both members keeps JSON that a user typed, such as {"a":1}, visible as text. The
  // version is compared as a double, so 2 and 2.0 both pass, while 3 or "2" shows the whole
  // document as text.
  if (!version || !version->is_number() || version->get<double>() != 2.0 || !kindValue || !kindValue->is_string())
    return plainText(data);

  // An unknown kind becomes text and keeps its body. A payload without "cid" stays without one
  // here, whereas the plain text fallback makes a fresh one.
  MessagePayload p(fromRawValue<PayloadKind>(kindValue->get_ref<const std::string&>()).value_or(PayloadKind::text),
                   textMember(o, "body").value_or(""), std::nullopt, std::nullopt, textMember(o, "album_id"),
                   std::nullopt, textMember(o, "sp"), textMember(o, "cid"), textMember(o, "edit_to"),
                   flagMember(o, "rv"));
  if (const Json* m = member(o, "media"); m && m->is_object()) p.media = mediaFromJson(*m);
  if (const Json* r = member(o, "reply"); r && r->is_object()) p.reply = replyFromJson(*r);
  if (const Json* f = member(o, "forwarded_from"); f && f->is_object())
    p.forwardedFrom = ForwardPayload{textMember(*f, "author_name").value_or("")};
  p.silent = flagMember(o, "silent");
  p.caption = textMember(o, "cap");
  p.relayed = flagMember(o, "rl");
  p.originalAtMs = truncatedNumber(member(o, "at"));
  // The note is written anew from the parsed value, so its spacing and key order may differ from
  // the bytes the peer sent.
  if (const Json* nt = member(o, "nt"); nt && nt->is_object()) p.note = toBytes(json::dump(*nt));
  if (const Json* rq = member(o, "rq"); rq && rq->is_object()) {
    p.resendFromMs = truncatedNumber(member(*rq, "from"));
    p.resendToMs = truncatedNumber(member(*rq, "to"));
  }
  if (const Json* poll = member(o, "poll"); poll && poll->is_object()) p.poll = ChatPoll::fromWire(*poll);

  Json extra = Json::object();
  // With {"v":2,"kind":"text","body":"hi","zz":1} this collects {"zz":1}, which encode later
  // writes back. Only the top level is covered; unknown members inside media or reply are dropped.
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (!knownMembers().contains(it.key())) extra[it.key()] = it.value();
  }
  if (!extra.empty()) p.extraJSON = toBytes(json::dump(extra));
  return p;
}

}  // namespace plimo
