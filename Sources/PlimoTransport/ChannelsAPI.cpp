/*
 * Reads channel records from JSON, compares and hashes them whole, and implements the channel
 * calls of APIClient. A call builds its path from escaped segments, adds a JSON body where one is
 * needed, awaits the client's shared request helpers and returns the parsed record, or nothing.
 * Equality and hashing both walk the member list given by fieldsOf, which keeps them in agreement.
 * Small private structs unwrap replies that hold their result under a single key.
 */
#include "PlimoTransport/ChannelsAPI.h"

#include "PlimoModels/Bytes.h"
#include "PlimoModels/PercentEncoding.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/QueryEncoding.h"

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace plimo {

namespace {

// ---- equality and hashing over whole records -------------------------------
// Texts are equal when canonically equivalent, so they compare and hash by
// their NFC form; everything else compares as it is.

template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b);
// These overloads are declared before their definitions because they call one another. For an
// optional list of numbers, argument-dependent lookup searches only namespace std, so the vector
// overload must already be visible where the optional one is defined.
template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b);
template <class T>
void hashInto(std::size_t& seed, const std::optional<T>& v);
template <class T>
void hashInto(std::size_t& seed, const std::vector<T>& v);

// The byte comparison comes first so that identical texts, the common case, skip two
// normalizations.
bool same(const std::string& a, const std::string& b) { return a == b || nfc(a) == nfc(b); }
bool same(std::int64_t a, std::int64_t b) { return a == b; }
bool same(bool a, bool b) { return a == b; }
bool same(double a, double b) { return a == b; }
bool same(const ChatPoll::Option& a, const ChatPoll::Option& b) { return same(a.id, b.id) && same(a.label, b.label); }
// Takes records that have their own operator==, which for the channel records leads back to
// sameFields. Optionals and vectors would also fit this constraint, but their overloads are more
// specialized and win, so the texts inside them are still compared by NFC form.
template <class Record>
  requires requires(const Record& r) { r == r; }
bool same(const Record& a, const Record& b) {
  return a == b;
}

// An absent value equals only another absent value: nullopt differs from an empty text, from 0 and
// from false.
template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same(*a, *b);
}

// Order counts: the same reactions in another order make two posts unequal.
template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}

// Compares the tuples position by position and stops at the first difference. The index sequence
// supplies the positions, because std::get needs them at compile time.
template <class... T>
bool sameFields(const std::tuple<const T&...>& a, const std::tuple<const T&...>& b) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (same(std::get<I>(a), std::get<I>(b)) && ...);
  }(std::index_sequence_for<T...>{});
}

// Folds one value into the running seed. The old seed takes part through its shifted copies, so
// the result depends on the order of the calls, and the fields must be fed in a fixed order.
void mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

void hashInto(std::size_t& seed, const std::string& v) { mix(seed, std::hash<std::string>{}(nfc(v))); }
void hashInto(std::size_t& seed, std::int64_t v) { mix(seed, std::hash<std::int64_t>{}(v)); }
void hashInto(std::size_t& seed, bool v) { mix(seed, v ? 1 : 2); }
// 0.0 and -0.0 are equal, so they must hash alike.
void hashInto(std::size_t& seed, double v) { mix(seed, std::hash<double>{}(v == 0 ? 0.0 : v)); }
void hashInto(std::size_t& seed, const ChatPoll::Option& v) {
  hashInto(seed, v.id);
  hashInto(seed, v.label);
}
// Takes types with an enabled std::hash, such as the nested channel records, whose hashes are
// defined at the end of this file. An optional text also has a std::hash, but one over its raw
// bytes; the more specialized optional overload is chosen instead and keeps hashing in line with
// same().
template <class Record>
  requires requires(const Record& r) { std::hash<Record>{}(r); }
void hashInto(std::size_t& seed, const Record& v) {
  mix(seed, std::hash<Record>{}(v));
}
// The presence mark goes in before the value, so that an absent field and a present but empty one
// feed different input to the seed.
template <class T>
void hashInto(std::size_t& seed, const std::optional<T>& v) {
  mix(seed, v ? 1 : 0);
  if (v) hashInto(seed, *v);
}
// The length goes in first, so that moving an element from the end of one list field to the start
// of the next changes what is hashed.
template <class T>
void hashInto(std::size_t& seed, const std::vector<T>& v) {
  mix(seed, v.size());
  for (const auto& e : v) hashInto(seed, e);
}

