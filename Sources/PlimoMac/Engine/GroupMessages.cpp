// Sealing group messages under the newest key held and opening them with the
// key of the epoch their ciphertext names; and the author rule for edits and
// deletions that travel inside group messages.

#include "PlimoCrypto/GroupCipher.h"
#include "PlimoMac/Engine/EditAuthority.h"
#include "PlimoMac/Engine/GroupMessenger.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Uuid.h"

namespace plimo {

namespace {

bool isStaleEpoch(const APIError& e) {
  return e.kind() == APIError::Kind::badStatus && e.status() == 409 &&
         e.text().find("key_epoch_stale") != std::string::npos;
}

}  // namespace

GroupMessenger::Opened GroupMessenger::open(const PendingMessageDTO& pending) {
  if (!pending.group_id) throw Failure(Failure::Kind::notAGroupMessage);
  const std::string& groupId = *pending.group_id;
  const auto sealed = base64Any(pending.ciphertext);
  if (!sealed) throw Failure(Failure::Kind::badCiphertext);

  const std::int64_t epoch = GroupCipher::epoch(*sealed);
  const auto groupKey = key(groupId, epoch);
  if (!groupKey) return Opened{Opened::NeedsKey{epoch}};

  Bytes plaintext;
  try {
    plaintext = GroupCipher::open(*sealed, *groupKey);
  } catch (const std::exception&) {
    // Under a key held here this is a forged or damaged message, or one
    // sealed under a second key of the same epoch: worth a trace before the
    // caller drops it.
    app_.appendLog(sendLogTime(clock_.wallNow()) + " undecryptable group row " + pending.message_id + " in " + groupId +
                   " epoch=" + std::to_string(epoch) + " from " + pending.sender_id + "/" +
                   pending.sender_device_id.value_or("") + "\n");
    throw Failure(Failure::Kind::badCiphertext);
  }
  return Opened{Opened::Message{MessagePayload::decode(plaintext), epoch}};
}

QCoro::Task<std::string> GroupMessenger::send(std::string groupId, MessagePayload payload,
                                              std::optional<std::string> contentType,
                                              std::optional<std::string> contentKind) {
  const QPointer<GroupMessenger> self(this);
  // One id for both attempts, so the server can tell a retry from a new message.
  const std::string clientMessageId = payload.cid ? *payload.cid : Uuid::random().lowercased();

  for (int attempt = 1;; ++attempt) {
    // Each attempt reads the held epochs afresh: a key may have arrived
    // while the previous step waited.
    if (epochs(groupId).empty()) {
      co_await syncKeys(groupId);
      checkAlive(self);
    }
    const auto held = epochs(groupId);
    if (held.empty()) throw Failure(Failure::Kind::keyMissing);
    const std::int64_t epoch = *held.rbegin();
    const auto groupKey = key(groupId, epoch);
    if (!groupKey) throw Failure(Failure::Kind::keyMissing);

    Bytes sealed = GroupCipher::seal(payload.encode(), *groupKey, epoch);
    try {
      const SendResultDTO result =
          co_await api.sendGroupMessage(groupId, std::move(sealed), clientMessageId, epoch, contentType, contentKind);
      co_return result.message_id;
    } catch (const APIError& e) {
      if (attempt != 1 || !isStaleEpoch(e)) throw;
    }
    checkAlive(self);
    // The newer epoch's key can only come from shares other devices made.
    co_await syncKeys(groupId);
    checkAlive(self);
  }
}

bool applyGroupChange(AppStateHooks& app, const QDateTime& now, std::string_view groupId, std::string_view senderId,
                      const MessagePayload& payload, std::string_view selfUserId) {
  if (payload.kind != PayloadKind::edit || !payload.editsCid) return false;
  const EditAuthor author{senderId == selfUserId, std::string(senderId)};
  std::optional<std::string> newBody;
  if (!payload.revoke) newBody = payload.body;
  return applyAuthorisedEdit(app, now, ThreadID("group:" + std::string(groupId)), *payload.editsCid, newBody, author);
}

}  // namespace plimo
