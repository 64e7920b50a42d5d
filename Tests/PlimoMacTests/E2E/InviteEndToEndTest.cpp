// Invite links through the window against the test server: a card in a chat
// resolves its link, a click opens the sheet, and only the user's click on
// the sheet's button files the join request; a link the server no longer
// knows is dead; a failed resolve offers "Повторить", which loads again; and
// a group that lets everyone in opens at the top of the chat list.

#include "Support/WindowApp.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

#include <functional>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

std::size_t countOf(TestServer& server, const std::string& method, const std::string& path) {
  std::size_t n = 0;
  for (const RecordedRequest& r : server.requests()) n += r.method == method && r.path == path ? 1 : 0;
  return n;
}

// A request of the window's own server client that has come back: what the
// window had asked before it (on the same thread, earlier) has reached the
// server by then.
void passLaterRequest(AppState& state) { await(state.api()->listDevices()); }

ChatMessage linkMessage(const std::string& id, const std::string& body) {
  ChatMessage m;
  m.id = MessageID(id);
  m.threadID = ThreadID("peer:u-anna");
  m.kind = MessageKind::text;
  m.senderID = UserID("u-anna");
  m.body = body;
  m.state = DeliveryState::delivered;
  m.sentAt = Date::sinceUnixEpoch(static_cast<double>(QDateTime::currentSecsSinceEpoch()));
  return m;
}

}  // namespace

TEST(InviteEndToEnd, CardSheetAndAJoinRequestFiledOnlyByTheClick) {
  TestServer server;
  const TestDevice me = server.createAccount("u-me");
  server.createUser("u-anna", "Анна");
  server.hook("POST", QStringLiteral("/test/groups"),
              Json{{"group_id", "g-ski"},
                   {"name", "Лыжный клуб"},
                   {"requires_approval", true},
                   {"members", Json::array({Json{{"user_id", "u-anna"}, {"role", "owner"}}})}});
  server.hook("POST", QStringLiteral("/test/groups/g-ski/invites"), Json{{"token", "ski-token"}});
  QTemporaryDir folder(outputDir() + QStringLiteral("/invite-e2e-XXXXXX"));
  WindowApp app(server, folder, me, QSize(1180, 860));
  ASSERT_NE(app.window, nullptr);
  app.window->show();
  AppState& state = *app.state;
  ASSERT_TRUE(waitUntil([&] { return state.api() != nullptr; }));

  ChatThread anna{.id = ThreadID("peer:u-anna"), .kind = ThreadKind::peer, .title = "Анна"};
  anna.lastActivity = Date::sinceUnixEpoch(static_cast<double>(QDateTime::currentSecsSinceEpoch()));
  state.chatList()->setThreads({anna});
  state.messageState()->setMessages(anna.id, {linkMessage("m-1", "Приходи к нам: plimo://group-invite/ski-token"),
                              linkMessage("m-2", "plimo://group-invite/gone-token")});
  state.navigation()->setSelectedThreadID(anna.id);

  // Both cards resolve when shown; the unknown token is dead.
  ASSERT_TRUE(waitUntil([&] { return state.links()->invitePreviews().size() == 2; }));
  EXPECT_EQ(state.links()->invitePreviews().at("gone-token"), InviteLoad{InviteLoad::Dead{}});
  const auto* preview = std::get_if<InvitePreview>(&state.links()->invitePreviews().at("ski-token").state);
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->requiresApproval);
  const std::size_t resolves = countOf(server, "POST", "/v1/groups/invites/resolve");
  EXPECT_EQ(resolves, 2u);

  // A click on the card opens the sheet; nothing is joined by looking.
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("inviteBubble")) != nullptr; }));
  // The club's card as the chat shows it now (the list may have made its
  // row again since the last look).
  const auto clubCard = [&] {
    QQuickItem* card = nullptr;
    std::function<void(QQuickItem*)> look = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (item->objectName() == QStringLiteral("inviteCardTitle") &&
          item->property("text").toString() == QStringLiteral("Лыжный клуб"))
        card = item;
      for (QQuickItem* child : item->childItems()) look(child);
    };
    waitUntil([&] {
      look(app.window->contentItem());
      return card != nullptr;
    });
    return card;
  };
  // The list may still be settling into place: click where the card is now
  // until the sheet is up (a click on the card only ever opens the sheet).
  const auto openFromCard = [&] {
    for (int attempt = 0; attempt < 5; ++attempt) {
      QQuickItem* card = clubCard();
      if (!card) return false;
      QTest::mouseClick(app.window, Qt::LeftButton, Qt::NoModifier, card->mapToScene(QPointF(5, 5)).toPoint());
      if (waitUntil([&] { return app.shown(QStringLiteral("invitePrimary")) != nullptr; }, 1000)) return true;
    }
    return false;
  };
  ASSERT_TRUE(openFromCard());
  EXPECT_EQ(app.text(QStringLiteral("invitePrimary")), "Подать заявку");
  EXPECT_EQ(app.text(QStringLiteral("inviteStatus")), "1 участник · по заявке");
  passLaterRequest(state);
  EXPECT_EQ(countOf(server, "POST", "/v1/groups/invites/accept"), 0u);
  EXPECT_EQ(countOf(server, "POST", "/v1/groups/invites/resolve"), resolves);  // the cache answers the sheet

  // The click files the request: the notice, the sheet closes, and the card
  // and any later sheet show the pending request.
  ASSERT_TRUE(app.click(QStringLiteral("invitePrimary")));
  ASSERT_TRUE(waitUntil([&] { return !state.links()->inviteTarget().has_value(); }));
  EXPECT_EQ(countOf(server, "POST", "/v1/groups/invites/accept"), 1u);
  ASSERT_TRUE(state.navigation()->toast().has_value());
  EXPECT_EQ(state.navigation()->toast()->title, "Заявка отправлена");
  ASSERT_TRUE(openFromCard());
  EXPECT_EQ(app.text(QStringLiteral("invitePrimary")), "Заявка отправлена");
  EXPECT_FALSE(app.shown(QStringLiteral("invitePrimary"))->isEnabled());
  QTest::keyClick(app.window, Qt::Key_Return);  // a disabled button ignores Return
  passLaterRequest(state);
  EXPECT_EQ(countOf(server, "POST", "/v1/groups/invites/accept"), 1u);
  ASSERT_TRUE(app.click(QStringLiteral("inviteNotNow")));
  ASSERT_TRUE(waitUntil([&] { return !state.links()->inviteTarget().has_value(); }));
}

