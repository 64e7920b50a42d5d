#pragma once

#include "PlimoModels/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace plimo {

// Standard base64 (RFC 4648 section 4) with "=" padding.
std::string base64Encode(const Bytes& bytes);

// URL-safe base64 (RFC 4648 section 5) without padding.
std::string base64UrlEncodeUnpadded(const Bytes& bytes);

// The one lenient reader for base64 from the server, the phone, links and
// payloads: trims surrounding Unicode white space and line breaks, accepts the
// standard and URL-safe alphabets (mixed), with or without padding.
std::optional<Bytes> base64Any(std::string_view text);

// Like base64Any, but without trimming: any white space makes the text
// invalid. For formats whose members must be exact (sealed blobs, group keys).
std::optional<Bytes> base64AnyUntrimmed(std::string_view text);

}  // namespace plimo
