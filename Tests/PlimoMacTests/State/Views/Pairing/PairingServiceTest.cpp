// Pairing this computer through the server's pairing slot: the offer in the QR
// code, the poll loop in virtual time against the test server, and the
// phone's answers, good and broken.

#include "Harness/Await.h"
#include "Harness/NetworkQuiet.h"
#include "Harness/StrictBase64.h"
#include "Harness/TestServer.h"
#include "PhoneDouble/PhonePairing.h"
#include "PlimoMac/Views/Pairing/PairingService.h"
#include "PlimoModels/Base64.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using namespace plimo;
using namespace plimo::test;
using namespace std::chrono_literals;
using Status = PairingService::Status;

namespace {

const std::string kFailure = "Не удалось войти. Обновите Plimo на телефоне и попробуйте снова.";

bool isBase64Url(const std::string& text) {
  return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

class PairingServiceTest : public ::testing::Test {
 protected:
  PairingServiceTest()
      : api(std::make_shared<APIClient>(ServerConfig(server.apiBase(), server.wsURL()), &network)),
        service(std::make_unique<PairingService>(api, "Рабочий ноутбук", clock)) {
    service->onPaired = [this](const LinkGrant& grant) { granted.push_back(grant); };
    companion = server.createAccount("u-anna");
  }

  ~PairingServiceTest() override {
    service.reset();
    drainPostedEvents();  // cancelled loops see their cancellation before the clock goes
  }

  std::string currentPairingId() const {
    return nlohmann::json::parse(*service->offerText())["pairingId"].get<std::string>();
  }

  // The pairing polls the server received, by pairing id.
  std::vector<std::string> polls() {
    std::vector<std::string> ids;
    const std::string prefix = "/v1/devices/companion/pairing/";
    for (const auto& r : server.requests()) {
      if (r.method == "GET" && r.path.rfind(prefix, 0) == 0) ids.push_back(r.path.substr(prefix.size()));
    }
    return ids;
  }

  // Every request sent so far has been answered and handled: what the loop
  // did with the time it was given is on the server's record.
  bool quiet() { return waitForQuiet({&network}); }

  // Waits until the loop sleeps between two polls.
  bool paused() {
    return waitUntil([&] { return clock.pendingTimers() == 1; });
  }

  // Waits until the loop sleeps after the n-th poll.
  bool pausedAfter(std::size_t n) {
    return waitUntil([&] { return clock.pendingTimers() == 1 && polls().size() == n; });
  }

  // Lets the loop sleep through its pause and send the next poll.
  void nextPoll() {
    ASSERT_TRUE(paused());
    clock.advance(PairingService::kPollInterval);
  }

  // The phone answers the offer on show.
  void phoneAnswers(const Bytes& grant, const PhonePairingOptions& options = {}) {
    deliverPairingAnswer(server, answerPairingOffer(*service->offerText(), grant, options));
  }

  // The next poll gets the phone's answer to the offer on show, 400 ms late.
  void slowAnswer(const Bytes& grant) {
    const auto answer = answerPairingOffer(*service->offerText(), grant);
    server.injectFault("GET", "/v1/devices/companion/pairing/*", 200,
                       nlohmann::json{{"sealed_b64", answer.envelopeText}}.dump(), 1, {{"delay_ms", 400}});
  }

  TestServer server;
  QNetworkAccessManager network;
  VirtualClock clock;
  std::shared_ptr<APIClient> api;
  std::unique_ptr<PairingService> service;
  std::vector<LinkGrant> granted;
  TestDevice companion;
};

TEST_F(PairingServiceTest, EveryOfferCarriesItsFiveMembers) {
  EXPECT_EQ(service->status(), Status::idle());
  EXPECT_FALSE(service->qrImage());
  EXPECT_FALSE(service->offerText());

  std::set<std::string> ids, keys, nonces;
  for (int i = 0; i < 20; ++i) {
    service->start();
    const auto offer = nlohmann::json::parse(*service->offerText());
    ASSERT_EQ(offer.size(), 5u) << offer.dump();
    EXPECT_EQ(offer["v"], 2);
    const std::string id = offer["pairingId"];
    EXPECT_EQ(id.size(), 24u);
    EXPECT_TRUE(isBase64Url(id)) << id;
    const std::string key = offer["macEphemeralPubB64"];
    EXPECT_EQ(key.size(), 44u);
    EXPECT_EQ(base64DecodeStrict(key).value_or(Bytes{}).size(), 32u) << key;
    const std::string nonce = offer["nonceB64"];
    EXPECT_EQ(nonce.size(), 24u);
    EXPECT_EQ(base64DecodeStrict(nonce).value_or(Bytes{}).size(), 16u) << nonce;
    EXPECT_EQ(offer["deviceLabel"], "Рабочий ноутбук");
    ids.insert(id);
    keys.insert(key);
    nonces.insert(nonce);

    EXPECT_EQ(service->status(), Status::waiting());
    ASSERT_TRUE(service->qrImage());
    EXPECT_EQ(service->qrImage()->width() % 8, 0);
  }
  // A code is never reused.
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(keys.size(), 20u);
  EXPECT_EQ(nonces.size(), 20u);

  for (int i = 0; i < 200; ++i) {
    const std::string id = PairingService::randomPairingId();
    ASSERT_EQ(id.size(), 24u);
    ASSERT_TRUE(isBase64Url(id)) << id;
  }

  // A computer without a name offers itself by its system's name.
  PairingService unnamed(api, "", clock);
  EXPECT_EQ(unnamed.deviceLabel(), "Linux");
  unnamed.start();
  EXPECT_EQ(nlohmann::json::parse(*unnamed.offerText())["deviceLabel"], "Linux");
  unnamed.cancel();
}

TEST_F(PairingServiceTest, PollsAtOnceThenEveryPauseUntilTheAnswerSignsInOnce) {
  service->start();
  const std::string id = currentPairingId();
  ASSERT_TRUE(paused());
  EXPECT_EQ(polls(), std::vector<std::string>{id});  // the first request goes out at once

  // The pause is a full interval, counted from the end of the previous request.
  clock.advance(PairingService::kPollInterval - 1ms);
  ASSERT_TRUE(quiet());
  EXPECT_EQ(polls().size(), 1u);
  clock.advance(1ms);
  ASSERT_TRUE(paused());
  EXPECT_EQ(polls().size(), 2u);

  for (int i = 0; i < 8; ++i) nextPoll();
  ASSERT_TRUE(paused());
  EXPECT_EQ(polls().size(), 10u);  // ten empty slots
  EXPECT_EQ(service->status(), Status::waiting());

  const auto grant = pairingGrant(companion, "Анна");
  phoneAnswers(grantBytes(grant));
  clock.advance(PairingService::kPollInterval);
  ASSERT_TRUE(waitUntil([&] { return service->status() == Status::success(); }));
  ASSERT_EQ(granted.size(), 1u);
  EXPECT_EQ(granted[0].deviceToken, companion.token);
  EXPECT_EQ(granted[0].sessionID, companion.deviceId);
  EXPECT_EQ(granted[0].userID, "u-anna");
  EXPECT_EQ(granted[0].selfDisplayName, "Анна");
  EXPECT_EQ(granted[0].playlistWrapKeyB64, grant["playlistWrapKeyB64"].get<std::string>());

  // Polling has ended; the answer still in the slot is not taken twice.
  clock.advance(10 * PairingService::kPollInterval);
  ASSERT_TRUE(quiet());
  EXPECT_EQ(polls().size(), 11u);
  EXPECT_EQ(granted.size(), 1u);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(PairingServiceTest, GrantsThatSignIn) {
  struct Case {
    const char* name;
    nlohmann::json grant;
    bool urlSafeBox;  // the sealed box in URL-safe base64 without padding
  };
  const Case cases[] = {
      {"without the optional keys", pairingGrant(companion, "Анна", false), false},
      {"with the optional keys", pairingGrant(companion, "Анна", true), false},
      {"URL-safe sealed box", pairingGrant(companion, "Анна", true), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    granted.clear();
    service->start();
    ASSERT_TRUE(paused());
    auto answer = answerPairingOffer(*service->offerText(), grantBytes(c.grant));
    if (c.urlSafeBox) {
      auto envelope = nlohmann::json::parse(answer.envelopeText);
      envelope["sealedB64"] = base64UrlEncodeUnpadded(*base64DecodeStrict(envelope["sealedB64"].get<std::string>()));
      answer.envelopeText = envelope.dump();
    }
    deliverPairingAnswer(server, answer);
    clock.advance(PairingService::kPollInterval);
    ASSERT_TRUE(waitUntil([&] { return service->status() == Status::success(); }));
    ASSERT_EQ(granted.size(), 1u);
    EXPECT_EQ(granted[0].toJson(), c.grant);
  }
}

TEST_F(PairingServiceTest, RestartPollsOnlyTheNewOffer) {
  service->start();
  const std::string first = currentPairingId();
  const std::string firstOffer = *service->offerText();
  ASSERT_TRUE(paused());

  service->start();
  const std::string second = currentPairingId();
  const auto a = nlohmann::json::parse(firstOffer), b = nlohmann::json::parse(*service->offerText());
  EXPECT_NE(a["pairingId"], b["pairingId"]);
  EXPECT_NE(a["nonceB64"], b["nonceB64"]);
  EXPECT_NE(a["macEphemeralPubB64"], b["macEphemeralPubB64"]);

  ASSERT_TRUE(pausedAfter(2));  // the first loop's pause is over, the new loop polled at once
  for (int i = 0; i < 4; ++i) nextPoll();
  ASSERT_TRUE(pausedAfter(6));
  const auto seen = polls();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], first);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], second) << i;