// The seed starts at the number of fields, and the comma fold then hashes them from left to right.
template <class... T>
std::size_t hashFields(const std::tuple<const T&...>& fields) {
  std::size_t seed = sizeof...(T);
  std::apply([&](const auto&... f) { (hashInto(seed, f), ...); }, fields);
  return seed;
}

// Every member in the order of the record.
auto fieldsOf(const ChannelMediaDTO& m) {
  // Both operator== and std::hash read this list, so a new member must be added here or two
  // records that differ only in it count as equal. The tuple holds references into the record and
  // must not outlive it. The same holds for the overloads below.
  return std::tie(m.kind, m.id, m.key, m.iv, m.mime, m.byte_size, m.file_name, m.width, m.height, m.duration_ms,
                  m.waveform, m.poll_id, m.question, m.mode, m.options);
}
auto fieldsOf(const ChannelReactionDTO& r) { return std::tie(r.emoji, r.count, r.reacted_by_me); }
auto fieldsOf(const ChannelCommenterDTO& c) { return std::tie(c.user_id, c.display_name, c.avatar_hash); }
auto fieldsOf(const ChannelPostDTO& p) {
  return std::tie(p.post_id, p.channel_id, p.author_id, p.author_name, p.body, p.media, p.created_at, p.updated_at,
                  p.view_count, p.reactions, p.my_reaction, p.comments_enabled, p.comment_count, p.commenters);
}
auto fieldsOf(const ChannelCommentDTO& c) {
  return std::tie(c.comment_id, c.post_id, c.author_id, c.author_name, c.author_avatar_hash, c.author_badge, c.body,
                  c.reply_to, c.reply_to_author, c.reply_to_body, c.created_at, c.edited_at, c.deleted, c.like_count,
                  c.liked_by_me);
}

// ---- poll options -----------------------------------------------------------

// Strict: each option is an object with both "id" and "label" as text.
std::optional<std::vector<ChatPoll::Option>> readOptions(const Json& j) {
  // No list gives nullopt, which is kept apart from a list without options: toJson omits the key
  // for the first and writes [] for the second.
  const auto elements = json::opt<std::vector<Json>>(j, "options");
  if (!elements) return std::nullopt;
  std::vector<ChatPoll::Option> options;
  options.reserve(elements->size());
  for (const Json& e : *elements)
    options.push_back({json::req<std::string>(e, "id"), json::req<std::string>(e, "label")});
  return options;
}

// Starting from an explicit array makes an empty list come out as [] and not as null.
Json optionsJson(const std::vector<ChatPoll::Option>& options) {
  Json list = Json::array();
  for (const auto& o : options) list.push_back(Json{{"id", o.id}, {"label", o.label}});
  return list;
}

}  // namespace

// ---- ChannelMediaDTO -----------------------------------------------------------

ChannelMediaDTO::ChannelMediaDTO(std::optional<std::string> kind, std::optional<std::string> id,
                                 std::optional<std::string> key, std::optional<std::string> iv,
                                 std::optional<std::string> mime, std::optional<std::int64_t> byte_size,
                                 std::optional<std::string> file_name, std::optional<std::int64_t> width,
                                 std::optional<std::int64_t> height, std::optional<std::int64_t> duration_ms,
                                 std::optional<std::vector<double>> waveform)
    : kind(std::move(kind)),
      id(std::move(id)),
      key(std::move(key)),
      iv(std::move(iv)),
      mime(std::move(mime)),
      byte_size(byte_size),
      file_name(std::move(file_name)),
      width(width),
      height(height),
      duration_ms(duration_ms),
      waveform(std::move(waveform)) {}

