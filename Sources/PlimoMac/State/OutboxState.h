#pragma once

// The outbox slice of the application state: everything the user gave the
// window for the server (messages, edits, deletions for everyone, reactions,
// read marks), kept in the store until the server took it and sent one piece
// at a time per chat in the order given, held back while the server cannot
// be reached (OutboxState.cpp). It also keeps the bytes of the attachments
// posted in this run until the media cache holds them. Main thread only.

#include "PlimoMac/State/OutboxItem.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoStore/LocalStore.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plimo {

class AppState;
class SessionEngine;

class OutboxState : public QObject {
  Q_OBJECT

 public:
  // `app` owns the slice.
  explicit OutboxState(AppState& app);

  // Keeps the item in the store (with `shown`, the row the window shows for
  // it, in the same transaction) and queues it behind the chat's earlier work.
  void enqueueOutgoing(OutboxItem item, const std::optional<ChatMessage>& shown = std::nullopt);
  // The store's items at boot, queued in their order.
  void loadOutbox();
  // Starts sending a chat's queue unless it is going, waits for its next try,
  // or there is no session; without an argument every queue, waiting or not
  // (the connection is back).
  void kickOutbox(const std::optional<ThreadID>& thread = std::nullopt);
  void finishOutgoing(const std::string& id, const std::optional<MessageID>& removedRow = std::nullopt,
                      const std::optional<ChatMessage>& writtenRow = std::nullopt);
  // Drops a queued item that has not started (a message deleted here before
  // it left); the id by value, as it may be the queued item's own.
  void dropOutgoing(std::string id, const ThreadID& thread);
  // Sends the read mark of a chat (the newest one replaces one still waiting).
  void sendReadMark(const ThreadID& thread);
  // Keeps the bytes of an attachment posted now for its upload and starts
  // writing them to the media cache as `media`; once written there they are
  // read back from the cache and no longer kept in memory.
  void keepAttachment(const std::string& localID, std::shared_ptr<const Bytes> bytes, const MediaRef& media);
  // The signed-out account's queues and bytes go.
  void forget();
  // Whether the chat has work waiting or being sent.
  bool holdsWork(const ThreadID& thread) const;
  // Whether any chat has a message waiting or being sent.
  bool holdsMessages() const;
  // How many messages wait or are being sent, in every chat (edits,
  // deletions, reactions and read marks are not counted).
  std::size_t unsentMessages() const;
  // The work not yet taken by the server as the store keeps it, each chat's
  // in its order.
  std::vector<OutgoingEntry> waitingEntries() const;

  // An attachment's plaintext for its upload: its copy in the media cache
  // once written there (from then on the bytes are not kept in memory),
  // else the bytes kept from this run; after a restart, the cache's copy.
  struct StagedAttachment {
    QString file;
    std::shared_ptr<const Bytes> bytes;
  };

 signals:
  // The queues took or let go of work: unsentMessages() may have changed.
  void queuesChanged();

 private:
  enum class OutboxOutcome { done, wait };
  QCoro::Task<> runOutbox(ThreadID thread, SessionEngine* engine);
  QCoro::Task<OutboxOutcome> attemptOutgoing(OutboxItem item, SessionEngine* engine);
  QCoro::Task<> sendOutgoingMessage(OutboxItem item, SessionEngine* engine);
  // A final refusal of an item: what the user is told, and the item ends.
  void outgoingRefused(const OutboxItem& item, const std::exception& error);
  // Throws AttachmentMissing when neither is there.
  QCoro::Task<StagedAttachment> stagedAttachment(std::string localID);

  AppState& app_;
  // Each chat's queue of work for the server, oldest first; the chats whose
  // queue is being sent now; the bytes of attachments posted in this run, by
  // local id; each chat's wait before it tries again, and the chats waiting
  // for that try.
  std::map<ThreadID, std::deque<OutboxItem>> outbox_;
  std::set<ThreadID> outboxRunning_;
  std::map<std::string, std::shared_ptr<const Bytes>> outboxBytes_;
  std::map<ThreadID, std::chrono::milliseconds> outboxBackoff_;
  std::set<ThreadID> outboxWaiting_;
};

}  // namespace plimo
