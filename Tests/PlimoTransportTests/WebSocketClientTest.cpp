// The live socket against the test server: the URL with token and idle flag,
// state changes, frames in order, sends, and what happens when the server
// drops or refuses the socket.

#include "ApiTestSupport.h"

#include "PlimoTransport/WebSocketClient.h"

#include <QLoggingCategory>

#include <mutex>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

class WsTest : public ApiTest {
 protected:
  WsTest() {
    ws.onStateChange = [this](WSState s) { states.push_back(s); };
  }

  bool waitForState(WSState s) {
    return waitUntil([&] { return !states.empty() && states.back() == s; });
  }

  std::vector<SocketEvent> eventsOfKind(const std::string& kind) {
    std::vector<SocketEvent> out;
    for (auto& e : server.socketEvents()) {
      if (e.kind == kind) out.push_back(e);
    }
    return out;
  }

  void pushFrame(const std::string& type, const Json& payload = Json::object()) {
    server.hook("POST", QStringLiteral("/test/ws/frame"),
                Json{{"device_id", me.deviceId}, {"type", type}, {"payload_json", payload.dump()}});
  }

  plimo::Json nextFrame() {
    auto frame = await(ws.frames().next(), 10000);
    EXPECT_TRUE(frame.has_value());
    return frame.value_or(plimo::Json());
  }

  WebSocketClient ws{config};
  std::vector<WSState> states;
};

using S = WSState;

}  // namespace

TEST_F(WsTest, ConnectsWithTheTokenAndIdleFlagAndReportsStatesInOrder) {
  ws.connect(me.token, false);
  EXPECT_EQ(ws.state(), S::connecting);
  ASSERT_TRUE(waitForState(S::connected));
  ws.connect(me.token, false);  // already connected: nothing happens
  EXPECT_EQ(states, (std::vector<S>{S::connecting, S::connected}));

  ws.disconnect();
  EXPECT_EQ(ws.state(), S::disconnected);
  EXPECT_EQ(states, (std::vector<S>{S::connecting, S::connected, S::disconnected}));
  ASSERT_TRUE(waitUntil([&] { return eventsOfKind("close").size() == 1; }));
  EXPECT_EQ(eventsOfKind("close")[0].closeCode, 1001);

  ws.connect(me.token, true);
  ASSERT_TRUE(waitForState(S::connected));

  const auto opens = eventsOfKind("open");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].query, "token=" + me.token);
  EXPECT_EQ(opens[0].idle, false);
  EXPECT_EQ(opens[1].query, "token=" + me.token + "&idle=1");
  EXPECT_EQ(opens[1].idle, true);
  EXPECT_EQ(opens[0].deviceId, me.deviceId);
}

TEST_F(WsTest, ASecondConnectWhileConnectingOpensNothing) {
  ws.connect(me.token, false);
  ws.connect(me.token, true);
  ASSERT_TRUE(waitForState(S::connected));
  // A socket opened after both has been seen by the server: one opened by
  // the second connect would have been seen before it.
  WebSocketClient later{config};
  later.connect(me.token, false);
  ASSERT_TRUE(waitUntil([&] { return later.state() == S::connected; }));
  EXPECT_EQ(states, (std::vector<S>{S::connecting, S::connected}));
  const auto opens = eventsOfKind("open");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].query, "token=" + me.token);  // the first connect's, not idle
}

TEST_F(WsTest, DisconnectWithoutASocketStillReportsDisconnected) {
  ws.disconnect();
  EXPECT_EQ(states, (std::vector<S>{S::disconnected}));
}

TEST_F(WsTest, FramesArriveInOrderAndOnlyJsonObjectsAreKept) {
  ws.frames();
  ws.connect(me.token, false);
  ASSERT_TRUE(waitForState(S::connected));

  for (int i = 0; i < 20; ++i) pushFrame("event", Json{{"n", i}});
  for (const char* junk : {"[1,2]", "5", "not json", "\"text\""}) {
    server.hook("POST", QStringLiteral("/test/ws/push"), Json{{"device_id", me.deviceId}, {"text", junk}});
  }
  // A binary frame holding a JSON object counts like a text frame.
  server.hook("POST", QStringLiteral("/test/ws/push"),
              Json{{"device_id", me.deviceId}, {"binary_b64", QByteArray(R"({"type":"bin"})").toBase64().toStdString()}});
  pushFrame("last");

  for (int i = 0; i < 20; ++i) {
    const auto frame = nextFrame();
    EXPECT_EQ(frame["type"], "event");
    EXPECT_EQ(frame["payload"]["n"], i);
  }
  EXPECT_EQ(nextFrame()["type"], "bin");
  EXPECT_EQ(nextFrame()["type"], "last");
}