  // The phone answers the old code: nobody listens for it any more.
  deliverPairingAnswer(server, answerPairingOffer(firstOffer, grantBytes(pairingGrant(companion, "Анна"))));
  nextPoll();
  ASSERT_TRUE(paused());
  EXPECT_EQ(service->status(), Status::waiting());
  EXPECT_TRUE(granted.empty());
}

TEST_F(PairingServiceTest, FailedAndUnreadableRepliesKeepPolling) {
  // A transport failure, a server error, an undecodable reply, and answers
  // that are no envelope: each is no answer.
  const std::string path = "/v1/devices/companion/pairing/*";
  server.injectDrop("GET", path);
  server.injectFault("GET", path, 500, R"({"detail":"down"})");
  server.injectFault("GET", path, 200, R"({"sealed":"x"})");
  for (const char* text : {"not json at all", "{}", R"({"phoneEphemeralPubB64":"AAAA"})", "[1,2]",
                           R"({"phoneEphemeralPubB64":1,"sealedB64":"AAAA"})"})
    server.injectFault("GET", path, 200, nlohmann::json{{"sealed_b64", text}}.dump());

  service->start();
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(paused()) << i;
    EXPECT_EQ(service->status(), Status::waiting()) << i;
    clock.advance(PairingService::kPollInterval);
  }
  ASSERT_TRUE(paused());
  // Qt may send a request again once when its connection dropped.
  EXPECT_GE(polls().size(), 9u);
  EXPECT_TRUE(service->qrImage());

  phoneAnswers(grantBytes(pairingGrant(companion, "Анна")));
  clock.advance(PairingService::kPollInterval);
  EXPECT_TRUE(waitUntil([&] { return service->status() == Status::success(); }));
  EXPECT_EQ(granted.size(), 1u);
}

