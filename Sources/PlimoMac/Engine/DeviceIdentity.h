#pragma once

// This computer's own device identity for end-to-end encryption: an Ed25519
// identity key, one X25519 signed prekey with its id, and a growing pool of
// one-time prekeys. Private halves live only in the secret store; the server
// gets the public halves through the device key endpoints.

#include "PlimoModels/Bytes.h"
#include "PlimoStore/Keychain.h"
#include "PlimoTransport/APIClient.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// One snapshot of the key material.
struct MacDeviceIdentity {
  Bytes identitySeed;  // Ed25519 private key, 32-byte raw form
  Bytes identityPub;   // 32 bytes
  Bytes spkPriv;       // X25519 signed-prekey private key, 32 bytes
  Bytes spkPub;        // 32 bytes
  std::int64_t spkId = 0;
  Bytes spkSig;  // identity signature over spkPub; empty when signing failed

  std::string identityPubB64() const;
  std::string spkPubB64() const;
  std::string spkSigB64() const;
};

// The identity could not be read or a new one could not be kept. A stored
// key of the wrong length, or a prekey id that is no number, is replaced by a
// new one; a stored part whose file cannot be read is never replaced (it may
// read again), and a new key that is not stored is never used.
class DeviceIdentityError : public std::exception {
 public:
  enum class Kind {
    unreadable,    // a stored key or id exists but its file cannot be read
    notPersisted,  // a new key or id could not be written
  };
  DeviceIdentityError(Kind kind, std::string text);
  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Kind kind_;
  std::string text_;
};

// Registers the identity with the server at every boot and keeps the pool of
// one-time prekeys topped up. Lives on the main thread; its operations wait
// only for the server. It holds no key material: every use reads the secret
// store afresh.
class DeviceIdentityManager {
 public:
  static constexpr int kPrekeyBatch = 30;
  static constexpr std::int64_t kRefillBelow = 10;

  DeviceIdentityManager(APIClient& api, SecretStore secrets);

  // The device id the server assigned, or nothing before registration.
  std::optional<std::string> currentDeviceId() const { return currentDeviceId(secrets_); }
  static std::optional<std::string> currentDeviceId(const SecretStore& secrets);

  // Posts the identity (with 30 one-time prekeys on the first registration),
  // stores the returned device id and, when already registered, tops up the
  // prekeys. Returns the device id, or nothing on any failure (logged).
  QCoro::Task<std::optional<std::string>> ensureRegistered(std::optional<std::string> label);

  // Uploads 30 new one-time prekeys when the server holds fewer than 10 or
  // advises a refill. Failures are logged, never thrown.
  QCoro::Task<> maintainPrekeys();

  std::optional<Bytes> deviceOtkPrivate(std::int64_t id) const { return deviceOtkPrivate(secrets_, id); }
  // The private half of a one-time prekey handed out earlier, or nothing.
  static std::optional<Bytes> deviceOtkPrivate(const SecretStore& secrets, std::int64_t id);

  // Reads the identity, creating each part only when its account does not
  // exist. Throws DeviceIdentityError when a part exists but cannot be read
  // or used, or when a new part cannot be stored. Callers on any thread are
  // serialised, so two first uses never make two identities.
  static MacDeviceIdentity loadOrCreateIdentity(const SecretStore& secrets);

  // The identity key's signature over `message`, or nothing when the key is
  // missing or unusable.
  static std::optional<Bytes> sign(const SecretStore& secrets, const Bytes& message);

 private:
  // Makes `count` one-time prekeys and stores their private halves; returns
  // the public records. Returns none when the private halves cannot be
  // stored: a prekey whose private half is lost must never be published.
  std::vector<DeviceKeyUploadDTO::OTK> generateAndPersistOtks(int count);

  APIClient& api;
  SecretStore secrets_;
};

}  // namespace plimo
