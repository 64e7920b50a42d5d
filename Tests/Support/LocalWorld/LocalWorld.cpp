#include "LocalWorld/LocalWorld.h"

#include "Harness/QrScan.h"
#include "PhoneDouble/PhonePairing.h"
#include "PlimoCrypto/BlobCipher.h"

#include <nlohmann/json.hpp>

namespace plimo::test {

using Json = nlohmann::json;

LocalWorld::LocalWorld(TestServer& server, LocalWorldPeople people) : server_(server), people_(std::move(people)) {}

LocalWorld::~LocalWorld() = default;

QCoro::Task<> LocalWorld::seed() {
  server_.createUser(people_.userId, people_.userName);
  server_.createUser(people_.contactId, people_.contactName);
  server_.hook("POST", QStringLiteral("/test/relations"),
               Json{{"user_id", people_.userId}, {"peer_user_id", people_.contactId}, {"kind", "contact"}});
  phone_ = std::make_unique<PhoneDouble>(server_, server_.createDevice(people_.userId, Json{{"is_companion", false}}));
  contact_ =
      std::make_unique<PhoneDouble>(server_, server_.createDevice(people_.contactId, Json{{"is_companion", false}}));
  co_await phone_->registerDevice();
  co_await contact_->registerDevice();
  contactCalls_ = std::make_unique<ContactCallAnswerer>(*contact_, people_.contactName, people_.contactMedia);
  contactCalls_->report = [this](const std::string& line) { report(line); };
  co_await contactCalls_->takeCalls();
}

bool LocalWorld::pairFrom(const QImage& picture) {
  const std::optional<std::string> offer = scanQr(picture);
  if (!offer) return false;
  const Json parsed = Json::parse(*offer, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("pairingId") || !parsed["pairingId"].is_string()) return false;
  const std::string pairingId = parsed["pairingId"];
  if (!answeredPairings_.insert(pairingId).second) return false;

  // Every sign-in is a new session of the computer, as the phone makes one.
  const TestDevice computer = server_.createDevice(people_.userId);
  try {
    deliverPairingAnswer(server_, answerPairingOffer(*offer, grantBytes(pairingGrant(computer, people_.userName))));
  } catch (const std::exception& e) {
    report(std::string("Телефон не понял код на экране: ") + e.what());
    return false;
  }
  toGreet_ = computer.deviceId;
  report("Телефон прочитал код с экрана и подтвердил вход.");
  return true;
}

QCoro::Task<> LocalWorld::step() {
  co_await phone_->receive();
  co_await contact_->receive();
  const auto& inbox = contact_->inbox();
  for (; handled_ < inbox.size(); ++handled_) {
    const PhoneDouble::Received& received = inbox[handled_];
    if (received.senderId != people_.userId || !received.payload) continue;
    const MessagePayload& payload = *received.payload;
    if (payload.kind != PayloadKind::text || payload.body.empty()) continue;
    report(people_.contactName + " получила: " + payload.body);
    co_await contact_->sendAsUser(people_.userId, MessagePayload::text(answerTo(payload.body)));
  }
  if (toGreet_) co_await greetNewComputer();
  co_await contactCalls_->step();
}

QCoro::Task<> LocalWorld::greetNewComputer() {
  // A message reaches only the devices whose keys are published, so the
  // greeting waits for the computer to register.
  const auto devices = co_await contact_->api().fetchUserDevices(people_.userId, false);
  bool registered = false;
  for (const auto& device : devices) registered = registered || device.device_id == *toGreet_;
  if (!registered) co_return;
  toGreet_.reset();
  co_await contact_->sendAsUser(people_.userId, MessagePayload::text(kGreeting));
  report(people_.contactName + " написала приветствие.");
}

std::string LocalWorld::answerTo(const std::string& text) { return "Получила: «" + text + "». Спасибо!"; }

std::vector<std::string> LocalWorld::textsFromUser() const {
  std::vector<std::string> texts;
  for (const MessagePayload& payload : payloadsFromUser())
    if (payload.kind == PayloadKind::text) texts.push_back(payload.body);
  return texts;
}

std::vector<MessagePayload> LocalWorld::payloadsFromUser() const {
  if (!contact_) return {};
  return contact_->payloadsFrom(people_.userId);
}

QCoro::Task<Bytes> LocalWorld::attachmentContent(MediaPayload media) {
  if (!contact_) throw std::runtime_error("the world is not seeded");
  const Bytes blob = co_await contact_->api().download("attachments/" + APIClient::pathSegment(media.id));
  co_return BlobCipher::decryptAttachment(blob, media.keyB64(), media.ivB64());
}

}  // namespace plimo::test
