// Links in message text: deep links (channels, handles, invitations) and
// music links (tracks, playlist invitations, web shares). What a text parses
// to must survive being written out again as a link and parsed back, and
// surrounding white space must not change the result.

#include "FuzzSupport.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoModels/PercentEncoding.h"
#include "PlimoModels/PlimoLink.h"
#include "PlimoModels/UnicodeText.h"

#include <optional>
#include <string>

namespace {

using namespace plimo;

constexpr AsciiSet kUnreserved{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"};

std::string segment(const std::string& text) {
  const auto encoded = percentEncode(text, kUnreserved);
  FUZZ_CHECK(encoded.has_value());  // parsed parts are well-formed UTF-8
  return *encoded;
}

// The link text that names the same place; nothing when the parsed value
// cannot be written back (a group key holding "k=" reads differently).
std::optional<std::string> linkText(const PlimoLink& link) {
  if (const auto* channel = link.channel())
    return "plimo://channel/" + segment(channel->id) + (channel->postID ? "/post/" + segment(*channel->postID) : "");
  if (const auto* handle = link.channelHandle())
    return "plimo://" + handle->handle + (handle->postID ? "/" + segment(*handle->postID) : "");
  if (const auto* invite = link.channelInvite()) return "plimo://channel-invite/" + invite->token;
  const auto* invite = link.groupInvite();
  if (invite->key.find("k=") != std::string::npos) return std::nullopt;
  return "plimo://group-invite/" + invite->token + (invite->key.empty() ? "" : "?k=" + invite->key);
}

void checkDeepLinks(std::string_view text) {
  const auto link = PlimoLink::parse(text);
  FUZZ_CHECK(PlimoLink::parse(" \n" + std::string(text) + "\t ") == link);
  // A text that holds an invitation is read as that invitation.
  if (const auto invite = PlimoLink::invite(text); invite && trimmed(text, TrimSet::whitespacesAndNewlines) == text)
    FUZZ_CHECK(link == invite);
  if (!link) return;
  FUZZ_CHECK(link->token().has_value() ==
             (link->kind() == PlimoLink::Kind::channelInvite || link->kind() == PlimoLink::Kind::groupInvite));
  if (const auto written = linkText(*link)) FUZZ_CHECK(PlimoLink::parse(*written) == link);
}

std::optional<Bytes> key(const std::optional<std::string>& keyB64) {
  auto bytes = keyB64 ? base64Any(*keyB64) : std::nullopt;
  if (bytes && bytes->empty()) return std::nullopt;
  return bytes;
}

bool writable(const std::optional<std::string>& text) { return !text || isValidUtf8(*text); }

void checkMusicLinks(std::string_view text) {
  const auto link = MusicLink::parse(text);
  if (!link) return;
  (void)link->listPreview();

  if (const auto* track = link->track()) {
    if (!writable(track->title) || !writable(track->artist)) return;
    const auto again = MusicLink::parse(MusicLink::trackBody(track->token, key(track->keyB64).value_or(Bytes{}),
                                                             track->title, track->artist, track->allowSave,
                                                             track->durationMs));
    FUZZ_CHECK(again && again->track());
    const auto& t = *again->track();
    FUZZ_CHECK(t.token == track->token && t.title == track->title && t.artist == track->artist);
    FUZZ_CHECK(t.durationMs == track->durationMs && t.allowSave == track->allowSave);
    FUZZ_CHECK(key(t.keyB64) == key(track->keyB64));
    return;
  }

  const auto* playlist = link->playlist();
  if (!writable(playlist->title) || !writable(playlist->owner)) return;
  const auto again =
      MusicLink::parse(MusicLink::inviteBody(playlist->token, key(playlist->keyB64).value_or(Bytes{}), playlist->title,
                                             playlist->trackCount.value_or(0), playlist->editor, playlist->owner));
  FUZZ_CHECK(again && again->playlist());
  const auto& p = *again->playlist();
  FUZZ_CHECK(p.token == playlist->token && p.title == playlist->title && p.owner == playlist->owner);
  FUZZ_CHECK(p.trackCount == playlist->trackCount.value_or(0) && p.editor == playlist->editor);
  FUZZ_CHECK(key(p.keyB64) == key(playlist->keyB64));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::textOf(data, size);
  checkDeepLinks(text);
  checkMusicLinks(text);
  return 0;
}
