// The outgoing send pipeline. A message shows at once as an optimistic copy
// ("local-" id, state sending) that is stored, with the work of sending it,
// before the engine sees it (OutboxState.cpp). It ends either in the
// confirmed copy ("srv:" id, state sent), stored before the window shows it,
// or, when the server refuses it for good, in the state failed with the
// reason in sendError. While the server cannot be reached it stays sending
// and goes out when the connection returns.

#include "PlimoMac/State/SendingState.h"

#include "PlimoMac/Engine/DirectMessengerError.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoModels/UnicodeText.h"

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

SendingState::SendingState(AppState& app) : QObject(&app), app_(app) {}

// ---- the send error ----------------------------------------------------------------------------

void SendingState::setSendError(std::optional<std::string> value) {
  // The main window shows it in its alert until the user dismisses it.
  sendError_ = std::move(value);
  emit sendErrorChanged();
}

// ---- the common pipeline ----------------------------------------------------------------------

void SendingState::post(Outgoing outgoing) {
  SessionEngine* sync = app_.sync();
  if (!sync) return;
  // A channel is no chat: what goes there is a post (ChannelsState). A
  // message to it would only make a stray chat row of the channel.
  if (ChannelsState::channelOf(outgoing.thread)) return;
  const MessageID localID(newLocalID());

  ChatMessage message;
  message.id = localID;
  message.threadID = outgoing.thread;
  message.senderID = UserID(sync->selfUserID());
  message.isMine = true;
  message.kind = outgoing.kind;
  message.body = outgoing.body;
  message.sentAt = app_.now();
  message.state = DeliveryState::sending;
  // Known from the start, so a message sent again after a crash carries the
  // same id and replaces the copy a peer may already hold.
  message.clientMessageID = outgoing.payload.cid;
  if (outgoing.quote) {
    message.replyToID = outgoing.quote->toMessageId;
    message.replyPreview = outgoing.quote->previewBody;
  } else if (outgoing.replyTo) {
    message.replyToID = outgoing.replyTo->id.rawValue();
    message.replyPreview = texts::preview(*outgoing.replyTo);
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
    app_.outbox()->keepAttachment(localID.rawValue(), std::move(outgoing.localData), local);
  }

  app_.messageState()->upsertLive({AppState::Incoming{message, std::nullopt, std::nullopt}}, false);

  OutboxItem item;
  item.id = localID.rawValue();
  item.thread = outgoing.thread;
  item.op = OutboxItem::Op::message;
  if (outgoing.payload.albumId) item.contentType = "image_album";
  item.payload = std::move(outgoing.payload);
  item.upload = outgoing.upload;
  // Stored, with the message the window shows, before the engine sees it.
  app_.outbox()->enqueueOutgoing(std::move(item), message);
}

void SendingState::sendFailed(const ThreadID& thread, const MessageID& localID, const std::exception& error) {
  app_.messageState()->updateMessageState(localID, DeliveryState::failed);
  // The failed message outlives the run, marked failed, until the user sends
  // it again or deletes it.
  std::optional<ChatMessage> failed = app_.messageState()->heldMessage(thread, localID);
  if (failed) failed->state = DeliveryState::failed;
  app_.outbox()->finishOutgoing(localID.rawValue(), std::nullopt, failed);
  if (isPeerNeedsUpdate(error)) {
    setSendError("Собеседнику нужно обновить Plimo на телефоне, чтобы получать сообщения с этого компьютера.");
    return;
  }
  setSendError("Не удалось отправить: " + texts::describe(error));
  logSendFailure(thread, error);
}

// ---- texts and polls ----------------------------------------------------------------------------

void SendingState::sendText(const std::string& text, const ThreadID& thread, const std::optional<ChatMessage>& replyTo,
                            const std::optional<ReplyPayload>& quote) {
  const std::string body = trimmed(text, TrimSet::whitespacesAndNewlines);
  if (body.empty()) return;
  // Sending ends the typing indicator the peer sees.
  if (SessionEngine* sync = app_.sync(); sync && thread.isPeer() && sync->isConnected()) sync->typing(thread, false);

  MessagePayload payload = MessagePayload::text(body);
  if (quote) payload.reply = quote;
  else if (replyTo) payload.reply = texts::replyPayload(*replyTo);

  post({.payload = std::move(payload), .thread = thread, .body = body, .replyTo = replyTo, .quote = quote});
}

void SendingState::sendPoll(const ChatPoll& poll, const ThreadID& thread) {
  post({.payload = MessagePayload::pollMessage(poll), .thread = thread, .body = poll.question, .poll = poll});
}

// ---- edits and deletions ---------------------------------------------------------------------

void SendingState::edit(ChatMessage message, const std::string& text) {
  const std::string body = trimmed(text, TrimSet::whitespacesAndNewlines);
  // An edit to empty text never deletes the message.
  if (!message.clientMessageID || body.empty() || body == message.body || !app_.sync()) return;
  const std::string cid = *message.clientMessageID;
  app_.messageState()->applyEdit(message.threadID, cid, body);

  OutboxItem item;
  item.id = "edit-" + newUuid();
  item.thread = message.threadID;
  item.op = OutboxItem::Op::edit;
  item.payload = MessagePayload::edit(cid, body);
  item.contentType = "edit";
  item.silent = true;
  app_.outbox()->enqueueOutgoing(std::move(item));
}

void SendingState::deleteForEveryone(ChatMessage message) {
  if (!app_.sync()) return;
  app_.messageState()->removeMessage(message.id, message.threadID);
  OutboxItem item;
  item.id = "revoke-" + newUuid();
  item.thread = message.threadID;
  item.op = OutboxItem::Op::revoke;
  item.target = std::move(message);
  app_.outbox()->enqueueOutgoing(std::move(item));
}

// ---- the send log ------------------------------------------------------------------------------

void SendingState::logSendFailure(const ThreadID& thread, const std::exception& error) {
  app_.appendLog(sendLogTime(app_.environment().clock->wallNow()) + " " + thread.rawValue() + " " + error.what() +
                 "\n");
}

}  // namespace plimo