// Sets only the poll members; those for a media file, such as key, iv and byte_size, stay absent.
// The poll() reader below turns the record back into the same poll, provided that pollID is not
// empty.
ChannelMediaDTO ChannelMediaDTO::poll(const ChatPoll& poll) {
  ChannelMediaDTO m;
  m.kind = "poll";
  m.poll_id = poll.pollID;
  m.question = poll.question;
  m.mode = poll.mode;
  m.options = poll.options;
  return m;
}

// An absent kind also compares unequal to "poll" and gives nullopt. The poll id is the one value
// that must be there. A record with kind "poll" and id "p1" but nothing else reads as an empty
// question, mode "single" and no options.
std::optional<ChatPoll> ChannelMediaDTO::poll() const {
  if (kind != "poll" || !poll_id || poll_id->empty()) return std::nullopt;
  return ChatPoll{*poll_id, question.value_or(""), mode.value_or("single"), options.value_or(std::vector<ChatPoll::Option>{})};
}

bool operator==(const ChannelMediaDTO& a, const ChannelMediaDTO& b) { return sameFields(fieldsOf(a), fieldsOf(b)); }

Json ChannelMediaDTO::toJson() const {
  // JSON has no form for NaN or infinity, so a waveform such as 0.5, infinity is refused here,
  // before any part of the object is built.
  if (waveform) {
    for (const double sample : *waveform) {
      if (!std::isfinite(sample))
        throw JsonError(JsonError::Kind::dataCorrupted, "waveform: a sample is not a finite number");
    }
  }
  Json j = Json::object();
  json::putOpt(j, "kind", kind);
  json::putOpt(j, "id", id);
  json::putOpt(j, "key", key);
  json::putOpt(j, "iv", iv);
  json::putOpt(j, "mime", mime);
  json::putOpt(j, "byte_size", byte_size);
  json::putOpt(j, "file_name", file_name);
  json::putOpt(j, "width", width);
  json::putOpt(j, "height", height);
  json::putOpt(j, "duration_ms", duration_ms);
  json::putOpt(j, "waveform", waveform);
  json::putOpt(j, "poll_id", poll_id);
  json::putOpt(j, "question", question);
  json::putOpt(j, "mode", mode);
  if (options) j["options"] = optionsJson(*options);
  return j;
}

// The keys must stay the same as in toJson, or a record would lose values on its way out and back.
// No member is required, since media files and polls share this type and each fills only its own
// part.
ChannelMediaDTO ChannelMediaDTO::fromJson(const Json& j) {
  ChannelMediaDTO m;
  m.kind = json::opt<std::string>(j, "kind");
  m.id = json::opt<std::string>(j, "id");
  m.key = json::opt<std::string>(j, "key");
  m.iv = json::opt<std::string>(j, "iv");
  m.mime = json::opt<std::string>(j, "mime");
  m.byte_size = json::opt<std::int64_t>(j, "byte_size");
  m.file_name = json::opt<std::string>(j, "file_name");
  m.width = json::opt<std::int64_t>(j, "width");
  m.height = json::opt<std::int64_t>(j, "height");
  m.duration_ms = json::opt<std::int64_t>(j, "duration_ms");
  m.waveform = json::opt<std::vector<double>>(j, "waveform");
  m.poll_id = json::opt<std::string>(j, "poll_id");
  m.question = json::opt<std::string>(j, "question");
  m.mode = json::opt<std::string>(j, "mode");
  m.options = readOptions(j);
  return m;
}

// ---- reactions and commenters ------------------------------------------------

bool operator==(const ChannelReactionDTO& a, const ChannelReactionDTO& b) {
  return sameFields(fieldsOf(a), fieldsOf(b));
}

// A reaction must have its emoji and count. reacted_by_me may be missing, and that is kept apart
// from false.
ChannelReactionDTO ChannelReactionDTO::fromJson(const Json& j) {
  ChannelReactionDTO r;
  r.emoji = json::req<std::string>(j, "emoji");
  r.count = json::req<std::int64_t>(j, "count");
  r.reacted_by_me = json::opt<bool>(j, "reacted_by_me");
  return r;
}

bool operator==(const ChannelCommenterDTO& a, const ChannelCommenterDTO& b) {
  return sameFields(fieldsOf(a), fieldsOf(b));
}

