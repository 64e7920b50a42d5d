// The question before signing out while messages still wait to be sent: its
// words for every count, and what each way of signing out does with the
// waiting messages (the account menu and the devices sheet ask; a sign-out
// the server forces does not).

#include "PlimoMac/State/AppState.h"
#include "PlimoMac/Views/Pairing/LinkedDevicesView.h"
#include "PlimoMac/Views/Pairing/SignOutQuestion.h"
#include "PlimoMac/Views/Sidebar/SidebarView.h"
#include "PlimoTransport/APIError.h"
#include "Support/StateWorld.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

TEST(SignOutQuestion, SaysHowManyMessagesWouldBeLostInRussian) {
  const struct {
    std::int64_t unsent;
    const char* message;
  } cases[] = {
      {0, "Все сообщения уже отправлены."},
      {1, "1 сообщение ещё не отправлено. Если выйти, оно пропадёт."},
      {2, "2 сообщения ещё не отправлены. Если выйти, они пропадут."},
      {4, "4 сообщения ещё не отправлены. Если выйти, они пропадут."},
      {5, "5 сообщений ещё не отправлены. Если выйти, они пропадут."},
      {11, "11 сообщений ещё не отправлены. Если выйти, они пропадут."},
      {12, "12 сообщений ещё не отправлены. Если выйти, они пропадут."},
      {14, "14 сообщений ещё не отправлены. Если выйти, они пропадут."},
      {21, "21 сообщение ещё не отправлено. Если выйти, они пропадут."},
      {22, "22 сообщения ещё не отправлены. Если выйти, они пропадут."},
      {111, "111 сообщений ещё не отправлены. Если выйти, они пропадут."},
      {101, "101 сообщение ещё не отправлено. Если выйти, они пропадут."},
  };
  for (const auto& c : cases) EXPECT_EQ(signout::message(c.unsent).toStdString(), c.message) << c.unsent;
  EXPECT_EQ(signout::title().toStdString(), "Выйти из аккаунта?");
}

namespace {

class SignOutWithWaitingMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server cannot be reached: every send fails as a lost connection
    // does, and the messages wait.
    for (int i = 0; i < 50; ++i)
      world.engine->sendFailures.push_back(std::make_exception_ptr(APIError::transport("Connection refused")));
    question.setState(&state);
  }

  void sendWaiting(const std::string& text) {
    state.sending()->sendText(text, ThreadID("peer:anna"));
    world.settle();
  }
  bool paired() const { return state.session()->isPaired(); }

  StateWorld world;
  AppState& state = world.bootSignedIn();
  SignOutQuestionLogic question;
};

}  // namespace

TEST_F(SignOutWithWaitingMessages, WithNothingWaitingTheAccountMenuSignsOutAtOnce) {
  state.sending()->sendText("ушло", ThreadID("peer:anna"));
  world.engine->sendFailures.clear();
  world.settle();
  ASSERT_TRUE(state.store()->listOutgoing().empty());

  SidebarLogic sidebar;
  sidebar.setState(&state);
  sidebar.unlink();
  EXPECT_FALSE(paired());
  EXPECT_FALSE(question.shown());
}

TEST_F(SignOutWithWaitingMessages, TheAccountMenuAsksAndStayingKeepsTheMessagesToSendLater) {
  sendWaiting("первое");
  SidebarLogic sidebar;
  sidebar.setState(&state);
  sidebar.unlink();
  ASSERT_TRUE(question.shown());
  EXPECT_TRUE(paired());
  EXPECT_EQ(question.message().toStdString(), "1 сообщение ещё не отправлено. Если выйти, оно пропадёт.");

  question.stay();
  EXPECT_FALSE(question.shown());
  EXPECT_TRUE(paired());
  ASSERT_EQ(state.store()->listOutgoing().size(), 1u);

  // The connection returns: what waited goes out as promised.
  world.engine->sendFailures.clear();
  state.setConnection(ConnectionState::online);
  world.settle();
  EXPECT_TRUE(state.store()->listOutgoing().empty());
  ASSERT_FALSE(world.engine->sent.empty());
  EXPECT_EQ(world.engine->sent.back().payload.body, "первое");
}

TEST_F(SignOutWithWaitingMessages, TheQuestionCountsAsMessagesComeAndGoWhileItIsUp) {
  sendWaiting("первое");
  sendWaiting("второе");
  // Edits, reactions and read marks are no messages of their own.
  state.sending()->edit(state.messageState()->messages(ThreadID("peer:anna")).front(), "первое, исправленное");
  state.outbox()->sendReadMark(ThreadID("peer:anna"));
  world.settle();
  signout::request(state);
  ASSERT_TRUE(question.shown());
  EXPECT_EQ(question.message().toStdString(), "2 сообщения ещё не отправлены. Если выйти, они пропадут.");

  // The server is back while the question is up: the question says so.
  world.engine->sendFailures.clear();
  state.setConnection(ConnectionState::online);
  world.settle();
  EXPECT_TRUE(question.shown());
  EXPECT_EQ(question.message().toStdString(), "Все сообщения уже отправлены.");
}

TEST_F(SignOutWithWaitingMessages, LeavingAnywaySignsOutAndTheDevicesSheetAsksToo) {
  sendWaiting("первое");
  state.navigation()->setShowingDevices(true);
  LinkedDevicesLogic devices;
  devices.setState(&state);
  devices.signOut();
  EXPECT_FALSE(state.navigation()->showingDevices());
  ASSERT_TRUE(question.shown());
  EXPECT_TRUE(paired());

  question.signOut();
  EXPECT_FALSE(paired());
  EXPECT_FALSE(question.shown());
  EXPECT_TRUE(state.store() == nullptr || state.store()->listOutgoing().empty());
}

TEST_F(SignOutWithWaitingMessages, ASignOutTheServerForcesAsksNothingAndTakesTheQuestionDown) {
  sendWaiting("первое");
  signout::request(state);
  ASSERT_TRUE(question.shown());
  // What the server's revocation of this device runs.
  state.unlink();
  EXPECT_FALSE(paired());
  EXPECT_FALSE(question.shown());
  EXPECT_FALSE(state.navigation()->askingSignOut());
}