TEST_F(PairingServiceTest, AnswersThatDoNotOpenEndTheAttempt) {
  const auto grant = pairingGrant(companion, "Анна");
  auto withMember = [&](const char* member, nlohmann::json value) {
    auto g = grant;
    if (value.is_discarded()) {
      g.erase(member);
    } else {
      g[member] = std::move(value);
    }
    return grantBytes(g);
  };
  const auto removed = nlohmann::json(nlohmann::json::value_t::discarded);

  struct Case {
    const char* name;
    Bytes plaintext;
    PhonePairingOptions options;
    // Rewrites the sealed box text of a good envelope.
    std::function<std::string(const std::string&)> box;
  };
  const std::string otherNonce = base64Encode(crypto::randomBytes(16));
  const Case cases[] = {
      {"another nonce", grantBytes(grant), {otherNonce, false}, {}},
      {"another key", grantBytes(grant), {std::nullopt, true}, {}},
      {"version 1", withMember("v", 1), {}, {}},
      {"version 3", withMember("v", 3), {}, {}},
      {"no user id", withMember("userID", removed), {}, {}},
      {"not JSON inside", toBytes("plimo"), {}, {}},
      {"empty token", withMember("deviceToken", ""), {}, {}},
      {"tampered box", grantBytes(grant), {},
       [](const std::string& b64) {
         Bytes box = *base64DecodeStrict(b64);
         box[box.size() / 2] ^= 0x01;
         return base64Encode(box);
       }},
      {"truncated box", grantBytes(grant), {},
       [](const std::string& b64) {
         Bytes box = *base64DecodeStrict(b64);
         box.resize(20);
         return base64Encode(box);
       }},
      {"box not base64", grantBytes(grant), {}, [](const std::string&) { return std::string("@@@@"); }},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service->start();
    ASSERT_TRUE(paused());
    auto answer = answerPairingOffer(*service->offerText(), c.plaintext, c.options);
    if (c.box) {
      auto envelope = nlohmann::json::parse(answer.envelopeText);
      envelope["sealedB64"] = c.box(envelope["sealedB64"].get<std::string>());
      answer.envelopeText = envelope.dump();
    }
    deliverPairingAnswer(server, answer);
    const auto before = polls().size();
    clock.advance(PairingService::kPollInterval);
    ASSERT_TRUE(waitUntil([&] { return service->status().kind == Status::Kind::failed; }));
    EXPECT_EQ(service->status().message, kFailure);
    EXPECT_TRUE(service->qrImage());  // the failed code stays until a new start

    // No further request goes out.
    clock.advance(5 * PairingService::kPollInterval);
    ASSERT_TRUE(quiet());
    EXPECT_EQ(polls().size(), before + 1);
    EXPECT_EQ(clock.pendingTimers(), 0u);
  }
  EXPECT_TRUE(granted.empty());

  // A new start after a failure pairs normally.
  service->start();
  ASSERT_TRUE(paused());
  phoneAnswers(grantBytes(grant));
  clock.advance(PairingService::kPollInterval);
  EXPECT_TRUE(waitUntil([&] { return service->status() == Status::success(); }));
  EXPECT_EQ(granted.size(), 1u);
}

