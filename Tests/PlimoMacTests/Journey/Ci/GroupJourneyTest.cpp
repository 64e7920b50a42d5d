// Groups as a user meets them in the window, against the test server:
// joining by the invite card in a chat and leaving again, after which the card
// offers the group again and a refused join reads in Russian; and an owner
// whose group gets a report while it is open finds it on the «Жалобы» page.

#include "../../E2E/Support/AttachmentPeer.h"
#include "../../E2E/Support/WindowApp.h"
#include "LocalWorld/LocalWorld.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

constexpr const char* kGroup = "g-club";
const QString kGroupRow = QStringLiteral("row-group:g-club");

// The LocalWorld's people, the window signed in as the user, and the group
// «Клуб» on the server.
struct GroupWorld {
  explicit GroupWorld(const std::string& userRole) : world(server) {
    await(world.seed());
    Json members = Json::array({Json{{"user_id", world.people().contactId}, {"role", "owner"}}});
    if (!userRole.empty()) {
      members = Json::array({Json{{"user_id", world.people().userId}, {"role", userRole}},
                             Json{{"user_id", world.people().contactId}, {"role", "member"}}});
    }
    server.hook("POST", QStringLiteral("/test/groups"),
                Json{{"group_id", kGroup}, {"name", "Клуб"}, {"members", members}});
    server.hook("POST", QStringLiteral("/test/groups/g-club/invites"), Json{{"token", "club-token"}});
    computer = server.createDevice(world.people().userId);
    app = std::make_unique<WindowApp>(server, folder, computer, QSize(1280, 800));
  }

  bool ready() {
    return app->showWithSidebar() && server.keysPublished(computer.deviceId) &&
           waitUntil([&] { return app->state->session()->connection() == ConnectionState::online; }, 15000);
  }

  // The subtitle of the club's invite card and the title of its action, as
  // the chat shows them now.
  std::pair<std::string, std::string> card() const {
    QQuickItem* bubble = app->shown(QStringLiteral("inviteBubble"));
    if (!bubble) return {};
    QQuickItem* subtitle = findShownItem(bubble, QStringLiteral("inviteCardSubtitle"));
    QQuickItem* action = findShownItem(bubble, QStringLiteral("inviteCardAction"));
    if (!subtitle || !action || action->childItems().isEmpty()) return {};
    return {subtitle->property("text").toString().toStdString(),
            action->childItems().front()->property("text").toString().toStdString()};
  }

  // A click on the card until the invite sheet is up (the chat's list may
  // still be settling into place).
  bool openSheetFromCard() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      QQuickItem* bubble = app->shown(QStringLiteral("inviteBubble"));
      if (!bubble) return false;
      app->click(bubble);
      if (waitUntil([&] { return app->shown(QStringLiteral("invitePrimary")) != nullptr; }, 1000)) return true;
    }
    return false;
  }

  TestServer server;
  LocalWorld world;
  QTemporaryDir folder{outputDir() + QStringLiteral("/journey-group-XXXXXX")};
  TestDevice computer;
  std::unique_ptr<WindowApp> app;
};

// The first shown row of the reports page under `root`.
QQuickItem* shownReport(QQuickItem* root) {
  if (!root || !root->isVisible()) return nullptr;
  if (root->objectName().startsWith(QStringLiteral("report-"))) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = shownReport(child)) return found;
  return nullptr;
}

}  // namespace

