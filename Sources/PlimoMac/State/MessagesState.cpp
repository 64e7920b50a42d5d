// Each chat's loaded messages: the lists themselves, loading from the local
// cache, merging what arrives and what is sent, confirmations, edits and
// deletions, receipts and read marks.
//
// Every operation changes memory first and then writes the cache; a cache
// failure is ignored and the change in memory stands, so nothing the user
// sent or received is lost with it.

#include "PlimoMac/State/MessagesState.h"

#include "PlimoMac/Platform/NotificationManager.h"
#include "PlimoMac/Services/Media/AttachmentName.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoStore/LocalStore.h"

#include <algorithm>

namespace plimo {

namespace {

ThreadKind kindOf(const ThreadID& id) {
  if (id.isNotes()) return ThreadKind::notes;
  if (id.isGroup()) return ThreadKind::group;
  return ThreadKind::peer;
}

// Whether `incoming` may take the place of `held`, which carries the same
// client message id. A client id travels inside the message, so anyone can
// claim one: only the same author's copy replaces a message. The user's own
// messages are replaced only by the user's own copies.
bool sameAuthor(const ChatMessage& held, const ChatMessage& incoming) {
  if (held.isMine || incoming.isMine) return held.isMine && incoming.isMine;
  return held.senderID && incoming.senderID &&
         lowercased(held.senderID->rawValue()) == lowercased(incoming.senderID->rawValue());
}

// Receipts kept for sends not confirmed yet: more than the sends one chat
// has in flight at a time.
constexpr std::size_t kEarlyReceiptsKept = 64;

void markMessageDelivered(ChatMessage& message) {
  if (message.isMine && (message.state == DeliveryState::sending || message.state == DeliveryState::sent))
    message.state = DeliveryState::delivered;
}

// Marks the user's message read by the peer; false when that changes
// nothing (not the user's, not out yet, failed, or read already).
bool markMessageRead(ChatMessage& message) {
  if (!message.isMine || message.state == DeliveryState::sending || message.state == DeliveryState::failed ||
      message.state == DeliveryState::read)
    return false;
  message.state = DeliveryState::read;
  return true;
}

}  // namespace

MessagesState::MessagesState(AppState& app) : QObject(&app), app_(app) {}

// ---- the loaded lists ------------------------------------------------------------------------

const std::vector<ChatMessage>& MessagesState::messages(const ThreadID& thread) const {
  static const std::vector<ChatMessage> none;
  const auto* list = existingList(thread);
  return list ? list->rows() : none;
}

std::vector<ThreadID> MessagesState::loadedThreads() const {
  std::vector<ThreadID> ids;
  ids.reserve(messagesByThread_.size());
  for (const auto& [id, list] : messagesByThread_) ids.push_back(id);
  return ids;
}

MessageListModel* MessagesState::existingList(const ThreadID& thread) const {
  const auto it = messagesByThread_.find(thread);
  return it == messagesByThread_.end() ? nullptr : it->second;
}

const ChatMessage* MessagesState::lastMessage(const ThreadID& thread) const {
  if (const auto* list = existingList(thread)) return list->empty() ? nullptr : &list->rows().back();
  const auto it = newestStored_.find(thread);
  return it == newestStored_.end() ? nullptr : &it->second;
}

MessagesState::Held MessagesState::held() const {
  Held held{app_.chatList()->threadRows(), {}, {}};
  for (const auto& [thread, list] : messagesByThread_)
    for (std::size_t i = 0; i < list->size(); ++i) held.messages.push_back(list->at(i));
  for (const auto& [thread, newest] : newestStored_) held.messages.push_back(newest);
  held.waiting = app_.outbox()->waitingEntries();
  return held;
}

MessageListModel& MessagesState::listFor(const ThreadID& thread) {
  auto& list = messagesByThread_[thread];
  if (list) return *list;
  list = new MessageListModel(&app_);
  list->setContext(app_.names()->rowContext());
  newestStored_.erase(thread);
  app_.history()->resetPaging(thread);
  if (app_.store()) {
    try {
      list->replaceAll(app_.store()->listMessages(thread, kInitialMessages));
    } catch (const std::exception&) {
      // An unreadable store leaves the list with what arrives from now on;
      // older pages are asked for again when it scrolls up.
    }
  }
  if (app_.navigation()->selectedThreadID() != thread) app_.history()->historyOffScreen(thread);
  return *list;
}

QAbstractItemModel* MessagesState::messagesModel(const QString& thread) {
  return messagesModel(ThreadID(thread.toStdString()));
}

void MessagesState::setMessages(const ThreadID& thread, std::vector<ChatMessage> messages) {
  listFor(thread).replaceAll(std::move(messages));
  emit messagesByThreadChanged();
}

void MessagesState::dropList(const ThreadID& thread) {
  MessageListModel* list = existingList(thread);
  if (!list) return;
  if (!list->empty()) newestStored_.insert_or_assign(thread, list->rows().back());
  messagesByThread_.erase(thread);
  // Views holding the list hear of its end (MessageRows follows `destroyed`).
  list->setContext(nullptr);
  list->deleteLater();
}

void MessagesState::forgetMessageLists() {
  for (auto& [id, list] : messagesByThread_) list->deleteLater();
  messagesByThread_.clear();
  newestStored_.clear();
  app_.history()->forget();
}

void MessagesState::rowContextChanged() {
  for (const auto& [thread, list] : messagesByThread_) list->contextChanged();
}

void MessagesState::detachLists() {
  for (const auto& [thread, list] : messagesByThread_) list->setContext(nullptr);
}

// ---- loading ------------------------------------------------------------------------------

void MessagesState::loadPersisted(std::optional<std::int64_t> firstRows) {
  if (!app_.store()) return;
  std::vector<ChatThread> cached;
  std::vector<ChatMessage> newest;
  try {
    cached = app_.store()->listThreads(firstRows.value_or(-1));
    if (firstRows) {
      for (const ChatThread& thread : cached)
        for (ChatMessage& message : app_.store()->listMessages(thread.id, 1)) newest.push_back(std::move(message));
    } else {
      newest = app_.store()->newestMessages();
    }
  } catch (const std::exception&) {
    // A failed read keeps the chats on screen rather than emptying the list.
    return;
  }
  for (const ChatThread& thread : cached)
    if (thread.avatarHash) app_.environment().avatars->registerHash(thread.id.rawValue(), thread.avatarHash);

  // Only chats already shown read their history again: the store may hold
  // newer or older messages now (a restore or gap fill wrote them). The
  // rest keep a row and their newest message until they are opened.
  std::vector<std::pair<ThreadID, std::vector<ChatMessage>>> loaded;
  for (const ChatThread& thread : cached) {
    if (!existingList(thread.id)) continue;
    try {
      loaded.emplace_back(thread.id, app_.store()->listMessages(thread.id, kInitialMessages));
    } catch (const std::exception&) {
      // A failed read leaves what the thread has loaded.
    }
  }

  app_.chatList()->threadsModel()->replaceAll(std::move(cached));
  newestStored_.clear();
  for (ChatMessage& message : newest) {
    const ThreadID thread = message.threadID;
    if (!existingList(thread)) newestStored_.insert_or_assign(thread, std::move(message));
  }
  for (auto& [id, messages] : loaded) {
    listFor(id).replaceAll(std::move(messages));
    app_.history()->resetPaging(id);
  }
  emit app_.chatList()->threadsChanged();
  emit messagesByThreadChanged();
}

// ---- merging --------------------------------------------------------------------------------

void MessagesState::upsertLive(const std::vector<Incoming>& incoming, bool persist) {
  if (incoming.empty()) return;
  const bool single = incoming.size() == 1;
  std::set<ThreadID> touched;
  std::set<ThreadID> appended;
  bool refreshDirectoryAfter = false;
  bool newPeer = false;

  // Merges a message into its chat's list; true when it is a new one there.
  const auto mergeIntoList = [&](const ChatMessage& m) {
    MessageListModel& list = listFor(m.threadID);
    if (const auto at = list.indexOfId(m.id)) {
      list.replace(*at, m);
      return false;
    }
    if (const auto same = m.clientMessageID ? list.indexOfClientID(*m.clientMessageID) : std::nullopt;
        same && sameAuthor(list.at(*same), m)) {
      // The server's copy of a message takes the place of the optimistic one.
      list.replace(*same, m);
      return false;
    }
    list.append(m);
    appended.insert(m.threadID);
    return true;
  };

  // A chat whose history is not loaded keeps what arrives in the store only,
  // and its newest message for its row: a chat not on screen holds no
  // history. The user's own sends (stored by the outbox), a session without
  // a store, and a store with writes waiting go to the chat's list.
  const bool storeTakes = persist && app_.store() && !app_.storeState()->writesWaiting();
  std::vector<ChatMessage> unloaded;
  std::set<MessageID> unloadedIDs;
  std::vector<MessageID> replacedRows;

  for (const Incoming& item : incoming) {
    const ChatMessage& m = item.message;
    if (!m.isMine && item.avatarHash && m.senderID)
      app_.environment().avatars->registerHash("peer:" + m.senderID->rawValue(), item.avatarHash);

    auto row = app_.chatList()->threadsModel()->indexOf(m.threadID);
    if (!row) {
      ChatThread thread;
      thread.id = m.threadID;
      thread.kind = kindOf(m.threadID);
      thread.title = m.threadID.isNotes() ? "Заметки" : item.title.value_or("Контакт");
      thread.avatarHash = item.avatarHash;
      thread.lastActivity = m.sentAt;
      if (!m.threadID.isNotes() && (!item.title || thread.kind == ThreadKind::group)) refreshDirectoryAfter = true;
      newPeer = newPeer || m.threadID.isPeer();
      app_.chatList()->threadsModel()->append(std::move(thread));
      row = app_.chatList()->threadsModel()->size() - 1;
    }
    touched.insert(m.threadID);

    bool isNew = false;
    if (storeTakes && !existingList(m.threadID)) {
      isNew = unloadedIDs.insert(m.id).second;
      if (isNew) {
        try {
          const auto same = m.clientMessageID ? app_.store()->message(m.threadID, *m.clientMessageID) : std::nullopt;
          if (same && same->id != m.id && sameAuthor(*same, m)) {
            // As in a list: the server's copy takes the optimistic one's place.
            replacedRows.push_back(same->id);
            isNew = false;
          } else {
            isNew = !(same && same->id == m.id) && !app_.store()->hasMessage(m.id);
          }
        } catch (const std::exception&) {
          // Unknown: counted as new rather than missed.
        }
      }
      unloaded.push_back(m);
      const auto newest = newestStored_.find(m.threadID);
      if (newest == newestStored_.end())
        newestStored_.emplace(m.threadID, m);
      else if (newest->second.id == m.id || m.sentAt >= newest->second.sentAt)
        newest->second = m;
    } else {
      isNew = mergeIntoList(m);
    }

    ChatThread thread = app_.chatList()->threadsModel()->at(*row);
    if (m.sentAt >= thread.lastActivity || single) thread.lastMessagePreview = texts::preview(m);
    if (m.sentAt >= thread.lastActivity) thread.lastActivity = m.sentAt;
    if (!m.isMine && persist && app_.chatInView() != m.threadID && (isNew || single)) thread.unreadCount += 1;
    app_.chatList()->threadsModel()->update(*row, std::move(thread));
  }

  if (persist) {
    std::vector<ChatMessage> messages;
    messages.reserve(incoming.size());
    for (const Incoming& item : incoming) messages.push_back(item.message);
    app_.withStore([replacedRows = std::move(replacedRows), messages = std::move(messages)](LocalStore& store) {
      for (const MessageID& id : replacedRows) store.deleteMessage(id);
      store.insertMessages(messages);
    });
  }
  // The store did not take them (it waits to be written again): their chats
  // hold them in lists until it does.
  if (!unloaded.empty() && app_.storeState()->writesWaiting())
    for (const ChatMessage& m : unloaded) mergeIntoList(m);

  for (const ThreadID& id : appended) listFor(id).sortBySentAt();
  app_.chatList()->threadsModel()->sortByActivity();

  std::vector<ChatThread> rows;
  for (const ChatThread& thread : app_.chatList()->threadsModel()->rows())
    if (touched.count(thread.id)) rows.push_back(thread);
  app_.chatList()->cacheThreads(rows);

  emit messagesByThreadChanged();
  emit app_.chatList()->threadsChanged();

  // The presence asked for on connecting knew nothing of a chat that began
  // since: the new peer's is asked for now.
  if (newPeer && app_.sync()) app_.sync()->requestPresence();
  if (refreshDirectoryAfter) {
    spawn(this, [this](CancelToken) -> QCoro::Task<> { co_await app_.directory()->refreshDirectory(); });
  }
}

std::optional<ChatMessage> MessagesState::findMessage(const ThreadID& thread, const std::string& cid) {
  // An empty client id names no message.
  if (cid.empty()) return std::nullopt;
  if (auto* list = existingList(thread)) {
    if (const auto at = list->indexOfClientID(cid)) return list->at(*at);
  }
  if (!app_.store()) return std::nullopt;
  try {
    return app_.store()->message(thread, cid);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<ChatMessage> MessagesState::heldMessage(const ThreadID& thread, const MessageID& id) const {
  if (auto* list = existingList(thread)) {
    if (const auto at = list->indexOfId(id)) return list->at(*at);
  }
  // Older than what the chat loaded (a message sent again after a restart).
  if (!app_.store()) return std::nullopt;
  try {
    return app_.store()->message(id);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void MessagesState::confirmSent(const MessageID& localID, const std::string& serverID, const ThreadID& thread,
                           const std::optional<ChatMessage>& confirmed) {
  const std::optional<ChatMessage> found = heldMessage(thread, localID);
  if (!found) {
    // Deleted here while it went out: nothing is kept of it.
    app_.outbox()->finishOutgoing(localID.rawValue());
    return;
  }
  const ChatMessage& base = confirmed ? *confirmed : *found;

  ChatMessage sent;
  sent.id = MessageID("srv:" + serverID);
  sent.threadID = thread;
  sent.senderID = base.senderID;
  sent.isMine = true;
  sent.kind = base.kind;
  sent.body = base.body;
  sent.media = base.media;
  sent.sentAt = base.sentAt;
  sent.state = DeliveryState::sent;
  sent.reactionByUser = base.reactionByUser;
  sent.clientMessageID = base.clientMessageID;
  sent.replyToID = found->replyToID;
  sent.replyPreview = found->replyPreview;
  sent.albumID = found->albumID;
  sent.poll = found->poll;
  if (const auto early = std::find_if(earlyReceipts_.begin(), earlyReceipts_.end(),
                                      [&](const EarlyReceipt& receipt) { return receipt.serverID == serverID; });
      early != earlyReceipts_.end()) {
    markMessageDelivered(sent);
    if (std::any_of(early->readBy.begin(), early->readBy.end(),
                    [&](const std::string& reader) { return thread == ThreadID("peer:" + reader); }))
      markMessageRead(sent);
    earlyReceipts_.erase(early);
  }

  // Stored before the window shows it as sent: in place of the optimistic
  // row, together with the end of its send.
  app_.outbox()->finishOutgoing(localID.rawValue(), localID, sent);
  auto* list = existingList(thread);
  const auto at = list ? list->indexOfId(localID) : std::nullopt;
  if (!at) return;
  list->replace(*at, sent);
  emit messagesByThreadChanged();

  app_.chatList()->setPreview(thread, texts::preview(sent));
}

void MessagesState::applyEdit(const ThreadID& thread, const std::string& cid, const std::optional<std::string>& newBody) {
  auto target = findMessage(thread, cid);
  if (!target) return;
  if (!newBody) {
    removeMessage(target->id, thread);
    return;
  }
  target->body = *newBody;
  target->edited = true;
  upsertLive({Incoming{*target, std::nullopt, std::nullopt}}, true);
}

void MessagesState::removeMessage(MessageID id, ThreadID thread) {
  if (auto* list = existingList(thread); list && list->removeAll(id)) emit messagesByThreadChanged();
  // The composer no longer answers or edits a message that is gone (deleted
  // here, or revoked by its author); what the user typed stays.
  const auto names = [&](const std::optional<ChatMessage>& target) {
    return target && target->id == id && target->threadID == thread;
  };
  if (names(app_.navigation()->replyTarget())) app_.navigation()->setReplyTarget(std::nullopt);
  if (names(app_.navigation()->editTarget())) app_.navigation()->setEditTarget(std::nullopt);
  // A message deleted here before it left is not sent any more.
  if (id.rawValue().starts_with("local-")) app_.outbox()->dropOutgoing(id.rawValue(), thread);
  app_.withStore([id](LocalStore& store) { store.deleteMessage(id); });
  // The row of a chat not loaded shows the message before it now.
  const auto newest = newestStored_.find(thread);
  if (newest == newestStored_.end() || newest->second.id != id) return;
  std::vector<ChatMessage> before;
  try {
    if (app_.store() && !app_.storeState()->writesWaiting()) before = app_.store()->listMessages(thread, 1);
  } catch (const std::exception&) {
  }
  if (before.empty())
    newestStored_.erase(newest);
  else
    newest->second = std::move(before.back());
  emit messagesByThreadChanged();
}

void MessagesState::updateMessage(const std::string& serverID, const std::optional<ThreadID>& thread,
                             const std::function<void(ChatMessage&)>& change) {
  changeMessage(serverID, thread, change);
}

bool MessagesState::changeMessage(const std::string& serverID, const std::optional<ThreadID>& thread,
                             const std::function<void(ChatMessage&)>& change) {
  for (const std::string& candidate : {"srv:" + serverID, serverID}) {
    const MessageID id(candidate);
    const auto changeLoaded = [&](MessageListModel& list) {
      const auto at = list.indexOfId(id);
      if (!at) return false;
      ChatMessage message = list.at(*at);
      change(message);
      list.replace(*at, message);
      emit messagesByThreadChanged();
      app_.withStore([message](LocalStore& store) { store.insertMessage(message); });
      return true;
    };
    if (thread) {
      if (auto* list = existingList(*thread); list && changeLoaded(*list)) return true;
    } else {
      for (auto& [threadID, list] : messagesByThread_)
        if (changeLoaded(*list)) return true;
    }
    if (!app_.store()) continue;
    std::optional<ChatMessage> cached;
    try {
      cached = app_.store()->message(id);
    } catch (const std::exception&) {
      continue;
    }
    if (!cached) continue;
    change(*cached);
    app_.withStore([changed = *cached](LocalStore& store) { store.insertMessage(changed); });
    if (const auto newest = newestStored_.find(cached->threadID);
        newest != newestStored_.end() && newest->second.id == cached->id) {
      newest->second = *cached;
      emit messagesByThreadChanged();
    }
    return true;
  }
  return false;
}

void MessagesState::markDelivered(const std::string& serverID) {
  if (changeMessage(serverID, std::nullopt, markMessageDelivered)) return;
  if (!app_.outbox()->holdsMessages()) return;
  earlyReceipts_.push_back(EarlyReceipt{serverID, {}});
  if (earlyReceipts_.size() > kEarlyReceiptsKept) earlyReceipts_.pop_front();
}

void MessagesState::markPeerRead(const std::string& peerUserID) {
  // Sends still waiting for their answer that the peer's device took before
  // this mark: it read them too, and their confirmation shows it. The mark
  // names no message, so a receipt is the only sign the peer had one.
  for (EarlyReceipt& receipt : earlyReceipts_)
    if (std::find(receipt.readBy.begin(), receipt.readBy.end(), peerUserID) == receipt.readBy.end())
      receipt.readBy.push_back(peerUserID);
  const ThreadID thread("peer:" + peerUserID);
  auto* list = existingList(thread);
  if (!list) {
    // A chat not loaded: its newest page in the store, as a loaded list would
    // have had, and the message its row shows.
    if (!app_.store()) return;
    app_.withStore([thread](LocalStore& store) {
      std::vector<ChatMessage> changed;
      for (ChatMessage& message : store.listMessages(thread, kInitialMessages))
        if (markMessageRead(message)) changed.push_back(std::move(message));
      if (!changed.empty()) store.insertMessages(changed);
    });
    if (const auto newest = newestStored_.find(thread);
        newest != newestStored_.end() && markMessageRead(newest->second))
      emit messagesByThreadChanged();
    return;
  }
  for (std::size_t i = 0; i < list->size(); ++i) {
    ChatMessage message = list->at(i);
    // Messages already read are left alone: rewriting them changes nothing.
    if (!markMessageRead(message)) continue;
    list->replace(i, message);
    app_.withStore([message](LocalStore& store) { store.insertMessage(message); });
  }
  emit messagesByThreadChanged();
}

void MessagesState::updateMessageState(const MessageID& id, DeliveryState state) {
  for (auto& [thread, list] : messagesByThread_) {
    const auto at = list->indexOfId(id);
    if (!at) continue;
    ChatMessage message = list->at(*at);
    message.state = state;
    list->replace(*at, message);
    emit messagesByThreadChanged();
    return;
  }
}

void MessagesState::markRead(const ThreadID& thread) {
  if (thread.rawValue().starts_with("channel:")) {
    app_.channels()->markChannelRead(thread);
    return;
  }
  app_.chatList()->setUnread(thread, 0);
  // The sender of a request is told nothing until the user accepts it: the
  // requests list promises that a read stays unseen until then.
  ChatThread shown;
  shown.id = thread;
  if (app_.directory()->isRequest(shown))
    app_.directory()->heldReadMarks().insert(thread.rawValue());
  else
    app_.outbox()->sendReadMark(thread);
  if (app_.environment().notifications) app_.environment().notifications->clear(thread);
}

void MessagesState::markPlayed(const ChatMessage& message) {
  if (message.isMine || message.played == true) return;
  MessageListModel* list = existingList(message.threadID);
  if (!list) return;
  const auto at = list->indexOfId(message.id);
  if (!at) return;
  ChatMessage changed = list->at(*at);
  changed.played = true;
  list->replace(*at, changed);
  emit messagesByThreadChanged();
  app_.withStore([changed](LocalStore& store) { store.insertMessage(changed); });
}

void MessagesState::takePictureAsFile(const ThreadID& thread, const MessageID& id) {
  MessageListModel* list = existingList(thread);
  if (!list) return;
  const auto at = list->indexOfId(id);
  if (!at) return;
  ChatMessage changed = list->at(*at);
  if (changed.kind != MessageKind::image || !changed.media) return;
  if (!changed.media->fileName) changed.media->fileName = attachmentName(changed);
  changed.kind = MessageKind::file;
  changed.albumID.reset();
  list->replace(*at, changed);
  emit messagesByThreadChanged();
  app_.withStore([changed](LocalStore& store) { store.insertMessage(changed); });
}

}  // namespace plimo
