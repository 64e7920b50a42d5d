/*
 * Recognises links of the "plimo" scheme and turns them into one of the four PlimoLink forms.
 * parse first lets invite search the trimmed text with two patterns, and only when that finds
 * nothing does splitUri check and take apart the whole text as a URI. The host then chooses the
 * form: "channel" leads to a channel id, and other hosts are tried as a public handle. Failure at
 * a step is reported as an empty optional, without a reason.
 */
#include "PlimoModels/PlimoLink.h"

#include "PlimoModels/LinkText.h"
#include "PlimoModels/PercentEncoding.h"
#include "PlimoModels/Regex.h"
#include "PlimoModels/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace plimo {

namespace {

using linktext::isAsciiAlnum;
using linktext::isHexDigit;
using linktext::isToken;

// True when every character is unreserved, a sub-delimiter, one of `extra`,
// or part of a well-formed "%XX" escape (RFC 3986).
bool isUriRun(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (text.size() - i < 3 || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
      continue;
    }
    const bool unreserved = isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    // strchr also finds the terminating zero of its string, so a NUL character has to be excluded
    // first.
    const bool subDelimiter = c != '\0' && std::strchr("!$&'()*+,;=", c) != nullptr;
    const bool allowedExtra = extra.find(c) != std::string_view::npos;
    if (!unreserved && !subDelimiter && !allowedExtra) return false;
  }
  return true;
}

// The parts of an absolute URI that deep links read. Scheme and host keep
// their case: "PLIMO" is not "plimo" and "Channel" is not "channel".
struct UriParts {
  std::string scheme;
  std::optional<std::string> host;     // percent-decoded
  std::vector<std::string> pathParts;  // decoded, without empty parts and "/"
};

std::optional<UriParts> splitUri(std::string_view text) {
  UriParts parts;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  const bool schemeValid =
      (scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z');
  if (!schemeValid || !std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return isAsciiAlnum(c) || c == '+' || c == '-' || c == '.';
      })) {
    return std::nullopt;
  }
  parts.scheme = std::string(scheme);

  std::string_view rest = text.substr(colon + 1);
  // The fragment goes before the query because it may itself contain "?"; in "a#b?c" there is no
  // query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    if (!isUriRun(rest.substr(hash + 1), ":@/?")) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    if (!isUriRun(rest.substr(question + 1), ":@/?")) return std::nullopt;
    rest = rest.substr(0, question);
  }

  std::string_view path = rest;
  if (rest.starts_with("//")) {
    const auto authorityEnd = rest.find('/', 2);
    std::string_view authority = rest.substr(2, authorityEnd == std::string_view::npos ? std::string_view::npos : authorityEnd - 2);
    path = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    // User information is checked and discarded; a second "@" makes the text invalid.
    if (const auto at = authority.find('@'); at != std::string_view::npos) {
      if (authority.find('@', at + 1) != std::string_view::npos) return std::nullopt;
      if (!isUriRun(authority.substr(0, at), ":")) return std::nullopt;
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // A bracketed host contains colons, so the port is looked for after the "]". The brackets stay
    // part of the host.
    if (authority.starts_with('[')) {
      const auto close = authority.find(']');
      if (close == std::string_view::npos || !isUriRun(authority.substr(1, close - 1), ":")) return std::nullopt;
      host = authority.substr(0, close + 1);
      port = authority.substr(close + 1);
    } else if (const auto portColon = authority.find(':'); portColon != std::string_view::npos) {
      host = authority.substr(0, portColon);
      port = authority.substr(portColon);
      if (!isUriRun(host, "")) return std::nullopt;
    } else if (!isUriRun(host, "")) {
      return std::nullopt;
    }
    // port still includes its colon here. A colon with no digits passes, and the number itself is
    // not used.
    if (!port.empty() &&
        (port[0] != ':' || !std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; }))) {
      return std::nullopt;
    }
    // Decoding waits until the delimiters have been found, so an escaped "%2F" or "%3A" cannot
    // move the border of the host.
    auto decodedHost = percentDecode(host);
    if (!decodedHost) return std::nullopt;
    parts.host = std::move(*decodedHost);
  }

  if (!isUriRun(path, ":@/")) return std::nullopt;
  std::size_t start = 0;
  // An empty path makes one harmless pass, as does the end of a path with a trailing slash.
  // "/42//post/" yields "42" and "post".
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string_view piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!piece.empty()) {
      auto decoded = percentDecode(piece);
      if (!decoded) return std::nullopt;
      if (*decoded != "/") parts.pathParts.push_back(std::move(*decoded));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// The pattern asks for a lower-case letter and 3 to 31 more characters, so a handle has 4 to 32.
// The static is built once, on the first call.
const Regex& handlePattern() {
  static const Regex pattern("^[a-z][a-z0-9_]{3,31}$");
  return pattern;
}

const Regex& groupInvitePattern() {
  static const Regex pattern(R"(plimo://group-invite/([^?\s]+)(?:\?[^\s]*k=([^&\s]+))?)");
  return pattern;
}

// Unlike the group pattern this one does not stop at "?", so a query becomes part of the text that
// isToken judges.
const Regex& channelInvitePattern() {
  static const Regex pattern(R"(plimo://channel-invite/([^\s]+))");
  return pattern;
}

// Words that name places in the app and can never be channel handles.
constexpr std::array<std::string_view, 21> kReservedWords = {
    "invite", "channel", "channels", "group", "groups", "playlist", "admin",
    "thread", "chat", "user", "call", "story", "settings", "search", "p",
    "group_invite", "channel_invite", "playlist_invite", "playlist_track", "admin_login", "handle"};

}  // namespace

