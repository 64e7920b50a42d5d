// The key map of the group messenger: names, loading, importing, lookup and
// the one secret-store account it lives in.

#include "PlimoMac/Engine/GroupMessenger.h"

#include "PlimoCrypto/GroupCipher.h"
#include "PlimoModels/Json.h"

#include <charconv>

namespace plimo {

namespace {

// A decimal integer made of digits only, within 64 bits.
std::optional<std::int64_t> parseDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The stored map, or an empty one when the account is missing, unreadable or
// holds anything but a JSON object of texts.
std::map<std::string, std::string> loadKeys(const SecretStore& secrets) {
  std::map<std::string, std::string> map;
  const auto raw = secrets.getData(GroupMessenger::keysAccount);
  if (!raw) return map;
  const auto parsed = json::tryParse(toString(*raw));
  if (!parsed || !parsed->is_object()) return map;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    if (!it->is_string()) return {};
    map.emplace(it.key(), it->get<std::string>());
  }
  return map;
}

}  // namespace

const char* GroupMessenger::Failure::what() const noexcept {
  switch (kind_) {
    case Kind::notRegistered: return "GroupMessenger.Failure.notRegistered";
    case Kind::keyMissing: return "GroupMessenger.Failure.keyMissing";
    case Kind::notAGroupMessage: return "GroupMessenger.Failure.notAGroupMessage";
    case Kind::badCiphertext: return "GroupMessenger.Failure.badCiphertext";
  }
  return "GroupMessenger.Failure";
}

GroupMessenger::GroupMessenger(APIClient& api, SecretStore secrets, AppStateHooks& app, Clock& clock)
    : api(api), keys(loadKeys(secrets)), secrets_(std::move(secrets)), app_(app), clock_(clock) {}

GroupMessenger::~GroupMessenger() { alive_.cancel(); }

void GroupMessenger::checkAlive(const QPointer<GroupMessenger>& self) {
  if (!self) throw Stopped();
}

std::string GroupMessenger::keyName(std::string_view groupId, std::int64_t epoch) {
  if (epoch <= 1) return std::string(groupId);
  return std::string(groupId) + "@" + std::to_string(epoch);
}

void GroupMessenger::write() const {
  Json map = Json::object();
  for (const auto& [name, text] : keys) map[name] = text;
  try {
    secrets_.setData(toBytes(json::dump(map)), keysAccount);
  } catch (const KeychainError&) {
    // The map in memory is the one that counts; the next change writes it
    // whole again.
  }
}

void GroupMessenger::remember(const std::string& name, const std::string& keyText) {
  keys[name] = keyText;
  write();
}

void GroupMessenger::importKeys(const std::map<std::string, std::string>& incoming) {
  for (const auto& [name, text] : incoming) {
    if (GroupCipher::decodeKey(text)) keys[name] = text;
  }
  write();
}

std::set<std::int64_t> GroupMessenger::epochs(std::string_view groupId) const {
  std::set<std::int64_t> found;
  for (const auto& [name, text] : keys) {
    const std::string_view n = name;
    if (n == groupId) {
      found.insert(1);
      continue;
    }
    // "<groupId>@<n>" with n > 0; another group's id may start with this one.
    if (n.size() <= groupId.size() + 1 || n.substr(0, groupId.size()) != groupId || n[groupId.size()] != '@') continue;
    if (const auto epoch = parseDigits(n.substr(groupId.size() + 1)); epoch && *epoch > 0) found.insert(*epoch);
  }
  return found;
}

std::optional<Bytes> GroupMessenger::key(std::string_view groupId, std::int64_t epoch) const {
  const auto it = keys.find(keyName(groupId, epoch));
  if (it == keys.end()) return std::nullopt;
  return GroupCipher::decodeKey(it->second);
}

void GroupMessenger::wipe() {
  keys.clear();
  offered_.clear();
  unopened_.clear();
  senderDevices_.clear();
  checkedPrekeys_.clear();
  secrets_.remove(keysAccount);
}

}  // namespace plimo
