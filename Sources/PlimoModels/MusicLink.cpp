#include "PlimoModels/MusicLink.h"

#include "PlimoModels/Base64.h"
#include "PlimoModels/LinkText.h"
#include "PlimoModels/Regex.h"
#include "PlimoModels/UnicodeText.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <map>

namespace plimo {

namespace {

using QueryItems = std::map<std::string, std::string, std::less<>>;

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A value in a message link: percent-encoded, with spaces written as "+".
std::string encodeValue(std::string_view text) {
  std::string encoded = percentEncode(text, MusicLink::unreserved).value_or("");
  replaceAll(encoded, "%20", "+");
  return encoded;
}

// The query reader: the first occurrence of a key wins; "+" reads as a space;
// a value that does not percent-decode is kept as it is (with the spaces).
QueryItems queryItems(std::string_view query) {
  query = query.substr(0, query.find('#'));
  QueryItems items;
  std::size_t start = 0;
  while (start <= query.size()) {
    const auto amp = query.find('&', start);
    const std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    start = amp == std::string_view::npos ? query.size() + 1 : amp + 1;
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    const std::string_view key = piece.substr(0, eq);
    if (key.empty() || items.contains(key)) continue;
    std::string value(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
    std::replace(value.begin(), value.end(), '+', ' ');
    auto decoded = percentDecode(value);
    items.emplace(std::string(key), decoded ? std::move(*decoded) : std::move(value));
  }
  return items;
}

std::optional<std::string> item(const QueryItems& items, std::string_view key) {
  const auto it = items.find(key);
  if (it == items.end()) return std::nullopt;
  return it->second;
}

// Trimmed of blanks (not line breaks); nothing when nothing is left.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = trimmed(*text, TrimSet::whitespaces);
  if (t.empty()) return std::nullopt;
  return t;
}

using linktext::isToken;

// A decimal integer: an optional sign, then digits only, within 64 bits.
std::optional<std::int64_t> readInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::string_view source = text[0] == '+' ? digits : text;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(source.data(), source.data() + source.size(), value);
  if (error != std::errc() || end != source.data() + source.size()) return std::nullopt;
  return value;
}

struct FoundURL {
  std::string token;
  QueryItems query;
};

// The link after the first occurrence of `prefix`: it ends at the first white
// space; its token is the first non-empty path piece, its query what follows
// the first "?".
std::optional<FoundURL> firstURL(std::string_view prefix, std::string_view text) {
  const auto at = text.find(prefix);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(at + prefix.size());

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(rest.data());
  const auto length = static_cast<std::int32_t>(rest.size());
  std::int32_t end = 0;
  while (end < length) {
    std::int32_t next = end;
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, next, length, c);
    if (isInTrimSet(static_cast<char32_t>(c), TrimSet::whitespacesAndNewlines)) break;
    end = next;
  }
  const std::string_view tail = rest.substr(0, static_cast<std::size_t>(end));

  const auto question = tail.find('?');
  const std::string_view path = tail.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : tail.substr(question + 1);

  std::string_view token;
  const auto first = path.find_first_not_of("/#");
  if (first != std::string_view::npos) {
    const auto last = path.find_first_of("/#", first);
    token = path.substr(first, last == std::string_view::npos ? std::string_view::npos : last - first);
  }
  return FoundURL{trimmed(token, TrimSet::whitespaces), queryItems(query)};
}

const Regex& shareLinkPattern() {
  static const Regex pattern(R"((?:plimo://p/|https?://[^\s/]+/(?:v1/)?p/)([A-Za-z0-9_-]+)[#?](\S+))");
  return pattern;
}

// The web share link of a playlist (or its "plimo://p/" short form); the key
// may stand in the fragment or the query.
std::optional<MusicLink> shareLink(std::string_view text) {
  const auto match = shareLinkPattern().firstMatch(text);
  if (!match) return std::nullopt;
  std::string rest = match->group(2).value_or("");
  std::replace(rest.begin(), rest.end(), '#', '&');
  auto key = nonEmpty(item(queryItems(rest), "k"));
  if (!key) return std::nullopt;
  return MusicLink(MusicLink::PlaylistInvite{match->group(1).value_or(""), std::move(key), "Плейлист", std::nullopt,
                                             std::nullopt, false});
}

}  // namespace

std::optional<std::int64_t> MusicLink::PlaylistInvite::shownTrackCount() const {
  // Far more than a person keeps in one playlist, far less than the
  // counts a made-up link claims.
  constexpr std::int64_t kMostTracks = 100'000;
  if (!trackCount || *trackCount < 0 || *trackCount > kMostTracks) return std::nullopt;
  return trackCount;
}

