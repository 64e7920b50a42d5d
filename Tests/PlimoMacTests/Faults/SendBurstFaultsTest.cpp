// A burst of messages typed into the real application, broken on purpose:
// the process killed with SIGKILL in the middle and started again on the same
// folders, or the server stopped in the middle and started again on the same
// port with everything it held. The contact must get every message exactly
// once, and the user's history must hold them all, in the order typed, none
// failed. The same holds in a group the contact made, whose key her phone
// handed out.
//
// The application signs in through its own pairing screen (the user's phone
// reads the code off a grab of the window), opens the contact's chat with a
// click and types each message into the composer followed by Return.

#include "Support/AppProcess.h"
#include "Harness/Await.h"
#include "LocalWorld/LocalWorld.h"
#include "TestMain/TestPaths.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

using namespace plimo;
using namespace plimo::test;

namespace {

QString numbered(int i) { return QStringLiteral("Сообщение %1").arg(i, 2, 10, QLatin1Char('0')); }

std::vector<std::string> expectedTexts(int count) {
  std::vector<std::string> texts;
  for (int i = 1; i <= count; ++i) texts.push_back(numbered(i).toStdString());
  return texts;
}

// Lets the world take turns until `condition` holds.
bool stepUntil(LocalWorld& world, const std::function<bool()>& condition, int turns = 240) {
  for (int i = 0; i < turns; ++i) {
    if (condition()) return true;
    await(world.step());
    spin(250);
  }
  return condition();
}

// What the contact sees of the burst: each text once for every client
// message id it came with (a copy with an id already held replaces it, as
// her app does), in the order the first copy arrived.
struct ContactView {
  std::vector<std::string> texts;
  std::map<std::string, std::set<std::string>> idsByText;
};

ContactView contactView(LocalWorld& world) {
  ContactView view;
  std::set<std::string> seen;
  for (const MessagePayload& payload : world.payloadsFromUser()) {
    if (payload.kind != PayloadKind::text || !payload.body.starts_with("Сообщение ")) continue;
    const std::string cid = payload.cid.value_or("");
    view.idsByText[payload.body].insert(cid);
    if (seen.insert(cid).second) view.texts.push_back(payload.body);
  }
  return view;
}

// What the contact's phone opened of the burst in a group: each text once
// for every client message id, in the order the first copy arrived.
ContactView groupView(LocalWorld& world, const std::string& groupId) {
  ContactView view;
  std::set<std::string> seen;
  for (const PhoneDouble::GroupReceived& received : world.contact().groupMessages()) {
    const MessagePayload& payload = received.payload;
    if (received.groupId != groupId || received.senderId != world.people().userId) continue;
    if (payload.kind != PayloadKind::text || !payload.body.starts_with("Сообщение ")) continue;
    const std::string cid = payload.cid.value_or("");
    view.idsByText[payload.body].insert(cid);
    if (seen.insert(cid).second) view.texts.push_back(payload.body);
  }
  return view;
}

struct Stored {
  std::string body;
  std::string state;
};

// The user's own messages of the burst as the application's store holds them, oldest first.
std::vector<Stored> history(AppProcess& app, const std::string& chat) {
  std::vector<Stored> out;
  const AppProcess::Answer answer = app.command(QString::fromStdString("history " + chat));
  EXPECT_TRUE(answer.ok) << answer.reason;
  for (const std::string& line : answer.lines) {
    if (!line.starts_with("message ")) continue;
    const auto m = nlohmann::json::parse(line.substr(8));
    if (!m["mine"].get<bool>() || !m["body"].get<std::string>().starts_with("Сообщение ")) continue;
    out.push_back({m["body"], m["state"]});
  }
  return out;
}

// The contact's answers to the burst in the user's history, oldest first.
std::vector<std::string> answers(AppProcess& app, const std::string& chat) {
  std::vector<std::string> out;
  const AppProcess::Answer answer = app.command(QString::fromStdString("history " + chat));
  EXPECT_TRUE(answer.ok) << answer.reason;
  for (const std::string& line : answer.lines) {
    if (!line.starts_with("message ")) continue;
    const auto m = nlohmann::json::parse(line.substr(8));
    if (!m["mine"].get<bool>() && m["body"].get<std::string>().starts_with("Получила: «Сообщение "))
      out.push_back(m["body"]);
  }
  return out;
}

std::vector<std::string> bodies(const std::vector<Stored>& stored) {
  std::vector<std::string> out;
  for (const Stored& s : stored) out.push_back(s.body);
  return out;
}

bool allSent(const std::vector<Stored>& stored) {
  return std::all_of(stored.begin(), stored.end(), [](const Stored& s) {
    return s.state == "sent" || s.state == "delivered" || s.state == "read";
  });
}

class SendBurstFaults : public ::testing::Test {
 protected:
  SendBurstFaults() : world(server), home(outputDir() + QStringLiteral("/faults-XXXXXX")) {
    await(world.seed());
    chat = "peer:" + world.people().contactId;
  }

