// A quiz from composer to answer on the test server, through the app's own
// poll views: one member creates it in a group with the composer, another
// answers it on a card of their own, the author answers wrong on hers, and
// both cards then show the same result, the answer marked right, and the
// explanation.

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoMac/Views/Polls/PollCard.h"
#include "PlimoMac/Views/Polls/PollComposer.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/APIClient.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

TEST(PollsEndToEnd, AQuizCreatedInAGroupIsAnsweredByAnotherMember) {
  TestServer server;
  const TestDevice alice = server.createAccount("alice");
  const TestDevice bob = server.createAccount("bob");
  server.hook("POST", QStringLiteral("/test/groups"),
              Json{{"group_id", "g1"}, {"members", {{{"user_id", "alice"}}, {{"user_id", "bob"}}}}});
  const ServerConfig config{server.apiBase(), server.wsURL()};
  auto aliceApi = std::make_shared<APIClient>(config);
  aliceApi->setDeviceToken(alice.token);
  auto bobApi = std::make_shared<APIClient>(config);
  bobApi->setDeviceToken(bob.token);

  // Alice writes the quiz; the group receives its snapshot.
  PollStore aliceStore;
  PollComposerLogic composer(nullptr, &aliceStore);
  composer.setClient(aliceApi);
  std::optional<ChatPoll> sent;
  aliceStore.setComposer(PollComposerTarget("group", "g1", [&](const Poll& p) { sent = p.snapshot(); }));
  composer.setQuestion("Сколько человек в групповом звонке?");
  composer.setOptionText(composer.options()->get(0, "id").toString(), "8");
  composer.setOptionText(composer.options()->get(1, "id").toString(), "16");
  composer.setQuiz(true);
  composer.markCorrect(composer.options()->get(1, "id").toString());
  composer.setExplanation("До 16 человек, с видео.");
  composer.create();
  ASSERT_TRUE(waitUntil([&] { return sent.has_value(); }));
  EXPECT_FALSE(aliceStore.composer().has_value());

  // Bob's card starts from the snapshot and answers right.
  PollStore bobStore;
  PollCardLogic bobCard(nullptr, &bobStore);
  bobCard.setClient(bobApi);
  bobCard.setSnapshot(*sent);
  ASSERT_TRUE(waitUntil([&] { return bobCard.loaded(); }));
  EXPECT_TRUE(bobCard.canVote());
  bobCard.select(QString::fromStdString(sent->options[1].id));
  ASSERT_TRUE(waitUntil([&] { return bobCard.showResults(); }));

  EXPECT_TRUE(bobCard.error().isEmpty());

  // Alice answers wrong on her own card; Bob's card, refreshed, counts both.
  PollCardLogic aliceCard(nullptr, &aliceStore);
  aliceCard.setClient(aliceApi);
  aliceCard.setSnapshot(*sent);
  aliceCard.select(QString::fromStdString(sent->options[0].id));
  ASSERT_TRUE(waitUntil([&] { return aliceCard.showResults(); }));
  bobCard.refresh();
  ASSERT_TRUE(waitUntil([&] { return bobCard.footer() == "2 голоса"; }));
  EXPECT_EQ(aliceCard.footer(), bobCard.footer());
  EXPECT_EQ(aliceCard.rows().at(0).toMap().value("tone").toString(), "danger");
  EXPECT_EQ(aliceCard.rows().at(0).toMap().value("mark").toString(), "xmark");
  for (const PollCardLogic* card : {&aliceCard, &bobCard}) {
    EXPECT_EQ(card->rows().at(0).toMap().value("percentText").toString(), "50%");
    EXPECT_EQ(card->rows().at(1).toMap().value("percentText").toString(), "50%");
  }
  EXPECT_EQ(bobCard.explanation().toStdString(), "До 16 человек, с видео.");
  const QVariantMap right = bobCard.rows().at(1).toMap();
  EXPECT_EQ(right.value("tone").toString(), "online");
  EXPECT_FALSE(bobCard.showCancelVote());

  // The server received the body as the composer built it.
  std::optional<Json> body;
  for (const auto& r : server.requests())
    if (r.method == "POST" && r.path == "/v1/polls") body = r.json();
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, (Json{{"question", "Сколько человек в групповом звонке?"},
                         {"mode", "single"},
                         {"options", {"8", "16"}},
                         {"context_kind", "group"},
                         {"context_id", "g1"},
                         {"anonymous", true},
                         {"correct_option", 1},
                         {"explanation", "До 16 человек, с видео."}}));
}