TEST(GroupJourney, AGroupLeftIsOfferedAgainByItsCardAndARefusedJoinReadsInRussian) {
  GroupWorld g("");
  ASSERT_TRUE(g.ready());
  WindowApp& app = *g.app;

  // Анна sends the club's link; its card in her chat resolves.
  await(g.world.contact().sendAsUser(g.world.people().userId,
                                     MessagePayload::text("Вступай к нам: plimo://group-invite/club-token")));
  const QString annaRow = QString::fromStdString("row-peer:" + g.world.people().contactId);
  ASSERT_TRUE(waitUntil([&] { return app.shown(annaRow) != nullptr; }, 20000));
  ASSERT_TRUE(app.clickWhenStill(annaRow));
  ASSERT_TRUE(waitUntil([&] { return g.card().second == "Вступить в группу"; }, 15000)) << g.card().first;

  // Joined from the card's sheet: the group opens.
  ASSERT_TRUE(g.openSheetFromCard());
  EXPECT_EQ(app.text(QStringLiteral("invitePrimary")), "Вступить в группу");
  ASSERT_TRUE(app.click(QStringLiteral("invitePrimary")));
  ASSERT_TRUE(waitUntil([&] { return app.shown(kGroupRow) != nullptr; }, 15000));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("composerInput")) != nullptr; }, 10000));

  // Left from the inspector, with the confirmation.
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("infoButton")));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("rowLeave")));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("answer-leave")));
  // The group's chat closes, composer and all.
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("composerInput")) == nullptr; }, 10000));
  ASSERT_EQ(g.server.requests("POST", "/v1/groups/g-club/leave").size(), 1u);

  // Back in her chat, the card no longer says the user is in the group: it
  // offers to join again, and opens the sheet rather than a chat with a
  // composer that the server would refuse.
  ASSERT_TRUE(app.clickWhenStill(annaRow));
  EXPECT_TRUE(waitUntil([&] { return g.card().second == "Вступить в группу"; }, 10000))
      << g.card().first << " / " << g.card().second;
  EXPECT_NE(g.card().first, "Вы уже в группе");
  app.window->grabWindow().save(outputDir() + "/journey-group-left-card.png");
  ASSERT_TRUE(g.openSheetFromCard());
  EXPECT_EQ(app.text(QStringLiteral("invitePrimary")), "Вступить в группу");

  // A refusal by a proxy in front of the server brings no words: the user
  // reads the status alone. The server's own refusal brings its words, which
  // the user reads after the status.
  g.server.injectFault("POST", "/v1/groups/invites/accept", 403, "<html><body>403 Forbidden</body></html>");
  ASSERT_TRUE(app.click(QStringLiteral("invitePrimary")));
  EXPECT_TRUE(waitUntil([&] { return app.text(QStringLiteral("toastSubtitle")) == "ошибка сервера 403"; }, 10000))
      << app.text(QStringLiteral("toastSubtitle"));
  EXPECT_EQ(app.text(QStringLiteral("toastTitle")), "Не удалось вступить");
  g.server.injectFault("POST", "/v1/groups/invites/accept", 403, R"({"detail":"Вас удалили из этой группы"})");
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("invitePrimary")));
  EXPECT_TRUE(waitUntil(
      [&] { return app.text(QStringLiteral("toastSubtitle")) == "ошибка сервера 403 — Вас удалили из этой группы"; },
      10000))
      << app.text(QStringLiteral("toastSubtitle"));
  EXPECT_EQ(app.text(QStringLiteral("toastTitle")), "Не удалось вступить");
  app.window->grabWindow().save(outputDir() + "/journey-group-join-refused.png");
}

TEST(GroupJourney, AReportSentWhileTheGroupIsOpenIsOnTheOwnersReportsPage) {
  GroupWorld g("owner");
  ASSERT_TRUE(g.ready());
  WindowApp& app = *g.app;

  // Анна greets the group, which brings its chat into the list; the owner
  // opens it and its inspector: no report yet.
  await(g.world.contact().authorGroupKey(kGroup));
  await(g.world.contact().sendGroupMessage(kGroup, MessagePayload::text("Всем привет!")));
  ASSERT_TRUE(waitUntil([&] { return app.shown(kGroupRow) != nullptr; }, 15000));
  ASSERT_TRUE(app.clickWhenStill(kGroupRow));
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("infoButton")));
  ASSERT_TRUE(waitUntil([&] { return app.shown(QStringLiteral("rowReports")) != nullptr; }, 10000));
  const std::size_t reportReads = g.server.requests("GET", "/v1/groups/g-club/reports").size();
  ASSERT_GE(reportReads, 1u);

  // Meanwhile Анна reports the group to its administrators from her phone.
  await(g.world.contact().api().reportGroup(kGroup, ReportReason::spam, std::string("Реклама в каждом сообщении"),
                                            std::nullopt, std::nullopt, true, false));

  // The owner opens «Жалобы»: the report is there.
  ASSERT_TRUE(app.clickWhenStill(QStringLiteral("rowReports")));
  EXPECT_TRUE(waitUntil([&] { return shownReport(app.shown(QStringLiteral("inspectorPage"))) != nullptr; }, 10000));
  EXPECT_GT(g.server.requests("GET", "/v1/groups/g-club/reports").size(), reportReads);
  app.window->grabWindow().save(outputDir() + "/journey-group-reports.png");
}