  // Signs the application in through its pairing screen and opens the chat.
  void signInAndOpenChat(AppProcess& app) {
    signIn(app);
    if (HasFatalFailure()) return;
    openChat(app);
  }

  // Signs the application in through its pairing screen.
  void signIn(AppProcess& app) {
    ASSERT_TRUE(app.command("wait qrImage").ok) << app.errors();
    const QString grab = home.filePath("pairing.png");
    // The phone looks at the screen every half second, for up to a minute
    // on a loaded machine.
    bool paired = false;
    QElapsedTimer looking;
    looking.start();
    while (!paired && looking.elapsed() < 60'000) {
      ASSERT_TRUE(app.command("grab " + grab).ok);
      paired = world.pairFrom(QImage(grab));
      if (!paired) spin(500);
    }
    ASSERT_TRUE(paired) << "the phone did not read the pairing code\n" << app.errors();
    ASSERT_TRUE(app.command("wait sidebar").ok) << app.errors();
  }

  void openChat(AppProcess& app) {
    const QString row = QString::fromStdString("row-" + chat);
    ASSERT_TRUE(stepUntil(world, [&] { return app.command("shown " + row).ok; }, 120)) << app.errors();
    ASSERT_TRUE(app.command("click " + row).ok);
    ASSERT_TRUE(app.command("wait composerText").ok);
    ASSERT_TRUE(app.command("click composerText").ok);
  }

  void type(AppProcess& app, int from, int to) {
    for (int i = from; i <= to; ++i) {
      ASSERT_TRUE(app.command("type " + numbered(i)).ok);
      ASSERT_TRUE(app.command("key Return").ok);
    }
  }

  // The end of every journey: the contact holds each text once, in order,
  // and so does the user's history, all sent.
  void expectEveryMessageOnceInOrder(AppProcess& app, int count) {
    const std::vector<std::string> expected = expectedTexts(count);
    ASSERT_TRUE(stepUntil(world, [&] { return received().texts.size() >= expected.size(); }))
        << "the contact has " << received().texts.size() << " of " << count << "\n" << app.errors();
    const ContactView view = received();
    EXPECT_EQ(view.texts, expected);
    for (const auto& [text, ids] : view.idsByText) EXPECT_EQ(ids.size(), 1u) << text << " arrived as two messages";

    std::vector<Stored> stored;
    ASSERT_TRUE(stepUntil(world, [&] {
      stored = history(app, chat);
      return stored.size() >= expected.size() && allSent(stored);
    }, 120)) << bodies(stored).size() << " stored\n" << app.errors();
    EXPECT_EQ(bodies(stored), expected);
    // Nothing of it shows as failed, and no alert stands in the window.
    EXPECT_FALSE(app.command("shown sendErrorAlertBody").ok);
    expectAnswers(app, expected);
  }

  // She answers each text once, a copy sent again after a crash included:
  // the answers come in order, so once the last one is in, a second answer
  // to any earlier text would be too.
  virtual void expectAnswers(AppProcess& app, const std::vector<std::string>& expected) {
    std::vector<std::string> answered;
    ASSERT_TRUE(stepUntil(world, [&] {
      answered = answers(app, chat);
      return !answered.empty() && answered.back().find(expected.back()) != std::string::npos;
    })) << answered.size() << " answers\n" << app.errors();
    EXPECT_EQ(answered.size(), std::set<std::string>(answered.begin(), answered.end()).size());
    EXPECT_EQ(answered.size(), expected.size());
  }

