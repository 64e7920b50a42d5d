/*
 * Gives the program its cryptography, over OpenSSL for random bytes, hashing, HMAC, key derivation
 * and AES-GCM, and over libsodium for X25519 and Ed25519. Failures surface as PrimitiveError:
 * OpenSSL result codes pass through check(), which adds the queued library error to the message.
 * Fetched algorithms are kept for the whole process, while the HMAC and HKDF contexts and the
 * small random buffer are kept per thread, so that threads do not share mutable contexts there.
 * AES-GCM comes as one-off calls, as key objects whose contexts stay keyed between messages, and
 * as streams that take one message in pieces; they share the order nonce, associated data, body,
 * tag.
 */
#include "PlimoCrypto/Primitives.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <pthread.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <limits>
#include <mutex>

namespace plimo::crypto {

namespace {

// Takes the oldest queued error, usually the root cause, and drops the rest, so that a later
// failure on this thread does not report them as its own. Empty when nothing was queued.
std::string lastOpenSslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return {};
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// Call it straight after the failing OpenSSL call, since the detail comes from the thread's error
// queue. The detail reads "GCM init: " followed by OpenSSL's text, or just "GCM init" when the
// queue is empty.
[[noreturn]] void fail(PrimitiveError::Kind kind, const char* what) {
  std::string detail = what;
  const std::string ssl = lastOpenSslError();
  if (!ssl.empty()) detail += ": " + ssl;
  throw PrimitiveError(kind, detail);
}

// OpenSSL reports success as 1 but failure as 0 or a negative number, so the test is against 1;
// treating the code as a boolean would let -1 pass.
void check(int ok, const char* what) {
  if (ok != 1) fail(PrimitiveError::Kind::underlyingFailure, what);
}

// The range is tested before the cast: 2147483647 passes, one more throws, where a bare cast would
// hand OpenSSL a negative length.
int toInt(std::size_t n) {
  if (n > static_cast<std::size_t>(INT_MAX)) throw PrimitiveError(PrimitiveError::Kind::incorrectParameterSize, "input too large");
  return static_cast<int>(n);
}

// Deleters that let unique_ptr own OpenSSL contexts, so that an exception from check() still frees
// them.
struct CipherCtxFree { void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); } };
struct MacCtxFree { void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); } };
struct KdfCtxFree { void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); } };

// Algorithms are fetched once; fetching on every call costs more than the
// operation itself for small inputs.
const EVP_MD* sha256Md() {
  // A function-local static is initialised once even when threads race to it. A failed fetch is
  // kept as null, so later calls throw as well instead of fetching again.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!md) fail(PrimitiveError::Kind::underlyingFailure, "SHA256 unavailable");
  return md;
}

const EVP_CIPHER* aes256Gcm() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  if (!cipher) fail(PrimitiveError::Kind::underlyingFailure, "AES-256-GCM unavailable");
  return cipher;
}

const EVP_CIPHER* aes128Gcm() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  if (!cipher) fail(PrimitiveError::Kind::underlyingFailure, "AES-128-GCM unavailable");
  return cipher;
}

const EVP_CIPHER* aes192Gcm() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-192-GCM", nullptr);
  if (!cipher) fail(PrimitiveError::Kind::underlyingFailure, "AES-192-GCM unavailable");
  return cipher;
}

// AES-GCM of the key's own size: 16, 24 or 32 bytes.
const EVP_CIPHER* aesGcmForKey(const Bytes& key) {
  // The init call receives only a pointer to the key, and the cipher decides how many bytes are
  // read from it. Matching the cipher to the size keeps that read inside the vector; a 20-byte
  // key, for instance, throws here.
  switch (key.size()) {
    case 16: return aes128Gcm();
    case 24: return aes192Gcm();
    case 32: return aes256Gcm();
    default: throw PrimitiveError(PrimitiveError::Kind::incorrectKeySize, "AES-GCM key");
  }
}

EVP_KDF* pbkdf2Kdf() {
  static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "PBKDF2", nullptr);
  if (!kdf) fail(PrimitiveError::Kind::underlyingFailure, "PBKDF2 unavailable");
  return kdf;
}

EVP_KDF* hkdfKdf() {
  static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (!kdf) fail(PrimitiveError::Kind::underlyingFailure, "HKDF unavailable");
  return kdf;
}

// An HMAC-SHA256 context with its digest already set; each call duplicates it.
const EVP_MAC_CTX* hmacTemplate() {
  // The lambda runs once. On failure it yields null, so the throw below happens on every call and
  // not just on the first.
  static EVP_MAC_CTX* ctx = [] {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac) return static_cast<EVP_MAC_CTX*>(nullptr);
    EVP_MAC_CTX* c = EVP_MAC_CTX_new(mac);
    // The new context holds its own reference to the algorithm, so this one can be released at
    // once, before the null check, without leaking on either path.
    EVP_MAC_free(mac);
    if (!c) return c;
    char digest[] = "SHA256";
    // A size of 0 makes OpenSSL measure the string itself. The array is a local because the
    // parameter wants writable memory; the context has taken what it needs by the time the array
    // goes out of scope.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    if (EVP_MAC_CTX_set_params(c, params) != 1) {
      EVP_MAC_CTX_free(c);
      return static_cast<EVP_MAC_CTX*>(nullptr);
    }
    return c;
  }();
  if (!ctx) fail(PrimitiveError::Kind::underlyingFailure, "HMAC unavailable");
  return ctx;
}

// Used ahead of calls that take a bare pointer and read a fixed number of bytes, where a short
// vector would be read past its end.
void requireKeySize(const Bytes& raw, std::size_t size, const char* what) {
  if (raw.size() != size) throw PrimitiveError(PrimitiveError::Kind::incorrectKeySize, what);
}

}  // namespace

