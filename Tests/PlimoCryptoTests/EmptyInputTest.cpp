// Empty bodies a peer can send on purpose: a message whose ciphertext is the
// tag alone, a backup manifest or chunk without ciphertext, an envelope of no
// bytes. Each must be handled without touching memory behind an empty buffer
// (the sanitizer build checks that) and end in the documented result.

#include "CryptoFixtures.h"
#include "PlimoCrypto/BackupCrypto.h"
#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoCrypto/EncryptedEnvelope.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoCrypto/X3DHSession.h"
#include "PlimoModels/Json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace plimo {
namespace {


// opensEmpty stands for any normal return; that the result is really empty is checked separately
// in the loop of the test.
enum class Outcome { opensEmpty, authenticationFailure, backupAuthentication, jsonCorrupted };

struct Case {
  const char* name;
  std::function<Bytes()> run;
  Outcome expected;
};

// Maps the exception type to an outcome and checks its kind on the way, so the right type with the
// wrong kind still fails the test. An exception of another type passes through and fails the test
// as uncaught. When run throws, opened keeps the value the caller gave it.
Outcome outcomeOf(const Case& c, Bytes& opened) {
  try {
    opened = c.run();
    return Outcome::opensEmpty;
  } catch (const crypto::PrimitiveError& e) {
    EXPECT_EQ(e.kind(), crypto::PrimitiveError::Kind::authenticationFailure) << c.name;
    return Outcome::authenticationFailure;
  } catch (const BackupCrypto::Failure& e) {
    EXPECT_EQ(e.kind(), BackupCrypto::Failure::Kind::authentication) << c.name;
    return Outcome::backupAuthentication;
  } catch (const JsonError& e) {
    EXPECT_EQ(e.kind(), JsonError::Kind::dataCorrupted) << c.name;
    return Outcome::jsonCorrupted;
  }
}

TEST(EmptyInput, EmptyBodiesOpenOrFailAsDocumented) {
  const Bytes key(32, 7);
  const Bytes aad = crypto::sha256(toBytes("header"));

  const auto aliceSpk = crypto::X25519PrivateKey::generate();
  const auto aliceEk = crypto::X25519PrivateKey::generate();
  const auto bobSpk = crypto::X25519PrivateKey::generate();
  // Both sides derive their root from the same X3DH keys, so Bob can open what Alice seals in the
  // ratchet case below. The closures hold these states by reference, and running that case
  // advances both.
  DoubleRatchetState alice = DoubleRatchet::initAsInitiator(
      X3DHSession::deriveAsInitiator(aliceSpk.raw(), aliceEk.raw(), bobSpk.publicKey().raw(), std::nullopt),
      bobSpk.publicKey().raw());
  DoubleRatchetState bob = DoubleRatchet::initAsReceiver(
      X3DHSession::deriveAsReceiver(bobSpk.raw(), std::nullopt, aliceSpk.publicKey().raw(), aliceEk.publicKey().raw()),
      bobSpk.raw(), bobSpk.publicKey().raw());

  const Case cases[] = {
      {"seal and open an empty body with associated data",
       [&] { return crypto::aesGcmOpen(key, crypto::aesGcmSeal(key, {}, aad), aad); }, Outcome::opensEmpty},
      {"seal and open an empty body without associated data",
       [&] { return crypto::aesGcmOpen(key, crypto::aesGcmSeal(key, {})); }, Outcome::opensEmpty},
      {"a forged tag alone, with associated data",
       [&] { return crypto::aesGcmOpen(key, crypto::SealedBox{Bytes(12, 1), {}, Bytes(16, 2)}, aad); },
       Outcome::authenticationFailure},
      {"a ratchet message whose ciphertext is the tag alone",
       [&] {
         const RatchetMessage message = DoubleRatchet::encrypt(alice, {});
         // Makes sure the case really covers a body of zero bytes: the ciphertext must be the
         // 16-byte tag and nothing else.
         EXPECT_EQ(message.ciphertext.size(), crypto::kGcmTagSize);
         return DoubleRatchet::decrypt(bob, message);
       },
       Outcome::opensEmpty},
      {"a 45-byte backup manifest (no ciphertext)",
       [&] {
         Bytes blob(45, 0);
         // Only the version byte is filled in; the rest stays zero, so the expected refusal is a
         // failed authentication.
         blob[0] = BackupCrypto::version;
         BackupCrypto::openManifest(key, "user", blob);
         return Bytes{};
       },
       Outcome::backupAuthentication},
      {"a 28-byte backup chunk (no ciphertext)",
       [&] { return BackupCrypto::decryptChunk(key, "user", Bytes(16, 3), 0, 1, Bytes(28, 0)); },
       Outcome::backupAuthentication},
      {"an envelope of no bytes",
       [&] {
         // The decoded value is dropped because the call has to throw. If it returned, the case
         // would report opensEmpty and miss its expected outcome.
         EncryptedEnvelope::decode(Bytes{});
         return Bytes{};
       },
       Outcome::jsonCorrupted},
      {"an empty view with no storage behind it",
       [&] {
         // A default-constructed view has a null data pointer as well as length zero, unlike a
         // view of an empty literal, which points at a terminator.
         json::parse(std::string_view());
         return Bytes{};
       },
       Outcome::jsonCorrupted},
  };
  for (const Case& c : cases) {
    // Starts with one byte so that the emptiness check below can pass only if run returned an
    // empty value. After a throw the byte is still there, which is why the check is limited to
    // opensEmpty.
    Bytes opened{1};
    EXPECT_EQ(outcomeOf(c, opened), c.expected) << c.name;
    if (c.expected == Outcome::opensEmpty) {
      EXPECT_TRUE(opened.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace plimo