std::optional<std::string> PlimoLink::token() const {
  if (const auto* invite = channelInvite()) return invite->token;
  if (const auto* invite = groupInvite()) return invite->token;
  return std::nullopt;
}

std::optional<PlimoLink> PlimoLink::invite(std::string_view inMessage) {
  // Both patterns contain this text, so most messages are answered without copying or running a
  // regex.
  if (inMessage.find("-invite/") == std::string_view::npos) return std::nullopt;
  std::string text(inMessage);
  std::replace(text.begin(), text.end(), '\n', ' ');

  // Only the first match of each pattern counts; a bad token there is not
  // retried further on.
  if (const auto match = groupInvitePattern().firstMatch(text)) {
    auto token = match->group(1).value_or("");
    if (isToken(token)) return PlimoLink(GroupInvite{std::move(token), match->group(2).value_or("")});
  }
  if (const auto match = channelInvitePattern().firstMatch(text)) {
    auto token = match->group(1).value_or("");
    if (isToken(token)) return PlimoLink(ChannelInvite{std::move(token)});
  }
  return std::nullopt;
}

std::optional<PlimoLink> PlimoLink::parse(std::string_view text) {
  const std::string trimmedText = trimmed(text, TrimSet::whitespacesAndNewlines);
  if (auto found = invite(trimmedText)) return found;

  const auto uri = splitUri(trimmedText);
  if (!uri || uri->scheme != "plimo") return std::nullopt;
  const auto& parts = uri->pathParts;

  if (uri->host == "channel") {
    if (parts.empty()) return std::nullopt;
    // A second trim is needed because the part is percent-decoded: "%20" has become a blank and
    // would otherwise count as an id.
    std::string id = trimmed(parts[0], TrimSet::whitespaces);
    if (id.empty()) return std::nullopt;
    std::optional<std::string> post;
    if (parts.size() >= 3 && parts[1] == "post" && !parts[2].empty()) post = parts[2];
    return PlimoLink(Channel{std::move(id), std::move(post)});
  }

  std::string handle = lowercased(uri->host.value_or(""));
  // Turns "news-room" into "news_room", and also "group-invite" into the reserved "group_invite",
  // so an invitation that invite() refused is not taken for a handle. "Channel" ends the same way,
  // through lower-casing.
  std::replace(handle.begin(), handle.end(), '-', '_');
  if (std::find(kReservedWords.begin(), kReservedWords.end(), handle) != kReservedWords.end()) return std::nullopt;
  // The whole text must match: "$" alone would also accept a final line feed.
  if (!handlePattern().matchesWhole(handle)) return std::nullopt;
  std::optional<std::string> post;
  if (!parts.empty() && !parts[0].empty()) post = parts[0];
  return PlimoLink(ChannelHandle{std::move(handle), std::move(post)});
}

}  // namespace plimo