PrimitiveError::PrimitiveError(Kind kind, std::string detail) : kind_(kind) {
  // Indexed by the enumerator's value, so the order here must follow the order of Kind; a new kind
  // needs its name in the same position.
  static const char* names[] = {"authenticationFailure", "incorrectKeySize", "incorrectParameterSize", "invalidKey",
                                "underlyingFailure"};
  // A kind of incorrectKeySize with the detail "AES-GCM key" reads
  // "PrimitiveError.incorrectKeySize (AES-GCM key)"; with no detail the parentheses are left out.
  message_ = std::string("PrimitiveError.") + names[static_cast<int>(kind)];
  if (!detail.empty()) message_ += " (" + detail + ")";
}

namespace {

// Small draws (nonces, keys) come from a per-thread buffer filled by the
// OpenSSL generator in one call: each call into the generator costs about as
// much as a whole message's symmetric crypto. A forked child must never hand
// out bytes its parent also holds, so forking invalidates every buffer.
std::atomic<std::uint64_t> forkGeneration{0};

// Runs in the child after a fork. The child starts with a single thread, so relaxed ordering is
// enough for its next take() to see the new number.
void onFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

// Bytes from `used` up to kSize are still to be handed out; those before it are spent and wiped.
// With 12-byte draws one fill serves 85 of them (1020 bytes); the 86th finds 4 bytes left, drops
// them and refills.
struct RandomPool {
  static constexpr std::size_t kSize = 1024;
  // Must stay no larger than kSize: take() refills at most once, so a bigger draw would copy past
  // the end of the buffer.
  static constexpr std::size_t kMaxDraw = 64;
  std::array<std::uint8_t, kSize> bytes{};
  // Starting at kSize marks the buffer as used up, so the first draw fills it and the initial
  // zeros are not handed out.
  std::size_t used = kSize;
  std::uint64_t generation = 0;

  RandomPool() {
    // The static registers the handler once per process, whichever thread builds the first pool;
    // registering it for each pool would add another handler with every thread.
    static const int registered = pthread_atfork(nullptr, nullptr, onFork);
    (void)registered;
  }
  // Runs when the owning thread ends, and clears the random bytes that were not yet drawn.
  ~RandomPool() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

  void take(std::uint8_t* out, std::size_t count) {
    const std::uint64_t current = forkGeneration.load(std::memory_order_relaxed);
    // A generation that differs means this buffer was copied by a fork, so what is left in it is
    // discarded even if it would be enough.
    if (generation != current || kSize - used < count) {
      // The position and generation change after this succeeds. If the generator fails, the throw
      // leaves both as they were, so the next draw tries to refill again instead of serving stale
      // bytes.
      check(RAND_bytes(bytes.data(), static_cast<int>(kSize)), "random generator");
      used = 0;
      generation = current;
    }
    std::memcpy(out, bytes.data() + used, count);
    // Bytes handed out are wiped from the buffer so they exist only once.
    OPENSSL_cleanse(bytes.data() + used, count);
    used += count;
  }
};

}  // namespace

// Draws of up to 64 bytes come from the calling thread's pool, so a 12-byte nonce or a 32-byte key
// rarely reaches the generator; 65 bytes and more go to it directly. A generator failure throws,
// and no partly filled result is returned.
Bytes randomBytes(std::size_t count) {
  Bytes out(count);
  if (count == 0) return out;
  if (count <= RandomPool::kMaxDraw) {
    thread_local RandomPool pool;
    pool.take(out.data(), count);
  } else {
    check(RAND_bytes(out.data(), toInt(count)), "random generator");
  }
  return out;
}