TEST_F(WsTest, FramesBeforeAnyoneAskedForTheStreamAreDropped) {
  ws.connect(me.token, false);
  ASSERT_TRUE(waitForState(S::connected));
  pushFrame("early");
  ASSERT_TRUE(server.socketCaughtUp(me.deviceId));  // the client has read and dropped it
  ws.frames();
  pushFrame("late");
  EXPECT_EQ(nextFrame()["type"], "late");
}

TEST_F(WsTest, SendsObjectsAsTextFramesAndNothingWithoutASocket) {
  EXPECT_NO_THROW(await(ws.send(plimo::Json{{"type", "pong"}, {"payload", plimo::Json::object()}})));
  EXPECT_TRUE(server.socketEvents().empty());

  // A pending message of ours, acknowledged over the socket.
  server.createUser("bob");
  const TestDevice bob = server.createDevice("bob", Json{{"is_companion", false}});
  APIClient bobClient(config);
  bobClient.setDeviceToken(bob.token);
  await(bobClient.registerDeviceKeys(keyUpload("bob", "ios")));
  await(client.registerDeviceKeys(keyUpload("alice", "mac")));
  const auto sent = await(bobClient.sendDeviceCopies("alice", "c1", {{me.deviceId, "Y3Q=", 1}}, {}, std::nullopt, false));
  ASSERT_EQ(await(client.drainPending()).size(), 1u);

  ws.connect(me.token, false);
  // Still connecting: the frame cannot go out, and the caller learns it.
  try {
    await(ws.send(plimo::Json{{"type", "pong"}, {"payload", plimo::Json::object()}}));
    ADD_FAILURE() << "a send before the socket opened succeeded";
  } catch (const WebSocketError& e) {
    EXPECT_EQ(e.kind(), WebSocketError::Kind::sendFailed);
  }
  ASSERT_TRUE(waitForState(S::connected));
  await(ws.send(plimo::Json{{"type", "ack"}, {"payload", {{"message_id", sent.message_id}}}}));
  await(ws.send(plimo::Json{{"type", "pong"}, {"payload", plimo::Json::object()}}));
  // The server refuses (and records) frames that do not match the catalogue.
  await(ws.send(plimo::Json{{"type", "ack"}, {"payload", {{"message_id", "m"}, {"extra", 1}}}}));
  ASSERT_TRUE(waitUntil([&] { return eventsOfKind("in").size() == 3; }));
  const auto in = eventsOfKind("in");
  EXPECT_FALSE(in[0].binary);
  EXPECT_EQ(plimo::json::parse(in[0].data.toStdString())["payload"]["message_id"], sent.message_id);
  EXPECT_FALSE(in[0].problem.has_value());
  EXPECT_FALSE(in[1].problem.has_value());
  EXPECT_TRUE(in[2].problem.has_value());
  EXPECT_TRUE(await(client.drainPending()).empty());
}

TEST_F(WsTest, NewMessagesArePushedAsPendingMessageRecords) {
  server.createUser("bob", "Боб");
  const TestDevice bob = server.createDevice("bob", Json{{"is_companion", false}});
  APIClient bobClient(config);
  bobClient.setDeviceToken(bob.token);
  await(bobClient.registerDeviceKeys(keyUpload("bob", "ios")));
  await(client.registerDeviceKeys(keyUpload("alice", "mac")));

  ws.frames();
  ws.connect(me.token, false);
  ASSERT_TRUE(waitForState(S::connected));
  const auto sent = await(bobClient.sendDeviceCopies("alice", "c1", {{me.deviceId, "Y3Q=", 2}}, {}, "text", false));
  EXPECT_EQ(sent.queued, false);

  const auto frame = nextFrame();
  EXPECT_EQ(frame["type"], "new_message");
  const auto message = PendingMessageDTO::fromJson(frame["payload"]);
  EXPECT_EQ(message.message_id, sent.message_id);
  EXPECT_EQ(message.sender_display_name, "Боб");
  EXPECT_EQ(message.signal_message_type, 2);

  server.hook("POST", QStringLiteral("/test/ws/ping"), Json{{"device_id", me.deviceId}});
  EXPECT_EQ(nextFrame(), (plimo::Json{{"type", "ping"}, {"payload", plimo::Json::object()}}));
}

