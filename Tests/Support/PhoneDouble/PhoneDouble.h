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
// Groups (PhoneGroup.cpp): the phone authors and serves group keys as a
// member device does, and sends and opens group messages.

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
  // Many messages to the peer, one after another as sendAsUser sends each,
  // with the device lists read once: a backlog of tens of thousands of
  // messages is written in a third of the requests.
  QCoro::Task<> sendManyAsUser(std::string peerUserId, std::vector<MessagePayload> payloads);

  // Drops the phone's session with one device, so the next message to it
  // opens a new one.
  void forgetSession(const std::string& userId, const std::string& deviceId);

  // ---- groups (PhoneGroup.cpp) ----

  // A device as the phone seals a key share to it.
  struct RecipientDevice {
    std::string deviceId;
    std::string identityKeyPub;   // base64, as the server lists it
    std::string signedPrekeyPub;  // base64
    std::string signedPrekeySig;  // base64
    std::int64_t signedPrekeyId = 0;
  };

  // Makes a new key for the group's current epoch, seals it to every member
  // device the server lists as lacking it and uploads the shares, as the
  // group's creator does for epoch 1. Returns the key text.
  QCoro::Task<std::string> authorGroupKey(std::string groupId);
  // Seals the current epoch's key, when the phone holds it, to every member
  // device listed as lacking it; returns how many shares the server stored.
  QCoro::Task<std::int64_t> serveGroupKey(std::string groupId);
  // Opens the shares sealed to the phone and keeps the keys of new epochs.
  QCoro::Task<> syncGroupKeys(std::string groupId);
  // Seals to one device as every member does; the plaintext is the caller's
  // (sharePlaintext gives the usual one).
  std::string sealShare(const std::string& groupId, std::int64_t epoch, const RecipientDevice& to,
                        const Bytes& plaintext) const;
  // {"k": keyText}
  static Bytes sharePlaintext(const std::string& keyText);
  // The key text of a group's epoch the phone holds, or nothing.
  std::optional<std::string> groupKey(const std::string& groupId, std::int64_t epoch) const;
  // Takes a key as held without any exchange.
  void setGroupKey(const std::string& groupId, std::int64_t epoch, std::string keyText) {
    groupKeys_[groupId][epoch] = std::move(keyText);
  }

  // Seals the payload under the newest key the phone holds for the group and
  // posts it; returns the server's message id.
  QCoro::Task<std::string> sendGroupMessage(std::string groupId, MessagePayload payload);
  // Posts ciphertext bytes as they are, naming `epoch` (for messages no
  // member would seal).
  QCoro::Task<std::string> sendRawGroupMessage(std::string groupId, Bytes ciphertext, std::int64_t epoch,
                                               std::string clientMessageId);

  // One group message that the phone opened.
  struct GroupReceived {
    std::string messageId;
    std::string groupId;
    std::string senderId;
    MessagePayload payload;
    std::int64_t sentAtMs = 0;
  };
  const std::vector<GroupReceived>& groupMessages() const { return groupReceived_; }
  // Every group key the phone holds: group id -> epoch -> key text.
  const std::map<std::string, std::map<std::int64_t, std::string>>& groupKeys() const { return groupKeys_; }

  // ---- calls (PhoneCall.cpp) ----

  // Seals a call's media key (raw bytes, any length) to every device the
  // server lists for `userId`, the phone itself excepted, and uploads the
  // envelopes as a calling phone does. Returns how many were sealed.
  QCoro::Task<int> sealCallKey(std::string callId, std::string userId, Bytes key);
  // Opens a call key envelope addressed to this phone, checking it against
  // the devices of `senderUserId`; nothing when it does not open.
  QCoro::Task<std::optional<Bytes>> openCallKey(std::string callId, std::string envelope, std::string senderUserId);

 protected:
  // A message with a group id: opened with the key of its epoch (after one
  // key sync when that key is missing) and kept in groupMessages; one that
  // still does not open waits in groupInbox.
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
  QCoro::Task<std::int64_t> shareGroupKey(std::string groupId, std::int64_t epoch, std::string keyText,
                                          std::vector<GroupKeysNeededDTO::Device> to);
  std::optional<MessagePayload> openGroupMessage(const PendingMessageDTO& message) const;

  TestDevice device_;
  std::unique_ptr<QNetworkAccessManager> network_;
  std::unique_ptr<APIClient> api_;
  std::int64_t nextPrekeyId_ = 1;
  // Ratchet sessions by "<user>:<device>".
  std::map<std::string, DoubleRatchetState> sessions_;
  std::vector<Received> inbox_;
  std::vector<ResendAnswer> resendAnswers_;
  // Group keys: group id -> epoch -> key text.
  std::map<std::string, std::map<std::int64_t, std::string>> groupKeys_;
  std::vector<GroupReceived> groupReceived_;
};

}  // namespace plimo::test
