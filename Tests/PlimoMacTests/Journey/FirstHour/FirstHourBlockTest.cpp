// Blocking Анна from her chat's inspector, as a hand does it: the blocked
// bar takes the composer's place and nothing hidden behind it takes the
// keyboard, so what the user types then reaches nobody. While she is
// blocked the server turns her messages away, so nothing of hers comes in.
// «Разблокировать» brings the composer back, and writing works again.

#include "Support/FirstHour.h"

#include "PlimoTransport/APIError.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plimo;
using namespace plimo::test;

namespace {

class FirstHourBlock : public FirstHour {
 protected:
  // The messages relayed to Анна, from any device of the user.
  std::size_t relaysToHer() {
    const auto sent = server().requests("POST", "/v1/messages/send");
    return std::count_if(sent.begin(), sent.end(), [&](const RecordedRequest& r) {
      return r.json().value("recipient_id", "") == world().people().contactId;
    });
  }
  std::size_t messagesIn(const ThreadID& chat) const { return state().messageState()->messages(chat).size(); }
};

}  // namespace

TEST_F(FirstHourBlock, ABlockedContactCanNeitherBeWrittenToNorWrite) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(openAnnasChat());
  QQuickItem* input = waitShown(QStringLiteral("composerText"));
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }, 5000)) << "the open chat's composer takes the keys";

  // «Заблокировать» in the inspector, then the confirmation.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("infoButton")));
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("rowBlock")));
  ASSERT_NE(waitShown(QStringLiteral("answer-block")), nullptr);
  snap("block-01-confirm");
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("answer-block")));
  ASSERT_NE(waitShown(QStringLiteral("blockedBarSlot")), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !server().requests("POST", "/v1/contacts/blocks").empty(); }, 10000));
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("answer-block")) == nullptr; }, 5000));
  EXPECT_EQ(shown(QStringLiteral("composerText")), nullptr);
  EXPECT_FALSE(input->hasActiveFocus()) << "the hidden composer kept the keyboard";

  // What the user types now goes nowhere: no message, nothing relayed.
  const std::size_t relaysBefore = relaysToHer();
  const std::size_t messagesBefore = messagesIn(annaChat());
  const QString typed = QStringLiteral("Ты меня слышишь?");
  type(typed);
  key(Qt::Key_Return);
  EXPECT_EQ(messageWithBody(typed.toStdString()), nullptr) << "the typed text was sent to the blocked contact";
  EXPECT_EQ(messagesIn(annaChat()), messagesBefore);
  snap("block-02-blocked-bar");

  // She writes anyway: the server turns her away, and nothing of hers comes.
  const std::string fromHer = "Почему ты молчишь?";
  bool refused = false;
  try {
    await(world().contact().sendAsUser(world().people().userId, MessagePayload::text(fromHer)));
  } catch (const APIError& e) {
    refused = e.kind() == APIError::Kind::badStatus && e.status() == 403;
  }
  EXPECT_TRUE(refused) << "the server took a message from the person the user blocked";

  // «Разблокировать» on the bar: the composer is back, and a message goes
  // to her and brings her answer. Only this one was relayed since the block.
  ASSERT_NO_FATAL_FAILURE(clickWhenStill(QStringLiteral("unblockButton")));
  ASSERT_TRUE(waitUntil([&] { return !server().requests("DELETE", "/v1/contacts/blocks/u-anna").empty(); }, 10000));
  const QString after = QStringLiteral("Прости, случайно нажал");
  ASSERT_NO_FATAL_FAILURE(send(after));
  ASSERT_TRUE(stepUntil([&] { return messageWithBody(LocalWorld::answerTo(after.toStdString())) != nullptr; }));
  EXPECT_EQ(relaysToHer(), relaysBefore + 1);
  EXPECT_EQ(messageWithBody(typed.toStdString()), nullptr);
  EXPECT_EQ(messageWithBody(fromHer), nullptr);
  const auto received = world().textsFromUser();
  EXPECT_EQ(std::count(received.begin(), received.end(), typed.toStdString()), 0);
  snap("block-03-unblocked");
}