TEST_F(WsTest, AfterTheServerDropsTheSocketANewConnectOpensAnother) {
  ws.frames();
  ws.connect(me.token, false);
  ASSERT_TRUE(waitForState(S::connected));

  server.hook("POST", QStringLiteral("/test/ws/drop"), Json{{"device_id", me.deviceId}});  // cut, no close frame
  ASSERT_TRUE(waitForState(S::disconnected));
  EXPECT_EQ(ws.state(), S::disconnected);

  ws.connect(me.token, false);
  ASSERT_TRUE(waitForState(S::connected));
  server.hook("POST", QStringLiteral("/test/ws/drop"), Json{{"code", 4000}});  // closed by the peer
  ASSERT_TRUE(waitForState(S::disconnected));

  ws.connect(me.token, false);
  ASSERT_TRUE(waitForState(S::connected));
  pushFrame("after");
  EXPECT_EQ(nextFrame()["type"], "after");

  // Every loss ends in disconnected; only connect() leads to connecting.
  std::vector<S> collapsed;
  for (const S s : states) {
    if (collapsed.empty() || collapsed.back() != s) collapsed.push_back(s);
  }
  EXPECT_EQ(collapsed, (std::vector<S>{S::connecting, S::connected, S::disconnected, S::connecting, S::connected,
                                       S::disconnected, S::connecting, S::connected}));
  EXPECT_EQ(eventsOfKind("open").size(), 3u);
}

TEST_F(WsTest, AnUnlinkedDeviceHearsWhyBeforeItsSocketCloses) {
  ws.frames();
  ws.connect(me.token, false);
  ASSERT_TRUE(waitForState(S::connected));

  // The user's phone unlinks this computer from the device list.
  const TestDevice phone = server.createDevice("alice", Json{{"is_companion", false}, {"kind", "ios"}});
  const auto unlinked = server.call("DELETE", QString::fromStdString("/v1/devices/" + me.deviceId), {},
                                    {{"Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(phone.token)}});
  ASSERT_EQ(unlinked.status, 204);
  EXPECT_EQ(nextFrame()["type"], "session_revoked");
  ASSERT_TRUE(waitForState(S::disconnected));
}

TEST_F(WsTest, ARefusedUpgradeNeverConnects) {
  server.hook("POST", QStringLiteral("/test/ws/refuse"), Json{{"ms", 600000}});
  ws.connect(me.token, false);
  ASSERT_TRUE(waitForState(S::disconnected));
  EXPECT_EQ(states, (std::vector<S>{S::connecting, S::disconnected}));
  EXPECT_EQ(eventsOfKind("refused").at(0).status, 503);

  server.hook("POST", QStringLiteral("/test/ws/refuse"), Json{{"ms", 0}});  // the refusal is over
  ws.connect(me.token, false);
  ASSERT_TRUE(waitForState(S::connected));
}

TEST_F(WsTest, AnUnknownTokenIsRefusedByTheServer) {
  ws.connect("not-a-token", false);
  ASSERT_TRUE(waitForState(S::disconnected));
  const auto refused = eventsOfKind("refused");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].status, 401);
}

TEST_F(WsTest, TheTokenNeverAppearsInLogOutput) {
  static std::mutex lock;
  static std::vector<std::string> lines;
  QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
  const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard guard(lock);
    lines.push_back(message.toStdString());
  });

  const std::string secret = "secret-token-5f3a";
  server.createDevice("alice", Json{{"token", secret}});
  ws.connect(secret, true);
  ASSERT_TRUE(waitForState(S::connected));
  ws.disconnect();
  // A socket that cannot connect at all.
  WebSocketClient nowhere(ServerConfig(server.apiBase(), QUrl(QStringLiteral("ws://127.0.0.1:9/v1/ws"))));
  nowhere.connect(secret, false);
  ASSERT_TRUE(waitUntil([&] { return nowhere.state() == S::disconnected; }));

  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());
  std::lock_guard guard(lock);
  for (const auto& line : lines) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// The client keeps its socket alive by itself: after some quiet it pings, and