// Only user_id is required, so a commenter without a name or avatar is still read.
ChannelCommenterDTO ChannelCommenterDTO::fromJson(const Json& j) {
  ChannelCommenterDTO c;
  c.user_id = json::req<std::string>(j, "user_id");
  c.display_name = json::opt<std::string>(j, "display_name");
  c.avatar_hash = json::opt<std::string>(j, "avatar_hash");
  return c;
}

// ---- posts ------------------------------------------------------------------------

std::string ChannelPostDTO::id() const { return lowercased(post_id); }

// Compares the whole content and not just the identity. Posts with post_id "AB" and "ab" share one
// id() but are unequal, and so are two copies of a post with different view counts. Code that
// looks for the same post must compare ids, as ChannelLists does.
bool operator==(const ChannelPostDTO& a, const ChannelPostDTO& b) { return sameFields(fieldsOf(a), fieldsOf(b)); }

// The post's id, its channel and created_at are required; ChannelLists matches posts by the first
// and orders them by the last. Counts stay optional, so a post without comment_count can be told
// from one with 0 comments. Media, reactions and commenters are read as lists of their own record
// types.
ChannelPostDTO ChannelPostDTO::fromJson(const Json& j) {
  ChannelPostDTO p;
  p.post_id = json::req<std::string>(j, "post_id");
  p.channel_id = json::req<std::string>(j, "channel_id");
  p.author_id = json::opt<std::string>(j, "author_id");
  p.author_name = json::opt<std::string>(j, "author_name");
  p.body = json::opt<std::string>(j, "body");
  p.media = json::opt<std::vector<ChannelMediaDTO>>(j, "media");
  p.created_at = json::req<std::string>(j, "created_at");
  p.updated_at = json::opt<std::string>(j, "updated_at");
  p.view_count = json::opt<std::int64_t>(j, "view_count");
  p.reactions = json::opt<std::vector<ChannelReactionDTO>>(j, "reactions");
  p.my_reaction = json::opt<std::string>(j, "my_reaction");
  p.comments_enabled = json::opt<bool>(j, "comments_enabled");
  p.comment_count = json::opt<std::int64_t>(j, "comment_count");
  p.commenters = json::opt<std::vector<ChannelCommenterDTO>>(j, "commenters");
  return p;
}

// ---- comments ------------------------------------------------------------------

ChannelCommentDTO::ChannelCommentDTO(std::string comment_id, std::string post_id,
                                     std::optional<std::string> author_id, std::optional<std::string> author_name,
                                     std::optional<std::string> body, std::optional<std::string> reply_to,
                                     std::optional<std::string> reply_to_author,
                                     std::optional<std::string> reply_to_body, std::string created_at)
    : comment_id(std::move(comment_id)),
      post_id(std::move(post_id)),
      author_id(std::move(author_id)),
      author_name(std::move(author_name)),
      body(std::move(body)),
      reply_to(std::move(reply_to)),
      reply_to_author(std::move(reply_to_author)),
      reply_to_body(std::move(reply_to_body)),
      created_at(std::move(created_at)) {}

// Lower-casing also applies to local ids: "local-AB" becomes "local-ab", which is why
// ChannelLists::confirming expects its localID in lower case.
std::string ChannelCommentDTO::id() const { return lowercased(comment_id); }

// Tests the raw comment_id, not id(), so the prefix must be in lower case: "Local-1" is not local.
// ChannelLists relies on this to tell comments still being sent from confirmed ones.
bool ChannelCommentDTO::isLocal() const { return comment_id.starts_with("local-"); }

// Gives a copy with the like switched on or off and leaves this comment alone. An absent
// liked_by_me counts as not liked.
ChannelCommentDTO ChannelCommentDTO::withLike(bool liked) const {
  ChannelCommentDTO copy = *this;
  // Already in the wanted state, so a repeated like must not count twice. From 4 and not liked,
  // two likes in a row give 5, and one unlike then gives 4 again.
  if (liked == liked_by_me.value_or(false)) return copy;
  const std::int64_t count = like_count.value_or(0);
  copy.liked_by_me = liked;
  if (liked) {
    // Adding one to the largest value would be signed overflow, which is undefined in C++, so the
    // count stays there.
    copy.like_count = count == std::numeric_limits<std::int64_t>::max() ? count : count + 1;
  } else {
    // An absent count was read as 0 above, and the result never goes below 0.
    copy.like_count = count <= 0 ? 0 : count - 1;
  }
  return copy;
}

