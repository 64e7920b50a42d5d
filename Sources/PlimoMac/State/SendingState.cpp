// The outgoing send pipeline. A message shows at once as an optimistic copy
// ("local-" id, state sending) that is stored, with the work of sending it,
// before the engine sees it (AppStateOutbox.cpp). It ends either in the
// confirmed copy ("srv:" id, state sent), stored before the window shows it,
// or, when the server refuses it for good, in the state failed with the
// reason in sendError. While the server cannot be reached it stays sending
// and goes out when the connection returns.

#include "PlimoMac/Engine/DirectMessengerError.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/UnicodeText.h"

#include <QPointer>
#include <QUuid>

namespace plimo {

namespace {

std::string newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

std::string newLocalID() { return "local-" + newUuid(); }

bool isPeerNeedsUpdate(const std::exception& error) {
  const auto* direct = dynamic_cast<const DirectMessengerError*>(&error);
  return direct && direct->kind() == DirectMessengerError::Kind::peerNeedsUpdate;
}

}  // namespace

// ---- the common pipeline ----------------------------------------------------------------------

void AppState::post(Outgoing outgoing) {
  if (!sync_) return;
  const MessageID localID(newLocalID());

  ChatMessage message;
  message.id = localID;
  message.threadID = outgoing.thread;
  message.senderID = UserID(sync_->selfUserID());
  message.isMine = true;
  message.kind = outgoing.kind;
  message.body = outgoing.body;
  message.sentAt = now();
  message.state = DeliveryState::sending;
  // Known from the start, so a message sent again after a crash carries the
  // same id and replaces the copy a peer may already hold.
  message.clientMessageID = outgoing.payload.cid;
  if (outgoing.quote) {
    message.replyToID = outgoing.quote->toMessageId;
    message.replyPreview = outgoing.quote->previewBody;
  } else if (outgoing.replyTo) {
    message.replyToID = outgoing.replyTo->id.rawValue();
    message.replyPreview = preview(*outgoing.replyTo);
  }
  message.albumID = std::move(outgoing.albumID);
  message.poll = std::move(outgoing.poll);

  if (outgoing.localData) {
    MediaRef local;
    local.blobID = localID.rawValue();
    local.mime = outgoing.mime ? *outgoing.mime : (outgoing.kind == MessageKind::videoCircle ? "video/mp4" : "");
    local.byteSize = static_cast<std::int64_t>(outgoing.localData->size());
    local.durationMs = outgoing.durationMs;
    local.width = outgoing.width;
    local.height = outgoing.height;
    local.waveform = std::move(outgoing.waveform);
    local.fileName = outgoing.fileName ? outgoing.fileName
                     : outgoing.kind == MessageKind::file ? std::optional<std::string>(outgoing.body)
                                                          : std::nullopt;
    message.media = local;
    outboxBytes_[localID.rawValue()] = outgoing.localData;
    // The bubble shows the attachment at once from the cache, which also
    // keeps the bytes for the upload and for a send after a restart. The
    // bytes are shared, never copied here: a large file would hold up the
    // window. Once written, they are read back from there and not kept in
    // memory, so a file is never held twice while its blob is made. The
    // write is under way from this call on: an upload that starts first
    // waits for it.
    [](QPointer<AppState> self, QCoro::Task<> storing, std::string id) -> QCoro::Task<> {
      co_await std::move(storing);
      if (self && self->mediaLoader_.knownFile(id)) self->outboxBytes_.erase(id);
    }(QPointer<AppState>(this), mediaLoader_.store(std::move(outgoing.localData), local), localID.rawValue());
  }

  upsertLive({Incoming{message, std::nullopt, std::nullopt}}, false);

  OutboxItem item;
  item.id = localID.rawValue();
  item.thread = outgoing.thread;
  item.op = OutboxItem::Op::message;
  if (outgoing.payload.albumId) item.contentType = "image_album";
  item.payload = std::move(outgoing.payload);
  item.upload = outgoing.upload;
  // Stored, with the message the window shows, before the engine sees it.
  enqueueOutgoing(std::move(item), message);
}

void AppState::sendFailed(const ThreadID& thread, const MessageID& localID, const std::exception& error) {
  updateMessageState(localID, DeliveryState::failed);
  // The failed message outlives the run, marked failed, until the user sends
  // it again or deletes it.
  std::optional<ChatMessage> failed = heldMessage(thread, localID);
  if (failed) failed->state = DeliveryState::failed;
  finishOutgoing(localID.rawValue(), std::nullopt, failed);
  if (isPeerNeedsUpdate(error)) {
    setSendError("Собеседнику нужно обновить Plimo на телефоне, чтобы получать сообщения с Mac.");
    return;
  }
  setSendError("Не удалось отправить: " + describe(error));
  logSendFailure(thread, error);
}

// ---- texts and polls ----------------------------------------------------------------------------

void AppState::sendText(const std::string& text, const ThreadID& thread, const std::optional<ChatMessage>& replyTo,
                        const std::optional<ReplyPayload>& quote) {
  const std::string body = trimmed(text, TrimSet::whitespacesAndNewlines);
  if (body.empty()) return;
  // Sending ends the typing indicator the peer sees.
  if (sync_ && thread.isPeer() && sync_->isConnected()) sync_->typing(thread, false);

  MessagePayload payload = MessagePayload::text(body);
  if (quote) payload.reply = quote;
  else if (replyTo) payload.reply = replyPayload(*replyTo);

  post({.payload = std::move(payload), .thread = thread, .body = body, .replyTo = replyTo, .quote = quote});
}

void AppState::sendPoll(const ChatPoll& poll, const ThreadID& thread) {
  post({.payload = MessagePayload::pollMessage(poll), .thread = thread, .body = poll.question, .poll = poll});
}

// ---- edits and deletions ---------------------------------------------------------------------

void AppState::edit(const ChatMessage& message, const std::string& text) {
  const std::string body = trimmed(text, TrimSet::whitespacesAndNewlines);
  // An edit to empty text never deletes the message.
  if (!message.clientMessageID || body.empty() || body == message.body || !sync_) return;
  const std::string cid = *message.clientMessageID;
  applyEdit(message.threadID, cid, body);

  OutboxItem item;
  item.id = "edit-" + newUuid();
  item.thread = message.threadID;
  item.op = OutboxItem::Op::edit;
  item.payload = MessagePayload::edit(cid, body);
  item.contentType = "edit";
  item.silent = true;
  enqueueOutgoing(std::move(item));
}

void AppState::deleteForEveryone(const ChatMessage& message) {
  if (!sync_) return;
  removeMessage(message.id, message.threadID);
  OutboxItem item;
  item.id = "revoke-" + newUuid();
  item.thread = message.threadID;
  item.op = OutboxItem::Op::revoke;
  item.target = message;
  enqueueOutgoing(std::move(item));
}

// ---- the send log ------------------------------------------------------------------------------

void AppState::logSendFailure(const ThreadID& thread, const std::exception& error) {
  appendLog(sendLogTime(env_.clock->wallNow()) + " " + thread.rawValue() + " " + error.what() + "\n");
}

}  // namespace plimo