// Overwrites the contents but keeps the length. OPENSSL_cleanse is used because a plain memset
// before the memory is freed may be removed by the compiler.
void secureZero(Bytes& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

bool constantTimeEquals(const Bytes& a, const Bytes& b) {
  // Different lengths return at once, so the time taken can show the length; for equal lengths it
  // does not depend on where the bytes differ.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Bytes sha256(const Bytes& data) {
  // SHA-256 gives 32 bytes whatever the input, so `len` is there for the call and is not read
  // afterwards.
  Bytes out(32);
  unsigned int len = 0;
  check(EVP_Digest(data.data(), data.size(), out.data(), &len, sha256Md(), nullptr), "SHA256");
  return out;
}

namespace {

// One HMAC context per thread, re-keyed on every call: the chain steps of the
// ratchet are short HMACs where creating a context costs more than the MAC.
EVP_MAC_CTX* threadHmacContext() {
  // Each thread gets its own copy of the template, freed when the thread ends, so that MACs on
  // different threads cannot disturb each other's state.
  thread_local const std::unique_ptr<EVP_MAC_CTX, MacCtxFree> threadContext(EVP_MAC_CTX_dup(hmacTemplate()));
  if (!threadContext) fail(PrimitiveError::Kind::underlyingFailure, "HMAC context");
  return threadContext.get();
}

// OpenSSL refuses a null pointer even for empty input.
const unsigned char* orEmpty(const Bytes& bytes) {
  // Just an address to point at: callers pass the vector's own size of 0 with it, so the byte is
  // not read as input.
  static const unsigned char kEmpty = 0;
  return bytes.empty() ? &kEmpty : bytes.data();
}

// Expects a context that has just been through init, and leaves it finished: another init must
// come before it takes more data. This makes the step shared by hmacSha256 and hmacSha256Pair.
Bytes hmacFinal(EVP_MAC_CTX* ctx, const Bytes& data) {
  check(EVP_MAC_update(ctx, data.data(), data.size()), "HMAC update");
  Bytes out(32);
  std::size_t len = 0;
  check(EVP_MAC_final(ctx, out.data(), &len, out.size()), "HMAC final");
  out.resize(len);
  return out;
}

}  // namespace

Bytes hmacSha256(const Bytes& key, const Bytes& data) {
  EVP_MAC_CTX* ctx = threadHmacContext();
  // To this call a null key means "keep the key already set". An empty key therefore goes in as a
  // real pointer with length 0; otherwise the MAC would be made under whatever key this thread
  // used last. Init also clears anything left by a call that failed halfway.
  check(EVP_MAC_init(ctx, orEmpty(key), key.size(), nullptr), "HMAC init");
  return hmacFinal(ctx, data);
}

// Gives the same results as two hmacSha256 calls under one key, but prepares the key once.
std::pair<Bytes, Bytes> hmacSha256Pair(const Bytes& key, const Bytes& first, const Bytes& second) {
  EVP_MAC_CTX* ctx = threadHmacContext();
  check(EVP_MAC_init(ctx, orEmpty(key), key.size(), nullptr), "HMAC init");
  // The first MAC has to be finished before the second init, because both run through the same
  // thread context.
  Bytes firstMac = hmacFinal(ctx, first);
  // Without a key, init starts over with the key already prepared.
  check(EVP_MAC_init(ctx, nullptr, 0, nullptr), "HMAC init");
  return {std::move(firstMac), hmacFinal(ctx, second)};
}

namespace {

// An HKDF context with its digest set, one per thread: setting the digest
// fetches it by name, a look-up under a lock every thread shares that cost
// about a quarter of a ratchet step's derivation.
EVP_KDF_CTX* threadHkdfContext() {
  thread_local const std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> threadContext = [] {
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(hkdfKdf()));
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // Resetting to null here sends a failed set-up down the same path as a failed allocation, to
    // the throw below.
    if (ctx && EVP_KDF_CTX_set_params(ctx.get(), params) != 1) ctx.reset();
    return ctx;
  }();
  if (!threadContext) fail(PrimitiveError::Kind::underlyingFailure, "HKDF context");
  return threadContext.get();
}

// An empty salt is the same as a salt of HashLen zero bytes (RFC 5869 2.2);
// passing the zeros keeps OpenSSL away from its own empty-salt handling.
const Bytes& hkdfZeroSalt() {
  // 32 is HashLen for SHA-256. One shared, constant vector also serves hkdfSha256 as the zeros
  // that overwrite its kept secrets.
  static const Bytes zeros(32, 0);
  return zeros;
}

}  // namespace

Bytes hkdfSha256(const Bytes& ikm, const Bytes& salt, const Bytes& info, std::size_t length) {
  // HKDF numbers its output blocks with a single byte, which allows 255 blocks of 32 bytes: 8160
  // is accepted, 8161 throws.
  if (length == 0 || length > 255 * 32) throw PrimitiveError(PrimitiveError::Kind::incorrectParameterSize, "HKDF length");
  const Bytes& saltBytes = salt.empty() ? hkdfZeroSalt() : salt;
  char digest[] = "SHA256";
  // The entries point into the arguments and are read, not written, which is what makes the
  // const_casts acceptable. The digest must stay first, because the call on the kept context skips
  // it with `params + 1`.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(orEmpty(ikm)), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(saltBytes.data()), saltBytes.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<unsigned char*>(orEmpty(info)), info.size()),
      OSSL_PARAM_construct_end()};
  Bytes out(length);
  // An empty salt needs no case of its own, as it has already been replaced by the 32 zeros.
  if (ikm.empty() || info.empty()) {
    // A fresh context: OpenSSL 3.0 mishandles a context given an empty info
    // after a non-empty one, so the kept one only ever sees non-empty values.
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(hkdfKdf()));
    if (!ctx) fail(PrimitiveError::Kind::underlyingFailure, "HKDF context");
    check(EVP_KDF_derive(ctx.get(), out.data(), out.size(), params), "HKDF derive");
    return out;
  }
  EVP_KDF_CTX* ctx = threadHkdfContext();
  // The digest is already set on this context, so the parameters start at the key. The result is
  // held and not checked at once: throwing here would leave the key and salt in the context.
  const int derived = EVP_KDF_derive(ctx, out.data(), out.size(), params + 1);
  // The kept context holds copies of the key and salt (a ratchet step's are
  // an agreement and a root key): they are replaced by zeros, so that neither
  // waits there for the next call.
  auto* zeros = const_cast<unsigned char*>(hkdfZeroSalt().data());
  const OSSL_PARAM forget[] = {OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, zeros, hkdfZeroSalt().size()),
                               OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, zeros, hkdfZeroSalt().size()),
                               OSSL_PARAM_construct_end()};
  const int forgotten = EVP_KDF_CTX_set_params(ctx, forget);
  // Checked first, so that if both calls failed the error names the derivation.
  check(derived, "HKDF derive");
  check(forgotten, "HKDF clear");
  return out;
}

