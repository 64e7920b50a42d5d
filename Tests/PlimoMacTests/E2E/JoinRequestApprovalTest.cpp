// A join request decided through the app's own screens on the test server:
// someone asks to join a group that wants approval with its invite link; the
// group's owner, signed in on this computer, sees the banner over the group
// chat, opens the requests in the inspector and accepts; the server lets the
// person in, and the owner's member list shows them.

#include "Support/WindowApp.h"
#include "PlimoTransport/APIClient.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

bool listsChat(const AppState& state, const ThreadID& thread) {
  const auto threads = state.threads();
  return std::any_of(threads.begin(), threads.end(), [&](const ChatThread& t) { return t.id == thread; });
}

}  // namespace

TEST(GroupAdminEndToEnd, AJoinRequestAcceptedInTheInspectorLetsThePersonIn) {
  TestServer server;
  const TestDevice owner = server.createAccount("u-owner");
  const TestDevice asker = server.createAccount("u-asker");
  server.hook("POST", QStringLiteral("/test/groups"),
              Json{{"group_id", "club"}, {"name", "Книжный клуб"}, {"requires_approval", true},
                   {"members", {{{"user_id", "u-owner"}, {"role", "owner"}}}}});
  server.hook("POST", QStringLiteral("/test/groups/club/invites"), Json{{"token", "club-link"}});

  // The person asks with the group's link: a request, not a membership.
  const ServerConfig config{server.apiBase(), server.wsURL()};
  auto askerApi = std::make_shared<APIClient>(config);
  askerApi->setDeviceToken(asker.token);
  const InviteAcceptDTO asked = await(askerApi->acceptGroupInvite("club-link"));
  EXPECT_EQ(asked.requested, true);

  QTemporaryDir folder(outputDir() + QStringLiteral("/e2e-join-XXXXXX"));
  WindowApp app(server, folder, owner, QSize(1280, 760));
  ASSERT_NE(app.window, nullptr);
  ASSERT_TRUE(waitUntil([&] { return app.window->isExposed(); }, 5000));
  const ThreadID chat("group:club");
  // The group's chat, as its first message would have made it.
  ASSERT_TRUE(waitUntil([&] { return app.state->directory()->rosterLoaded(); }, 15000));
  if (!listsChat(*app.state, chat)) {
    auto threads = app.state->threads();
    threads.insert(threads.begin(), ChatThread{.id = chat, .kind = ThreadKind::group, .title = "Книжный клуб"});
    app.state->chatList()->setThreads(threads);
  }
  app.state->navigation()->setSelectedThreadID(chat);

  // The group chat shows the banner to its owner; it opens the requests.
  QQuickItem* show = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (show = app.shown(QStringLiteral("joinBannerShow"))) != nullptr; }, 15000));
  QQuickItem* bannerText = app.shown(QStringLiteral("joinBannerText"));
  ASSERT_NE(bannerText, nullptr);
  EXPECT_EQ(bannerText->property("text").toString(), "1 заявка на вступление");
  spin(300);  // laid out and drawn
  app.window->grabWindow().save(outputDir() + QStringLiteral("/e2e-join-banner.png"));
  app.click(show);
  EXPECT_TRUE(app.state->navigation()->inspectorVisible());
  EXPECT_EQ(app.state->navigation()->inspectorMode(), InspectorMode::joinRequests);

  QQuickItem* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = app.shown(QStringLiteral("request-u-asker"))) != nullptr; }, 5000));
  spin(300);  // the inspector has slid in
  app.window->grabWindow().save(outputDir() + QStringLiteral("/e2e-join-request.png"));
  QQuickItem* accept = findShownItem(row, QStringLiteral("accept"));
  ASSERT_NE(accept, nullptr);
  app.click(accept);

  // The row goes at once; the server admits the person, and the owner's
  // member list, reloaded after the decision, names them.
  EXPECT_EQ(app.shown(QStringLiteral("request-u-asker")), nullptr);
  const auto approvals = [&] {
    const auto requests = server.requests();
    return std::count_if(requests.begin(), requests.end(), [](const RecordedRequest& r) {
      return r.method == "POST" && r.path == "/v1/groups/club/join-requests/u-asker/approve";
    });
  };
  ASSERT_TRUE(waitUntil([&] { return approvals() == 1; }, 10000));
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto& members = app.state->directory()->groupMembers();
        const auto it = members.find("club");
        return it != members.end() && std::any_of(it->second.begin(), it->second.end(),
                                                   [](const GroupMemberDTO& m) { return m.user_id == "u-asker"; });
      },
      10000));
  const auto groups = await(askerApi->myGroups());
  EXPECT_TRUE(std::any_of(groups.begin(), groups.end(), [](const GroupSummaryDTO& g) { return g.group_id == "club"; }));
  EXPECT_EQ(app.shown(QStringLiteral("joinBannerShow")), nullptr);
}
