/*
 * Keeps a map of sessions in memory and mirrors it to one keychain account as a single JSON
 * object. Each session holds a dictionary, a state or both, and the missing form is made on first
 * use. Changes go through the map first and then writeOrThrow, which serialises the whole table;
 * put undoes its change if that fails, while the other changes stay in memory. During a hold, a
 * stepped session also carries its earlier form, which is written in its place.
 */
#include "PlimoMac/Engine/RatchetSessionStore.h"

#include <utility>

namespace plimo {

namespace {
constexpr std::string_view kAccount = Keychain::Account::ratchetSessions;
}

RatchetSessionStore::RatchetSessionStore(SecretStore secrets) : secrets_(std::move(secrets)) {
  const auto raw = secrets_.getData(kAccount);
  if (!raw) return;
  const auto parsed = json::tryParse(toString(*raw));
  if (!parsed || !parsed->is_object()) return;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    if (!it->is_object()) {
      // One entry that isn't an object discards those already loaded too, so the table is never
      // partly filled.
      sessions.clear();
      return;
    }
    sessions.emplace(it.key(), Session{*it, std::nullopt, std::nullopt});
  }
}

std::string RatchetSessionStore::key(std::string_view userId, std::string_view deviceId) {
  std::string k(userId);
  k += ':';
  k += deviceId;
  return k;
}

// Needs at least one form present: with no dictionary, the state is dereferenced unchecked.
const Json& RatchetSessionStore::Session::stored() const {
  if (!dictionary) dictionary = state->toJSON();
  return *dictionary;
}

std::optional<DoubleRatchetState> RatchetSessionStore::state(const std::string& key) const {
  const auto it = sessions.find(key);
  if (it == sessions.end()) return std::nullopt;
  const Session& session = it->second;
  // The dictionary form reads back to the same state, so the state read once
  // stands for it until the session changes.
  if (!session.state) session.state = DoubleRatchetState::fromJSON(session.stored());
  return session.state;
}

// The pointer refers into the map entry, so use it before the next change to that key or a wipe.
const Json* RatchetSessionStore::entry(const std::string& key) const {
  const auto it = sessions.find(key);
  return it == sessions.end() ? nullptr : &it->second.stored();
}

Json RatchetSessionStore::put(const std::string& key, const DoubleRatchetState& state) {
  Json dictionary = state.toJSON();
  // The copy includes any beforeHeld, so a failed write also restores the held condition.
  std::optional<Session> previous;
  if (const auto it = sessions.find(key); it != sessions.end()) previous = it->second;
  sessions[key] = Session{dictionary, state, std::nullopt};
  try {
    writeOrThrow();
  } catch (const KeychainError&) {
    if (previous)
      sessions[key] = std::move(*previous);
    else
      sessions.erase(key);
    throw;
  }
  return dictionary;
}

void RatchetSessionStore::putReceived(const std::string& key, const DoubleRatchetState& state) {
  if (holds_ == 0) {
    sessions[key] = Session{std::nullopt, state, std::nullopt};
    write();
    return;
  }
  // The outer optional says whether the session is held, the inner one whether it existed before.
  // With A stored and steps B and C held, the second call moves A along, so tables written
  // meanwhile contain A and the release writes C.
  std::optional<std::optional<Json>> before;
  if (const auto it = sessions.find(key); it != sessions.end() && it->second.beforeHeld) {
    before = std::move(it->second.beforeHeld);
  } else {
    before.emplace(it == sessions.end() ? std::nullopt : std::optional<Json>(it->second.stored()));
    heldKeys_.push_back(key);
  }
  sessions[key] = Session{std::nullopt, state, std::move(before)};
}

void RatchetSessionStore::releaseReceivedWrites() {
  if (holds_ > 0) --holds_;
  if (holds_ > 0 || heldKeys_.empty()) return;
  // A held key may have been removed or sent on since, so a missing entry is skipped and resetting
  // an empty beforeHeld does nothing.
  for (const std::string& key : std::exchange(heldKeys_, {}))
    if (const auto it = sessions.find(key); it != sessions.end()) it->second.beforeHeld.reset();
  write();
}

void RatchetSessionStore::remove(const std::string& key) {
  if (sessions.erase(key) != 0) write();
}

bool RatchetSessionStore::removeIfUnchanged(const std::string& key, const Json& expected) {
  const auto it = sessions.find(key);
  if (it == sessions.end() || it->second.stored() != expected) return false;
  sessions.erase(it);
  write();
  return true;
}

// The hold count stays, so outstanding releases still balance.
void RatchetSessionStore::wipe() {
  sessions.clear();
  heldKeys_.clear();
  secrets_.remove(kAccount);
}

void RatchetSessionStore::write() const {
  try {
    writeOrThrow();
  } catch (const KeychainError&) {
    // The table in memory stays authoritative; the next change writes it again.
  }
}

void RatchetSessionStore::writeOrThrow() const {
  Json table = Json::object();
  for (const auto& [k, session] : sessions) {
    // A held session that is new is left out of the table entirely.
    if (!session.beforeHeld)
      table[k] = session.stored();
    else if (*session.beforeHeld)
      table[k] = **session.beforeHeld;
  }
  secrets_.setData(toBytes(json::dump(table)), kAccount);
}

}  // namespace plimo
