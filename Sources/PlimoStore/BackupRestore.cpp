/*
 * Restores a chat backup into the local store. It opens the manifest, fetches and decrypts chunks
 * only until the header is complete, decodes that header from JSON and maps it to threads and
 * messages. Every check on the backup comes before the first write, so a refused backup leaves the
 * store as it was. Threads and messages whose ids are already stored are skipped, which lets a
 * restore be repeated. Group keys are not stored here but handed back in the result.
 */
#include "PlimoStore/BackupRestore.h"

#include "PlimoCrypto/BackupCrypto.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Numbers.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoStore/LocalStore.h"

#include <charconv>
#include <chrono>
#include <unordered_set>

namespace plimo {

namespace {

using Failure = BackupCrypto::Failure;

// Sealed chunk overhead: nonce and tag around the ciphertext.
constexpr std::int64_t kChunkOverhead = BackupCrypto::nonceLen + BackupCrypto::tagLen;

// Most significant byte first, so 00 00 01 02 reads as 258. The caller must make sure that at
// least four bytes are present.
std::uint32_t readBigEndian32(const Bytes& bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

// Downloads, checks and decrypts chunks in order until the stream holds the
// whole header; returns the header's bytes.
Bytes readHeader(const Bytes& backupKey, const std::string& userId, const BackupCrypto::Manifest& manifest,
                 const BackupRestorer::FetchChunk& fetchChunk) {
  const auto count = static_cast<std::int64_t>(manifest.chunkCount());
  // The most plaintext the chunks can hold; a header length beyond it can
  // never be completed and is refused before anything more is fetched.
  std::uint64_t plainCapacity = 0;
  // Chunks no larger than the overhead carry no plaintext; skipping them also keeps the
  // subtraction from going below zero before the cast to unsigned.
  for (const std::int64_t size : manifest.chunkSizes)
    if (size > kChunkOverhead) plainCapacity += static_cast<std::uint64_t>(size - kChunkOverhead);

  Bytes buffer;
  for (std::int64_t i = 0; i < count; ++i) {
    const Bytes chunk = fetchChunk(i);
    const auto index = static_cast<std::size_t>(i);
    // Size and hash are compared before decryption, so a damaged download is reported with its
    // chunk number.
    if (static_cast<std::int64_t>(chunk.size()) != manifest.chunkSizes[index] ||
        BackupCrypto::sha256Hex(chunk) != manifest.chunkSha256[index])
      throw Failure::malformed("chunk " + std::to_string(i) + " hash");
    const Bytes plain = BackupCrypto::decryptChunk(backupKey, userId, manifest.generationId, i, count, chunk);
    buffer.insert(buffer.end(), plain.begin(), plain.end());

    // The first four bytes of the stream give the header's length, and small chunks may split even
    // those, so nothing is read until all four are there.
    if (buffer.size() >= 4) {
      // The sum is made in 64 bits, so the largest prefix cannot wrap. A prefix of 100 gives end
      // 104: with 60 bytes buffered the next chunk is fetched, with 150 bytes 4 to 103 are
      // returned and the other 46 dropped.
      const std::uint64_t end = 4 + static_cast<std::uint64_t>(readBigEndian32(buffer));
      if (end > plainCapacity) throw Failure::malformed("truncated header");
      if (buffer.size() >= end) return Bytes(buffer.begin() + 4, buffer.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  // Reached when the chunks run out first, for instance when all of them together hold fewer than
  // four bytes of plaintext.
  throw Failure::malformed("truncated header");
}

// An unknown name gives nothing; mapMessage then falls back to text.
std::optional<MessageKind> messageKind(std::string_view name) { return fromRawValue<MessageKind>(name); }

// An absent or unknown state counts as sent. The two waiting states have no direct counterpart
// here and are shown as sending.
DeliveryState deliveryState(const std::optional<std::string>& name) {
  if (!name) return DeliveryState::sent;
  if (*name == "waitingOnline" || *name == "scheduled") return DeliveryState::sending;
  return fromRawValue<DeliveryState>(*name).value_or(DeliveryState::sent);
}

// Each integer gives its low 8 bits, so -1 and 255 are the same byte.
std::string base64OfByteList(const std::optional<std::vector<std::int64_t>>& list) {
  // Without a list the result is an empty string rather than an error.
  if (!list) return {};
  Bytes bytes;
  bytes.reserve(list->size());
  for (const std::int64_t v : *list) bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) & 0xFF));
  return base64Encode(bytes);
}

ChatThread mapThread(const BackupRestorer::Thread& t) {
  ChatThread out;
  out.id = ThreadID(t.id);
  // The notes id is tested first, so it wins even when the backup marks the thread as a group. A
  // group is recognized by its flag or by its id prefix; whatever is left is a peer chat.
  if (out.id.isNotes())
    out.kind = ThreadKind::notes;
  else if (t.isGroup.value_or(false) || t.id.starts_with("group:"))
    out.kind = ThreadKind::group;
  else
    out.kind = ThreadKind::peer;
  // An alias of spaces or tabs alone trims to nothing, and the thread then keeps its own title.
  const std::string alias = t.localAlias ? trimmed(*t.localAlias, TrimSet::whitespaces) : std::string();
  out.title = alias.empty() ? t.title : alias;
  out.handle = t.peerHandle;
  out.avatarHash = t.avatarHash;
  out.lastMessagePreview = t.lastPreview;
  // An unreadable date does not fail the restore; the thread just counts as the oldest.
  out.lastActivity = BackupRestorer::parseDate(t.lastAt).value_or(BackupRestorer::distantPast);
  out.unreadCount = t.unread.value_or(0);
  // The backup's thread record carries no presence, so a restored thread starts offline.
  out.isOnline = false;
  out.isMuted = t.isMuted.value_or(false);
  out.isPinned = t.isPinned.value_or(false);
  return out;
}

MediaRef mapMedia(const BackupRestorer::Msg::Media& m, std::optional<std::int64_t> messageDurationMs) {
  MediaRef out;
  out.blobID = m.attachmentId;
  out.keyB64 = base64OfByteList(m.key);
  out.ivB64 = base64OfByteList(m.iv);
  out.mime = m.mime.value_or("application/octet-stream");
  out.byteSize = m.byteSize.value_or(0);
  // The attachment's own duration wins; the one recorded on the message fills in when it is
  // missing.
  out.durationMs = m.durationMs ? m.durationMs : messageDurationMs;
  out.width = m.width;
  out.height = m.height;
  out.fileName = m.fileName;
  out.waveform = m.waveform;
  return out;
}

ChatMessage mapMessage(const std::string& threadID, const BackupRestorer::Msg& m) {
  ChatMessage out;
  out.id = MessageID(m.id);
  out.threadID = ThreadID(threadID);
  // Without an author, an incoming message in a peer thread is credited to the peer named by the
  // thread id: "peer:42" gives "42". Own messages and those in other threads keep the default
  // sender.
  if (m.authorId)
    out.senderID = UserID(*m.authorId);
  else if (!m.isMine.value_or(false) && threadID.starts_with("peer:"))
    out.senderID = UserID(threadID.substr(5));
  out.isMine = m.isMine.value_or(false);
  // Two fallbacks apply: a missing kind is read as "text", and a kind this code does not know
  // becomes text too.
  out.kind = messageKind(m.kind.value_or("text")).value_or(MessageKind::text);
  // An empty body counts as missing, but a caption is taken as soon as it is present, even empty;
  // the poll's question comes last.
  if (m.body && !m.body->empty())
    out.body = *m.body;
  else if (m.caption)
    out.body = *m.caption;
  else if (m.poll)
    out.body = m.poll->question;
  if (m.media) out.media = mapMedia(*m.media, m.mediaDurationMs);
  out.sentAt = BackupRestorer::parseDate(m.sentAt).value_or(BackupRestorer::distantPast);
  out.state = deliveryState(m.state);
  out.reactionByUser = m.reactionByUser.value_or(std::map<std::string, std::string>{});
  out.clientMessageID = m.cid;
  out.albumID = m.albumId;
  // A poll without an id is not attached, though its question may already serve as the body.
  if (m.poll && !m.poll->pollID.empty()) out.poll = m.poll;
  return out;
}

// "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+HH:MM" / "-HH:MM", nothing else.
std::optional<double> parseInternetDateTime(std::string_view s) {
  // Takes exactly count ASCII digits, with no sign or space, and gives nothing when the range runs
  // past the end.
  const auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
    if (at + count > s.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      value = value * 10 + (s[i] - '0');
    }
    return value;
  };
  const auto is = [&](std::size_t at, char c) { return at < s.size() && s[at] == c; };
  // Twenty characters is the shortest accepted form, the one ending in "Z". The fixed separators
  // are checked first, so the numbers can then be read by position.
  if (s.size() < 20 || !is(4, '-') || !is(7, '-') || !is(10, 'T') || !is(13, ':') || !is(16, ':')) return std::nullopt;
  const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // A leap second written as 60 is refused. Month and day are left to the calendar check below.
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  int offsetSeconds = 0;
  // "Z" needs no work, as the offset is already zero.
  if (s.size() == 20 && is(19, 'Z')) {
  } else if (s.size() == 25 && (is(19, '+') || is(19, '-')) && is(22, ':')) {
    const auto oh = digits(20, 2), om = digits(23, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    // "+03:00" gives 10800 and "-02:30" gives -9000. The offset is subtracted at the end, so
    // 2024-01-01T03:00:00+03:00 becomes midnight UTC, 1704067200.
    offsetSeconds = (*oh * 60 + *om) * 60 * (is(19, '-') ? -1 : 1);
  } else {
    return std::nullopt;
  }

  using namespace std::chrono;
  const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // Refuses dates that do not exist, such as 30 February, or 29 February outside leap years.
  if (!date.ok()) return std::nullopt;
  // A 64-bit day count keeps the multiplication by 86400 from overflowing for any four-digit year.
  const std::int64_t days = sys_days(date).time_since_epoch().count();
  return static_cast<double>(days * 86400 + *hour * 3600 + *minute * 60 + *second - offsetSeconds);
}

}  // namespace

// This is 0001-01-01T00:00:00Z, 719162 days before the Unix epoch. It stands in for dates that
// cannot be read.
const Date BackupRestorer::distantPast = Date::sinceUnixEpoch(-62135596800.0);

// ---- Decoding the header ------------------------------------------------------

BackupRestorer::Thread BackupRestorer::Thread::fromJson(const Json& j) {
  // Only id, title and lastAt are required. Absent flags and counters stay absent here and get
  // their defaults in mapThread.
  Thread t;
  t.id = json::req<std::string>(j, "id");
  t.title = json::req<std::string>(j, "title");
  t.lastPreview = json::opt<std::string>(j, "lastPreview");
  t.lastAt = json::req<std::string>(j, "lastAt");
  t.unread = json::opt<std::int64_t>(j, "unread");
  t.isMuted = json::opt<bool>(j, "isMuted");
  t.isPinned = json::opt<bool>(j, "isPinned");
  t.isGroup = json::opt<bool>(j, "isGroup");
  t.avatarHash = json::opt<std::string>(j, "avatarHash");
  t.peerHandle = json::opt<std::string>(j, "peerHandle");
  t.localAlias = json::opt<std::string>(j, "localAlias");
  return t;
}

BackupRestorer::Msg::Media BackupRestorer::Msg::Media::fromJson(const Json& j) {
  Media m;
  m.attachmentId = json::req<std::string>(j, "attachmentId");
  // Key and IV arrive as lists of integers and are turned into base64 only in mapMedia.
  m.key = json::opt<std::vector<std::int64_t>>(j, "key");
  m.iv = json::opt<std::vector<std::int64_t>>(j, "iv");
  m.mime = json::opt<std::string>(j, "mime");
  m.byteSize = json::opt<std::int64_t>(j, "byteSize");
  m.durationMs = json::opt<std::int64_t>(j, "durationMs");
  m.width = json::opt<std::int64_t>(j, "width");
  m.height = json::opt<std::int64_t>(j, "height");
  m.fileName = json::opt<std::string>(j, "fileName");
  m.waveform = json::opt<std::vector<double>>(j, "waveform");
  return m;
}

BackupRestorer::Msg BackupRestorer::Msg::fromJson(const Json& j) {
  Msg m;
  // Only id and sentAt are required. Body, caption and poll are kept apart so that mapMessage can
  // choose between them.
  m.id = json::req<std::string>(j, "id");
  m.body = json::opt<std::string>(j, "body");
  m.sentAt = json::req<std::string>(j, "sentAt");
  m.isMine = json::opt<bool>(j, "isMine");
  m.state = json::opt<std::string>(j, "state");
  m.kind = json::opt<std::string>(j, "kind");
  m.mediaDurationMs = json::opt<std::int64_t>(j, "mediaDurationMs");
  m.media = json::opt<Media>(j, "media");
  m.reactionByUser = json::opt<std::map<std::string, std::string>>(j, "reactionByUser");
  m.authorId = json::opt<std::string>(j, "authorId");
  m.caption = json::opt<std::string>(j, "caption");
  m.cid = json::opt<std::string>(j, "cid");
  m.albumId = json::opt<std::string>(j, "albumId");
  m.poll = json::opt<ChatPoll>(j, "poll");
  return m;
}

BackupRestorer::Snapshot BackupRestorer::Snapshot::fromJson(const Json& j) {
  Snapshot s;
  // The schema number must be present, while each section may be missing; a missing one restores
  // as empty.
  s.schema = json::req<std::int64_t>(j, "schema");
  s.threads = json::opt<std::vector<Thread>>(j, "threads");
  s.messages = json::opt<std::map<std::string, std::vector<Msg>>>(j, "messages");
  s.groupKeys = json::opt<std::map<std::string, std::string>>(j, "groupKeys");
  return s;
}

BackupRestorer::Header BackupRestorer::Header::fromJson(const Json& j) {
  Header h;
  h.user_id = json::req<std::string>(j, "user_id");
  h.store = json::req<Snapshot>(j, "store");
  return h;
}

// ---- Restore --------------------------------------------------------------------

BackupRestorer::Result BackupRestorer::restore(const Bytes& backupKey, const std::string& userId,
                                               const Bytes& manifestBlob, std::int64_t chunkCount,
                                               const FetchChunk& fetchChunk, LocalStore& store) {
  // The manifest comes first because the expected size and hash of each chunk are taken from it.
  const BackupCrypto::Manifest manifest = BackupCrypto::openManifest(backupKey, userId, manifestBlob);
  // The size list is indexed like the hash list; lists of different lengths
  // are refused rather than read out of range.
  if (chunkCount != static_cast<std::int64_t>(manifest.chunkCount()) ||
      manifest.chunkSizes.size() != manifest.chunkSha256.size())
    throw Failure::malformed("chunk count");
  if (manifest.chunkCount() == 0) throw Failure::malformed("truncated header");

  const Bytes headerBytes = readHeader(backupKey, userId, manifest, fetchChunk);
  Header header;
  try {
    // JSON errors are turned into the same malformed failure as the other checks, so the caller
    // handles one kind of error for a bad header.
    header = Header::fromJson(json::parse(toString(headerBytes)));
  } catch (const JsonError& e) {
    throw Failure::malformed(std::string("header json: ") + e.what());
  }
  // The account id inside the header must match the one being restored; letter case is ignored, so
  // the same id written in capitals still matches.
  if (lowercased(header.user_id) != lowercased(userId)) throw Failure::malformed("account binding");
  if (header.store.schema != 1) throw Failure::malformed("unsupported schema");

  // Mapping does not touch the store, so the refusals above and this step all come before any
  // write.
  const Mapped mapped = map(header.store);

  std::unordered_set<std::string> existing;
  for (const ChatThread& t : store.listThreads()) existing.insert(t.id.rawValue());
  std::vector<ChatThread> newThreads;
  for (const ChatThread& t : mapped.threads)
    if (!existing.contains(t.id.rawValue())) newThreads.push_back(t);

  std::vector<ChatMessage> newMessages;
  // Messages are looked up one by one, so the stored history need not be loaded to find the new
  // ones.
  for (const ChatMessage& m : mapped.messages)
    if (!store.hasMessage(m.id)) newMessages.push_back(m);

  // Threads go in before messages, so that messages of a new thread find it there. If the second
  // step fails, a repeated restore skips what is stored and adds the rest.
  store.upsertThreads(newThreads);
  store.insertMessages(newMessages);

  Result result;
  // The counts cover only what was new: a backup of 10 threads with 7 already stored reports 3.
  result.threadCount = static_cast<std::int64_t>(newThreads.size());
  result.messageCount = static_cast<std::int64_t>(newMessages.size());
  // Keys are returned for every group in the header, including groups whose threads were already
  // stored.
  result.groupKeys = groupKeys(header.store.groupKeys.value_or(std::map<std::string, std::string>{}));
  return result;
}

// ---- Pure steps -----------------------------------------------------------------

BackupRestorer::Mapped BackupRestorer::map(const Snapshot& snapshot) {
  Mapped out;
  if (snapshot.threads)
    for (const Thread& t : *snapshot.threads) out.threads.push_back(mapThread(t));
  // A message record does not name its thread; the map's key supplies it. The key is not required
  // to appear in the thread list.
  if (snapshot.messages)
    for (const auto& [threadID, messages] : *snapshot.messages)
      for (const Msg& m : messages) out.messages.push_back(mapMessage(threadID, m));
  return out;
}

std::optional<Date> BackupRestorer::parseDate(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    const auto seconds = parseInternetDateTime(text);
    if (!seconds) return std::nullopt;
    return Date::sinceUnixEpoch(*seconds);
  }
  // Any number of fraction digits is accepted. They are cut out and the rest is joined again, so
  // "2024-01-01T00:00:00.250Z" is checked as "2024-01-01T00:00:00Z" with a fraction of 0.25.
  std::size_t end = dot + 1;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  const std::string_view fractionDigits = text.substr(dot + 1, end - dot - 1);
  std::string rest(text.substr(0, dot));
  rest.append(text.substr(end));
  const auto seconds = parseInternetDateTime(rest);
  if (!seconds) return std::nullopt;

