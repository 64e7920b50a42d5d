// The dispatcher of live event frames: each server event becomes calls on the
// application state, the call manager, the music library, the group messenger
// or the pending-message path. Malformed frames are ignored without a trace.

#include "PlimoMac/Engine/SyncEngine.h"

namespace plimo {

namespace {

// The text under `key`, when the payload holds one there.
const std::string* textAt(const Json& payload, const char* key) {
  // The pointer leads into the payload itself, so it holds only while the payload is alive and
  // unchanged. A missing key and a value of another type both give nullptr, while an empty string
  // is returned as found; callers that mind must test for it.
  const auto it = payload.find(key);
  if (it == payload.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// No type check here: a JSON null under the key still gives a non-null pointer.
const Json* valueAt(const Json& payload, const char* key) {
  const auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

std::optional<bool> booleanAt(const Json& payload, const char* key) {
  // Numbers and strings are not converted: 1 or "true" gives nullopt, which lets a caller tell an
  // unusable flag from a plain false.
  const auto it = payload.find(key);
  if (it == payload.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::string> optionalText(const Json& payload, const char* key) {
  const auto* text = textAt(payload, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

bool isOneOf(const std::string& type, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (type == name) return true;
  }
  return false;
}

}  // namespace

std::optional<ThreadID> SyncEngine::eventThread(const std::string& actor, const Json& payload) const {
  // The group wins over the actor, and an empty group_id counts as none. With group_id "g1" the
  // result is "group:g1" whoever acted; without it, an event by another user "u2" gives "peer:u2".
  if (const auto* group = textAt(payload, "group_id"); group && !group->empty()) return ThreadID("group:" + *group);
  // The user's own reaction or deletion, echoed from another device, names
  // the chat by its peer.
  if (actor == selfUserID_) return threadID(valueAt(payload, "peer_user_id"), nullptr);
  return ThreadID("peer:" + actor);
}

QCoro::Task<> SyncEngine::handle(Json frame) {
  if (!app) co_return;
  const auto* typeText = textAt(frame, "type");
  if (!typeText) co_return;
  const std::string type = *typeText;
  Json payload = Json::object();
  // A payload that is missing or no object leaves the empty one, so the lookups below simply find
  // nothing. Only the payload is moved out of the frame; "ts" stays readable for the call events.
  // The coroutine owns the payload, so pointers from textAt survive a co_await.
  if (const auto it = frame.find("payload"); it != frame.end() && it->is_object()) payload = std::move(*it);

  if (type == "ping") {
    sendDetached(Json{{"type", "pong"}, {"payload", Json::object()}});
    co_return;
  }

  if (type == "new_message") {
    // Declared outside the try so that process runs after it: an exception from handling the
    // message is not mistaken for one from parsing it.
    std::optional<PendingMessageDTO> message;
    try {
      message = PendingMessageDTO::fromJson(payload);
    } catch (const std::exception&) {
      // Fetched over HTTP instead.
      drain();
      co_return;
    }
    co_await process(std::move(*message));
    co_return;
  }

  if (type == "message_delivered") {
    const auto* id = textAt(payload, "message_id");
    if (!id) co_return;
    app->markDelivered(*id);
    co_return;
  }

  if (type == "messages_read") {
    if (const auto* reader = textAt(payload, "reader_id")) app->markPeerRead(*reader);
    co_return;
  }

  if (type == "thread_read") {
    if (const auto thread = threadID(valueAt(payload, "peer_user_id"), valueAt(payload, "group_id")))
      app->setUnread(*thread, 0);
    co_return;
  }

  if (type == "message_reaction") {
    const auto* id = textAt(payload, "message_id");
    const auto* actor = textAt(payload, "actor_user_id");
    if (!id || !actor) co_return;
    const auto thread = eventThread(*actor, payload);
    if (!thread) co_return;
    std::optional<std::string> emoji = optionalText(payload, "emoji");
    // An empty emoji means the same as an absent one: the actor's reaction is taken away.
    // Reactions are keyed by actor, so a new emoji replaces that user's former one.
    if (emoji && emoji->empty()) emoji.reset();
    app->updateMessage(*id, thread, [actor = *actor, emoji](ChatMessage& m) {
      if (emoji)
        m.reactionByUser[actor] = *emoji;
      else
        m.reactionByUser.erase(actor);
    });
    co_return;
  }

  if (type == "message_revoked") {
    const auto* id = textAt(payload, "message_id");
    const auto* actor = textAt(payload, "actor_user_id");
    if (!id || !actor) co_return;
    const auto thread = eventThread(*actor, payload);
    if (!thread) co_return;
    // The message may be held under either form of its id, so both are tried: for "42", first
    // "srv:42", the form groupMessageOf builds, then "42".
    app->removeMessage(MessageID("srv:" + *id), *thread);
    if (app) app->removeMessage(MessageID(*id), *thread);
    co_return;
  }

  if (type == "typing_update") {
    const auto* actor = textAt(payload, "actor_user_id");
    if (!actor) co_return;
    const auto* kind = textAt(payload, "kind");
    // Only "clear" ends the typing state; a missing or unknown kind counts as typing.
    app->setTyping(ThreadID("peer:" + *actor), !(kind && *kind == "clear"));
    co_return;
  }

  if (type == "presence_changed") {
    const auto* user = textAt(payload, "user_id");
    const auto online = booleanAt(payload, "online");
    // Without a usable online flag the event is dropped, whereas a snapshot entry lacking one is
    // read as offline.
    if (!user || !online) co_return;
    app->updatePresence(*user, *online, parseISO(optionalText(payload, "last_seen_at")));
    co_return;
  }

  if (type == "presence_snapshot") {
    const auto it = payload.find("presence");
    if (it == payload.end() || !it->is_object()) co_return;
    // A map whose entries are not all objects is read as empty.
    for (const auto& entry : *it) {
      if (!entry.is_object()) co_return;
    }
    // The whole map has been checked by now, so one bad entry among many leaves no part of the
    // snapshot applied. The state is tested on each round because it can go away between updates.
    for (auto entry = it->begin(); entry != it->end() && app; ++entry) {
      app->updatePresence(entry.key(), booleanAt(*entry, "online").value_or(false),
                          parseISO(optionalText(*entry, "last_seen_at")));
    }
    co_return;
  }

  if (isOneOf(type, {"group_key", "group_key_needed"}) ||
      (type == "group_changed" && textAt(payload, "kind") && *textAt(payload, "kind") == "keys")) {
    const auto* group = textAt(payload, "group_id");
    if (!group) co_return;
    // The engine can be destroyed during the wait, and a member call such as drain would then
    // touch freed memory. If a drain is already running, the call below makes it go round once
    // more.
    QPointer<SyncEngine> self(this);
    const std::string groupId = *group;
    co_await groups_->maintain(groupId);
    if (!self) co_return;
    // Messages held back for a missing key are read again.
    drain();
    co_return;
  }

  if (isOneOf(type, {"channel_post", "channel_post_updated", "channel_post_deleted", "channel_updated"})) {
    app->channelEvent(type, payload);
    co_return;
  }

  if (type == "channel_comments_changed") {
    app->channelCommentsChanged(payload);
    co_return;
  }

  if (type == "announcements_changed") {
    QPointer<SyncAppState> state = app;
    // Awaited, unlike the folder and story refreshes, which are spawned and let this handler
    // return without waiting for them.
    co_await state->refreshAnnouncements();
    co_return;
  }

  if (isOneOf(type, {"playlist_updated", "playlist_member_added"})) {
    app->musicLibraryEvent(type, payload);
    co_return;
  }

  if (type == "sealed_prefs_updated") {
    QPointer<SyncAppState> state = app;
    // The task holds a QPointer, which turns null with the state, so a refresh that starts too
    // late does nothing.
    spawn(this, [state](CancelToken) -> QCoro::Task<> {
      if (state) co_await state->syncFolders();
    });
    co_return;
  }

  if (isOneOf(type, {"story_posted", "story_deleted", "story_updated"})) {
    QPointer<SyncAppState> state = app;
    spawn(this, [state](CancelToken) -> QCoro::Task<> {
      if (state) co_await state->refreshStories();
    });
    co_return;
  }

  if (isOneOf(type, {"incoming_call", "call_accepted", "call_rejected", "call_ended", "call_taken",
                     "group_call_started", "group_call_ended", "group_call_e2ee_needed"})) {
    std::optional<double> ts;
    // The time stands beside the payload in the frame, not inside it. Without a numeric one the
    // call event is still passed on, with nullopt.
    if (const auto it = frame.find("ts"); it != frame.end() && it->is_number()) ts = it->get<double>();
    if (auto* calls = app->calls()) calls->handle(type, payload, ts);
    co_return;
  }

  if (type == "group_event") {
    if (auto* calls = app->calls()) calls->handleGroupEvent(payload);
    co_return;
  }

  if (type == "group_call_updated") {
    const auto* group = textAt(payload, "group_id");
    if (!group) co_return;
    if (auto* calls = app->calls()) calls->refreshGroupCall(*group);
    co_return;
  }

  // A type that matches no branch, or a group_changed whose kind is not "keys", passes this last
  // test too and has no effect.
  if (type == "session_revoked") {
    // Ends the session; the engine may be stopped and dropped from inside
    // this call, so nothing of it is touched afterwards.
    app->unlink();
    co_return;
  }
}

}  // namespace plimo
