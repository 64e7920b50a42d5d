// The library screen's refresh loop against the test server: the first pass
// loads a playlist opened for the first time, later passes reload it, and a
// change of the opened playlist starts a pass at once.

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Views/Music/MusicLibraryScreen.h"
#include "Support/ViewState.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

class MusicLibraryRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    MusicLibrary::shared().reset();
    const TestDevice device = server.createAccount("alice");
    api = std::make_shared<APIClient>(ServerConfig{server.apiBase(), server.wsURL()});
    api->setDeviceToken(device.token);
    MusicSession session;
    session.api = api;
    MusicLibrary::shared().start(session);
    // The session's own first refresh is not the screen's.
    waitUntil([&] { return count("GET", "/v1/playlists") >= 1; }, 5000);
    timersBefore = view.clock().pendingTimers();
  }
  void TearDown() override {
    MusicLibrary::shared().reset();
    drainPostedEvents();
  }
  std::size_t count(const std::string& method, const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.method == method && r.path == path) ++n;
    return n;
  }
  // The loop has ended its pass and waits for the interval on the app's clock.
  bool asleep() {
    return waitUntil([&] { return view.clock().pendingTimers() > timersBefore; }, 5000);
  }

  TestServer server;
  std::shared_ptr<APIClient> api;
  ViewState view;
  std::size_t timersBefore = 0;
};

}  // namespace

TEST_F(MusicLibraryRefresh, FirstPassLoadsTheOpenedPlaylistAndBackStartsAPassAtOnce) {
  view.state().player()->setOpenedPlaylistID("p-unknown");
  const std::size_t lists = count("GET", "/v1/playlists");
  {
    MusicLibraryLogic screen;
    screen.setState(&view.state());
    // A playlist not loaded yet is asked for in the first pass.
    ASSERT_TRUE(waitUntil([&] { return count("GET", "/v1/playlists/p-unknown") >= 1; }, 5000));
    EXPECT_GE(count("GET", "/v1/playlists"), lists + 1);
    ASSERT_TRUE(asleep());
    // The loop goes on: a pass follows each interval while the screen is shown.
    for (int pass = 1; pass <= 2; ++pass) {
      const std::size_t passes = count("GET", "/v1/playlists");
      view.clock().advance(MusicLibraryLogic::kRefreshInterval);
      ASSERT_TRUE(waitUntil([&] { return count("GET", "/v1/playlists") == passes + 1; }, 5000)) << pass;
      ASSERT_TRUE(asleep()) << pass;
    }

    // Back: a new pass starts without waiting for the interval.
    const std::size_t before = count("GET", "/v1/playlists");
    screen.back();
    ASSERT_TRUE(waitUntil([&] { return count("GET", "/v1/playlists") == before + 1; }, 5000));
    ASSERT_TRUE(asleep());
  }
  // Gone with the screen: its wait is over, and the interval brings no pass.
  EXPECT_EQ(view.clock().pendingTimers(), timersBefore);
  const std::size_t after = count("GET", "/v1/playlists");
  view.clock().advance(MusicLibraryLogic::kRefreshInterval);
  drainPostedEvents();
  EXPECT_EQ(count("GET", "/v1/playlists"), after);
}