// the pong counts as heard. Time runs on a clock of the test's own here.
TEST_F(WsTest, WithAServerThatNeverPingsTheClientsPingsKeepTheSocketOpenForFiveMinutes) {
  using namespace std::chrono_literals;
  server.setPinging(false);
  VirtualClock clock;
  WebSocketClient kept{config, clock};
  std::vector<S> seen;
  kept.onStateChange = [&](S s) { seen.push_back(s); };
  kept.frames();
  kept.connect(me.token, false);
  ASSERT_TRUE(waitUntil([&] { return kept.state() == S::connected; }));

  for (auto elapsed = 0ms; elapsed < 5min; elapsed += WebSocketClient::kPingAfter) {
    clock.advance(WebSocketClient::kPingAfter);
    // The quiet called for a ping; its pong is all the server sends.
    ASSERT_TRUE(waitUntil([&] { return kept.lastHeard() == clock.monotonicNow(); }))
        << "no pong at " << clock.monotonicNow().count() << " ms";
  }
  EXPECT_EQ(kept.state(), S::connected);
  EXPECT_EQ(seen, (std::vector<S>{S::connecting, S::connected}));
  EXPECT_EQ(eventsOfKind("open").size(), 1u);
  EXPECT_TRUE(eventsOfKind("close").empty());
  EXPECT_TRUE(eventsOfKind("out").empty());
}

// A server that stops answering closes nothing; the client can tell only by
// the silence, which its pings do not break when nothing answers them.
TEST_F(WsTest, ASocketThatHearsNothingForAMinuteIsCutCountedFromWhatItLastHeard) {
  using namespace std::chrono_literals;
  server.setPinging(false);
  VirtualClock clock;
  WebSocketClient quiet{config, clock};
  std::vector<S> seen;
  quiet.onStateChange = [&](S s) { seen.push_back(s); };
  quiet.frames();
  quiet.connect(me.token, false);
  ASSERT_TRUE(waitUntil([&] { return quiet.state() == S::connected; }));

  // Anything the server sends shows it is there, also what is then dropped.
  clock.advance(WebSocketClient::kPingAfter - 1ms);
  server.hook("POST", QStringLiteral("/test/ws/push"), Json{{"device_id", me.deviceId}, {"text", "not json"}});
  ASSERT_TRUE(server.socketCaughtUp(me.deviceId));
  EXPECT_EQ(quiet.lastHeard(), WebSocketClient::kPingAfter - 1ms);

  // Stopped, the server answers no ping: the pings that the quiet calls for
  // go out unanswered, and a minute after that frame the socket is cut.
  ASSERT_TRUE(server.freeze());
  clock.advance(WebSocketClient::kSilenceTimeout - 1ms);
  EXPECT_EQ(quiet.state(), S::connected);
  clock.advance(1ms);
  EXPECT_EQ(quiet.state(), S::disconnected);
  EXPECT_EQ(seen, (std::vector<S>{S::connecting, S::connected, S::disconnected}));

  // An opening the frozen server never answers is given up the same way.
  quiet.connect(me.token, false);
  EXPECT_EQ(quiet.state(), S::connecting);
  clock.advance(WebSocketClient::kSilenceTimeout - 1ms);
  EXPECT_EQ(quiet.state(), S::connecting);
  clock.advance(1ms);
  EXPECT_EQ(quiet.state(), S::disconnected);

  // Once the server answers again, so does a new connection.
  ASSERT_TRUE(server.thaw());
  quiet.connect(me.token, false);
  ASSERT_TRUE(waitUntil([&] { return quiet.state() == S::connected; }));
  pushFrame("back");
  const auto back = await(quiet.frames().next(), 10000);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)["type"], "back");
}
