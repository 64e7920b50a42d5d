// The outbox: everything the user gave the window for the server (messages,
// edits, deletions for everyone, reactions, read marks) is written to the
// store before it is handed to the engine, and stays there until the server
// took it. Each chat's work goes out one piece at a time in the order given,
// so a crash, a kill or an outage never loses or reorders it: at the next
// start, or when the connection returns, it is sent again. A message sent
// again carries the same client message id, by which peers replace the copy
// they may already hold. Only a refusal that no retry can mend ends a piece
// of work unsent, and the user is told.

#include "PlimoMac/State/OutboxState.h"

#include "PlimoMac/Engine/DirectMessenger.h"
#include "PlimoMac/Engine/DirectMessengerError.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoMac/State/SendingState.h"
#include "PlimoStore/LocalStore.h"

#include <QFileInfo>

#include <algorithm>

namespace plimo {

namespace {

// The wait before a chat's queue is tried again while the connection stays
// up (a failing or busy server); a new connection tries at once.
constexpr std::chrono::milliseconds kFirstRetry{2000};
constexpr std::chrono::milliseconds kLongestRetry{60'000};

// Stands for an error that is not a std::exception.
class UnknownOutboxError : public std::exception {
 public:
  const char* what() const noexcept override { return "unknown error"; }
};

}  // namespace

OutboxState::OutboxState(AppState& app) : QObject(&app), app_(app) {}

// ---- queueing ---------------------------------------------------------------------------------

void OutboxState::enqueueOutgoing(OutboxItem item, const std::optional<ChatMessage>& shown) {
  const ThreadID thread = item.thread;
  const Json content = item.toJson();
  app_.withStore([entry = OutgoingEntry{item.id, item.thread, content}, shown](LocalStore& store) {
    store.putOutgoing(entry, shown);
  });
  std::deque<OutboxItem>& queue = outbox_[item.thread];
  // A read mark waiting already stands for the new one.
  const auto held = std::find_if(queue.begin(), queue.end(), [&](const OutboxItem& q) { return q.id == item.id; });
  if (held != queue.end())
    *held = std::move(item);
  else
    queue.push_back(std::move(item));
  emit queuesChanged();
  kickOutbox(thread);
}

void OutboxState::loadOutbox() {
  outbox_.clear();
  LocalStore* store = app_.store();
  if (!store) return;
  std::vector<OutgoingEntry> entries;
  try {
    entries = store->listOutgoing();
  } catch (const std::exception& error) {
    app_.appendLog(sendLogTime(app_.environment().clock->wallNow()) + " outbox unreadable: " + error.what() + "\n");
    return;
  }
  for (const OutgoingEntry& entry : entries) {
    try {
      outbox_[entry.threadID].push_back(OutboxItem::fromJson(entry.id, entry.threadID, entry.content));
    } catch (const JsonError&) {
      app_.appendLog(sendLogTime(app_.environment().clock->wallNow()) + " outbox entry " + entry.id + " unreadable\n");
    }
  }
  emit queuesChanged();
}

void OutboxState::kickOutbox(const std::optional<ThreadID>& thread) {
  SessionEngine* engine = app_.sync();
  if (!engine) return;
  std::vector<ThreadID> chats;
  if (thread) {
    // A chat that waits for the connection or its next try keeps waiting:
    // new work joins its queue.
    if (!outboxWaiting_.count(*thread)) chats.push_back(*thread);
  } else {
    for (const auto& [chat, queue] : outbox_)
      if (!queue.empty()) chats.push_back(chat);
    outboxWaiting_.clear();
  }
  for (const ThreadID& chat : chats) {
    if (!outboxRunning_.insert(chat).second) continue;
    spawn(this, [this, chat, engine](CancelToken) -> QCoro::Task<> { co_await runOutbox(chat, engine); });
  }
}

QCoro::Task<> OutboxState::runOutbox(ThreadID thread, SessionEngine* engine) {
  QPointer<OutboxState> self(this);
  for (;;) {
    if (app_.sync() != engine) break;
    auto queue = outbox_.find(thread);
    if (queue == outbox_.end() || queue->second.empty()) break;
    const OutboxItem item = queue->second.front();
    const OutboxOutcome outcome = co_await attemptOutgoing(item, engine);
    if (!self) co_return;
    if (app_.sync() != engine) break;
    if (outcome == OutboxOutcome::wait) {
      outboxRunning_.erase(thread);
      // Tried again when the connection returns, or after a growing pause.
      std::chrono::milliseconds& delay = outboxBackoff_[thread];
      delay = delay.count() == 0 ? kFirstRetry : std::min(delay * 2, kLongestRetry);
      if (!outboxWaiting_.insert(thread).second) co_return;
      const std::chrono::milliseconds pause = delay;
      spawn(this, [this, thread, pause](CancelToken token) -> QCoro::Task<> {
        QPointer<OutboxState> self(this);
        Clock& clock = *app_.environment().clock;
        co_await sleep(pause, token, clock);
        if (!self || !outboxWaiting_.erase(thread)) co_return;
        kickOutbox(thread);
      });
      co_return;
    }
    outboxBackoff_.erase(thread);
    queue = outbox_.find(thread);
    if (queue != outbox_.end() && !queue->second.empty() && queue->second.front().id == item.id) {
      queue->second.pop_front();
      emit queuesChanged();
    }
  }
  // A later session runs queues of its own.
  if (app_.sync() == engine) outboxRunning_.erase(thread);
}

QCoro::Task<OutboxState::OutboxOutcome> OutboxState::attemptOutgoing(OutboxItem item, SessionEngine* engine) {
  QPointer<OutboxState> self(this);
  std::exception_ptr failure;
  try {
    switch (item.op) {
      case OutboxItem::Op::message:
        // Ends the item itself once the confirmed copy is stored.
        co_await sendOutgoingMessage(item, engine);
        co_return OutboxOutcome::done;
      case OutboxItem::Op::edit: {
        QCoro::Task<std::string> sending = engine->send(*item.payload, item.thread, item.contentType, item.silent);
        co_await std::move(sending);
        break;
      }
      case OutboxItem::Op::revoke: co_await engine->revoke(*item.target); break;
      case OutboxItem::Op::reaction: co_await engine->deliverReaction(item.serverID, item.emoji, item.thread); break;
      case OutboxItem::Op::readMark: co_await engine->deliverReadMark(item.thread); break;
    }
    if (self) finishOutgoing(item.id);
    co_return OutboxOutcome::done;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return OutboxOutcome::wait;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    // Held for later: the message keeps its clock, nothing is shown.
    if (worthRetrying(error)) co_return OutboxOutcome::wait;
    outgoingRefused(item, error);
  } catch (...) {
    outgoingRefused(item, UnknownOutboxError());
  }
  co_return OutboxOutcome::done;
}

QCoro::Task<> OutboxState::sendOutgoingMessage(OutboxItem item, SessionEngine* engine) {
  QPointer<OutboxState> self(this);
  const MessageID localID(item.id);
  MessagePayload payload = *item.payload;
  if (item.upload) {
    StagedAttachment staged = co_await stagedAttachment(item.id);
    if (!self) co_return;
    QCoro::Task<MediaPayload> uploading = SendingState::uploadEncrypted(app_.api(), std::move(staged),
                                                                        payload.media.value_or(MediaPayload{}));
    payload.media = co_await std::move(uploading);
    if (!self) co_return;
    // Uploaded once: a later attempt sends the same blob.
    item.payload = payload;
    item.upload = false;
    const Json content = item.toJson();
    app_.withStore(
        [entry = OutgoingEntry{item.id, item.thread, content}](LocalStore& store) { store.putOutgoing(entry); });
    if (auto queue = outbox_.find(item.thread);
        queue != outbox_.end() && !queue->second.empty() && queue->second.front().id == item.id)
      queue->second.front() = item;
  }
  QCoro::Task<std::string> sending = engine->send(payload, item.thread, item.contentType, item.silent);
  const std::string serverID = co_await std::move(sending);
  if (!self) co_return;

  std::optional<MediaRef> media = DirectMessenger::mapMedia(payload);
  if (media) {
    // The sender never downloads what it sent: the file stands under the
    // blob's id too.
    MediaLoader& mediaLoader = app_.mediaLoader();
    const std::optional<QString> local = co_await mediaLoader.storedFile(item.id);
    if (!self) co_return;
    if (local) {
      co_await mediaLoader.storeSame(*local, *media);
      if (!self) co_return;
    } else if (const auto kept = outboxBytes_.find(item.id); kept != outboxBytes_.end()) {
      const std::shared_ptr<const Bytes> bytes = kept->second;
      co_await mediaLoader.store(bytes, *media);
      if (!self) co_return;
    }
  }
  outboxBytes_.erase(item.id);
  std::optional<ChatMessage> confirmed = app_.messageState()->heldMessage(item.thread, localID);
  if (confirmed) {
    confirmed->clientMessageID = payload.cid;
    if (media) confirmed->media = media;
  }
  app_.messageState()->confirmSent(localID, serverID, item.thread, confirmed);
}

QCoro::Task<OutboxState::StagedAttachment> OutboxState::stagedAttachment(std::string localID) {
  QPointer<OutboxState> self(this);
  // A cache write still under way ends first: then the file is read back
  // rather than the bytes held again beside their blob.
  MediaLoader& mediaLoader = app_.mediaLoader();
  std::optional<QString> written = co_await mediaLoader.storedFile(localID);
  if (!self) throw AttachmentMissing();
  if (written) co_return StagedAttachment{*written, nullptr};
  // Without a cache to write to, the bytes kept from this run.
  if (const auto kept = outboxBytes_.find(localID); kept != outboxBytes_.end())
    co_return StagedAttachment{QString(), kept->second};
  // After a restart: the copy the cache holds under the local id.
  std::optional<ChatMessage> shown;
  try {
    if (LocalStore* store = app_.store()) shown = store->message(MessageID(localID));
  } catch (const std::exception&) {
  }
  if (!shown || !shown->media) throw AttachmentMissing();
  const QString path = mediaLoader.cacheURL(*shown->media);
  if (path.isEmpty() || !QFileInfo::exists(path)) throw AttachmentMissing();
  co_return StagedAttachment{path, nullptr};
}

// ---- endings ------------------------------------------------------------------------------------

void OutboxState::finishOutgoing(const std::string& id, const std::optional<MessageID>& removedRow,
                                 const std::optional<ChatMessage>& writtenRow) {
  app_.withStore([id, removedRow, writtenRow](LocalStore& store) { store.finishOutgoing(id, removedRow, writtenRow); });
}

void OutboxState::dropOutgoing(std::string id, const ThreadID& thread) {
  outboxBytes_.erase(id);
  if (auto queue = outbox_.find(thread); queue != outbox_.end()) {
    auto& items = queue->second;
    // The item being sent now ends by itself; its confirmation finds no message.
    const bool sendingNow = outboxRunning_.count(thread) && !items.empty() && items.front().id == id;
    const auto from = items.begin() + (sendingNow ? 1 : 0);
    items.erase(std::remove_if(from, items.end(), [&](const OutboxItem& q) { return q.id == id; }), items.end());
  }
  finishOutgoing(id);
  emit queuesChanged();
}

void OutboxState::outgoingRefused(const OutboxItem& item, const std::exception& error) {
  switch (item.op) {
    case OutboxItem::Op::message:
      outboxBytes_.erase(item.id);
      app_.sending()->sendFailed(item.thread, MessageID(item.id), error);
      return;
    case OutboxItem::Op::edit:
      finishOutgoing(item.id);
      // The edit stays here; the user learns that the others did not get it.
      app_.navigation()->showToast(
          Toast{.title = "Не удалось изменить сообщение", .subtitle = texts::describe(error), .problem = true});
      return;
    case OutboxItem::Op::revoke:
      finishOutgoing(item.id);
      // The message stays removed here; the user learns that it stayed elsewhere.
      app_.navigation()->showToast(
          Toast{.title = "Не удалось удалить у всех", .subtitle = texts::describe(error), .problem = true});
      return;
    case OutboxItem::Op::reaction:
    case OutboxItem::Op::readMark:
      // Nobody waits for these; the send log keeps the reason.
      finishOutgoing(item.id);
      app_.sending()->logSendFailure(item.thread, error);
      return;
  }
}

void OutboxState::sendReadMark(const ThreadID& thread) {
  if (!app_.sync()) return;
  OutboxItem item;
  item.id = OutboxItem::readMarkID(thread);
  item.thread = thread;
  item.op = OutboxItem::Op::readMark;
  enqueueOutgoing(std::move(item));
}

void OutboxState::keepAttachment(const std::string& localID, std::shared_ptr<const Bytes> bytes,
                                 const MediaRef& media) {
  outboxBytes_[localID] = bytes;
  // The bubble shows the attachment at once from the cache, which also
  // keeps the bytes for the upload and for a send after a restart. The
  // bytes are shared, never copied here: a large file would hold up the
  // window. Once written, they are read back from there and not kept in
  // memory, so a file is never held twice while its blob is made. The
  // write is under way from this call on: an upload that starts first
  // waits for it.
  [](QPointer<OutboxState> self, QCoro::Task<> storing, std::string id) -> QCoro::Task<> {
    co_await std::move(storing);
    if (self && self->app_.mediaLoader().knownFile(id)) self->outboxBytes_.erase(id);
  }(QPointer<OutboxState>(this), app_.mediaLoader().store(std::move(bytes), media), localID);
}

bool OutboxState::holdsWork(const ThreadID& thread) const {
  if (outboxRunning_.count(thread)) return true;
  const auto queue = outbox_.find(thread);
  return queue != outbox_.end() && !queue->second.empty();
}

bool OutboxState::holdsMessages() const { return unsentMessages() > 0; }

std::size_t OutboxState::unsentMessages() const {
  std::size_t count = 0;
  for (const auto& [thread, queue] : outbox_)
    count += static_cast<std::size_t>(std::count_if(
        queue.begin(), queue.end(), [](const OutboxItem& item) { return item.op == OutboxItem::Op::message; }));
  return count;
}

std::vector<OutgoingEntry> OutboxState::waitingEntries() const {
  std::vector<OutgoingEntry> waiting;
  for (const auto& [thread, queue] : outbox_)
    for (const OutboxItem& item : queue) waiting.push_back({item.id, item.thread, item.toJson()});
  return waiting;
}

void OutboxState::forget() {
  outbox_.clear();
  outboxRunning_.clear();
  outboxBytes_.clear();
  outboxBackoff_.clear();
  outboxWaiting_.clear();
  emit queuesChanged();
}

}  // namespace plimo
