#pragma once

// The user's phone as the client relies on it: one of the user's own devices
// (kind "ios", protocol 2) that receives a copy of every one-to-one message
// the computer sends, relays peers' messages, answers resend requests for a
// time window, and sends as the user. It speaks to the test server like any
// client, through the server client, and is built on the crypto library only:
// none of the computer's messenger code runs here, so a fault there cannot be
// mirrored here.
//
// Everything is driven by the test: receive() drains and handles the phone's
// pending messages; nothing runs on its own.
//
// Group messages (those with a group id) are handed to handleGroupMessage();
// group key authoring and serving are added beside the one-to-one part.

#include "Harness/TestServer.h"
#include "PlimoCrypto/DoubleRatchetState.h"
#include "PlimoCrypto/MessagePayload.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoTransport/APIClient.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plimo::test {

// How the phone makes the copies of one message.
struct PhoneSendOptions {
  std::optional<std::string> contentType;
  bool silent = false;
  // New sessions mix in a one-time prekey of the receiving device.
  bool useOneTimePrekeys = false;
  // New sessions claim this signed prekey (an impostor's) instead of the
  // phone's published one.
  std::optional<crypto::X25519PrivateKey> impostorSignedPrekey;
};

class PhoneDouble {
 public:
  // `device` is a non-companion device of the user made on the test server
  // (see TestServer::createDevice with is_companion false).
  PhoneDouble(const TestServer& server, TestDevice device);
  virtual ~PhoneDouble();
  PhoneDouble(const PhoneDouble&) = delete;
  PhoneDouble& operator=(const PhoneDouble&) = delete;

  const std::string& userId() const { return device_.userId; }
  const std::string& deviceId() const { return device_.deviceId; }
  APIClient& api() { return *api_; }

  // Publishes the identity, signed prekey and `oneTimePrekeys` one-time
  // prekeys with kind "ios" and protocol 2.
  QCoro::Task<> registerDevice(int oneTimePrekeys = 5);

  // Replaces the identity key while keeping the signed prekey, which the new
  // key signs again, and registers again: a phone restored without its seed.
  QCoro::Task<> replaceIdentityKey();

  // ---- receiving ----

  // One one-to-one message that reached the phone.
  struct Received {
    std::string messageId;
    std::string senderId;
    std::string senderDeviceId;
    std::int64_t sentAtMs = 0;
    bool initial = false;                   // the envelope opened a session
    std::optional<MessagePayload> payload;  // nothing when it did not open
  };

  // Drains the pending messages, opens each one-to-one message (answering
  // resend requests of the user's other devices), hands group messages to
  // handleGroupMessage and acknowledges everything. Returns how many were
  // taken.
  QCoro::Task<int> receive();

  // Every one-to-one message received, in arrival order.
  const std::vector<Received>& inbox() const { return inbox_; }
  // The opened payloads of messages from `senderId` (any of its devices).
  std::vector<MessagePayload> payloadsFrom(const std::string& senderId) const;

  // Resend requests answered so far, with the relayed messages each sent.
  struct ResendAnswer {
    std::string peer;
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::size_t relayed = 0;
  };
  const std::vector<ResendAnswer>& resendAnswers() const { return resendAnswers_; }

  // ---- sending as the user ----

  using SendOptions = PhoneSendOptions;

  // Sends to every capable device of the peer and, with the peer named as
  // "sp", to the user's other devices. Returns the server's message id.
  QCoro::Task<std::string> sendAsUser(std::string peerUserId, MessagePayload payload, SendOptions options = {});
  // The same with plaintexts given as bytes (for payloads the encoder would
  // never write).
  QCoro::Task<std::string> sendRawAsUser(std::string peerUserId, Bytes peerPlaintext, Bytes ownPlaintext,
                                         SendOptions options = {});
  // To the user's other devices only, addressed to the user.
  QCoro::Task<std::string> sendToOwnDevices(MessagePayload payload, SendOptions options = {});

  // Drops the phone's session with one device, so the next message to it
  // opens a new one.
  void forgetSession(const std::string& userId, const std::string& deviceId);

 protected:
  // A message with a group id. Kept in groupInbox until the group part
  // handles it.
  virtual QCoro::Task<> handleGroupMessage(PendingMessageDTO message);

  std::vector<PendingMessageDTO> groupInbox;

  // The phone's keys.
  crypto::Ed25519PrivateKey identity_;
  crypto::X25519PrivateKey signedPrekey_;
  std::int64_t signedPrekeyId_ = 0;
  std::map<std::int64_t, crypto::X25519PrivateKey> oneTimePrekeys_;

 private:
  QCoro::Task<std::string> sendCopies(std::string recipientId, std::optional<std::string> peerUserId,
                                      Bytes peerPlaintext, Bytes ownPlaintext, SendOptions options);
  QCoro::Task<> registerKeys(std::vector<DeviceKeyUploadDTO::OTK> prekeys);
  std::optional<Bytes> open(const PendingMessageDTO& message, bool& initial);
  DeviceCopyDTO wrap(const std::string& userId, const RemoteDeviceBundleDTO& bundle, const Bytes& plaintext,
                     const SendOptions& options);
  QCoro::Task<> answerResendRequest(const MessagePayload& request);

  TestDevice device_;
  std::unique_ptr<QNetworkAccessManager> network_;
  std::unique_ptr<APIClient> api_;
  std::int64_t nextPrekeyId_ = 1;
  // Ratchet sessions by "<user>:<device>".
  std::map<std::string, DoubleRatchetState> sessions_;
  std::vector<Received> inbox_;
  std::vector<ResendAnswer> resendAnswers_;
};

}  // namespace plimo::test
