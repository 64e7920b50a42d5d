// The library screen's refresh loop against the test server: the first pass
// loads a playlist opened for the first time, later passes reload it, and a
// change of the opened playlist starts a pass at once.

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoMac/Music/MusicLibrary.h"
#include "PlimoMac/Music/MusicLibraryScreen.h"
#include "Support/ViewState.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

class MusicLibraryRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    MusicLibrary::shared().reset();
    MusicLibraryScreen::setRefreshInterval(std::chrono::milliseconds(150));
    const TestDevice device = server.createAccount("alice");
    api = std::make_shared<APIClient>(ServerConfig{server.apiBase(), server.wsURL()});
    api->setDeviceToken(device.token);
    MusicSession session;
    session.api = api;
    MusicLibrary::shared().start(session);
    // The session's own first refresh is not the screen's.
    waitUntil([&] { return count("GET", "/v1/playlists") >= 1; }, 5000);
  }
  void TearDown() override {
    MusicLibraryScreen::setRefreshInterval(MusicLibraryScreen::kRefreshInterval);
    MusicLibrary::shared().reset();
    drainPostedEvents();
  }
  std::size_t count(const std::string& method, const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.method == method && r.path == path) ++n;
    return n;
  }

  TestServer server;
  std::shared_ptr<APIClient> api;
  ViewState view;
};

}  // namespace

TEST_F(MusicLibraryRefresh, FirstPassLoadsTheOpenedPlaylistAndBackStartsAPassAtOnce) {
  view.state().setOpenedPlaylistID("p-unknown");
  const std::size_t lists = count("GET", "/v1/playlists");
  {
    MusicLibraryScreen screen;
    screen.setState(&view.state());
    // A playlist not loaded yet is asked for in the first pass.
    ASSERT_TRUE(waitUntil([&] { return count("GET", "/v1/playlists/p-unknown") >= 1; }, 5000));
    EXPECT_GE(count("GET", "/v1/playlists"), lists + 1);
    // The loop goes on: more passes follow while the screen is shown.
    const std::size_t passes = count("GET", "/v1/playlists");
    ASSERT_TRUE(waitUntil([&] { return count("GET", "/v1/playlists") >= passes + 2; }, 5000));

    // Back: a new pass starts without waiting for the interval.
    // Once the pass under way has ended, the loop sleeps for an hour.
    MusicLibraryScreen::setRefreshInterval(std::chrono::hours(1));
    std::size_t before = 0;
    ASSERT_TRUE(waitUntil([&] {
      const std::size_t now = count("GET", "/v1/playlists");
      waitUntil([] { return false; }, 400);
      before = count("GET", "/v1/playlists");
      return before == now;
    }, 8000));
    screen.back();
    ASSERT_TRUE(waitUntil([&] { return count("GET", "/v1/playlists") >= before + 1; }, 5000)) << count("GET", "/v1/playlists") - before;
  }
  // Gone with the screen: no further pass.
  const std::size_t after = count("GET", "/v1/playlists");
  waitUntil([] { return false; }, 300);
  EXPECT_EQ(count("GET", "/v1/playlists"), after);
}