bool operator==(const ChannelCommentDTO& a, const ChannelCommentDTO& b) {
  return sameFields(fieldsOf(a), fieldsOf(b));
}

// Only the two ids and created_at are required. A comment marked deleted or one without a body is
// therefore still read, and it is for the caller to decide how to show it.
ChannelCommentDTO ChannelCommentDTO::fromJson(const Json& j) {
  ChannelCommentDTO c;
  c.comment_id = json::req<std::string>(j, "comment_id");
  c.post_id = json::req<std::string>(j, "post_id");
  c.author_id = json::opt<std::string>(j, "author_id");
  c.author_name = json::opt<std::string>(j, "author_name");
  c.author_avatar_hash = json::opt<std::string>(j, "author_avatar_hash");
  c.author_badge = json::opt<std::string>(j, "author_badge");
  c.body = json::opt<std::string>(j, "body");
  c.reply_to = json::opt<std::string>(j, "reply_to");
  c.reply_to_author = json::opt<std::string>(j, "reply_to_author");
  c.reply_to_body = json::opt<std::string>(j, "reply_to_body");
  c.created_at = json::req<std::string>(j, "created_at");
  c.edited_at = json::opt<std::string>(j, "edited_at");
  c.deleted = json::opt<bool>(j, "deleted");
  c.like_count = json::opt<std::int64_t>(j, "like_count");
  c.liked_by_me = json::opt<bool>(j, "liked_by_me");
  return c;
}

// The list itself is required, but it may be empty. total is taken as the server sends it and is
// not checked against the number of comments on this page.
ChannelCommentsDTO ChannelCommentsDTO::fromJson(const Json& j) {
  ChannelCommentsDTO page;
  page.comments = json::req<std::vector<ChannelCommentDTO>>(j, "comments");
  page.comments_enabled = json::opt<bool>(j, "comments_enabled");
  page.total = json::opt<std::int64_t>(j, "total");
  return page;
}

// ---- channels -------------------------------------------------------------------

std::string ChannelDTO::id() const { return lowercased(channel_id); }

// The id, name and subscriber count are required. latest_post, when given, is read by
// ChannelPostDTO::fromJson, so the rules for posts apply inside it too.
ChannelDTO ChannelDTO::fromJson(const Json& j) {
  ChannelDTO c;
  c.channel_id = json::req<std::string>(j, "channel_id");
  c.name = json::req<std::string>(j, "name");
  c.role = json::opt<std::string>(j, "role");
  c.subscriber_count = json::req<std::int64_t>(j, "subscriber_count");
  c.description = json::opt<std::string>(j, "description");
  c.avatar_hash = json::opt<std::string>(j, "avatar_hash");
  c.is_public = json::opt<bool>(j, "is_public");
  c.is_verified = json::opt<bool>(j, "is_verified");
  c.muted = json::opt<bool>(j, "muted");
  c.unread_count = json::opt<std::int64_t>(j, "unread_count");
  c.created_at = json::opt<std::string>(j, "created_at");
  c.latest_post = json::opt<ChannelPostDTO>(j, "latest_post");
  return c;
}

// Requires the same three values as ChannelDTO. For my_rights and reaction_emojis an absent list
// differs from an empty one, so callers should test for presence before reading them.
ChannelDetailsDTO ChannelDetailsDTO::fromJson(const Json& j) {
  ChannelDetailsDTO d;
  d.channel_id = json::req<std::string>(j, "channel_id");
  d.name = json::req<std::string>(j, "name");
  d.role = json::opt<std::string>(j, "role");
  d.subscriber_count = json::req<std::int64_t>(j, "subscriber_count");
  d.description = json::opt<std::string>(j, "description");
  d.is_public = json::opt<bool>(j, "is_public");
  d.avatar_hash = json::opt<std::string>(j, "avatar_hash");
  d.is_verified = json::opt<bool>(j, "is_verified");
  d.reaction_emojis = json::opt<std::vector<std::string>>(j, "reaction_emojis");
  d.already_member = json::opt<bool>(j, "already_member");
  d.muted = json::opt<bool>(j, "muted");
  d.my_rights = json::opt<std::vector<std::string>>(j, "my_rights");
  d.comments_enabled = json::opt<bool>(j, "comments_enabled");
  return d;
}

