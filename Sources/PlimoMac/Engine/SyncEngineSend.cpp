// Everything the engine sends for the user: encrypted messages (with the
// retry after HTTP 429 for one-to-one sends), deletion for everyone, and the
// signals nobody waits for (reactions, read marks, typing, activity, presence
// requests), whose failures are dropped.

#include "PlimoMac/Engine/SyncEngine.h"

#include <iterator>

namespace plimo {

namespace {

Json frameOf(const char* type, Json payload) { return Json{{"type", type}, {"payload", std::move(payload)}}; }

// The id after a thread's "peer:" or "group:" prefix.
std::string afterPrefix(const ThreadID& thread) {
  const std::string& raw = thread.rawValue();
  return raw.substr(raw.find(':') + 1);
}

bool isThrottled(const APIError& error) { return error.kind() == APIError::Kind::badStatus && error.status() == 429; }

}  // namespace

std::optional<std::string> SyncEngine::contentType(PayloadKind kind) {
  switch (kind) {
    case PayloadKind::text:
      return "text";
    case PayloadKind::voice:
      return "voice";
    case PayloadKind::videoCircle:
      return "video";
    case PayloadKind::image:
      return "image";
    case PayloadKind::file:
      return "file";
    case PayloadKind::poll:
      return "poll";
    case PayloadKind::edit:
      return "edit";
    case PayloadKind::contactInvite:
    case PayloadKind::sessionSetup:
    case PayloadKind::story:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> SyncEngine::contentKind(PayloadKind kind) {
  switch (kind) {
    case PayloadKind::text:
      return "text";
    case PayloadKind::voice:
      return "voice";
    case PayloadKind::videoCircle:
    case PayloadKind::image:
    case PayloadKind::file:
      return "media";
    case PayloadKind::poll:
      return "poll";
    case PayloadKind::contactInvite:
    case PayloadKind::sessionSetup:
    case PayloadKind::story:
    case PayloadKind::edit:
      return std::nullopt;
  }
  return std::nullopt;
}

QCoro::Task<> SyncEngine::sendSignal(Json frame) {
  try {
    co_await ws_.send(std::move(frame));
  } catch (const std::exception&) {
    // Nobody waits for these signals.
  }
}

void SyncEngine::sendDetached(Json frame) {
  spawn(this, [this, frame = std::move(frame)](CancelToken) -> QCoro::Task<> { co_await sendSignal(frame); });
}

// ---- messages ---------------------------------------------------------------------------

QCoro::Task<std::string> SyncEngine::send(MessagePayload payload, ThreadID thread,
                                          std::optional<std::string> contentType, bool silent) {
  if (!thread.isGroup() && !thread.isNotes() && !thread.isPeer())
    throw DirectMessengerError(DirectMessengerError::Kind::badBundle);
  const std::optional<std::string> type = contentType ? contentType : SyncEngine::contentType(payload.kind);

  QPointer<SyncEngine> self(this);
  for (std::size_t attempt = 0;; ++attempt) {
    try {
      std::string id = co_await sendOnce(payload, thread, type, silent);
      co_return id;
    } catch (const APIError& error) {
      // Only one-to-one sends are throttled and tried again.
      if (!thread.isPeer() || !isThrottled(error) || attempt >= std::size(kThrottleDelays)) throw;
    }
    // The server asked us to slow down: wait, then the same message again.
    const bool waited = co_await sleep(kThrottleDelays[attempt], life_, clock);
    if (!self || !waited) throw APIError::transport("cancelled");
  }
}

QCoro::Task<std::string> SyncEngine::sendOnce(MessagePayload payload, ThreadID thread,
                                              std::optional<std::string> type, bool silent) {
  if (thread.isGroup()) {
    const std::optional<std::string> kind = contentKind(payload.kind);
    std::string id = co_await groups_->send(afterPrefix(thread), std::move(payload), type, kind);
    co_return id;
  }
  if (thread.isNotes()) {
    std::string id = co_await direct_->sendNote(std::move(payload));
    co_return id;
  }
  std::string id = co_await direct_->send(afterPrefix(thread), std::move(payload), type, silent, false);
  co_return id;
}

QCoro::Task<> SyncEngine::revoke(ChatMessage message) {
  const ThreadID thread = message.threadID;
  if (thread.isGroup()) {
    if (!message.clientMessageID) throw DirectMessengerError(DirectMessengerError::Kind::badBundle);
    MessagePayload payload = MessagePayload::revokeMessage(*message.clientMessageID);
    co_await send(std::move(payload), thread, std::string("edit"), true);
    co_return;
  }
  if (!thread.isPeer()) co_return;

  // Without an open socket the deletion would silently go nowhere while the
  // message disappears here: report it, so the caller keeps the message.
  if (ws_.state() != WSState::connected) throw APIError::transport("not connected");
  std::string id = message.id.rawValue();
  for (auto at = id.find("srv:"); at != std::string::npos; at = id.find("srv:", at)) id.erase(at, 4);
  // Built before the wait: GCC 12 cannot keep a braced JSON temporary alive
  // across co_await.
  Json payload = Json::object();
  payload["peer_user_id"] = afterPrefix(thread);
  payload["message_id"] = id;
  Json frame = frameOf("message_revoke", std::move(payload));
  co_await ws_.send(std::move(frame));
}

// ---- signals ---------------------------------------------------------------------------

namespace {

// The payload naming the chat of a reaction or read mark; none for a chat
// that is neither a direct nor a group chat.
std::optional<Json> chatPayload(const ThreadID& thread) {
  Json payload = Json::object();
  if (thread.isPeer())
    payload["peer_user_id"] = afterPrefix(thread);
  else if (thread.isGroup())
    payload["group_id"] = afterPrefix(thread);
  else
    return std::nullopt;
  return payload;
}

Json reactionFrame(Json payload, std::string serverID, const std::optional<std::string>& emoji) {
  payload["message_id"] = std::move(serverID);
  payload["emoji"] = emoji ? Json(*emoji) : Json(nullptr);
  return frameOf("message_reaction", std::move(payload));
}

}  // namespace

void SyncEngine::react(std::string serverID, std::optional<std::string> emoji, ThreadID thread) {
  auto payload = chatPayload(thread);
  if (!payload) return;
  sendDetached(reactionFrame(std::move(*payload), std::move(serverID), emoji));
}

QCoro::Task<> SyncEngine::deliverReaction(std::string serverID, std::optional<std::string> emoji, ThreadID thread) {
  auto payload = chatPayload(thread);
  if (!payload) co_return;
  // Without an open socket the frame would go nowhere.
  if (ws_.state() != WSState::connected) throw APIError::transport("not connected");
  Json frame = reactionFrame(std::move(*payload), std::move(serverID), emoji);
  co_await ws_.send(std::move(frame));
}

void SyncEngine::markRead(ThreadID thread) {
  spawn(this, [this, thread = std::move(thread)](CancelToken) -> QCoro::Task<> {
    try {
      co_await deliverReadMark(thread);
    } catch (const std::exception&) {
    }
  });
}

QCoro::Task<> SyncEngine::deliverReadMark(ThreadID thread) {
  const auto payload = chatPayload(thread);
  if (!payload) co_return;
  if (ws_.state() == WSState::connected) {
    Json frame = frameOf("mark_read", *payload);
    co_await ws_.send(std::move(frame));
    co_return;
  }
  const std::string text = json::dump(*payload);
  Bytes body(text.begin(), text.end());
  co_await api.postNoContent(std::string("messages/read"), std::move(body), std::string("POST"));
}

void SyncEngine::typing(ThreadID thread, bool active) {
  if (!thread.isPeer() || ws_.state() != WSState::connected) return;
  sendDetached(
      frameOf("typing_signal", Json{{"peer_user_id", afterPrefix(thread)}, {"kind", active ? "text" : "clear"}}));
}

void SyncEngine::sendActivity() {
  if (ws_.state() != WSState::connected) return;
  // The flag is read when the job runs, so the latest value goes out.
  spawn(this, [this](CancelToken) -> QCoro::Task<> {
    Json payload = Json::object();
    payload["active"] = userActive;
    Json frame = frameOf("activity", std::move(payload));
    co_await sendSignal(std::move(frame));
  });
}

void SyncEngine::requestPresence() {
  Json peers = Json::array();
  if (app) {
    for (const auto& thread : app->threads()) {
      if (thread.id.isPeer()) peers.push_back(afterPrefix(thread.id));
    }
  }
  if (peers.empty()) return;
  sendDetached(frameOf("presence_request", Json{{"user_ids", std::move(peers)}}));
}

}  // namespace plimo
