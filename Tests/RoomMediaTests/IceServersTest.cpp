// The media server's relay list as the WebRTC engine takes it: schemes,
// encoded credentials, and entries that are left out.

#include "PlimoMac/Room/IceServers.h"

#include <gtest/gtest.h>

using namespace plimo::room;

namespace {

signal::ICEServer iceServer(std::vector<std::string> urls, std::string user = {}, std::string credential = {}) {
  signal::ICEServer server;
  for (auto& url : urls) server.add_urls(std::move(url));
  server.set_username(std::move(user));
  server.set_credential(std::move(credential));
  return server;
}

}  // namespace

TEST(IceServers, TurnsTheJoinsServersIntoEngineAddresses) {
  google::protobuf::RepeatedPtrField<signal::ICEServer> servers;
  *servers.Add() = iceServer({"stun:stun.example.com:3478", "stun:second.example.com:3478"});
  *servers.Add() = iceServer({"turn:turn.example.com:3478?transport=udp", "turns:turn.example.com:443?transport=tcp"},
                             "1700000000:u-me", "p@ss/w:rd+=");
  *servers.Add() = iceServer({"TURN:[2001:db8::1]:3478"}, "u", "p");
  // Left out: not an ICE scheme, a path or credentials of its own in the
  // address, a query other than the transport, no host.
  *servers.Add() = iceServer({"https://turn.example.com", "turn:evil@turn.example.com:3478",
                              "turn:turn.example.com:3478/x", "turn:turn.example.com:3478?transport=udp&x=1",
                              "turn:", "turn"},
                             "u", "p");
  const IceServerUris uris = iceServerUris(servers);
  EXPECT_EQ(uris.stun, "stun://stun.example.com:3478");
  const std::vector<std::string> expected{
      "turn://1700000000%3Au-me:p%40ss%2Fw%3Ard%2B%3D@turn.example.com:3478?transport=udp",
      "turns://1700000000%3Au-me:p%40ss%2Fw%3Ard%2B%3D@turn.example.com:443?transport=tcp",
      "turn://u:p@[2001:db8::1]:3478",
  };
  EXPECT_EQ(uris.turn, expected);
  EXPECT_EQ(iceServerUris({}).turn.size(), 0u);
  EXPECT_FALSE(iceServerUris({}).stun);
}