// ---- endpoints ----------------------------------------------------------------------

namespace {

// Unwraps {"channels": [...]}; myChannels hands on only the list inside.
struct ChannelList {
  std::vector<ChannelDTO> channels;
  static ChannelList fromJson(const Json& j) { return {json::req<std::vector<ChannelDTO>>(j, "channels")}; }
};

struct PostPage {
  std::vector<ChannelPostDTO> posts;
  static PostPage fromJson(const Json& j) { return {json::req<std::vector<ChannelPostDTO>>(j, "posts")}; }
};

// The view mark's reply: an object whose count is read and dropped.
struct ViewMark {
  static ViewMark fromJson(const Json& j) {
    json::opt<std::int64_t>(j, "view_count");
    return {};
  }
};

// Unwraps {"token": text} for createChannelInvite.
struct InviteToken {
  std::string token;
  static InviteToken fromJson(const Json& j) { return {json::req<std::string>(j, "token")}; }
};

// A public handle as one path segment. Everything a path segment may hold
// stays literal (letters, digits, "-._~", the sub-delimiters, ":" and "@");
// "/" is escaped with the rest, so a handle from a link can never reach
// another endpoint.
std::string handleSegment(std::string_view handle) {
  // "%" is not in the set, so a handle that looks escaped is escaped again: "a%2Fb" goes out as
  // "a%252Fb" and cannot turn into a slash on the server.
  static constexpr AsciiSet kSegment(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@");
  // Dots are in the set, so percentEncode would pass "." and ".." unchanged, and as path segments
  // these mean the current and the parent level. An empty handle would leave the path without its
  // last segment.
  if (handle.empty() || handle == "." || handle == "..") return APIClient::pathSegment(handle);  // refuses
  if (auto encoded = percentEncode(handle, kSegment)) return *encoded;
  return APIClient::pathSegment(handle);  // not UTF-8: every byte escaped
}

// "&<name>=" and the cursor when there is one and it encodes.
std::string cursorItem(const char* name, const std::optional<std::string>& cursor) {
  // The item begins with "&", so it must follow a first query item; both callers put "?limit="
  // before it. Without a usable cursor it is empty, and the request goes out as if none had been
  // given.
  if (!cursor) return {};
  const auto encoded = encodeAlphanumeric(*cursor);
  if (!encoded) return {};
  return std::string("&") + name + "=" + *encoded;
}

// Shared by creating and editing, so both send the same shape. The media list is put in even when
// it is empty, while the text goes through putOpt.
Json postBody(const std::optional<std::string>& body, const std::vector<ChannelMediaDTO>& media) {
  Json j = Json::object();
  json::putOpt(j, "body", body);
  json::put(j, "media", media);
  return j;
}

}  // namespace

QCoro::Task<std::vector<ChannelDTO>> APIClient::myChannels() {
  auto reply = co_await request<ChannelList>("channels", "GET", std::nullopt);
  // The reply is a local that is no longer needed, so its list is moved out instead of copied.
  co_return std::move(reply.channels);
}

// Arguments of these calls are taken by value because a coroutine keeps its own copies while it is
// suspended; a reference could dangle once the caller's text is gone. The handle goes through
// handleSegment, whereas ids elsewhere use pathSegment.
QCoro::Task<ChannelDetailsDTO> APIClient::channelByHandle(std::string handle) {
  std::string path = "channels/by-handle/" + handleSegment(handle);
  co_return co_await get<ChannelDetailsDTO>(std::move(path));
}

QCoro::Task<ChannelDetailsDTO> APIClient::channelDetails(std::string channelId) {
  std::string path = "channels/" + pathSegment(channelId);
  co_return co_await get<ChannelDetailsDTO>(std::move(path));
}

// Fetches one page of posts. For channel "c1", a limit of 30 and no cursor, the path is
// "channels/c1/posts?limit=30"; a cursor adds "&before=" and its encoded text. The limit is sent
// as given, with no range check here.
QCoro::Task<std::vector<ChannelPostDTO>> APIClient::channelPosts(std::string channelId,
                                                                 std::optional<std::string> before,
                                                                 std::int64_t limit) {
  std::string path = "channels/" + pathSegment(channelId) + "/posts?limit=" + std::to_string(limit) +
                     cursorItem("before", before);
  auto reply = co_await request<PostPage>(std::move(path), "GET", std::nullopt);
  co_return std::move(reply.posts);
}

QCoro::Task<> APIClient::viewChannelPost(std::string postId) {
  std::string path = "channels/posts/" + pathSegment(postId) + "/view";
  // The call has nothing to tell beyond its path, but it sends an empty JSON object as its body.
  // The reply is parsed as a ViewMark and then dropped.
  Bytes empty = toBytes("{}");
  co_await request<ViewMark>(std::move(path), "PUT", std::move(empty));
}

// The reply is the whole post, so the caller can replace its copy instead of working out the new
// reaction counts.
QCoro::Task<ChannelPostDTO> APIClient::reactChannelPost(std::string postId, std::optional<std::string> emoji) {
  Json body = Json::object();
  json::putOpt(body, "emoji", emoji);
  std::string path = "channels/posts/" + pathSegment(postId) + "/reaction";
  co_return co_await put<ChannelPostDTO>(std::move(path), std::move(body));
}

QCoro::Task<ChannelPostDTO> APIClient::createChannelPost(std::string channelId, std::optional<std::string> body,
                                                         std::vector<ChannelMediaDTO> media, bool silent) {
  Json j = postBody(body, media);
  // `silent` belongs to creation alone and is therefore added here and not in postBody.
  json::put(j, "silent", silent);
  std::string path = "channels/" + pathSegment(channelId) + "/posts";
  co_return co_await post<ChannelPostDTO>(std::move(path), std::move(j));
}

QCoro::Task<ChannelPostDTO> APIClient::editChannelPost(std::string postId, std::optional<std::string> body,
                                                       std::vector<ChannelMediaDTO> media) {
  // Encoded before anything else: a body that cannot be written sends nothing.
  std::optional<Bytes> bytes = encodeBody(postBody(body, media));
  std::string path = "channels/posts/" + pathSegment(postId);
  // request takes finished bytes and a method name, which is how the PATCH is sent; create hands
  // its JSON to post instead.
  co_return co_await request<ChannelPostDTO>(std::move(path), "PATCH", std::move(bytes));
}

QCoro::Task<> APIClient::deleteChannelPost(std::string postId) {
  std::string path = "channels/posts/" + pathSegment(postId);
  // Despite its name, postNoContent sends the method it is given, here DELETE with no body.
  co_await postNoContent(std::move(path), std::nullopt, "DELETE");
}

// Sends the wanted state, such as {"enabled":false}, and not a toggle, so repeating the call asks
// for the same result.
QCoro::Task<> APIClient::setChannelPostComments(std::string postId, bool enabled) {
  std::string path = "channels/posts/" + pathSegment(postId) + "/comments-enabled";
  Bytes body = toBytes(json::dump(Json{{"enabled", enabled}}));
  co_await postNoContent(std::move(path), std::move(body), "PUT");
}

// Asks for at most 100 comments at a time; later ones need another call with `after` set. The
// caller gets the whole reply, including total and comments_enabled, and not just the list.
QCoro::Task<ChannelCommentsDTO> APIClient::channelComments(std::string postId, std::optional<std::string> after) {
  std::string path = "channels/posts/" + pathSegment(postId) + "/comments?limit=100" + cursorItem("after", after);
  co_return co_await request<ChannelCommentsDTO>(std::move(path), "GET", std::nullopt);
}

// Returns the server's comment, which carries the server's id in place of a local one. That is the
// form ChannelLists::confirming takes as its serverCopy.
QCoro::Task<ChannelCommentDTO> APIClient::addChannelComment(std::string postId, std::string body,
                                                            std::optional<std::string> replyTo) {
  Json j = Json::object();
  json::put(j, "body", body);
  json::putOpt(j, "reply_to", replyTo);
  std::string path = "channels/posts/" + pathSegment(postId) + "/comments";
  co_return co_await post<ChannelCommentDTO>(std::move(path), std::move(j));
}

QCoro::Task<> APIClient::deleteChannelComment(std::string commentId) {
  std::string path = "channels/comments/" + pathSegment(commentId);
  co_await postNoContent(std::move(path), std::nullopt, "DELETE");
}

// The method alone carries the choice: PUT likes, DELETE takes the like back, and neither has a
// body. The returned comment holds the server's own count, which may differ from a guess made with
// withLike when others liked it too.
QCoro::Task<ChannelCommentDTO> APIClient::likeChannelComment(std::string commentId, bool liked) {
  std::string path = "channels/comments/" + pathSegment(commentId) + "/like";
  co_return co_await request<ChannelCommentDTO>(std::move(path), liked ? "PUT" : "DELETE", std::nullopt);
}

// Like setChannelPostComments, this sends the wanted state and not a toggle.
QCoro::Task<> APIClient::setChannelMuted(std::string channelId, bool muted) {
  std::string path = "channels/" + pathSegment(channelId) + "/mute";
  Bytes body = toBytes(json::dump(Json{{"muted", muted}}));
  co_await postNoContent(std::move(path), std::move(body), "PUT");
}

// Joining and leaving need only the channel's id in the path, so both POST without a body and
// return nothing; a caller that needs the new role or count must fetch the channel again.
QCoro::Task<> APIClient::joinChannel(std::string channelId) {
  std::string path = "channels/" + pathSegment(channelId) + "/join";
  co_await postNoContent(std::move(path), std::nullopt, "POST");
}

QCoro::Task<> APIClient::leaveChannel(std::string channelId) {
  std::string path = "channels/" + pathSegment(channelId) + "/leave";
  co_await postNoContent(std::move(path), std::nullopt, "POST");
}

QCoro::Task<std::string> APIClient::createChannelInvite(std::string channelId) {
  std::string path = "channels/" + pathSegment(channelId) + "/invites";
  Json body = Json::object();
  // Each invite is requested with max_uses set to 100; callers cannot choose another number.
  json::put(body, "max_uses", 100);
  const auto reply = co_await post<InviteToken>(std::move(path), std::move(body));
  // Only the bare token is returned, so building a link from it is left to the caller.
  co_return reply.token;
}

}  // namespace plimo