  const std::string fractionText = "0." + std::string(fractionDigits);
  double fraction = 0;
  // from_chars expects a point whatever the locale is. If the digits cannot be read, the whole
  // second is kept.
  const auto [parsedEnd, error] = std::from_chars(fractionText.data(), fractionText.data() + fractionText.size(), fraction);
  if (error != std::errc() || parsedEnd != fractionText.data() + fractionText.size()) fraction = 0;
  // Adding also holds before 1970: a quarter past the last second of 1969 is -1 + 0.25 = -0.75.
  return Date::sinceUnixEpoch(*seconds + fraction);
}

BackupRestorer::GroupKeys BackupRestorer::groupKeys(const std::map<std::string, std::string>& raw) {
  GroupKeys out;
  for (const auto& [name, key] : raw) {
    std::string group = name;
    std::int64_t epoch = 1;
    // Searching from the right lets a group id contain "@" itself: "a@b@2" is group "a@b" at epoch
    // 2. A name without a suffix gets epoch 1, and one whose suffix is not a number keeps its full
    // text, also at epoch 1.
    if (const std::size_t at = name.rfind('@'); at != std::string::npos) {
      if (const auto parsed = parseDecimalInteger(std::string_view(name).substr(at + 1))) {
        group = name.substr(0, at);
        epoch = *parsed;
      }
    }
    // "g" and "g@1" share one slot. The map is walked in sorted order, so the key under "g@1"
    // comes later and stays.
    out[group][epoch] = key;
  }
  return out;
}

}  // namespace plimo
