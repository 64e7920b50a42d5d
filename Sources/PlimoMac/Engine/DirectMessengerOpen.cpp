// The receiving half of the one-to-one messenger: opening pending messages
// into chat events, and healing sessions whose messages could not be opened.

#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoCrypto/X3DHSession.h"
#include "PlimoMac/Engine/DeviceIdentity.h"
#include "PlimoMac/Engine/DirectMessenger.h"
#include "PlimoModels/Base64.h"
#include "PlimoStore/BackupRestore.h"

#include <QPointer>

#include <algorithm>

namespace plimo {

namespace {

// Kinds without a case of their own, such as polls and stories, become text bubbles; their text
// comes from displayBody and a poll also travels in the message's poll field.
MessageKind messageKind(PayloadKind kind) {
  switch (kind) {
    case PayloadKind::text: return MessageKind::text;
    case PayloadKind::voice: return MessageKind::voice;
    case PayloadKind::videoCircle: return MessageKind::videoCircle;
    case PayloadKind::image: return MessageKind::image;
    case PayloadKind::file: return MessageKind::file;
    default: return MessageKind::text;
  }
}

// An empty id is no id: it must never match another message's empty id.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

// The chat message of a payload; id, thread, sender and the delivery fields
// are the caller's.
ChatMessage messageOf(const PendingMessageDTO& m, const MessagePayload& p, ThreadID thread, bool isMine,
                      DeliveryState state, Date sentAt) {
  ChatMessage out;
  // The id is derived from the server's message id, so a row "42" gives "srv:42" each time it is
  // interpreted. Edits and deletions do not use it; they find their target by clientMessageID.
  out.id = MessageID("srv:" + m.message_id);
  out.threadID = std::move(thread);
  out.senderID = UserID(m.sender_id);
  out.isMine = isMine;
  out.kind = messageKind(p.kind);
  out.body = DirectMessenger::displayBody(p);
  out.media = DirectMessenger::mapMedia(p);
  out.sentAt = sentAt;
  out.state = state;
  out.clientMessageID = nonEmpty(p.cid);
  out.albumID = p.albumId;
  out.poll = p.poll;
  if (p.reply) {
    out.replyToID = p.reply->toMessageId;
    // A reply to something without text has an empty preview body; the kind of the quoted message
    // then stands in for it.
    out.replyPreview = p.reply->previewBody.empty() ? p.reply->previewKind : p.reply->previewBody;
  }
  return out;
}

Date fromMilliseconds(std::int64_t ms) { return Date::fromUnixMilliseconds(ms); }

}  // namespace

// ---- static helpers -----------------------------------------------------------

Date DirectMessenger::parseDate(std::string_view text) { return BackupRestorer::parseDate(text).value_or(Date::now()); }

// A caption that is present wins even when it is empty: an image with caption "" and body "photo"
// shows an empty text, while one without a caption shows "photo". A poll prefers its body and
// falls back to the question.
std::string DirectMessenger::displayBody(const MessagePayload& p) {
  switch (p.kind) {
    case PayloadKind::videoCircle:
    case PayloadKind::image: return p.caption ? *p.caption : p.body;
    case PayloadKind::story: return "История";
    case PayloadKind::poll:
      if (!p.body.empty()) return p.body;
      return p.poll ? p.poll->question : std::string();
    default: return p.body;
  }
}

std::optional<MediaRef> DirectMessenger::mapMedia(const MessagePayload& p) {
  if (!p.media) return std::nullopt;
  const MediaPayload& m = *p.media;
  MediaRef ref;
  ref.blobID = m.id;
  ref.keyB64 = m.keyB64();
  ref.ivB64 = m.ivB64();
  ref.mime = m.mime;
  ref.byteSize = m.byteSize;
  ref.durationMs = m.durationMs;
  ref.width = m.width;
  ref.height = m.height;
  ref.waveform = m.waveform;
  // A file's payload carries its name in the body, so the same text serves as the bubble's text
  // and as the file name.
  if (p.kind == PayloadKind::file) ref.fileName = p.body;
  return ref;
}

// ---- opening -------------------------------------------------------------------

QCoro::Task<std::optional<DirectInbound>> DirectMessenger::open(PendingMessageDTO m) {
  // Both device ids are needed before anything else, as the sender's one is half of the session
  // key. The early returns down to the ratchet header check write no log line and record no miss,
  // so such rows cause neither healing nor a resend request.
  if (!m.sender_device_id || !m.recipient_device_id) co_return std::nullopt;
  const auto raw = base64Any(m.ciphertext);
  if (!raw) co_return std::nullopt;
  EncryptedEnvelope env;
  try {
    env = EncryptedEnvelope::decode(*raw);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  if (!env.hasRatchetHeader()) co_return std::nullopt;

  const bool fromSelf = m.sender_id == selfUserId;
  const std::string& device = *m.sender_device_id;
  // Set before the outcome is known, so failures and successes alike postpone the settling pass,
  // while rows dropped above do not.
  lastInbound = clock_.monotonicNow();

  // A new session must come from the device's published signed prekey, or
  // anyone who can deliver messages could open sessions in its name.
  bool bound = true;
  // An initial envelope that lacks either key skips this check, but decrypt refuses it for the
  // same lack. Data envelopes need no check here because they open only with a session that is
  // already stored.
  if (env.kind == EnvelopeKind::initial && env.ekPub && env.senderSpkPub) bound = co_await senderIsBound(m, env);
  const std::optional<Bytes> plaintext = bound ? decrypt(m.sender_id, device, env) : std::nullopt;

  if (!plaintext) {
    const bool hasSession = sessions.state(RatchetSessionStore::key(m.sender_id, device)).has_value();
    log("undecryptable 1:1 row " + m.message_id + " from " + m.sender_id + "/" + device +
        " kind=" + (env.kind == EnvelopeKind::initial ? "initial" : "data") +
        " mn=" + std::to_string(env.mn.value_or(-1)) + " session=" + (hasSession ? "true" : "false"));
    // Our own devices are never healed or asked again.
    if (fromSelf) co_return std::nullopt;
    // Two records are kept: the device, whose session is to be reset, and the time of the message,
    // which widens the span the phone is asked to send again.
    failing[m.sender_id].insert(device);
    noteMiss(m.sender_id, parseDate(m.sent_at));
    co_return std::nullopt;
  }
  if (!fromSelf) {
    // A message that opens shows the session works, so the device is taken off the reset list. Its
    // recorded miss times stay, because the messages lost earlier are still lost. The set may end
    // up empty, which settle skips.
    if (const auto it = failing.find(m.sender_id); it != failing.end()) it->second.erase(device);
  }
  co_return interpret(m, *plaintext, fromSelf);
}

// Finds the conversation first, then the kind of change. For a peer's message the conversation is
// the sender; for a copy from the user's own device it is the peer named inside the payload, since
// the row's sender is then the user. By this point decrypt has stored the advanced session, so
// returning nothing loses no ratchet state.
std::optional<DirectInbound> DirectMessenger::interpret(const PendingMessageDTO& m, const Bytes& plaintext,
                                                        bool fromSelf) {
  const MessagePayload p = MessagePayload::decode(plaintext);
  std::string peer;
  if (!fromSelf) {
    peer = m.sender_id;
  } else {
    // A notes-thread event travels as a second payload inside a session setup, and is honoured
    // only from the user's own devices. From a peer the same shape is dropped below as a plain
    // session setup.
    if (p.kind == PayloadKind::sessionSetup && p.note) {
      const MessagePayload inner = MessagePayload::decode(*p.note);
      if (inner.kind == PayloadKind::sessionSetup) return std::nullopt;
      if (inner.kind == PayloadKind::edit && nonEmpty(inner.editsCid))
        return DirectInbound{DirectInbound::NoteChange{
            *inner.editsCid, inner.revoke ? std::nullopt : std::optional<std::string>(inner.body)}};
      const Date sentAt = inner.originalAtMs ? fromMilliseconds(*inner.originalAtMs) : parseDate(m.sent_at);
      return DirectInbound{
          DirectInbound::Message{messageOf(m, inner, ThreadID::notes, true, DeliveryState::read, sentAt), selfUserId,
                                 std::nullopt, std::nullopt}};
    }
    peer = p.selfSyncPeerId.value_or("");
  }
  // A session setup has done its work once it is decrypted, and a copy that names no peer has no
  // thread to go to.
  if (peer.empty() || p.kind == PayloadKind::sessionSetup) return std::nullopt;

  // The phone hands on a peer's message (or change) as the peer's.
  const bool relayed = fromSelf && p.relayed;
  const bool byMe = fromSelf && !relayed;

  if (p.kind == PayloadKind::edit && nonEmpty(p.editsCid)) {
    if (p.revoke) return DirectInbound{DirectInbound::Revoke{peer, *p.editsCid, byMe}};
    return DirectInbound{DirectInbound::Edit{peer, *p.editsCid, p.body, byMe}};
  }

  const ThreadID thread("peer:" + peer);
  if (relayed) {
    const Date sentAt = p.originalAtMs ? fromMilliseconds(*p.originalAtMs) : parseDate(m.sent_at);
    ChatMessage message = messageOf(m, p, thread, false, DeliveryState::delivered, sentAt);
    // messageOf filled in the row's sender, which is the user's own id for a relayed copy. Without
    // this line mayEdit would refuse the peer's later edits of the message.
    message.senderID = UserID(peer);
    return DirectInbound{DirectInbound::Message{std::move(message), peer, std::nullopt, std::nullopt}};
  }
  ChatMessage message = messageOf(m, p, thread, fromSelf, fromSelf ? DeliveryState::sent : DeliveryState::delivered,
                                  parseDate(m.sent_at));
  // The name and avatar on the row belong to its sender, here the user, so they are left out
  // rather than attached to the peer.
  if (fromSelf) return DirectInbound{DirectInbound::Message{std::move(message), peer, std::nullopt, std::nullopt}};
  return DirectInbound{DirectInbound::Message{std::move(message), peer, m.sender_display_name, m.sender_avatar_hash}};
}

// Both references point into the coroutine frame of open, which stays alive while it awaits this
// check. A caller that did not await it would leave them dangling during the fetch.
QCoro::Task<bool> DirectMessenger::senderIsBound(const PendingMessageDTO& m, const EncryptedEnvelope& env) {
  const std::string& device = *m.sender_device_id;
  // Why the published list does not vouch for the envelope; nothing when it does.
  const auto problem = [&](const std::vector<RemoteDeviceBundleDTO>& list) -> std::optional<std::string> {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const RemoteDeviceBundleDTO& b) { return b.device_id == device; });
    if (it == list.end()) return "device not published";
    const auto identity = base64Any(it->identity_key_pub);
    const auto spk = base64Any(it->signed_prekey_pub);
    const auto sig = base64Any(it->signed_prekey_sig);
    // The signature ties the signed prekey to the identity key in the same bundle; only a prekey
    // that passes is worth comparing with the envelope's.
    if (!identity || !spk || !sig || !X3DHSession::verifySignedPrekey(*identity, *spk, *sig))
      return "published keys fail their check";
    if (*spk != *env.senderSpkPub) return "signed prekey differs from the published one";
    return std::nullopt;
  };

