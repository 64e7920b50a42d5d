#pragma once

// Percent-encoding of texts that endpoints place into request paths and
// queries themselves, beside APIClient::pathSegment().

#include <optional>
#include <string>
#include <string_view>

namespace plimo {

// Letters and digits stay, and so do the ASCII characters of `alsoKeep`;
// every other byte of the UTF-8 text becomes "%" and two upper-case hex
// digits. A URL carries only ASCII, so letters and digits outside ASCII
// travel as their UTF-8 escapes too (what any URL holding them carries).
// Nothing when the text is not well-formed UTF-8.
std::optional<std::string> encodeAlphanumeric(std::string_view text, std::string_view alsoKeep = {});

// A query name or value: everything but the unreserved characters (letters,
// digits, "-", ".", "_", "~") is escaped, "+" and "&" included, so no server
// reads a "+" as a space or a value as two items. Bytes that are not UTF-8
// are escaped one by one.
std::string queryComponent(std::string_view text);

}  // namespace plimo
