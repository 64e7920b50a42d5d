// The outgoing send pipeline. A message shows at once as an optimistic copy
// ("local-" id, state sending), kept in memory only; the send runs in its own
// task and ends either in the confirmed copy ("srv:" id, state sent, stored)
// or in the state failed with the reason in sendError. A failed send is never
// shown as sent, and it is never retried on its own.

#include "PlimoMac/Engine/DirectMessenger.h"
#include "PlimoMac/Engine/DirectMessengerError.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/UnicodeText.h"

#include <QUuid>

namespace plimo {

namespace {

std::string newLocalID() {
  return "local-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

bool isPeerNeedsUpdate(const std::exception& error) {
  const auto* direct = dynamic_cast<const DirectMessengerError*>(&error);
  return direct && direct->kind() == DirectMessengerError::Kind::peerNeedsUpdate;
}

// Stands for an error that is not a std::exception.
class UnknownSendError : public std::exception {
 public:
  const char* what() const noexcept override { return "unknown error"; }
};

}  // namespace

// ---- the common pipeline ----------------------------------------------------------------------

void AppState::post(std::optional<MessagePayload> ready, const ThreadID& thread, MessageKind kind,
                    const std::string& body, const std::optional<ChatMessage>& replyTo,
                    const std::optional<ReplyPayload>& quote, std::shared_ptr<const Bytes> localData,
                    std::optional<std::int64_t> durationMs, std::optional<std::vector<double>> waveform,
                    std::optional<std::int64_t> width, std::optional<std::int64_t> height,
                    std::optional<std::string> mime, std::optional<std::string> fileName,
                    std::optional<std::string> albumID, std::optional<ChatPoll> poll,
                    std::function<QCoro::Task<MessagePayload>()> build) {
  if (!sync_) return;
  const MessageID localID(newLocalID());

  ChatMessage message;
  message.id = localID;
  message.threadID = thread;
  message.senderID = UserID(sync_->selfUserID());
  message.isMine = true;
  message.kind = kind;
  message.body = body;
  message.sentAt = now();
  message.state = DeliveryState::sending;
  if (ready) message.clientMessageID = ready->cid;
  if (quote) {
    message.replyToID = quote->toMessageId;
    message.replyPreview = quote->previewBody;
  } else if (replyTo) {
    message.replyToID = replyTo->id.rawValue();
    message.replyPreview = preview(*replyTo);
  }
  message.albumID = std::move(albumID);
  message.poll = std::move(poll);

  if (localData) {
    MediaRef local;
    local.blobID = localID.rawValue();
    local.mime = mime ? *mime : (kind == MessageKind::videoCircle ? "video/mp4" : "");
    local.byteSize = static_cast<std::int64_t>(localData->size());
    local.durationMs = durationMs;
    local.width = width;
    local.height = height;
    local.waveform = std::move(waveform);
    local.fileName = fileName ? fileName : (kind == MessageKind::file ? std::optional<std::string>(body) : std::nullopt);
    message.media = local;
    // The bubble shows the attachment at once from the cache. The bytes are
    // shared, never copied here: a large file would hold up the window.
    spawn(this, [this, bytes = localData, local](CancelToken) -> QCoro::Task<> {
      co_await mediaLoader_.store(bytes, local);
    });
  }

  upsertLive({Incoming{message, std::nullopt, std::nullopt}}, false);

  auto optimistic = std::make_shared<ChatMessage>(std::move(message));
  SessionEngine* engine = sync_.get();
  spawn(this, [this, engine, thread, optimistic, localData = std::move(localData), localID,
               build = std::move(build)](CancelToken) -> QCoro::Task<> {
    co_await runSend(engine, thread, optimistic, localData, localID, build);
  });
}

QCoro::Task<> AppState::runSend(SessionEngine* engine, ThreadID thread, std::shared_ptr<ChatMessage> optimistic,
                                std::shared_ptr<const Bytes> localData, MessageID localID,
                                std::function<QCoro::Task<MessagePayload>()> build) {
  QPointer<AppState> self(this);
  std::exception_ptr failure;
  try {
    MessagePayload payload = co_await build();
    // A session that ended meanwhile took the message with it.
    if (!self || sync_.get() != engine) co_return;
    std::optional<std::string> contentType;
    if (payload.albumId) contentType = "image_album";
    const std::string serverID = co_await engine->send(payload, thread, contentType, false);
    if (!self) co_return;

    ChatMessage confirmed = *optimistic;
    confirmed.clientMessageID = payload.cid;
    if (const auto media = DirectMessenger::mapMedia(payload)) {
      confirmed.media = media;
      if (localData) {
        co_await mediaLoader_.store(localData, *media);
        if (!self) co_return;
      }
    }
    confirmSent(localID, serverID, thread, confirmed);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    sendFailed(thread, localID, error);
  } catch (...) {
    sendFailed(thread, localID, UnknownSendError());
  }
}

void AppState::sendFailed(const ThreadID& thread, const MessageID& localID, const std::exception& error) {
  updateMessageState(localID, DeliveryState::failed);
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

  post(payload, thread, MessageKind::text, body, replyTo, quote, nullptr, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       [payload]() -> QCoro::Task<MessagePayload> { co_return payload; });
}

void AppState::sendPoll(const ChatPoll& poll, const ThreadID& thread) {
  MessagePayload payload = MessagePayload::pollMessage(poll);
  post(payload, thread, MessageKind::text, poll.question, std::nullopt, std::nullopt, nullptr, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, poll,
       [payload]() -> QCoro::Task<MessagePayload> { co_return payload; });
}

// ---- edits and deletions ---------------------------------------------------------------------

void AppState::edit(const ChatMessage& message, const std::string& text) {
  const std::string body = trimmed(text, TrimSet::whitespacesAndNewlines);
  // An edit to empty text never deletes the message.
  if (!message.clientMessageID || body.empty() || body == message.body || !sync_) return;
  const std::string cid = *message.clientMessageID;
  applyEdit(message.threadID, cid, body);

  SessionEngine* engine = sync_.get();
  spawn(this, [this, engine, thread = message.threadID, cid, body](CancelToken) -> QCoro::Task<> {
    QPointer<AppState> self(this);
    if (!self || sync_.get() != engine) co_return;
    std::optional<std::string> failure;
    try {
      co_await engine->send(MessagePayload::edit(cid, body), thread, std::string("edit"), true);
    } catch (const std::exception& error) {
      failure = describe(error);
    }
    // The edit stays here; the user learns that the others did not get it.
    if (self && failure) showToast(Toast{.title = "Не удалось изменить сообщение", .subtitle = failure, .problem = true});
  });
}

void AppState::deleteForEveryone(const ChatMessage& message) {
  if (!sync_) return;
  removeMessage(message.id, message.threadID);
  SessionEngine* engine = sync_.get();
  spawn(this, [this, engine, message](CancelToken) -> QCoro::Task<> {
    QPointer<AppState> self(this);
    if (!self || sync_.get() != engine) co_return;
    std::optional<std::string> failure;
    try {
      co_await engine->revoke(message);
    } catch (const std::exception& error) {
      failure = describe(error);
    }
    // The message stays removed here; the user learns that it stayed elsewhere.
    if (self && failure) showToast(Toast{.title = "Не удалось удалить у всех", .subtitle = failure, .problem = true});
  });
}

// ---- the send log ------------------------------------------------------------------------------

void AppState::logSendFailure(const ThreadID& thread, const std::exception& error) {
  appendLog(sendLogTime(env_.clock->wallNow()) + " " + thread.rawValue() + " " + error.what() + "\n");
}

}  // namespace plimo