  // Starting with a refusal makes a sender without a remembered list go straight to the fetch, and
  // keeps the answer negative unless a list clears it.
  std::optional<std::string> refusal = "device list not fetched";
  if (const auto it = devices.find(m.sender_id); it != devices.end()) refusal = problem(it->second);
  // Prekeys never rotate, so the list is fetched once and fetched again only
  // when it does not vouch for the envelope (a device added since).
  if (refusal) {
    try {
      const auto fetched = co_await fetchDevices(m.sender_id);
      refusal = problem(fetched);
    } catch (const std::exception& e) {
      // A failed fetch refuses the message too; open then records it as a miss, so it can be asked
      // for again.
      refusal = std::string("device list unavailable (") + e.what() + ")";
    }
  }
  if (refusal) log("refused 1:1 row " + m.message_id + " from " + m.sender_id + "/" + device + ": " + *refusal);
  co_return !refusal;
}

// Works on a local copy of the session and stores it only after the message has opened, so a
// forged or damaged envelope leaves the stored session as it was. Nothing here waits, so no other
// operation can change the session between the read and the store.
std::optional<Bytes> DirectMessenger::decrypt(const std::string& sessionPeer, const std::string& deviceId,
                                              const EncryptedEnvelope& env) {
  const std::string key = RatchetSessionStore::key(sessionPeer, deviceId);
  std::optional<DoubleRatchetState> state;
  if (env.kind == EnvelopeKind::data) {
    state = sessions.state(key);
    if (!state) return std::nullopt;
  } else {
    // A new receiving session; the stored one is replaced only if it opens.
    if (!env.ekPub || !env.senderSpkPub) return std::nullopt;
    try {
      const MacDeviceIdentity me = DeviceIdentityManager::loadOrCreateIdentity(secrets_);
      std::optional<Bytes> opkPriv;
      if (env.opkId) {
        // The opener mixed in one of our one-time prekeys; without its
        // private half the session cannot be opened.
        opkPriv = DeviceIdentityManager::deviceOtkPrivate(secrets_, *env.opkId);
        if (!opkPriv) return std::nullopt;
      }
      const Bytes root = X3DHSession::deriveAsReceiver(me.spkPriv, opkPriv, *env.senderSpkPub, *env.ekPub);
      // Our signed prekey pair doubles as the first ratchet key pair, which is why the sender can
      // encrypt before hearing from us.
      state = DoubleRatchet::initAsReceiver(root, me.spkPriv, me.spkPub);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (!env.dhPub || !env.pn || !env.mn) return std::nullopt;
  const RatchetMessage message{RatchetHeader{*env.dhPub, *env.pn, *env.mn}, env.nonce, env.ciphertext};
  Bytes plaintext;
  try {
    plaintext = DoubleRatchet::decrypt(*state, message);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // The advanced state must be stored before the next message from this device is opened, or that
  // one would start from an outdated chain.
  sessions.putReceived(key, *state);
  return plaintext;
}

// ---- healing ---------------------------------------------------------------------

void DirectMessenger::noteMiss(const std::string& peer, Date at) {
  misses[peer].push_back(at.unixMilliseconds());
  // One pass serves all peers, so later misses only add to the tables while it is pending.
  if (flushScheduled) return;
  flushScheduled = true;
  settleJob_ = spawn(this, [this](CancelToken token) -> QCoro::Task<> {
    QPointer<DirectMessenger> self(this);
    // Wait until one-to-one traffic has been quiet for a moment, so one pass
    // covers a whole burst of failures.
    for (;;) {
      co_await sleep(kSettleTick, token, clock_);
      if (!self || token.isCancelled()) co_return;
      // For example, with a miss at 0 s and another message at 1 s, the tick at 3 s sees 2 s of
      // quiet and waits on; the tick at 6 s sees 5 s and settles.
      if (lastInbound && clock_.monotonicNow() - *lastInbound < kSettleQuiet) continue;
      co_await settle();
      co_return;
    }
  });
}

QCoro::Task<> DirectMessenger::settle() {
  // Misses from here on belong to the next pass.
  const auto takenMisses = std::exchange(misses, {});
  const auto takenFailing = std::exchange(failing, {});
  // Cleared before the first wait: if it were still set while the sends below wait, a new miss
  // would find a pass marked as pending and schedule none.
  flushScheduled = false;
  QPointer<DirectMessenger> self(this);

  for (const auto& [peer, deviceIds] : takenFailing) {
    if (deviceIds.empty()) continue;
    co_await heal(peer, deviceIds);
    if (!self) co_return;
  }
  for (const auto& [peer, times] : takenMisses) {
    if (times.empty()) continue;
    const auto [earliest, latest] = std::minmax_element(times.begin(), times.end());
    MessagePayload request = MessagePayload::sessionSetup();
    request.silent = true;
    // Misses at 1,000,000 and 1,090,000 ms give a request for 940,000 to 1,150,000 ms. A single
    // miss still gets a span of two minutes around it.
    request.resendFromMs = *earliest - kResendMarginMs;
    request.resendToMs = *latest + kResendMarginMs;
    std::optional<std::string> failure;
    try {
      co_await send(peer, request, std::string("session_setup"), true, true);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // The messenger may be gone after the wait, so this comes before log touches any member; the
    // failure text is kept in a local for that reason.
    if (!self) co_return;
    if (failure)
      log("resend request to our phone failed: " + *failure);
    else
      log("asked our phone to re-send " + std::to_string(times.size()) + " message(s) from " + peer);
  }
}

QCoro::Task<> DirectMessenger::heal(std::string peerUserId, std::set<std::string> deviceIds) {
  const auto now = clock_.monotonicNow();
  if (const auto it = lastHeal.find(peerUserId); it != lastHeal.end() && now - it->second < kHealInterval) co_return;
  // Recorded before the send, so a failed attempt also uses up the interval. After a healing at
  // 1,000,000 ms, the next one can run from 1,300,000 ms.
  lastHeal[peerUserId] = now;

  // The next send opens these sessions anew, which resets them on the peer's side.
  for (const auto& id : deviceIds) sessions.remove(RatchetSessionStore::key(peerUserId, id));
  QPointer<DirectMessenger> self(this);
  try {
    MessagePayload setup = MessagePayload::sessionSetup();
    co_await send(peerUserId, std::move(setup), std::string("session_setup"), true, false);
  } catch (const std::exception&) {
    // Only the line below is written, whatever the outcome.
  }
  if (!self) co_return;
  log("re-opened the session with " + peerUserId + " (" + std::to_string(deviceIds.size()) + " device(s))");
}

}  // namespace plimo