// Stretches a password into `length` bytes with HMAC-SHA256. The work grows with the iteration
// count, and again with every further 32 bytes of output: 64 bytes cost twice as much as 32.
Bytes pbkdf2Sha256(const Bytes& password, const Bytes& salt, std::uint32_t iterations, std::size_t length) {
  if (length == 0 || iterations == 0) throw PrimitiveError(PrimitiveError::Kind::incorrectParameterSize, "PBKDF2 parameters");
  // The context belongs to this call alone, so OpenSSL's copy of the password goes away with it,
  // also when the derivation throws.
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(pbkdf2Kdf()));
  if (!ctx) fail(PrimitiveError::Kind::underlyingFailure, "PBKDF2 context");
  char digest[] = "SHA256";
  // Peers choose these lengths, not a security policy: SP 800-132's lower
  // bounds stay off, as they are by default outside FIPS mode.
  int noLowerBounds = 0;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<unsigned char*>(orEmpty(password)),
                                        password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(orEmpty(salt)), salt.size()),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_ITER, &iterations),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &noLowerBounds),
      OSSL_PARAM_construct_end()};
  Bytes out(length);
  check(EVP_KDF_derive(ctx.get(), out.data(), out.size(), params), "PBKDF2 derive");
  return out;
}

// ---- X25519 ---------------------------------------------------------------

namespace {

// libsodium prepares itself once; sodium_init is safe to call from several
// threads and tells only whether it could.
void requireSodium() {
  // sodium_init gives 0 the first time, 1 if the library was already prepared and -1 on failure,
  // so anything from 0 up counts as ready. The answer is kept, and a failure therefore stays one
  // for the life of the process.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw PrimitiveError(PrimitiveError::Kind::underlyingFailure, "libsodium unavailable");
}

// X25519(scalar, 9). Computed alone, OpenSSL's import of the private key is
// about as fast, but it builds a key object each time (allocations, a shared
// lock, a look-up among the providers): on the threads that seal a large
// group's shares side by side that doubled its cost.
Bytes x25519PublicOf(const Bytes& raw) {
  // The multiplication reads 32 bytes from `raw` without knowing its size; callers check the
  // length before coming here.
  requireSodium();
  Bytes out(kKeySize);
  // Refused only for a result of all zeros, which the base point never gives.
  if (crypto_scalarmult_base(out.data(), raw.data()) != 0) {
    sodium_memzero(out.data(), out.size());
    throw PrimitiveError(PrimitiveError::Kind::underlyingFailure, "X25519 public key");
  }
  return out;
}

}  // namespace

// For callers that hold raw bytes and want just the public half, without building an
// X25519PrivateKey.
Bytes x25519PublicKeyOf(const Bytes& privateRaw) {
  requireKeySize(privateRaw, kKeySize, "X25519 private key");
  return x25519PublicOf(privateRaw);
}

X25519PublicKey X25519PublicKey::fromRaw(const Bytes& raw) {
  // Length is the sole test at this point. A point of small order is accepted here and refused
  // later, when sharedSecret would give all zeros.
  requireKeySize(raw, kKeySize, "X25519 public key");
  X25519PublicKey k;
  k.raw_ = raw;
  return k;
}

// The public half of a private key, worked out on first use. It sits behind a shared_ptr so that
// copies of the key can share one result, and the once_flag keeps two threads from writing `key`
// at the same time.
struct X25519PrivateKey::Public {
  std::once_flag once;
  X25519PublicKey key;
};

// Any 32 random bytes will do as a private key, since X25519 fixes the special bits of the scalar
// itself during the multiplication.
X25519PrivateKey X25519PrivateKey::generate() { return fromRaw(randomBytes(kKeySize)); }

X25519PrivateKey X25519PrivateKey::fromRaw(const Bytes& raw) {
  requireKeySize(raw, kKeySize, "X25519 private key");
  X25519PrivateKey k;
  k.raw_ = raw;
  // Starts with an unused flag: the multiplication is put off until publicKey() is called, so a
  // key used just for agreement does not pay for it.
  k.public_ = std::make_shared<Public>();
  return k;
}

// For a pair whose public half is already known. The two halves are stored as given and are not
// compared, so the caller must pass ones that belong together.
X25519PrivateKey X25519PrivateKey::fromKeyPair(const Bytes& raw, const Bytes& publicRaw) {
  requireKeySize(raw, kKeySize, "X25519 private key");
  X25519PublicKey given = X25519PublicKey::fromRaw(publicRaw);
  X25519PrivateKey k;
  k.raw_ = raw;
  k.public_ = std::make_shared<Public>();
  // Going through the same flag marks it as spent, so publicKey() returns the given key and does
  // not derive one over it.
  std::call_once(k.public_->once, [&] { k.public_->key = std::move(given); });
  return k;
}

const X25519PublicKey& X25519PrivateKey::publicKey() const {
  // A key that was never made (default-constructed) has an empty public key.
  static const X25519PublicKey kNone;
  // Returned by reference, so kNone is static; a local would be gone by the time the caller reads
  // it.
  if (!public_) return kNone;
  // A failure throws, and the next call tries again.
  std::call_once(public_->once, [this] { public_->key = X25519PublicKey::fromRaw(x25519PublicOf(raw_)); });
  return public_->key;
}

// Gives the raw X25519 result with no hashing, so callers should pass it through a key derivation
// such as hkdfSha256 before using it as a key.
Bytes X25519PrivateKey::sharedSecret(const X25519PublicKey& peer) const {
  // Keys that were never made (default-constructed) agree on nothing.
  requireKeySize(raw_, kKeySize, "X25519 private key");
  requireKeySize(peer.raw(), kKeySize, "X25519 public key");
  Bytes out(kKeySize);
  requireSodium();
  // Refused exactly when the result would be all zero, which only a peer
  // point of small order gives.
  if (crypto_scalarmult(out.data(), raw_.data(), peer.raw().data()) != 0) {
    sodium_memzero(out.data(), out.size());
    // Reported as invalidKey, unlike the other libsodium failures here, because the cause lies in
    // the peer's key and not in the library.
    throw PrimitiveError(PrimitiveError::Kind::invalidKey, "X25519 agreement");
  }
  return out;
}

