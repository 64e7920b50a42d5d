#include "PlimoMac/Engine/DeviceIdentity.h"

#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/Numbers.h"

#include <QLoggingCategory>

#include <charconv>
#include <map>
#include <mutex>

Q_LOGGING_CATEGORY(lcIdentity, "plimo.engine.identity")

namespace plimo {

using Account = Keychain::Account;

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::uint32_t kMaxSpkId = 1'000'000;

// Uniform in [1, max] by rejection sampling over 32 random bits.
std::int64_t randomSpkId() {
  constexpr std::uint64_t range = kMaxSpkId;
  constexpr std::uint64_t limit = (std::uint64_t{1} << 32) / range * range;
  for (;;) {
    const Bytes r = crypto::randomBytes(4);
    const std::uint64_t v =
        (std::uint64_t{r[0]} << 24) | (std::uint64_t{r[1]} << 16) | (std::uint64_t{r[2]} << 8) | r[3];
    if (v < limit) return static_cast<std::int64_t>(v % range) + 1;
  }
}

// The stored bytes of an account, or nothing when it does not exist; an
// account that exists but cannot be read is an error, never "missing".
std::optional<Bytes> readExisting(const SecretStore& secrets, std::string_view account) {
  try {
    return secrets.readIfPresent(account);
  } catch (const KeychainError& e) {
    throw DeviceIdentityError(DeviceIdentityError::Kind::unreadable, std::string(account) + ": " + e.text());
  }
}

void store(const SecretStore& secrets, const Bytes& value, std::string_view account) {
  try {
    secrets.setData(value, account);
  } catch (const KeychainError& e) {
    throw DeviceIdentityError(DeviceIdentityError::Kind::notPersisted, std::string(account) + ": " + e.text());
  }
}

// A 32-byte private key: the stored one, or a new one made and stored when
// the account does not exist or holds anything but 32 bytes. A key of another
// length can never sign or agree again, so keeping it would only fail every
// load until the computer is paired anew; a file that cannot be read at all
// may read again later, and is left alone.
template <class Make>
Bytes loadOrCreateKey(const SecretStore& secrets, std::string_view account, Make make) {
  if (auto stored = readExisting(secrets, account); stored && stored->size() == kKeySize) return std::move(*stored);
  Bytes fresh = make();
  store(secrets, fresh, account);
  return fresh;
}

// The signed prekey's id: the stored decimal number, or a new random one
// when the account is missing, empty or holds anything else.
std::int64_t loadOrCreateSpkId(const SecretStore& secrets) {
  if (auto stored = readExisting(secrets, Account::deviceSpkId))
    if (auto id = parseDecimalInteger(toString(*stored))) return *id;
  const std::int64_t id = randomSpkId();
  store(secrets, toBytes(std::to_string(id)), Account::deviceSpkId);
  return id;
}

// The one-time prekey map: id in decimal -> base64 private key. Nothing when
// the account is missing or does not hold an object of texts.
std::map<std::string, std::string> readOtkMap(const std::optional<Bytes>& raw) {
  std::map<std::string, std::string> map;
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

DeviceIdentityError::DeviceIdentityError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

std::string MacDeviceIdentity::identityPubB64() const { return base64Encode(identityPub); }
std::string MacDeviceIdentity::spkPubB64() const { return base64Encode(spkPub); }
std::string MacDeviceIdentity::spkSigB64() const { return base64Encode(spkSig); }

DeviceIdentityManager::DeviceIdentityManager(APIClient& api, SecretStore secrets)
    : api(api), secrets_(std::move(secrets)) {}

std::optional<std::string> DeviceIdentityManager::currentDeviceId(const SecretStore& secrets) {
  return secrets.getString(Account::userDeviceID);
}

MacDeviceIdentity DeviceIdentityManager::loadOrCreateIdentity(const SecretStore& secrets) {
  // The messengers and the call manager load the identity on their own
  // executors: two first uses must not each make (and store) a key.
  static std::mutex creation;
  std::lock_guard lock(creation);

  MacDeviceIdentity id;
  id.identitySeed =
      loadOrCreateKey(secrets, Account::deviceIdentitySeed, [] { return crypto::Ed25519PrivateKey::generate().raw(); });
  id.spkPriv =
      loadOrCreateKey(secrets, Account::deviceSpkPriv, [] { return crypto::X25519PrivateKey::generate().raw(); });
  id.spkId = loadOrCreateSpkId(secrets);

  const auto identityKey = crypto::Ed25519PrivateKey::fromRaw(id.identitySeed);
  id.identityPub = identityKey.publicKey().raw();
  id.spkPub = crypto::X25519PrivateKey::fromRaw(id.spkPriv).publicKey().raw();
  try {
    id.spkSig = identityKey.sign(id.spkPub);
  } catch (const crypto::PrimitiveError&) {
    id.spkSig.clear();
  }
  return id;
}

std::optional<Bytes> DeviceIdentityManager::sign(const SecretStore& secrets, const Bytes& message) {
  const auto seed = secrets.getData(Account::deviceIdentitySeed);
  if (!seed) return std::nullopt;
  try {
    return crypto::Ed25519PrivateKey::fromRaw(*seed).sign(message);
  } catch (const crypto::PrimitiveError&) {
    return std::nullopt;
  }
}

std::optional<Bytes> DeviceIdentityManager::deviceOtkPrivate(const SecretStore& secrets, std::int64_t id) {
  const auto map = readOtkMap(secrets.getData(Account::deviceOtks));
  const auto it = map.find(std::to_string(id));
  if (it == map.end()) return std::nullopt;
  return base64Any(it->second);
}

std::vector<DeviceKeyUploadDTO::OTK> DeviceIdentityManager::generateAndPersistOtks(int count) {
  std::optional<Bytes> raw;
  try {
    raw = secrets_.readIfPresent(Account::deviceOtks);
  } catch (const KeychainError& e) {
    // Writing a new map now would drop private halves of prekeys that peers
    // may still use; try again at the next boot instead.
    qCWarning(lcIdentity, "device one-time prekeys unreadable, none made: %s", e.text().c_str());
    return {};
  }
  auto map = readOtkMap(raw);

  std::int64_t next = 1;
  if (const auto stored = secrets_.getString(Account::deviceOtkNextId)) next = parseDecimalInteger(*stored).value_or(1);
  // Ids are never handed out twice, even when the counter was lost.
  for (const auto& [name, key] : map) {
    if (const auto id = parseDecimalInteger(name); id && *id >= next) next = *id + 1;
  }

  std::vector<DeviceKeyUploadDTO::OTK> records;
  for (int i = 0; i < count; ++i, ++next) {
    const auto key = crypto::X25519PrivateKey::generate();
    map[std::to_string(next)] = base64Encode(key.raw());
    records.push_back({next, base64Encode(key.publicKey().raw())});
  }

  Json stored = Json::object();
  for (const auto& [name, key] : map) stored[name] = key;
  try {
    secrets_.setData(toBytes(json::dump(stored)), Account::deviceOtks);
  } catch (const KeychainError& e) {
    qCWarning(lcIdentity, "device one-time prekeys not stored, none published: %s", e.text().c_str());
    return {};
  }
  try {
    secrets_.setString(std::to_string(next), Account::deviceOtkNextId);
  } catch (const KeychainError&) {
    // The map itself tells the next free id.
  }
  return records;
}

QCoro::Task<std::optional<std::string>> DeviceIdentityManager::ensureRegistered(std::optional<std::string> label) {
  MacDeviceIdentity identity;
  try {
    identity = loadOrCreateIdentity(secrets_);
  } catch (const DeviceIdentityError& e) {
    qCWarning(lcIdentity, "device registration failed: %s", e.what());
    co_return std::nullopt;
  }
  const bool registered = currentDeviceId().has_value();

  DeviceKeyUploadDTO body;
  body.identity_key_pub = identity.identityPubB64();
  body.signed_prekey_pub = identity.spkPubB64();
  body.signed_prekey_sig = identity.spkSigB64();
  body.signed_prekey_id = identity.spkId;
  body.kind = "mac";
  body.label = std::move(label);
  if (!registered) body.one_time_prekeys = generateAndPersistOtks(kPrekeyBatch);
  body.protocol = 2;

  std::string deviceId;
  try {
    deviceId = co_await api.registerDeviceKeys(std::move(body));
  } catch (const APIError& e) {
    qCWarning(lcIdentity, "device registration failed: %s", e.what());
    co_return std::nullopt;
  }
  try {
    secrets_.setString(deviceId, Account::userDeviceID);
  } catch (const KeychainError&) {
    // The next boot registers again and stores it then.
  }
  if (registered) co_await maintainPrekeys();
  co_return deviceId;
}

QCoro::Task<> DeviceIdentityManager::maintainPrekeys() {
  try {
    const PrekeyStatusDTO status = co_await api.deviceStatus();
    if (!status.refill_recommended.value_or(false) && status.available_one_time_prekeys >= kRefillBelow) co_return;
    auto records = generateAndPersistOtks(kPrekeyBatch);
    if (records.empty()) co_return;
    PrekeyUploadDTO upload{false, std::move(records)};  // named: see Async.h on temporaries in co_await
    co_await api.uploadDevicePrekeys(std::move(upload));
  } catch (const APIError& e) {
    qCWarning(lcIdentity, "device prekey maintenance failed: %s", e.what());
  }
}

}  // namespace plimo