const std::string& MusicLink::token() const {
  if (const auto* t = track()) return t->token;
  return playlist()->token;
}

std::optional<MusicLink> MusicLink::parse(std::string_view inMessage) {
  // The plain substring test keeps texts without links cheap.
  if (inMessage.find("plimo://p") == std::string_view::npos && inMessage.find("/p/") == std::string_view::npos) {
    return std::nullopt;
  }
  std::string text(inMessage);
  std::replace(text.begin(), text.end(), '\n', ' ');

  // A track link decides the result even when its token is bad.
  if (auto found = firstURL("plimo://playlist-track/", text)) {
    if (!isToken(found->token)) return std::nullopt;
    const auto& q = found->query;
    Track t;
    t.token = std::move(found->token);
    t.keyB64 = nonEmpty(item(q, "k"));
    t.title = nonEmpty(item(q, "t")).value_or("Трек");
    t.artist = nonEmpty(item(q, "a"));
    if (const auto d = item(q, "d")) {
      if (const auto ms = readInteger(*d); ms && *ms >= 1) t.durationMs = ms;
    }
    const std::string save = trimmed(item(q, "s").value_or("1"), TrimSet::whitespaces);
    t.allowSave = !(save == "0" || save == "false");
    return MusicLink(std::move(t));
  }

  if (auto found = firstURL("plimo://playlist-invite/", text)) {
    if (!isToken(found->token)) return std::nullopt;
    const auto& q = found->query;
    PlaylistInvite p;
    p.token = std::move(found->token);
    p.keyB64 = nonEmpty(item(q, "k"));
    p.title = nonEmpty(item(q, "t")).value_or("Плейлист");
    p.owner = nonEmpty(item(q, "o"));
    if (const auto n = item(q, "n")) p.trackCount = readInteger(*n);
    p.editor = item(q, "role") == "editor";
    return MusicLink(std::move(p));
  }

  return shareLink(text);
}

std::string MusicLink::trackBody(std::string_view token, const Bytes& key, std::string_view title,
                                 const std::optional<std::string>& artist, bool allowSave,
                                 std::optional<std::int64_t> durationMs) {
  std::string body = "plimo://playlist-track/";
  body += token;
  body += "?k=" + encodeValue(base64UrlEncodeUnpadded(key));
  body += "&t=" + encodeValue(title);
  body += "&a=" + encodeValue(artist.value_or(""));
  body += allowSave ? "&s=1" : "&s=0";
  if (durationMs && *durationMs >= 1) body += "&d=" + std::to_string(*durationMs);
  return body;
}

std::string MusicLink::inviteBody(std::string_view token, const Bytes& key, std::string_view title,
                                  std::int64_t trackCount, bool editor, const std::optional<std::string>& owner) {
  std::string body = "plimo://playlist-invite/";
  body += token;
  body += "?k=" + encodeValue(base64Encode(key));
  body += "&t=" + encodeValue(title);
  body += "&n=" + std::to_string(trackCount);
  body += editor ? "&role=editor" : "&role=viewer";
  if (const auto o = nonEmpty(owner)) body += "&o=" + encodeValue(*o);
  return body;
}

std::string MusicLink::shareURL(std::string_view apiBase, std::string_view token, const Bytes& key) {
  std::string url(apiBase);
  url += "/p/";
  url += token;
  url += "#k=" + percentEncode(base64Encode(key), unreserved).value_or("");
  return url;
}

std::string MusicLink::tracksWord(std::int64_t n) {
  // C++ remainders truncate like the rule expects: negative counts fall through.
  const std::int64_t mod10 = n % 10;
  const std::int64_t mod100 = n % 100;
  if (mod10 == 1 && mod100 != 11) return "трек";
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return "трека";
  return "треков";
}

std::string MusicLink::listPreview() const {
  if (const auto* p = playlist()) {
    std::string line = "🎶 " + p->title;
    // The chat list says what the link says, however many tracks that is;
    // only a negative count is left out.
    if (p->trackCount && *p->trackCount >= 0)
      line += " · " + std::to_string(*p->trackCount) + " " + tracksWord(*p->trackCount);
    if (p->owner) line += " · " + *p->owner;
    return line;
  }
  const auto& t = *track();
  std::string line = "🎵 ";
  line += t.artist ? *t.artist + " – " + t.title : t.title;
  if (t.durationMs) {
    char clock[64];
    std::snprintf(clock, sizeof clock, "%" PRId64 ":%02" PRId64, *t.durationMs / 60000, (*t.durationMs / 1000) % 60);
    line += " · ";
    line += clock;
  }
  return line;
}

}  // namespace plimo