// ---- Ed25519 --------------------------------------------------------------

Ed25519PublicKey Ed25519PublicKey::fromRaw(const Bytes& raw) {
  requireKeySize(raw, kKeySize, "Ed25519 public key");
  Ed25519PublicKey k;
  k.raw_ = raw;
  return k;
}

// A signature or key of the wrong length, which includes a default-constructed key, gives false
// and not an exception; the checks also keep the verifier from reading past either vector. It
// throws just when libsodium cannot be prepared.
bool Ed25519PublicKey::isValidSignature(const Bytes& signature, const Bytes& message) const {
  if (signature.size() != crypto_sign_BYTES || raw_.size() != crypto_sign_PUBLICKEYBYTES) return false;
  requireSodium();
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), raw_.data()) == 0;
}

// The 64-byte form libsodium signs with: the 32-byte seed followed by the public key. It is wiped
// when the last key sharing it goes away.
struct Ed25519PrivateKey::Expanded {
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
  ~Expanded() { sodium_memzero(secret.data(), secret.size()); }
};

Ed25519PrivateKey Ed25519PrivateKey::generate() { return fromRaw(randomBytes(kKeySize)); }

// Derives the public key and the signing form from the seed once, so that sign() does not repeat
// the work for each message.
Ed25519PrivateKey Ed25519PrivateKey::fromRaw(const Bytes& seed) {
  requireKeySize(seed, kKeySize, "Ed25519 private key");
  requireSodium();
  auto expanded = std::make_shared<Expanded>();
  Bytes pub(crypto_sign_PUBLICKEYBYTES);
  if (crypto_sign_seed_keypair(pub.data(), expanded->secret.data(), seed.data()) != 0)
    throw PrimitiveError(PrimitiveError::Kind::underlyingFailure, "Ed25519 key");
  // The key is put together after derivation has succeeded; a failure above throws without leaving
  // a half-built one, and Expanded wipes itself on the way out.
  Ed25519PrivateKey k;
  k.seed_ = seed;
  k.publicKey_.raw_ = std::move(pub);
  k.expanded_ = std::move(expanded);
  return k;
}

Bytes Ed25519PrivateKey::sign(const Bytes& message) const {
  // A key that was never made (default-constructed) signs nothing.
  if (!expanded_) throw PrimitiveError(PrimitiveError::Kind::underlyingFailure, "Ed25519 sign init");
  Bytes sig(crypto_sign_BYTES);
  // The null pointer declines the signature length, which is fixed at crypto_sign_BYTES.
  if (crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), expanded_->secret.data()) != 0)
    throw PrimitiveError(PrimitiveError::Kind::underlyingFailure, "Ed25519 sign");
  return sig;
}

// ---- AES-256-GCM ----------------------------------------------------------

Bytes SealedBox::combined() const {
  // Joins the parts in the order fromCombined() splits them. Three bytes of ciphertext give 12 + 3
  // + 16 = 31 bytes.
  Bytes out;
  out.reserve(nonce.size() + ciphertext.size() + tag.size());
  out.insert(out.end(), nonce.begin(), nonce.end());
  out.insert(out.end(), ciphertext.begin(), ciphertext.end());
  out.insert(out.end(), tag.begin(), tag.end());
  return out;
}

Bytes SealedBox::ciphertextAndTag() const {
  // Leaves the nonce out, for formats that carry it separately; aesGcmOpenJoined reads this form.
  Bytes out;
  out.reserve(ciphertext.size() + tag.size());
  out.insert(out.end(), ciphertext.begin(), ciphertext.end());
  out.insert(out.end(), tag.begin(), tag.end());
  return out;
}

SealedBox SealedBox::fromCombined(const Bytes& combined) {
  // Must come before the splitting, since with fewer than 28 bytes the iterators below would
  // cross. Exactly 28 is valid and gives an empty ciphertext; 60 bytes split into 12, 32 and 16.
  // Nothing is authenticated here, that is left to the opening call.
  if (combined.size() < kGcmNonceSize + kGcmTagSize)
    throw PrimitiveError(PrimitiveError::Kind::incorrectParameterSize, "combined box too short");
  SealedBox box;
  box.nonce.assign(combined.begin(), combined.begin() + kGcmNonceSize);
  box.ciphertext.assign(combined.begin() + kGcmNonceSize, combined.end() - kGcmTagSize);
  box.tag.assign(combined.end() - kGcmTagSize, combined.end());
  return box;
}

namespace {

// The cipher call takes the nonce as a bare pointer and reads 12 bytes, so a shorter vector must
// be stopped first.
void requireNonceSize(const Bytes& nonce) {
  if (nonce.size() != kGcmNonceSize) throw PrimitiveError(PrimitiveError::Kind::incorrectParameterSize, "GCM nonce");
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

CipherContext newCipherContext() {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) fail(PrimitiveError::Kind::underlyingFailure, "GCM context");
  return ctx;
}

// Encrypts `length` bytes into `ciphertext` (as long) and the tag into `tag`.
// Without a key, the context's key stays and only the nonce is set.
void gcmSeal(EVP_CIPHER_CTX* ctx, const Bytes* key, const Bytes& nonce, const std::uint8_t* plaintext,
             std::size_t length, const Bytes& aad, std::uint8_t* ciphertext, std::uint8_t* tag) {
  // One-off calls pass a key, and so the cipher too; AesGcmKey passes null for both and relies on
  // what its constructor set. Setting a nonce also starts a new message, dropping any state left
  // from the one before.
  check(EVP_EncryptInit_ex2(ctx, key ? aes256Gcm() : nullptr, key ? key->data() : nullptr, nonce.data(), nullptr),
        "GCM init");
  int aadLen = 0;
  // A null output pointer tells OpenSSL that this is associated data: it goes into the tag but
  // produces no ciphertext. It has to come before the body.
  if (!aad.empty()) check(EVP_EncryptUpdate(ctx, nullptr, &aadLen, aad.data(), toInt(aad.size())), "GCM aad");
  int bodyLen = 0;
  // An empty body is skipped because its output pointer may be null, which would turn the call
  // into one for associated data.
  if (length != 0) check(EVP_EncryptUpdate(ctx, ciphertext, &bodyLen, plaintext, toInt(length)), "GCM encrypt");
  // GCM is a stream mode: the final call emits no bytes, so it gets a scratch
  // block instead of a pointer into a body that may be empty (and null).
  std::uint8_t tail[16];
  int finalLen = 0;
  check(EVP_EncryptFinal_ex(ctx, tail, &finalLen), "GCM final");
  // The tag can be read once the final call has completed it, not earlier.
  check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize), tag), "GCM tag");
}

