#pragma once

// The calls' media server of local runs: with PLIMO_TESTSERVER_MEDIA=1 the
// test server hosts the forwarding fake media server on 127.0.0.1 and hands
// out its address, so calls between local clients carry real (encrypted)
// media. Without it calls get an address no client reaches, as before.

#include <optional>
#include <string>

namespace testserver {

// The media server's address with `token` admitted for `identity` in the
// room `room`; none when local media is off.
std::optional<std::string> localMediaServer(const std::string& token, const std::string& identity,
                                            const std::string& room);

}  // namespace testserver
