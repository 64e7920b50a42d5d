// The signalling connection against the scripted media server: the address
// it opens, the join, pings and a server that stops answering them, the ways
// a connection ends, a refused upgrade, and what never reaches a log.

#include "RoomSignalTestSupport.h"

#include "PlimoMac/Room/RoomSignalClient.h"

#include <limits>

using namespace plimo;
using namespace plimo::test;
using plimo::room::RoomSignalClient;
using plimo::room::SignalEnd;
using plimo::room::SignalError;

namespace {

// Tests drive both ends from one thread of control: the script is set before the join, virtual
// time moves only through the clock, and anything that crosses the socket is awaited with
// waitUntil before it is checked.
class SignalClientTest : public ::testing::Test {
 protected:
  // Connects and returns the join, or fails the test.
  sig::JoinResponse join() { return await(client.connect(server.url(), server.script().token)); }

  // Returns the kind of the SignalError that connect throws. If connect succeeds, the failure is
  // recorded and notConnected is returned only because a value is needed. An exception of another
  // type passes through and fails the test.
  SignalError::Kind connectError(const std::string& url, const std::string& token) {
    try {
      await(client.connect(url, token));
    } catch (const SignalError& error) {
      return error.kind();
    }
    ADD_FAILURE() << "connect did not fail";
    return SignalError::Kind::notConnected;
  }

  // Sends the marker and waits until the client has passed it on.
  void passMarker(const std::string& text) {
    // The text has to be new within a test: passedOn keeps every earlier marker, so a repeated one
    // would be found at once and prove nothing.
    server.push(marker(text));
    ASSERT_TRUE(waitUntil([&] {
      return std::find(passedOn.begin(), passedOn.end(), text) != passedOn.end();
    }));
  }

  std::vector<sig::SignalRequest> pings() const { return server.requestsOf(sig::SignalRequest::kPingReq); }

  void SetUp() override {
    // Only refresh tokens are kept, since they serve as markers; other responses leave no trace
    // here.
    client.onResponse = [this](const sig::SignalResponse& response) {
      if (response.has_refresh_token()) passedOn.push_back(response.refresh_token());
    };
    // Every end is appended rather than overwriting the last, so a connection reported as ended
    // twice would show as two entries.
    client.onEnded = [this](SignalEnd how) { ends.push_back(how); };
  }

  // A fixed start lets the ping timestamps be worked out exactly. The clock is declared before the
  // client, which is constructed with it.
  VirtualClock clock{QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC)};
  FakeMediaServer server;
  RoomSignalClient client{clock};
  std::vector<std::string> passedOn;
  std::vector<SignalEnd> ends;
};

}  // namespace

