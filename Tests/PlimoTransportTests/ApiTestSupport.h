#pragma once

// A private test server per test, a client configured for it, and helpers to
// catch the APIError of a call.

#include "Harness/Await.h"
#include "Harness/TestServer.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
#include "PlimoTransport/APIClient.h"
#include "PlimoTransport/DevicesAPI.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace plimo::test {

class ApiTest : public ::testing::Test {
 protected:
  ApiTest() { client.setDeviceToken(me.token); }

  TestServer server;
  TestDevice me = server.createAccount("alice");
  ServerConfig config{server.apiBase(), server.wsURL()};
  APIClient client{config};
};

// Published keys as the server takes them (it checks that the identity key
// signs the prekey), made from `seed` so that each device's differ and a test
// can name them again: an Ed25519 identity key, an X25519 prekey and the
// signature, as base64 texts.
struct SignedKeys {
  std::string identity, prekey, signature;
};
inline SignedKeys signedKeys(const std::string& seed) {
  const auto identity = crypto::Ed25519PrivateKey::fromRaw(crypto::sha256(toBytes("identity " + seed)));
  const auto prekey = crypto::X25519PrivateKey::fromRaw(crypto::sha256(toBytes("prekey " + seed)));
  return {base64Encode(identity.publicKey().raw()), base64Encode(prekey.publicKey().raw()),
          base64Encode(identity.sign(prekey.publicKey().raw()))};
}
// A one-time prekey text of the given id.
inline std::string oneTimePrekey(std::int64_t id) {
  return base64Encode(crypto::X25519PrivateKey::fromRaw(crypto::sha256(toBytes("otk " + std::to_string(id))))
                          .publicKey()
                          .raw());
}
// A registration of a device of `kind` with the keys of `seed`.
inline DeviceKeyUploadDTO keyUpload(const std::string& seed, const std::string& kind, std::int64_t prekeyId = 1) {
  const SignedKeys keys = signedKeys(seed);
  return DeviceKeyUploadDTO{keys.identity, keys.prekey, keys.signature, prekeyId, kind, std::nullopt, {}, 2};
}

// The APIError a task ends with; fails the test when it ends otherwise.
template <class T>
APIError apiErrorOf(QCoro::Task<T> task) {
  try {
    await(std::move(task));
  } catch (const APIError& e) {
    return e;
  }
  ADD_FAILURE() << "the call did not fail with an APIError";
  throw std::runtime_error("no APIError");
}

inline std::string kindName(APIError::Kind kind) {
  switch (kind) {
    case APIError::Kind::badStatus: return "badStatus";
    case APIError::Kind::decoding: return "decoding";
    case APIError::Kind::transport: return "transport";
    case APIError::Kind::notAuthenticated: return "notAuthenticated";
  }
  return "?";
}

}  // namespace plimo::test