// Returns plaintext only after the tag has matched. The nonce, tag and ciphertext come as bare
// pointers, so callers check their lengths first.
Bytes gcmOpen(EVP_CIPHER_CTX* ctx, const Bytes* key, const std::uint8_t* nonce, const std::uint8_t* ciphertext,
              std::size_t length, const std::uint8_t* tag, const Bytes& aad) {
  check(EVP_DecryptInit_ex2(ctx, key ? aes256Gcm() : nullptr, key ? key->data() : nullptr, nonce, nullptr), "GCM init");
  int aadLen = 0;
  if (!aad.empty()) check(EVP_DecryptUpdate(ctx, nullptr, &aadLen, aad.data(), toInt(aad.size())), "GCM aad");
  Bytes plain(length);
  int bodyLen = 0;
  if (length != 0) check(EVP_DecryptUpdate(ctx, plain.data(), &bodyLen, ciphertext, toInt(length)), "GCM decrypt");
  // The expected tag has to be set before the final call, which is where the comparison happens.
  check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize), const_cast<std::uint8_t*>(tag)),
        "GCM set tag");
  std::uint8_t tail[16];
  int finalLen = 0;
  if (EVP_DecryptFinal_ex(ctx, tail, &finalLen) != 1) {
    // A mismatch is an expected outcome, so the queue is cleared to keep it out of the next
    // error's text. The decrypted bytes were already in `plain` and are wiped before the vector is
    // freed.
    ERR_clear_error();
    secureZero(plain);
    throw PrimitiveError(PrimitiveError::Kind::authenticationFailure);
  }
  return plain;
}

}  // namespace

SealedBox aesGcmSeal(const Bytes& key, const Bytes& plaintext, const Bytes& aad, const std::optional<Bytes>& nonce) {
  requireKeySize(key, kKeySize, "AES-256 key");
  SealedBox box;
  // Without a given nonce a random one is drawn. A caller that supplies its own must not repeat it
  // under the same key, as GCM then loses both secrecy and authenticity. The size check below
  // covers both cases.
  box.nonce = nonce ? *nonce : randomBytes(kGcmNonceSize);
  requireNonceSize(box.nonce);
  box.ciphertext.resize(plaintext.size());
  box.tag.resize(kGcmTagSize);
  // The temporary context lives until the end of this statement, so the bare pointer stays valid
  // throughout the call.
  gcmSeal(newCipherContext().get(), &key, box.nonce, plaintext.data(), plaintext.size(), aad, box.ciphertext.data(),
          box.tag.data());
  return box;
}

Bytes aesGcmOpen(const Bytes& key, const SealedBox& box, const Bytes& aad) {
  requireKeySize(key, kKeySize, "AES-256 key");
  requireNonceSize(box.nonce);
  // gcmOpen reads 16 bytes from the tag pointer, so a shorter tag must not reach it; the nonce
  // check above serves the same end.
  if (box.tag.size() != kGcmTagSize) throw PrimitiveError(PrimitiveError::Kind::incorrectParameterSize, "GCM tag");
  return gcmOpen(newCipherContext().get(), &key, box.nonce.data(), box.ciphertext.data(), box.ciphertext.size(),
                 box.tag.data(), aad);
}

Bytes aesGcmSealJoined(const Bytes& key, const Bytes& plaintext, const Bytes& aad, const Bytes& nonce,
                       const Bytes& prefix) {
  requireKeySize(key, kKeySize, "AES-256 key");
  requireNonceSize(nonce);
  // One allocation holds the whole message, and encryption writes straight into it. A 13-byte
  // prefix and a 32-byte plaintext give 13 + 32 + 16 = 61 bytes. The prefix goes in unencrypted
  // and is covered by the tag just where the caller also puts it in `aad`; the nonce is not added,
  // so the prefix must carry it if the reader needs it there.
  Bytes out(prefix.size() + plaintext.size() + kGcmTagSize);
  std::copy(prefix.begin(), prefix.end(), out.begin());
  std::uint8_t* ciphertext = out.data() + prefix.size();
  gcmSeal(newCipherContext().get(), &key, nonce, plaintext.data(), plaintext.size(), aad, ciphertext,
          ciphertext + plaintext.size());
  return out;
}

Bytes aesGcmOpenJoined(const Bytes& key, const Bytes& nonce, const std::uint8_t* ciphertextAndTag, std::size_t length,
                       const Bytes& aad) {
  requireKeySize(key, kKeySize, "AES-256 key");
  requireNonceSize(nonce);
  // Guards the subtraction below, which would wrap round to a huge size for fewer than 16 bytes.
  // Exactly 16 means an empty body.
  if (length < kGcmTagSize) throw PrimitiveError(PrimitiveError::Kind::incorrectParameterSize, "GCM tag");
  const std::size_t bodyLength = length - kGcmTagSize;
  return gcmOpen(newCipherContext().get(), &key, nonce.data(), ciphertextAndTag, bodyLength,
                 ciphertextAndTag + bodyLength, aad);
}

