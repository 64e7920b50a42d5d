// The phone's identity, registration and inbox.

#include "PhoneDouble/PhoneDouble.h"

#include "PlimoModels/Base64.h"

namespace plimo::test {

// api_ keeps working with the raw pointer to network_, so network_ must stay declared before api_:
// it is then built first and destroyed last. The signed prekey id lands between 500000 and 500255.
PhoneDouble::PhoneDouble(const TestServer& server, TestDevice device)
    : identity_(crypto::Ed25519PrivateKey::generate()),
      signedPrekey_(crypto::X25519PrivateKey::generate()),
      device_(std::move(device)),
      network_(std::make_unique<QNetworkAccessManager>()),
      api_(std::make_unique<APIClient>(ServerConfig(server.apiBase(), server.wsURL()), network_.get())) {
  // Any id will do; a fixed offset keeps it apart from the computer's ids.
  signedPrekeyId_ = 500'000 + static_cast<std::int64_t>(crypto::randomBytes(1)[0]);
  api_->setDeviceToken(device_.token);
}

PhoneDouble::~PhoneDouble() = default;

QCoro::Task<> PhoneDouble::registerKeys(std::vector<DeviceKeyUploadDTO::OTK> prekeys) {
  DeviceKeyUploadDTO body;
  body.identity_key_pub = base64Encode(identity_.publicKey().raw());
  body.signed_prekey_pub = base64Encode(signedPrekey_.publicKey().raw());
  // Signs the raw public key bytes, not their base64 text. Since the signature is made on each
  // registration, it also fits after replaceIdentityKey has changed the key.
  body.signed_prekey_sig = base64Encode(identity_.sign(signedPrekey_.publicKey().raw()));
  body.signed_prekey_id = signedPrekeyId_;
  body.kind = "ios";
  body.label = "Phone";
  body.one_time_prekeys = std::move(prekeys);
  body.protocol = 2;
  co_await api_->registerDeviceKeys(std::move(body));
}

// Ids run on across calls: 5 prekeys take ids 1 to 5, and another 5 take 6 to 10. The private
// halves are kept before the upload, so open can find them as soon as a sender may use them.
QCoro::Task<> PhoneDouble::registerDevice(int oneTimePrekeys) {
  std::vector<DeviceKeyUploadDTO::OTK> records;
  for (int i = 0; i < oneTimePrekeys; ++i, ++nextPrekeyId_) {
    auto key = crypto::X25519PrivateKey::generate();
    records.push_back({nextPrekeyId_, base64Encode(key.publicKey().raw())});
    oneTimePrekeys_.emplace(nextPrekeyId_, std::move(key));
  }
  co_await registerKeys(std::move(records));
}

QCoro::Task<> PhoneDouble::replaceIdentityKey() {
  identity_ = crypto::Ed25519PrivateKey::generate();
  // No new one-time prekeys go up. The private halves made earlier stay held, as do the ratchet
  // sessions.
  std::vector<DeviceKeyUploadDTO::OTK> none;
  co_await registerKeys(std::move(none));
}

QCoro::Task<int> PhoneDouble::receive() {
  const auto pending = co_await api_->drainPending();
  for (const auto& m : pending) {
    if (m.group_id) {
      co_await handleGroupMessage(m);
    } else {
      Received r;
      r.messageId = m.message_id;
      r.senderId = m.sender_id;
      r.senderDeviceId = m.sender_device_id.value_or("");
      r.sentAtMs = QDateTime::fromString(QString::fromStdString(m.sent_at), Qt::ISODateWithMs).toMSecsSinceEpoch();
      if (const auto plaintext = open(m, r.initial)) r.payload = MessagePayload::decode(*plaintext);
      // Kept even when it did not open, with an empty payload, so tests can see that it arrived.
      inbox_.push_back(r);
      const bool fromOwnDevice = m.sender_id == userId();
      // Only the user's own devices may ask, and both bounds must be there because
      // answerResendRequest dereferences them. It is handed the local record, not the inbox
      // element, which could move while the answer is being sent.
      if (fromOwnDevice && r.payload && r.payload->kind == PayloadKind::sessionSetup && r.payload->resendFromMs &&
          r.payload->resendToMs)
        co_await answerResendRequest(*r.payload);
    }
    // Comes after the handling, so an exception above leaves this message and the ones after it
    // unacknowledged. A message that merely did not open is acknowledged.
    co_await api_->ackMessage(m.message_id);
  }
  co_return static_cast<int>(pending.size());
}

std::vector<MessagePayload> PhoneDouble::payloadsFrom(const std::string& senderId) const {
  std::vector<MessagePayload> out;
  for (const auto& r : inbox_) {
    if (r.senderId == senderId && r.payload) out.push_back(*r.payload);
  }
  return out;
}

}  // namespace plimo::test
