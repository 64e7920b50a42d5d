// The pending drain: fetching the messages the server holds for this device,
// opening each one once, handing the results to the application state (one by
// one, or in one batch while catching up on a backlog) and acknowledging them.
// Live new_message frames take the same per-message path.

#include "PlimoMac/Engine/EditAuthority.h"
#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoModels/UnicodeText.h"

#include <algorithm>
#include <iterator>

namespace plimo {

void SyncEngine::drain() {
  if (draining) {
    drainAgain = true;
    return;
  }
  draining = true;
  spawn(this, [this](CancelToken) { return drainJob(); });
}

QCoro::Task<> SyncEngine::drainJob() {
  QPointer<SyncEngine> self(this);
  // A message the listen loop is still handling finishes first, so nothing
  // of its session is opened before it.
  while (liveBusy) {
    drainWaitsForLive = true;
    co_await liveDone.next(life_);
    if (!self) co_return;
    drainWaitsForLive = false;
  }
  bool retried = false;
  for (;;) {
    drainAgain = false;
    std::optional<std::vector<PendingMessageDTO>> fetched;
    try {
      fetched = co_await api.drainPending();
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    if (!fetched && drainAgain && !retried) {
      // A pass asked for meanwhile (say, after a key arrived) is not left
      // waiting for the next trigger: one more try after a short pause.
      retried = true;
      co_await sleep(kDrainRetryDelay, life_, clock);
      if (!self) co_return;
      continue;
    }
    if (fetched) retried = false;

    // Without a list only the live messages handed over meanwhile are handled.
    // (A named list: GCC 12 destroys a temporary argument of co_await twice.)
    std::vector<PendingMessageDTO> list;
    if (fetched) list = std::move(*fetched);
    const bool complete = co_await drainPass(std::move(list));
    if (!complete) co_return;
    if (!fetched || !drainAgain) {
      draining = false;
      co_return;
    }
  }
}

QCoro::Task<bool> SyncEngine::drainPass(std::vector<PendingMessageDTO> list) {
  QPointer<SyncEngine> self(this);
  // The fetched list in the server's order, then the live messages that
  // arrived meanwhile and are not on it. The list itself becomes the queue:
  // a deque would allocate a block for nearly every message of a backlog.
  const std::size_t fetched = list.size();
  std::unordered_set<std::string> ids;
  ids.reserve(fetched + passQueue.size() - passNext);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < fetched; ++i) {
    if (!ids.insert(list[i].message_id).second) continue;
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
  for (std::size_t i = passNext; i < passQueue.size(); ++i) {
    if (ids.insert(passQueue[i].message_id).second) list.push_back(std::move(passQueue[i]));
  }
  passQueue = std::move(list);
  passNext = 0;
  passIds = std::move(ids);

  const bool batched = fetched >= kCatchUpThreshold;
  // While the batch is open, received ratchet steps are kept in memory and
  // stored once before the held acknowledgements go out: the server offers
  // every unacknowledged message again, so nothing is lost if we stop.
  if (batched) {
    batch.emplace();
    batch->reserve(fetched);
    heldAcks.reserve(fetched);
    direct_->sessionStore().holdReceivedWrites();
    if (app) app->setCatchingUp(static_cast<std::int64_t>(fetched));
  }
  if (!co_await workThroughPass()) co_return false;

  if (batched) {
    if (!co_await mergeHeld()) co_return false;
    batch.reset();
    if (app) app->setCatchingUp(0);
    settleReceivedSteps();
    const auto acks = std::exchange(heldAcks, {});
    for (const auto& id : acks) {
      co_await ackOnceStored(id);
      if (!self) co_return false;
      co_await keepResponsive();
      if (!self) co_return false;
    }
    // Live messages handed over while the acknowledgements went out.
    if (!co_await workThroughPass()) co_return false;
  }
  passIds.clear();
  co_return true;
}

QCoro::Task<bool> SyncEngine::workThroughPass() {
  QPointer<SyncEngine> self(this);
  while (passNext < passQueue.size()) {
    PendingMessageDTO message = std::move(passQueue[passNext++]);
    // Whoever holds it in flight acknowledges it.
    if (inFlight.count(message.message_id)) continue;
    const std::string id = message.message_id;
    inFlight.insert(id);
    co_await handlePending(std::move(message));
    if (!self) co_return false;
    inFlight.erase(id);
    co_await keepResponsive();
    if (!self) co_return false;
  }
  passQueue.clear();
  passNext = 0;
  co_return true;
}

QCoro::Task<> SyncEngine::keepResponsive() {
  if (sinceTurn_.isValid() && sinceTurn_.elapsed() < kLongestStep.count()) co_return;
  if (sinceTurn_.isValid()) {
    NextTurn turn;  // named: GCC 12 destroys a braced temporary awaiter twice
    co_await turn;
  }
  sinceTurn_.start();
}

QCoro::Task<> SyncEngine::process(PendingMessageDTO message) {
  // A drain in progress handles and acknowledges it.
  if (inFlight.count(message.message_id)) co_return;
  // While a drain runs, live messages join its pass, so the messages of a
  // session are opened one at a time in the server's order: a message opened
  // ahead of the one that opens its session would fail and be lost.
  if (draining) {
    if (passIds.insert(message.message_id).second) passQueue.push_back(std::move(message));
    co_return;
  }
  QPointer<SyncEngine> self(this);
  const std::string id = message.message_id;
  inFlight.insert(id);
  liveBusy = true;
  co_await handlePending(std::move(message));
  if (!self) co_return;
  liveBusy = false;
  inFlight.erase(id);
  if (drainWaitsForLive) liveDone.push(true);
}

QCoro::Task<> SyncEngine::handlePending(PendingMessageDTO message) {
  QPointer<SyncEngine> self(this);
  const std::string id = message.message_id;
  // Handled and acknowledged before (the acknowledgement was lost, or a drain
  // fetched it before the live copy was handled): opening it again would fail
  // on the spent ratchet key and start a needless repair.
  if (completed.contains(id) || unstoredAcks_.count(id)) {
    co_await ack(id);
    co_return;
  }

  // The ratchet step the opening takes is written once the message is in the
  // store (settleReceivedSteps).
  direct_->sessionStore().holdReceivedWrites();
  bool acknowledge = true;
  try {
    if (message.group_id) {
      const std::string groupId = *message.group_id;
      acknowledge = co_await processGroup(std::move(message), groupId);
    } else {
      std::optional<DirectInbound> inbound = co_await direct_->open(std::move(message));
      if (self && inbound) apply(std::move(*inbound));
    }
  } catch (...) {
    // The messenger goes with the engine.
    if (self) settleReceivedSteps();
    throw;
  }
  if (!self) co_return;
  settleReceivedSteps();
  if (!acknowledge) co_return;
  completed.insert(id);
  co_await ack(id);
}

QCoro::Task<bool> SyncEngine::processGroup(PendingMessageDTO message, std::string groupId) {
  QPointer<SyncEngine> self(this);
  GroupMessenger::Received received;
  try {
    received = co_await groups_->receive(message);
  } catch (const GroupMessenger::Stopped&) {
    co_return false;
  }
  if (!self) co_return false;
  const auto* opened = received.opened ? received.opened->as<GroupMessenger::Opened::Message>() : nullptr;
  // Still without a key, or kept for another try: the server keeps it. Or
  // dropped for good (logged by the messenger).
  if (!opened) co_return received.acknowledge;

  const MessagePayload& payload = opened->payload;
  if (payload.kind == PayloadKind::sessionSetup) co_return true;
  if (payload.kind == PayloadKind::edit && payload.editsCid) {
    // The edit finds messages still held in the batch, and passes the author check.
    applyHeld();
    if (app) applyGroupChange(*app, clock.wallNow(), groupId, message.sender_id, payload, selfUserID_);
    co_return true;
  }
  ChatMessage shown = groupMessageOf(message, groupId, payload);
  if (app) app->registerAvatar("peer:" + lowercased(message.sender_id), message.sender_avatar_hash);
  deliver({std::move(shown), std::string("Группа"), std::nullopt});
  co_return true;
}

ChatMessage SyncEngine::groupMessageOf(const PendingMessageDTO& m, const std::string& groupId,
                                       const MessagePayload& p) const {
  ChatMessage out;
  out.id = MessageID("srv:" + m.message_id);
  out.threadID = ThreadID("group:" + groupId);
  out.senderID = UserID(m.sender_id);
  out.isMine = m.sender_id == selfUserID_;
  switch (p.kind) {
    case PayloadKind::voice:
      out.kind = MessageKind::voice;
      break;
    case PayloadKind::videoCircle:
      out.kind = MessageKind::videoCircle;
      break;
    case PayloadKind::image:
      out.kind = MessageKind::image;
      break;
    case PayloadKind::file:
      out.kind = MessageKind::file;
      break;
    default:
      out.kind = MessageKind::text;
      break;
  }
  out.body = DirectMessenger::displayBody(p);
  out.media = DirectMessenger::mapMedia(p);
  out.sentAt = DirectMessenger::parseDate(m.sent_at);
  out.state = out.isMine ? DeliveryState::sent : DeliveryState::delivered;
  // An empty client id is no id: it must never match another message's.
  if (p.cid && !p.cid->empty()) out.clientMessageID = p.cid;
  out.albumID = p.albumId;
  out.poll = p.poll;
  if (p.reply) {
    out.replyToID = p.reply->toMessageId;
    out.replyPreview = p.reply->previewBody.empty() ? p.reply->previewKind : p.reply->previewBody;
  }
  return out;
}

// ---- handing results to the application state --------------------------------------

void SyncEngine::apply(DirectInbound inbound) {
  if (!app) return;
  if (auto* m = std::get_if<DirectInbound::Message>(&inbound.value)) {
    // A copy of a message already held under another id (one's own message,
    // echoed by another device) is dropped.
    if (m->message.clientMessageID) {
      const auto held = app->findMessage(m->message.threadID, *m->message.clientMessageID);
      if (held && held->id != m->message.id) return;
    }
    deliver({std::move(m->message), std::move(m->senderDisplayName), std::move(m->senderAvatarHash)});
    return;
  }
  // Edits and deletions find the messages still held in the batch, and pass
  // the author check.
  applyHeld();
  if (app) applyDirectChange(*app, clock.wallNow(), inbound, selfUserID_);
}

void SyncEngine::deliver(AppStateHooks::Incoming incoming) {
  if (batch) {
    batch->push_back(std::move(incoming));
    return;
  }
  if (!app) return;
  const ChatMessage message = incoming.message;
  app->upsertLive({std::move(incoming)}, true);
  if (app) app->notifyIncoming({message});
}

QCoro::Task<bool> SyncEngine::mergeHeld() {
  QPointer<SyncEngine> self(this);
  while (batch && !batch->empty()) {
    std::vector<AppStateHooks::Incoming> records = std::exchange(*batch, {});
    if (!app) co_return true;
    std::vector<ChatMessage> messages;
    messages.reserve(records.size());
    for (std::size_t begin = 0; begin < records.size();) {
      std::size_t end = std::min(records.size(), begin + kMergeSlice);
      // A slice of one would read as a single live message.
      if (records.size() - end == 1) ++end;
      std::vector<AppStateHooks::Incoming> slice(std::make_move_iterator(records.begin() + begin),
                                                 std::make_move_iterator(records.begin() + end));
      begin = end;
      if (app) app->upsertLive(slice, true);
      for (auto& r : slice) messages.push_back(std::move(r.message));
      if (begin < records.size()) {
        co_await keepResponsive();
        if (!self) co_return false;
      }
    }
    if (app) app->notifyIncoming(messages);
    // Freeing tens of thousands of messages at once holds the window up as
    // long as several slices: they go a slice at a time as well.
    while (messages.size() > kMergeSlice || records.size() > kMergeSlice) {
      messages.erase(messages.end() - static_cast<std::ptrdiff_t>(std::min(kMergeSlice, messages.size())), messages.end());
      records.erase(records.end() - static_cast<std::ptrdiff_t>(std::min(kMergeSlice, records.size())), records.end());
      co_await keepResponsive();
      if (!self) co_return false;
    }
  }
  co_return true;
}

void SyncEngine::applyHeld() {
  if (!batch || batch->empty()) return;
  std::vector<AppStateHooks::Incoming> records = std::exchange(*batch, {});
  if (!app) return;
  std::vector<ChatMessage> messages;
  messages.reserve(records.size());
  for (const auto& r : records) messages.push_back(r.message);
  app->upsertLive(records, true);
  if (app) app->notifyIncoming(messages);
}

// ---- acknowledgements -------------------------------------------------------------------

QCoro::Task<> SyncEngine::ack(std::string serverID) {
  if (batch) {
    heldAcks.push_back(std::move(serverID));
    co_return;
  }
  co_await ackOnceStored(std::move(serverID));
}

QCoro::Task<> SyncEngine::ackOnceStored(std::string serverID) {
  if (app && app->arrivalsUnstored()) {
    waitForStore();
    unstoredAcks_.insert(std::move(serverID));
    co_return;
  }
  co_await sendAck(std::move(serverID));
}

void SyncEngine::settleReceivedSteps() {
  if (app && app->arrivalsUnstored()) waitForStore();
  direct_->sessionStore().releaseReceivedWrites();
}

void SyncEngine::waitForStore() {
  if (holdingForStore_ || !app) return;
  holdingForStore_ = true;
  direct_->sessionStore().holdReceivedWrites();
  QPointer<SyncEngine> self(this);
  app->whenArrivalsStored([self] {
    if (self) self->storeCaughtUp();
  });
}

void SyncEngine::storeCaughtUp() {
  if (!holdingForStore_) return;
  holdingForStore_ = false;
  // The steps before the acknowledgements: an acknowledged message is not
  // offered again.
  direct_->sessionStore().releaseReceivedWrites();
  std::vector<std::string> acks(unstoredAcks_.begin(), unstoredAcks_.end());
  unstoredAcks_.clear();
  spawn(this, [this, acks = std::move(acks)](CancelToken) -> QCoro::Task<> {
    QPointer<SyncEngine> self(this);
    for (const std::string& id : acks) {
      co_await sendAck(id);
      if (!self) co_return;
    }
  });
}

QCoro::Task<> SyncEngine::sendAck(std::string serverID) {
  QPointer<SyncEngine> self(this);
  bool sent = false;
  // Frames are built before the wait: GCC 12 cannot keep a braced JSON
  // temporary alive across co_await.
  Json frame = Json::object();
  frame["type"] = "ack";
  frame["payload"]["message_id"] = serverID;
  try {
    co_await ws_.send(std::move(frame));
    sent = true;
  } catch (const std::exception&) {
  }
  if (!self) co_return;
  // Without an open socket nothing was sent: the server hears it over HTTP.
  if (sent && ws_.state() == WSState::connected) co_return;
  try {
    co_await api.ackMessage(serverID);
  } catch (const std::exception&) {
    // The server offers the message again with a later drain.
  }
}

}  // namespace plimo