// Two contexts, because a context works in one direction at a time and switching would mean
// setting the key again. Sealing and opening both change their context, so two seals or two opens
// on one object must not overlap.
struct AesGcmKey::Contexts {
  CipherContext seal = newCipherContext();
  CipherContext open = newCipherContext();
};

// Takes 16, 24 or 32 bytes, unlike the one-off calls, which insist on an AES-256 key.
AesGcmKey::AesGcmKey(const Bytes& key) : contexts_(std::make_unique<Contexts>()) {
  const EVP_CIPHER* cipher = aesGcmForKey(key);
  // The key schedule and hash key are made here, once; each value then sets
  // only its nonce.
  check(EVP_EncryptInit_ex2(contexts_->seal.get(), cipher, key.data(), nullptr, nullptr), "GCM init");
  check(EVP_DecryptInit_ex2(contexts_->open.get(), cipher, key.data(), nullptr, nullptr), "GCM init");
}

AesGcmKey::~AesGcmKey() = default;

// Gives nonce, ciphertext and tag in one buffer, the form openCombined() reads. The nonce comes
// from the caller, who must use a different one for each message under this key.
Bytes AesGcmKey::sealCombined(std::span<const std::uint8_t> plaintext, const Bytes& nonce) {
  requireNonceSize(nonce);
  Bytes out(kGcmNonceSize + plaintext.size() + kGcmTagSize);
  std::copy(nonce.begin(), nonce.end(), out.begin());
  std::uint8_t* ciphertext = out.data() + kGcmNonceSize;
  gcmSeal(contexts_->seal.get(), nullptr, nonce, plaintext.data(), plaintext.size(), {}, ciphertext,
          ciphertext + plaintext.size());
  return out;
}

Bytes AesGcmKey::openCombined(std::span<const std::uint8_t> combined) {
  // With fewer than 28 bytes the length computed below would wrap round, and the pointers would
  // run past the input.
  if (combined.size() < kGcmNonceSize + kGcmTagSize)
    throw PrimitiveError(PrimitiveError::Kind::incorrectParameterSize, "combined box too short");
  const std::size_t bodyLength = combined.size() - kGcmNonceSize - kGcmTagSize;
  const std::uint8_t* ciphertext = combined.data() + kGcmNonceSize;
  // The nonce is read in place from the front of the input. A failed tag does not spoil the
  // object: the key stays set, and the next call starts afresh with its own nonce.
  return gcmOpen(contexts_->open.get(), nullptr, combined.data(), ciphertext, bodyLength, ciphertext + bodyLength, {});
}

// ---- AES-256-GCM in pieces --------------------------------------------------

namespace {

// OpenSSL takes lengths as int; a piece longer than that goes in several calls.
template <typename Update>
void gcmUpdateInSlices(Update update, std::span<const std::uint8_t> in, std::uint8_t* out) {
  // 1 GiB, which fits an int. An input of 2.5 GiB goes as 1, 1 and 0.5 GiB; an empty one makes no
  // call at all.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  for (std::size_t done = 0; done < in.size();) {
    const std::size_t n = std::min(kSlice, in.size() - done);
    // Required by the call but not used: GCM gives out as many bytes as it takes in, so the output
    // position can follow the input position.
    int written = 0;
    update(out + done, &written, in.data() + done, static_cast<int>(n));
    done += n;
  }
}

}  // namespace

// State of a single message. Unlike the key objects, a stream offers no way to set another nonce,
// so a new message needs a new stream.
struct AesGcmSealStream::Context {
  CipherContext ctx = newCipherContext();
};

// Sets key and nonce together, after which the stream is ready for update(). If a check throws,
// the context made above is released with the member.
AesGcmSealStream::AesGcmSealStream(const Bytes& key, const Bytes& nonce) : context_(std::make_unique<Context>()) {
  requireKeySize(key, kKeySize, "AES-256 key");
  requireNonceSize(nonce);
  check(EVP_EncryptInit_ex2(context_->ctx.get(), aes256Gcm(), key.data(), nonce.data(), nullptr), "GCM init");
}

AesGcmSealStream::~AesGcmSealStream() = default;

// Slices may be of any size and need not match the cipher's 16-byte blocks; their outputs joined
// in order equal the ciphertext of a single call. `out` needs room for plaintext.size() bytes.
void AesGcmSealStream::update(std::span<const std::uint8_t> plaintext, std::uint8_t* out) {
  EVP_CIPHER_CTX* ctx = context_->ctx.get();
  gcmUpdateInSlices(
      [ctx](std::uint8_t* o, int* written, const std::uint8_t* i, int n) {
        check(EVP_EncryptUpdate(ctx, o, written, i, n), "GCM encrypt");
      },
      plaintext, out);
}

// Ends the message: call it once, after the last update(). Without any update() it gives the tag
// of an empty message.
void AesGcmSealStream::finish(std::uint8_t* tag) {
  EVP_CIPHER_CTX* ctx = context_->ctx.get();
  std::uint8_t tail[16];
  int finalLen = 0;
  check(EVP_EncryptFinal_ex(ctx, tail, &finalLen), "GCM final");
  check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize), tag), "GCM tag");
}

struct AesGcmOpenStream::Context {
  CipherContext ctx = newCipherContext();
};