// ---- hashes -----------------------------------------------------------------------

std::size_t std::hash<plimo::ChannelMediaDTO>::operator()(const plimo::ChannelMediaDTO& value) const {
  // fieldsOf and hashFields have internal linkage, so these definitions must stay in this file.
  // They use the same member list as operator==, which gives equal records equal hashes, as
  // unordered containers require.
  return plimo::hashFields(plimo::fieldsOf(value));
}
std::size_t std::hash<plimo::ChannelReactionDTO>::operator()(const plimo::ChannelReactionDTO& value) const {
  return plimo::hashFields(plimo::fieldsOf(value));
}
std::size_t std::hash<plimo::ChannelCommenterDTO>::operator()(const plimo::ChannelCommenterDTO& value) const {
  return plimo::hashFields(plimo::fieldsOf(value));
}
// Covers every listed member, so changing a post in place, as setCommentCount does, normally
// changes its hash. A post used as a key in an unordered container must not be altered while it is
// there.
std::size_t std::hash<plimo::ChannelPostDTO>::operator()(const plimo::ChannelPostDTO& value) const {
  return plimo::hashFields(plimo::fieldsOf(value));
}
// Includes like_count and liked_by_me, so a comment and its withLike copy normally hash
// differently even though they share an id.
std::size_t std::hash<plimo::ChannelCommentDTO>::operator()(const plimo::ChannelCommentDTO& value) const {
  return plimo::hashFields(plimo::fieldsOf(value));
}
