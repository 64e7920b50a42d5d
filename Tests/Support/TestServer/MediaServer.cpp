#include "MediaServer.h"

#include "FakeMediaServer/FakeMediaServer.h"

#include <QtGlobal>

#include <memory>

namespace testserver {

std::optional<std::string> localMediaServer(const std::string& token, const std::string& identity,
                                            const std::string& room) {
  static const bool enabled = qEnvironmentVariableIntValue("PLIMO_TESTSERVER_MEDIA") == 1;
  if (!enabled) return std::nullopt;
  // Started on first use and kept for the process, which ends with its parent.
  static std::unique_ptr<plimo::test::FakeMediaServer> server = [] {
    plimo::test::FakeMediaServer::Script script;
    script.media = true;
    script.token = "";  // only admitted tokens
    script.lifetime = std::chrono::hours(12);
    return std::make_unique<plimo::test::FakeMediaServer>(script);
  }();
  server->admit(token, identity, room);
  return server->url();
}

}  // namespace testserver