AesGcmOpenStream::AesGcmOpenStream(const Bytes& key, const Bytes& nonce) : context_(std::make_unique<Context>()) {
  requireKeySize(key, kKeySize, "AES-256 key");
  requireNonceSize(nonce);
  check(EVP_DecryptInit_ex2(context_->ctx.get(), aes256Gcm(), key.data(), nonce.data(), nullptr), "GCM init");
}

AesGcmOpenStream::~AesGcmOpenStream() = default;

// What comes out here is not yet authenticated; that is settled in finish(), so the caller must
// hold it back until then.
void AesGcmOpenStream::update(std::span<const std::uint8_t> ciphertext, std::uint8_t* out) {
  EVP_CIPHER_CTX* ctx = context_->ctx.get();
  gcmUpdateInSlices(
      [ctx](std::uint8_t* o, int* written, const std::uint8_t* i, int n) {
        check(EVP_DecryptUpdate(ctx, o, written, i, n), "GCM decrypt");
      },
      ciphertext, out);
}

// Throws when the tag does not fit the pieces seen so far. Unlike gcmOpen it cannot wipe the
// plaintext, which already lies in the caller's memory, so discarding it is up to the caller.
void AesGcmOpenStream::finish(std::span<const std::uint8_t> tag) {
  if (tag.size() != kGcmTagSize) throw PrimitiveError(PrimitiveError::Kind::incorrectParameterSize, "GCM tag");
  EVP_CIPHER_CTX* ctx = context_->ctx.get();
  check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize),
                            const_cast<std::uint8_t*>(tag.data())),
        "GCM set tag");
  std::uint8_t tail[16];
  int finalLen = 0;
  if (EVP_DecryptFinal_ex(ctx, tail, &finalLen) != 1) {
    ERR_clear_error();
    throw PrimitiveError(PrimitiveError::Kind::authenticationFailure);
  }
}

// ---- AES-128-GCM for media frames ------------------------------------------

struct Aes128GcmKey::Contexts {
  // Kept apart by direction, as in AesGcmKey, with the same rule that two seals or two opens on
  // one object must not overlap.
  CipherContext seal = newCipherContext();
  CipherContext open = newCipherContext();
};

Aes128GcmKey::Aes128GcmKey(const Bytes& key) : contexts_(std::make_unique<Contexts>()) {
  // The cipher is fixed here, so the length is checked directly and not used to choose one.
  requireKeySize(key, kSize, "AES-128 key");
  check(EVP_EncryptInit_ex2(contexts_->seal.get(), aes128Gcm(), key.data(), nullptr, nullptr), "GCM init");
  check(EVP_DecryptInit_ex2(contexts_->open.get(), aes128Gcm(), key.data(), nullptr, nullptr), "GCM init");
}

Aes128GcmKey::~Aes128GcmKey() = default;

void Aes128GcmKey::seal(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
                        std::span<const std::uint8_t> plaintext, std::uint8_t* out) {
  // `out` has to hold plaintext.size() + 16 bytes, as the tag is written right behind the
  // ciphertext. 100 bytes of plaintext need 116.
  if (nonce.size() != kGcmNonceSize) throw PrimitiveError(PrimitiveError::Kind::incorrectParameterSize, "GCM nonce");
  EVP_CIPHER_CTX* ctx = contexts_->seal.get();
  // With cipher and key null, the ones from the constructor stay and just the nonce changes, which
  // spares the key set-up for every frame.
  check(EVP_EncryptInit_ex2(ctx, nullptr, nullptr, nonce.data(), nullptr), "GCM init");
  int len = 0;
  if (!aad.empty()) check(EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), toInt(aad.size())), "GCM aad");
  if (!plaintext.empty())
    check(EVP_EncryptUpdate(ctx, out, &len, plaintext.data(), toInt(plaintext.size())), "GCM encrypt");
  std::uint8_t tail[16];
  check(EVP_EncryptFinal_ex(ctx, tail, &len), "GCM final");
  check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize), out + plaintext.size()),
        "GCM tag");
}

bool Aes128GcmKey::open(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> aad,
                        std::span<const std::uint8_t> ciphertextAndTag, std::uint8_t* out) {
  // Malformed input gives false, like a tag that does not match, so a caller can drop a bad frame
  // without handling an exception. The size test also keeps the subtraction below from wrapping.
  if (nonce.size() != kGcmNonceSize || ciphertextAndTag.size() < kGcmTagSize) return false;
  const std::size_t length = ciphertextAndTag.size() - kGcmTagSize;
  EVP_CIPHER_CTX* ctx = contexts_->open.get();
  check(EVP_DecryptInit_ex2(ctx, nullptr, nullptr, nonce.data(), nullptr), "GCM init");
  int len = 0;
  if (!aad.empty()) check(EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), toInt(aad.size())), "GCM aad");
  // Plaintext goes straight into the caller's buffer before the tag is checked; `out` needs 16
  // bytes less than the input, so 116 bytes in give 100 out.
  if (length != 0) check(EVP_DecryptUpdate(ctx, out, &len, ciphertextAndTag.data(), toInt(length)), "GCM decrypt");
  check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize),
                            const_cast<std::uint8_t*>(ciphertextAndTag.data() + length)),
        "GCM set tag");
  std::uint8_t tail[16];
  if (EVP_DecryptFinal_ex(ctx, tail, &len) != 1) {
    ERR_clear_error();
    // The unauthenticated plaintext is already in `out`, so it is wiped before false is returned.
    // The length test skips an empty frame, for which `out` may be null.
    if (length != 0) OPENSSL_cleanse(out, length);
    return false;
  }
  return true;
}

}  // namespace plimo::crypto