TEST(SignalUrl, TurnsTheServerAddressIntoTheSignallingAddress) {
  // These three values end up in the query as sdk, version and protocol.
  const room::SignalClientInfo info{"plimo-desktop", "0.1", 9};
  struct Case {
    const char* server;
    const char* token;
    std::optional<std::string> expected;
  };
  // Secure and plain schemes map to wss and ws, and a trailing slash is not doubled: /lk/ becomes
  // /lk/rtc. The token is percent-encoded, because the raw & in "a&b=c+d" would start a new
  // parameter. Plain addresses pass only for the loopback hosts here; nullopt means the address is
  // refused.
  const std::vector<Case> cases{
      {"wss://media.example.com", "t",
       "wss://media.example.com/rtc?access_token=t&auto_subscribe=1&sdk=plimo-desktop&version=0.1&protocol=9"},
      {"https://media.example.com:7443/lk/", "t",
       "wss://media.example.com:7443/lk/rtc?access_token=t&auto_subscribe=1&sdk=plimo-desktop&version=0.1&protocol=9"},
      {"http://127.0.0.1:7880", "a&b=c+d",
       "ws://127.0.0.1:7880/rtc?access_token=a%26b%3Dc%2Bd&auto_subscribe=1&sdk=plimo-desktop&version=0.1&protocol=9"},
      {"ws://localhost:7880", "t",
       "ws://localhost:7880/rtc?access_token=t&auto_subscribe=1&sdk=plimo-desktop&version=0.1&protocol=9"},
      // The token would cross the network in the clear.
      {"ws://media.example.com", "t", std::nullopt},
      {"http://10.0.0.5:7880", "t", std::nullopt},
      // Not a server address of ours to extend.
      {"wss://media.example.com/?x=1", "t", std::nullopt},
      {"ftp://media.example.com", "t", std::nullopt},
      {"wss://", "t", std::nullopt},
      {"", "t", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(room::signalUrl(c.server, c.token, info), c.expected);
  }
}

TEST_F(SignalClientTest, JoinsWithTheTokenAndReadsTheRoom) {
  // Scripted before the join, because the join response itself carries the other participants and
  // the ping interval.
  server.script().others = {participant("PA_anna", "u-anna:d1", "Анна")};
  server.script().pingInterval = 5;
  const sig::JoinResponse joined = join();
  EXPECT_TRUE(client.isJoined());
  EXPECT_EQ(joined.participant().sid(), "PA_self");
  ASSERT_EQ(joined.other_participants_size(), 1);
  EXPECT_EQ(joined.other_participants(0).name(), "Анна");
  EXPECT_EQ(joined.ping_interval(), 5);
  ASSERT_EQ(server.upgrades().size(), 1u);
  const QUrlQuery& query = server.upgrades()[0];
  EXPECT_EQ(query.queryItemValue("auto_subscribe"), "1");
  EXPECT_FALSE(query.queryItemValue("protocol").isEmpty());
  EXPECT_FALSE(query.queryItemValue("sdk").isEmpty());
  EXPECT_FALSE(query.hasQueryItem("adaptive_stream"));
  EXPECT_FALSE(query.hasQueryItem("reconnect"));
}

TEST_F(SignalClientTest, PingsAtTheServersIntervalAndStaysWhileAnswered) {
  server.script().pingInterval = 5;
  server.script().pingTimeout = 10;
  join();
  // Joining sends no ping of its own; the first is due a full interval later.
  EXPECT_TRUE(pings().empty());
  for (int round = 1; round <= 4; ++round) {
    // One interval at a time, with the answer handled before time moves on. An unanswered ping at
    // 5 s would end the connection at 15 s, so reaching 20 s still joined shows that the answers
    // count.
    clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitUntil([&] { return pings().size() == static_cast<std::size_t>(round); }));
    // The server's answer has arrived once a later message has.
    passMarker("after pong " + std::to_string(round));
  }
  // Timestamps are in milliseconds of the virtual clock: the first ping, 5 s in, carries
  // 1800000005000.
  const auto sent = pings();
  for (std::size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(sent[i].ping_req().timestamp(), (1'800'000'000 + 5 * static_cast<std::int64_t>(i + 1)) * 1000);
  EXPECT_TRUE(client.isJoined());
  EXPECT_TRUE(ends.empty());
}

TEST_F(SignalClientTest, AServerThatStopsAnsweringPingsEndsTheConnection) {
  server.script().pingInterval = 5;
  // Not a multiple of the interval, so the deadline can be told apart from a ping: the first ping
  // goes at 5 s and the end is due at 17 s.
  server.script().pingTimeout = 12;
  server.script().answerPings = false;
  join();
  clock.advance(std::chrono::seconds(5));
  clock.advance(std::chrono::seconds(5));
  ASSERT_TRUE(waitUntil([&] { return pings().size() == 2; }));
  // At 10 s the first ping has waited only 5 of its 12 seconds.
  EXPECT_TRUE(ends.empty());
  clock.advance(std::chrono::seconds(7));  // 12 s after the first unanswered ping
  // Checked without waiting, as the end is reported while the clock advances. The later ping at 10
  // s did not restart the count, or the end would come at 22 s.
  EXPECT_EQ(ends, std::vector<SignalEnd>{SignalEnd::pingTimeout});
  EXPECT_FALSE(client.isJoined());
  // The client closes its socket too, rather than only reporting the end.
  ASSERT_TRUE(waitUntil([&] { return server.openClients() == 0; }));
}

TEST(SignalClientPings, TheServersPingFiguresAreBounded) {
  // An interval of 68 years would never ping, and twice it overflows an int;
  // a timeout as long would never notice a dead server.
  struct Case {
    const char* name;
    int interval, timeout;
    // The second figure counts from the first ping, not from the join: the first row ends 60 + 120
    // = 180 s after joining.
    int firstPingAfter, endedAfterFirstPing;
  };
  const int largest = std::numeric_limits<std::int32_t>::max();
  // The expected figures show the limits: an interval of at most 60 s and a timeout of at most 120
  // s. The last row lies below both and is kept as given.
  for (const Case& c : std::initializer_list<Case>{
           {"largest interval, no timeout", largest, 0, 60, 120},
           {"largest interval and timeout", largest, largest, 60, 120},
           {"a short interval, a timeout of days", 5, 100000, 5, 120},
           {"ordinary figures stay as they are", 5, 12, 5, 12},
       }) {
    SCOPED_TRACE(c.name);
    // Each row gets its own clock, server and client, so the absolute ping timestamps start from
    // the same second again.
    VirtualClock clock{QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC)};
    FakeMediaServer server;
    RoomSignalClient client{clock};
    std::vector<SignalEnd> ends;
    client.onEnded = [&ends](SignalEnd how) { ends.push_back(how); };
    server.script().pingInterval = c.interval;
    server.script().pingTimeout = c.timeout;
    server.script().answerPings = false;
    await(client.connect(server.url(), server.script().token));
    const auto pings = [&] { return server.requestsOf(sig::SignalRequest::kPingReq); };

    // Stops one second short and then takes the last step. A ping sent too early would carry an
    // earlier timestamp and fail the check below.
    clock.advance(std::chrono::seconds(c.firstPingAfter - 1));
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return !pings().empty(); }));
    // Sent when the bounded interval had passed, not before.
    EXPECT_EQ(pings().front().ping_req().timestamp(), (1'800'000'000LL + c.firstPingAfter) * 1000);
    // The same approach from the other side: for 120 s, nothing may have ended after 119 s, and
    // the next second must end it.
    clock.advance(std::chrono::seconds(c.endedAfterFirstPing - 1));
    EXPECT_TRUE(ends.empty());
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(ends, std::vector<SignalEnd>{SignalEnd::pingTimeout});
  }
}

TEST_F(SignalClientTest, EndsOnceWhateverEndsIt) {
  struct Case {
    const char* name;
    // Takes both ends, so that a case can act as the server or as the client.
    std::function<void(FakeMediaServer&, RoomSignalClient&)> end;
    SignalEnd expected;
  };
  const std::vector<Case> cases{
      {"the server asks it to leave",
       [](FakeMediaServer& server, RoomSignalClient&) {
         sig::SignalResponse leave;
         leave.mutable_leave()->set_reason(sig::CLIENT_INITIATED);
         server.push(leave);
       },
       SignalEnd::serverLeave},
      {"the server drops the socket", [](FakeMediaServer& server, RoomSignalClient&) { server.dropClients(); }, SignalEnd::connectionLost},
      {"an oversized message",
       [](FakeMediaServer& server, RoomSignalClient&) { server.push(marker(std::string(2 << 20, 'x'))); }, SignalEnd::connectionLost},
      {"it leaves", [](FakeMediaServer&, RoomSignalClient& client) { client.leave(); }, SignalEnd::left},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same client joins again in every round, so each way of ending must also leave it able to
    // connect anew.
    ends.clear();
    join();
    c.end(server, client);
    ASSERT_TRUE(waitUntil([&] { return !ends.empty(); }));
    EXPECT_EQ(ends, std::vector<SignalEnd>{c.expected});
    EXPECT_FALSE(client.isJoined());
    // Waits for the old socket to be gone at the server, so the next round starts with no client
    // open.
    ASSERT_TRUE(waitUntil([&] { return server.openClients() == 0; }));
    // Sending after the end throws instead of dropping the request silently.
    EXPECT_THROW(client.send(sig::SignalRequest()), SignalError);
  }
  // The oversized marker is 2 << 20 = 2097152 characters long. passedOn is not cleared between
  // rounds, so this shows it was never handed on, even in part beyond 1000 characters.
  EXPECT_EQ(std::count_if(passedOn.begin(), passedOn.end(), [](const std::string& t) { return t.size() > 1000; }), 0);
}

// The caller has the join before anything that came behind it, which is
// passed on in order and not lost, even a leave.
TEST_F(SignalClientTest, WhatComesRightBehindTheJoinFollowsItInOrder) {
  sig::SignalResponse leave;
  // Called for its effect: touching the field makes the message a leave, even with nothing filled
  // in.
  leave.mutable_leave();
  server.script().behindJoin = {marker("first"), marker("second"), leave};
  join();
  EXPECT_TRUE(passedOn.empty());  // the join's taker came first
  ASSERT_TRUE(waitUntil([&] { return !ends.empty(); }));
  // No further wait is needed: the leave came last, so both markers must have been passed on
  // before the end was reported.
  EXPECT_EQ(passedOn, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(ends, std::vector<SignalEnd>{SignalEnd::serverLeave});
}

TEST_F(SignalClientTest, LeavingTellsTheServerWhy) {
  join();
  client.leave();
  // The request still has to cross the socket after leave() returns.
  ASSERT_TRUE(waitUntil([&] { return !server.requestsOf(sig::SignalRequest::kLeave).empty(); }));
  const auto leave = server.requestsOf(sig::SignalRequest::kLeave)[0].leave();
  EXPECT_EQ(leave.reason(), sig::CLIENT_INITIATED);
  EXPECT_EQ(leave.action(), sig::LeaveRequest::DISCONNECT);
  EXPECT_FALSE(leave.can_reconnect());
}

TEST_F(SignalClientTest, ConnectFailsWhenTheRoomCannotBeJoined) {
  EXPECT_EQ(connectError(server.url(), "wrong-token"), SignalError::Kind::refused);
  EXPECT_EQ(server.refusedUpgrades(), 1);
  EXPECT_EQ(connectError("ws://media.example.com", "t"), SignalError::Kind::badUrl);

  // The server now accepts the socket but never sends a join, for both attempts below.
  server.script().sendJoin = false;
  // Kept pending instead of awaited at once, since the clock has to move while connect is still
  // waiting.
  auto pending = client.connect(server.url(), server.script().token);
  // With the socket open before time moves, it is the wait for the join that runs out.
  ASSERT_TRUE(waitUntil([&] { return server.openClients() == 1; }));
  clock.advance(std::chrono::seconds(10));
  EXPECT_THROW(await(std::move(pending)), SignalError);
  ASSERT_TRUE(waitUntil([&] { return server.openClients() == 0; }));

  auto closing = client.connect(server.url(), server.script().token);
  ASSERT_TRUE(waitUntil([&] { return server.openClients() == 1; }));
  // The socket closes before any join, which connect reports as closed.
  server.dropClients();
  try {
    await(std::move(closing));
    ADD_FAILURE() << "connect did not fail";
  } catch (const SignalError& error) {
    EXPECT_EQ(error.kind(), SignalError::Kind::closed);
  }
  EXPECT_FALSE(client.isJoined());
  // A connect that fails is reported by its exception alone; onEnded is for connections that had
  // joined.
  EXPECT_TRUE(ends.empty());
}

TEST_F(SignalClientTest, TheTokenNeverReachesALog) {
  // Created before the first connect, as it also turns on debug output for the whole test.
  const LogCapture log;
  const std::string token = "secret-token-5f3a9c";
  server.script().token = token;
  server.script().pingInterval = 1;
  server.script().answerPings = false;
  // The wrong token contains the real one, so a log line from the refused attempt would be caught
  // by the same search.
  EXPECT_EQ(connectError(server.url(), "wrong-" + token), SignalError::Kind::refused);
  await(client.connect(server.url(), token));
  // Lets one-second pings go unanswered before the socket is dropped, so what those paths log is
  // searched as well.
  clock.advance(std::chrono::seconds(3));
  server.dropClients();
  // A server that is not there at all.
  RoomSignalClient nowhere(clock);
  // A loopback address may be plain, so this gets past the address check and fails on connecting.
  EXPECT_THROW(await(nowhere.connect("ws://127.0.0.1:9", token)), SignalError);
  const auto lines = log.lines();
  EXPECT_FALSE(lines.empty());  // the connection does log, by host
  // Searches for the beginning of the token only, which also finds one that was cut short.
  for (const auto& line : lines) EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
}