  // What the contact's phone opened of the burst.
  virtual ContactView received() { return contactView(world); }
  // Signs in and opens the chat of the burst.
  virtual void start(AppProcess& app) { signInAndOpenChat(app); }

  // Twenty messages typed, the application killed at once after the last
  // Return, started again on the same folders, ten more typed.
  void killedMidBurstAndStartedAgain() {
    {
      AppProcess app(home.path(), server);
      start(app);
      if (HasFatalFailure()) return;
      type(app, 1, 20);
      if (HasFatalFailure()) return;
      // At once after the last Return: messages are still on their way.
      app.kill();
    }
    AppProcess again(home.path(), server);
    ASSERT_TRUE(again.command("wait sidebar").ok) << again.errors();
    openChat(again);
    if (HasFatalFailure()) return;
    type(again, 21, 30);
    if (HasFatalFailure()) return;
    expectEveryMessageOnceInOrder(again, 30);
  }

  // Ten messages typed, the server stopped, ten more typed while it is away,
  // the server back, ten more.
  void serverOutageMidBurst() {
    AppProcess app(home.path(), server);
    start(app);
    if (HasFatalFailure()) return;
    type(app, 1, 10);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(server.stop());
    type(app, 11, 20);
    if (HasFatalFailure()) return;
    // Typed while the server is away: they wait with their clock, none failed.
    const std::vector<Stored> waiting = history(app, chat);
    ASSERT_EQ(waiting.size(), 20u);
    for (std::size_t i = 10; i < 20; ++i) EXPECT_EQ(waiting[i].state, "sending") << waiting[i].body;
    for (const Stored& s : waiting) EXPECT_NE(s.state, "failed") << s.body;
    EXPECT_FALSE(app.command("shown sendErrorAlertBody").ok);

    ASSERT_TRUE(server.resume());
    type(app, 21, 30);
    if (HasFatalFailure()) return;
    expectEveryMessageOnceInOrder(app, 30);
  }

  TestServer server;
  LocalWorld world;
  QTemporaryDir home;
  std::string chat;
};

}  // namespace

TEST_F(SendBurstFaults, KilledMidBurstAndStartedAgainLosesAndDoublesNothing) {
  killedMidBurstAndStartedAgain();
}

TEST_F(SendBurstFaults, AServerOutageMidBurstQueuesAndSendsEachOnceWhenItReturns) { serverOutageMidBurst(); }

namespace {

// The same burst in a group the contact made with the user. Her phone wrote
// the group's key before the computer was signed in and hands it to the
// computer once it is, as a member phone does for a device that lacks it.
class GroupSendBurstFaults : public SendBurstFaults {
 protected:
  static constexpr const char* kGroup = "g-family";

  GroupSendBurstFaults() {
    const LocalWorldPeople& people = world.people();
    server.hook("POST", QStringLiteral("/test/groups"),
                nlohmann::json{{"group_id", kGroup},
                               {"name", "Семья"},
                               {"members", {{{"user_id", people.contactId}}, {{"user_id", people.userId}}}}});
    await(world.contact().authorGroupKey(kGroup));
    chat = std::string("group:") + kGroup;
  }

  // Signs in; once her phone has handed the key to the computer she writes
  // in the group, which brings it into the chat list, and the user opens it.
  void start(AppProcess& app) override {
    signIn(app);
    if (HasFatalFailure()) return;
    bool handed = false;
    for (int i = 0; i < 120 && !handed; ++i) {
      handed = await(world.contact().serveGroupKey(kGroup)) > 0;
      if (!handed) spin(250);
    }
    ASSERT_TRUE(handed) << "the computer never took the group's key\n" << app.errors();
    await(world.contact().sendGroupMessage(kGroup, MessagePayload::text("Это наша семейная группа")));
    openChat(app);
  }

  ContactView received() override { return groupView(world, kGroup); }
  // Her phone answers no group message.
  void expectAnswers(AppProcess&, const std::vector<std::string>&) override {}
};

}  // namespace

TEST_F(GroupSendBurstFaults, KilledMidBurstAndStartedAgainLosesAndDoublesNothing) {
  killedMidBurstAndStartedAgain();
}

TEST_F(GroupSendBurstFaults, AServerOutageMidBurstQueuesAndSendsEachOnceWhenItReturns) { serverOutageMidBurst(); }