TEST_F(PairingServiceTest, CancelStopsRequestsAndKeepsTheCode) {
  service->start();
  ASSERT_TRUE(paused());
  const QImage code = *service->qrImage();
  service->cancel();
  clock.advance(10 * PairingService::kPollInterval);
  ASSERT_TRUE(quiet());
  EXPECT_EQ(polls().size(), 1u);
  EXPECT_EQ(service->status(), Status::waiting());
  ASSERT_TRUE(service->qrImage());
  EXPECT_EQ(*service->qrImage(), code);

  // Cancelled while a request is on the wire: the phone's answer arrives
  // afterwards and is dropped.
  service->start();
  ASSERT_TRUE(paused());
  slowAnswer(grantBytes(pairingGrant(companion, "Анна")));
  clock.advance(PairingService::kPollInterval);
  ASSERT_TRUE(waitUntil([&] { return polls().size() == 3; }));
  service->cancel();
  ASSERT_TRUE(quiet());
  EXPECT_EQ(service->status(), Status::waiting());
  EXPECT_TRUE(granted.empty());
}

TEST_F(PairingServiceTest, ServiceMayGoAwayMidRequestOrFromItsCallback) {
  // Released while the phone's answer is on its way.
  service->start();
  ASSERT_TRUE(paused());
  slowAnswer(grantBytes(pairingGrant(companion, "Анна")));
  clock.advance(PairingService::kPollInterval);
  ASSERT_TRUE(waitUntil([&] { return polls().size() == 2; }));
  service.reset();
  ASSERT_TRUE(quiet());
  EXPECT_TRUE(granted.empty());
  EXPECT_EQ(clock.pendingTimers(), 0u);

  // Signing in closes the screen, and the service with it, inside the callback.
  service = std::make_unique<PairingService>(api, "Рабочий ноутбук", clock);
  service->onPaired = [this](const LinkGrant& grant) {
    service.reset();
    granted.push_back(grant);
  };
  service->start();
  ASSERT_TRUE(paused());
  phoneAnswers(grantBytes(pairingGrant(companion, "Анна")));
  clock.advance(PairingService::kPollInterval);
  ASSERT_TRUE(waitUntil([&] { return !granted.empty(); }));
  ASSERT_TRUE(quiet());
  EXPECT_EQ(granted.size(), 1u);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
