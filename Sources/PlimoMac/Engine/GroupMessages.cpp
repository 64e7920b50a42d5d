// Sealing group messages under the newest key held and opening them with the
// key of the epoch their ciphertext names; and the author rule for edits and
// deletions that travel inside group messages.

#include "PlimoCrypto/GroupCipher.h"
#include "PlimoMac/Engine/EditAuthority.h"
#include "PlimoMac/Engine/GroupMessenger.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Uuid.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcGroupKeys)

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

QCoro::Task<GroupMessenger::Received> GroupMessenger::receive(PendingMessageDTO pending) {
  const QPointer<GroupMessenger> self(this);
  Received r;
  const auto attempt = [&] {
    try {
      r.opened = open(pending);
      r.failure.reset();
    } catch (const Failure& f) {
      r.opened.reset();
      r.failure = f.kind();
    }
  };
  attempt();
  if (r.failure == Failure::Kind::notAGroupMessage) {
    r.acknowledge = true;
    co_return r;
  }
  if (r.opened && r.opened->as<Opened::NeedsKey>()) {
    try {
      co_await syncKeys(*pending.group_id);
    } catch (const Stopped&) {
      throw;
    } catch (const std::exception&) {
      // Not found this time: the message waits on the server.
    }
    checkAlive(self);
    attempt();
    // Still missing: the server keeps it, and the drain after the key
    // arrives reads it again.
    if (r.opened && r.opened->as<Opened::NeedsKey>()) co_return r;
  }
  if (r.opened) {
    unopened_.erase(pending.message_id);
    r.acknowledge = true;
    co_return r;
  }

  const std::string& groupId = *pending.group_id;
  const auto sealed = base64Any(pending.ciphertext);
  if (!sealed) {
    // No key can ever open what is not even base64.
    app_.appendLog(sendLogTime(clock_.wallNow()) + " unreadable group row " + pending.message_id + " in " + groupId +
                   " from " + pending.sender_id + "/" + pending.sender_device_id.value_or("") + "\n");
    r.acknowledge = true;
    co_return r;
  }
  // The key held for the epoch did not open it: the key its author handed
  // to this device may be another one (this device kept a key of its own
  // for that epoch, say), so the epoch's shares are read again.
  const std::int64_t epoch = GroupCipher::epoch(*sealed);
  std::vector<std::string> offered;
  try {
    offered = co_await offeredKeys(groupId, epoch);
  } catch (const Stopped&) {
    throw;
  } catch (const std::exception&) {
    // Tried again with the message's next try.
  }
  checkAlive(self);
  const std::string name = keyName(groupId, epoch);
  for (const auto& text : offered) {
    if (const auto held = keys.find(name); held != keys.end() && held->second == text) continue;
    const auto offeredKey = GroupCipher::decodeKey(text);
    if (!offeredKey) continue;
    Bytes plaintext;
    try {
      plaintext = GroupCipher::open(*sealed, *offeredKey);
    } catch (const std::exception&) {
      continue;
    }
    qCWarning(lcGroupKeys, "group-keys: took %s from a share: the key held did not open message %s", name.c_str(),
              pending.message_id.c_str());
    remember(name, text);
    unopened_.erase(pending.message_id);
    r.opened = Opened{Opened::Message{MessagePayload::decode(plaintext), epoch}};
    r.failure.reset();
    r.acknowledge = true;
    co_return r;
  }
  r.acknowledge = giveUpUnopened(pending, epoch);
  co_return r;
}

bool GroupMessenger::giveUpUnopened(const PendingMessageDTO& pending, std::int64_t epoch) {
  const auto now = clock_.monotonicNow();
  const auto [it, first] = unopened_.try_emplace(pending.message_id, Unopened{now, 0});
  ++it->second.tries;
  const std::string row = pending.message_id + " in " + *pending.group_id + " epoch=" + std::to_string(epoch) +
                          " from " + pending.sender_id + "/" + pending.sender_device_id.value_or("");
  if (it->second.tries < kUnopenedTries && now - it->second.firstFailed < kUnopenedHold) {
    if (first) app_.appendLog(sendLogTime(clock_.wallNow()) + " kept undecryptable group row " + row + " for another try\n");
    return false;
  }
  app_.appendLog(sendLogTime(clock_.wallNow()) + " gave up on undecryptable group row " + row + " after " +
                 std::to_string(it->second.tries) + " tries\n");
  unopened_.erase(it);
  return true;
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