TEST(InviteEndToEnd, AFailedResolveRetriesAndAnOpenGroupOpensAtTheTop) {
  TestServer server;
  const TestDevice me = server.createAccount("u-me");
  server.createUser("u-anna", "Анна");
  server.hook("POST", QStringLiteral("/test/groups"),
              Json{{"group_id", "g-open"},
                   {"name", "Открытая группа"},
                   {"members", Json::array({Json{{"user_id", "u-anna"}, {"role", "owner"}}})}});
  server.hook("POST", QStringLiteral("/test/groups/g-open/invites"), Json{{"token", "open-token"}});
  QTemporaryDir folder(outputDir() + QStringLiteral("/invite-e2e-XXXXXX"));
  WindowApp app(server, folder, me, QSize(1180, 860));
  ASSERT_NE(app.window, nullptr);
  app.window->show();
  AppState& state = *app.state;
  ASSERT_TRUE(waitUntil([&] { return state.api() != nullptr; }));

  server.injectFault("POST", "/v1/groups/invites/resolve", 500);
  state.links()->openLink("plimo://group-invite/open-token");
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("inviteRetry")) != nullptr; }));
  ASSERT_TRUE(app.click(QStringLiteral("inviteRetry")));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("invitePrimary")) != nullptr; }));
  EXPECT_EQ(app.text(QStringLiteral("invitePrimary")), "Вступить в группу");

  ASSERT_TRUE(app.click(QStringLiteral("invitePrimary")));
  ASSERT_TRUE(waitUntil([&] { return !state.links()->inviteTarget().has_value(); }));
  ASSERT_FALSE(state.chatList()->threadRows().empty());
  EXPECT_EQ(state.chatList()->threadRows().front().id, ThreadID("group:g-open"));
  EXPECT_EQ(state.navigation()->selectedThreadID(), ThreadID("group:g-open"));
}
