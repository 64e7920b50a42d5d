// A channel link to a channel the user has not joined, handed to the running
// application as a second launch hands it, opens that channel: its row joins
// the chat list, and the pane shows the channel's title, its posts and the
// way to subscribe. The link names the channel in another case than the
// server does.

#include "JourneySupport.h"
#include "TestMain/TestPaths.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using namespace plimo::test::journey;
using Json = nlohmann::json;

TEST(ChannelLinkJourney, ALinkToAChannelNotJoinedOpensItWithItsPosts) {
  TestServer server;
  const TestDevice me = server.createAccount("u-me");
  const TestDevice owner = server.createAccount("u-editor");
  server.hook("POST", QStringLiteral("/test/channels"),
              Json{{"channel_id", "news-1"}, {"name", "Новости района"}, {"owner_user_id", owner.userId},
                   {"description", "Что случилось за день"}});
  for (const char* body : {"Открылась новая библиотека", "Во вторник отключат воду"}) {
    const Json post{{"body", body}, {"media", Json::array()}, {"silent", false}};
    const auto answer = server.call("POST", QStringLiteral("/v1/channels/news-1/posts"), QByteArray::fromStdString(post.dump()),
                                    {{"Content-Type", "application/json"},
                                     {"Authorization", QByteArray::fromStdString("Bearer " + owner.token)}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
  }

  QTemporaryDir folder(outputDir() + QStringLiteral("/journey-channel-XXXXXX"));
  WindowApp app(server, folder, me);
  ASSERT_NE(app.window, nullptr);
  app.window->show();
  ASSERT_TRUE(waitUntil([&] { return app.window->isExposed() && app.item("sidebar") != nullptr; }, 15000));
  RunningIntake intake(*app.state);
  ASSERT_TRUE(intake.listening());
  ASSERT_TRUE(waitUntil([&] { return app.state->api() != nullptr; }, 15000));

  ASSERT_TRUE(intake.launchWith("plimo://channel/News-1"));

  // The channel's pane: its title, both posts and the subscribe button.
  ASSERT_TRUE(waitUntil([&] { return app.shown("channelSlot") != nullptr; }));
  EXPECT_EQ(app.text("channelTitle"), "Новости района");
  ASSERT_TRUE(waitUntil([&] { return shownTexts(app.shown("channelSlot"), "postBody").size() == 2; }));
  EXPECT_EQ(shownTexts(app.shown("channelSlot"), "postBody"),
            (std::vector<std::string>{"Открылась новая библиотека", "Во вторник отключат воду"}));
  EXPECT_NE(app.shown("dockSubscribe"), nullptr);
  // Its row is in the chat list.
  EXPECT_NE(app.shown("row-channel:news-1"), nullptr);
  app.window->grabWindow().save(outputDir() + "/journey-channel-link.png");
}
