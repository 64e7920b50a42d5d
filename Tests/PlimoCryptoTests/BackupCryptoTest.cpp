/*
 * Tests reading a phone backup: opening its manifest, then decrypting its numbered chunks. One
 * test works from a committed fixture, while the edge cases are built by a small in-test writer
 * whose blobs go straight to BackupCrypto. Both sides derive an AES-GCM key from the backup key,
 * generation and label, and tie each blob to the user and generation through associated data.
 * Failures are expected in three groups: malformed input before decryption, authentication failure
 * with an empty text, and malformed content once the manifest has authenticated.
 */
#include "PlimoCrypto/BackupCrypto.h"

#include "CryptoFixtures.h"
#include "PlimoCrypto/Labels.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/Json.h"

#include <gtest/gtest.h>

#include <cctype>

namespace plimo {
namespace {

using test::thrown;
using BackupFailure = BackupCrypto::Failure::Kind;

// Each label serves twice: as the HKDF info that separates manifest keys from chunk keys, and as
// the first field of the associated data.
const std::string kManifestLabel = std::string(labels::kBackupManifestPrefix) + "1";
const std::string kChunkLabel = std::string(labels::kBackupChunkPrefix) + "1";

// The phone's writer, as far as the tests need one. The committed fixture
// comes from an independent implementation; this one builds the edge cases.
struct Writer {
  // A default-constructed Writer draws its own random key and generation, so blobs of two such
  // writers don't open each other. Tests that vary one property copy a Writer instead.
  Bytes backupKey = crypto::randomBytes(32);
  Bytes generation = crypto::randomBytes(16);
  // Mixed case on purpose: the manifest JSON carries it as written, while the associated data uses
  // the lower-case form "abc".
  std::string userId = "AbC";
  bool upperCaseHex = false;

  std::string hex(const Bytes& b) const {
    std::string h = hexLower(b);
    if (upperCaseHex)
      for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return h;
  }
  // The backup key never encrypts directly. It is the HKDF input, with the generation as salt, so
  // a new generation changes both derived keys.
  Bytes key(const std::string& label) const {
    return crypto::hkdfSha256(backupKey, generation, toBytes(label), 32);
  }
  Json manifestJson(std::size_t chunks = 2) const {
    Json j = {{"user_id", userId}, {"generation_id", base64Encode(generation)}, {"created_at", "2026-09-29T13:00:00Z"},
              {"includes_media", true}, {"plain_size", 123}};
    // Created as arrays up front, so that zero chunks gives empty lists and not missing or null
    // members.
    j["chunk_sha256"] = Json::array();
    j["chunk_sizes"] = Json::array();
    for (std::size_t i = 0; i < chunks; ++i) {
      // Placeholder hashes and sizes: opening a manifest doesn't need the chunks themselves.
      j["chunk_sha256"].push_back(std::string(64, 'a'));
      j["chunk_sizes"].push_back(100);
    }
    return j;
  }
  // Seals any text, valid JSON or not. The user in the associated data is fixed to "abc" whatever
  // the JSON says, so a manifest naming somebody else still authenticates and reaches the checks
  // made after decryption. The version goes only into the header byte.
  Bytes manifest(const std::string& plaintext, std::uint8_t version = 1) const {
    const std::string aad = kManifestLabel + "|" + "abc" + "|" + hex(generation);
    const auto box = crypto::aesGcmSeal(key(kManifestLabel), toBytes(plaintext), toBytes(aad));
    // version || generation || sealed manifest
    Bytes blob = generation;
    blob.insert(blob.begin(), version);
    // The combined form is nonce, ciphertext and tag, so a blob is 1 + 16 + 12 + n + 16 bytes for
    // n bytes of plaintext.
    const Bytes combined = box.combined();
    blob.insert(blob.end(), combined.begin(), combined.end());
    return blob;
  }
  Bytes manifest(const Json& j) const { return manifest(j.dump()); }
  // Index and count are both authenticated, in decimal. Chunk 1 of 4 ends its associated data in
  // "|1|4", so it can't be read at another position or as part of a shorter backup.
  Bytes chunk(const Bytes& plain, std::int64_t index, std::int64_t count) const {
    const std::string aad =
        kChunkLabel + "|abc|" + hex(generation) + "|" + std::to_string(index) + "|" + std::to_string(count);
    return crypto::aesGcmSeal(key(kChunkLabel), plain, toBytes(aad)).combined();
  }
};

// Compares the text exactly, and an authentication failure is expected to carry none. The ASSERT
// leaves only this helper, so a caller's loop goes on to its next case; "what" tells the cases
// apart in the output.
void expectFailure(const std::function<void()>& f, BackupFailure kind, const std::string& text, const std::string& what = {}) {
  const auto e = thrown<BackupCrypto::Failure>(f);
  ASSERT_TRUE(e) << what;
  EXPECT_EQ(e->kind(), kind) << what << ": " << e->what();
  EXPECT_EQ(e->text(), text) << what;
}

// The fixture comes from an independent implementation (gen_blob_fixtures.py
// on python3-cryptography): a manifest and three chunks, the last one empty.
TEST(BackupCryptoFixture, OpensTheManifestAndEveryChunk) {
  const test::CryptoFixture f("backup.hex");
  const Bytes key = f.bytes("backup_key");
  // The user is matched without regard to case, so all three spellings must derive the same
  // associated data.
  for (const std::string userId : {"abc-user", "ABC-USER", "AbC-User"}) {
    const auto m = BackupCrypto::openManifest(key, userId, f.bytes("manifest_blob"));
    EXPECT_EQ(m.userId, "AbC-User");  // as written, not lower-cased
    EXPECT_EQ(m.generationId, f.bytes("generation"));
    EXPECT_EQ(m.createdAt, f.text("created_at"));
    EXPECT_TRUE(m.includesMedia);
    EXPECT_EQ(m.plainSize, f.integer("plain_size"));
    // Fatal, because the loop over the chunks below indexes the manifest's lists up to this count.
    ASSERT_EQ(m.chunkCount(), static_cast<std::size_t>(f.integer("chunk_count")));
    ASSERT_EQ(m.chunkSizes.size(), m.chunkCount());
  }

  const auto m = BackupCrypto::openManifest(key, "abc-user", f.bytes("manifest_blob"));
  const auto count = static_cast<std::int64_t>(m.chunkCount());
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string n = "chunk_" + std::to_string(i);
    const Bytes& sealed = f.bytes(n + "_sealed");
    EXPECT_EQ(static_cast<std::int64_t>(sealed.size()), m.chunkSizes[static_cast<std::size_t>(i)]);
    // The manifest's hashes and sizes cover the sealed bytes, not the plaintext, so a chunk can be
    // checked before it is decrypted.
    EXPECT_EQ(BackupCrypto::sha256Hex(sealed), m.chunkSha256[static_cast<std::size_t>(i)]);
    EXPECT_EQ(BackupCrypto::sha256Hex(sealed), f.text(n + "_sha256"));
    EXPECT_EQ(BackupCrypto::decryptChunk(key, "ABC-user", m.generationId, i, count, sealed), f.bytes(n + "_plain"));
  }
  // An empty chunk still has its 12-byte nonce and 16-byte tag.
  EXPECT_EQ(f.bytes("chunk_2_sealed").size(), 28u);

  // Chunk 1 of 3 read as another index, count or generation, or by another key.
  const Bytes& chunk1 = f.bytes("chunk_1_sealed");
  Bytes otherGeneration = m.generationId;
  // One flipped bit alters both the HKDF salt and the associated data.
  otherGeneration[15] ^= 1;
  const struct {
    const char* what;
    Bytes key, generation;
    std::int64_t index, count;
  } wrong[] = {
      {"index 2", key, m.generationId, 2, 3},
      {"count 4", key, m.generationId, 1, 4},
      {"another generation", key, otherGeneration, 1, 3},
      {"another backup key", crypto::randomBytes(32), m.generationId, 1, 3},
  };
  // Every mismatch looks the same to the caller: the tag fails and no text says which value was
  // wrong.
  for (const auto& w : wrong)
    expectFailure([&] { BackupCrypto::decryptChunk(w.key, "abc-user", w.generation, w.index, w.count, chunk1); },
                  BackupFailure::authentication, "", w.what);
  expectFailure([&] { BackupCrypto::decryptChunk(key, "abc-user2", m.generationId, 1, 3, chunk1); },
                BackupFailure::authentication, "", "another user");
}

TEST(BackupCrypto, EveryChangedByteIsRefused) {
  const test::CryptoFixture f("backup.hex");
  const Bytes key = f.bytes("backup_key");
  const Bytes& blob = f.bytes("manifest_blob");
  for (std::size_t i = 0; i < blob.size(); ++i) {
    Bytes tampered = blob;
    tampered[i] ^= 0x01;
    // Byte 0 is the version, read before any decryption: 1 ^ 1 gives 0, which is unsupported.
    // Bytes 1 to 16 are the generation and the rest is nonce, ciphertext and tag, so a change
    // there shows only as a failed tag.
    if (i == 0)
      expectFailure([&] { BackupCrypto::openManifest(key, "abc-user", tampered); }, BackupFailure::malformed,
                    "unsupported manifest");
    else
      expectFailure([&] { BackupCrypto::openManifest(key, "abc-user", tampered); }, BackupFailure::authentication, "",
                    "byte " + std::to_string(i));
  }
  const Bytes& chunk = f.bytes("chunk_0_sealed");
  const Bytes generation = f.bytes("generation");
  // Takes every seventh byte: 0 and 7 fall in the nonce, later ones in the ciphertext and tag.
  for (std::size_t i = 0; i < chunk.size(); i += 7) {
    Bytes tampered = chunk;
    tampered[i] ^= 0x80;
    expectFailure([&] { BackupCrypto::decryptChunk(key, "abc-user", generation, 0, 3, tampered); },
                  BackupFailure::authentication, "", "chunk byte " + std::to_string(i));
  }
}

TEST(BackupCrypto, ManifestHeaderAndJson) {
  Writer w;
  // An empty ciphertext with a valid tag: 45 bytes that authenticate.
  const Bytes empty = w.manifest(std::string());
  // 1 version + 16 generation + 12 nonce + 16 tag, the smallest manifest blob that can exist.
  ASSERT_EQ(empty.size(), 45u);
  const auto e = thrown<BackupCrypto::Failure>([&] { BackupCrypto::openManifest(w.backupKey, "abc", empty); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), BackupFailure::malformed);
  // rfind with position 0 tests for a prefix. The prefix is 15 characters long, so the next check
  // demands that some detail follows it.
  EXPECT_EQ(e->text().rfind("manifest json: ", 0), 0u) << e->text();
  EXPECT_GT(e->text().size(), 15u);

  // One byte below the minimum is reported as an unsupported manifest, not as a failed tag: the
  // length is judged first.
  expectFailure([&] { BackupCrypto::openManifest(w.backupKey, "abc", Bytes(empty.begin(), empty.end() - 1)); },
                BackupFailure::malformed, "unsupported manifest", "44 bytes");
  expectFailure([&] { BackupCrypto::openManifest(w.backupKey, "abc", w.manifest(std::string(), 2)); },
                BackupFailure::malformed, "unsupported manifest", "version 2");
  expectFailure([&] { BackupCrypto::openManifest(w.backupKey, "abc", {}); }, BackupFailure::malformed, "unsupported manifest",
                "no bytes");

  const Json base = w.manifestJson();
  const auto m = BackupCrypto::openManifest(w.backupKey, "aBc", w.manifest(base));
  EXPECT_EQ(m.userId, "AbC");
  EXPECT_EQ(m.chunkCount(), 2u);

  // A missing or null includes_media reads as false; a value of another type is refused in the
  // table below.
  Json noMedia = base;
  noMedia.erase("includes_media");
  EXPECT_FALSE(BackupCrypto::openManifest(w.backupKey, "abc", w.manifest(noMedia)).includesMedia);
  noMedia["includes_media"] = nullptr;
  EXPECT_FALSE(BackupCrypto::openManifest(w.backupKey, "abc", w.manifest(noMedia)).includesMedia);
  EXPECT_EQ(BackupCrypto::openManifest(w.backupKey, "abc", w.manifest(w.manifestJson(0))).chunkCount(), 0u);

  // Decoding failures, with numbers from the phone range-checked.
  const struct {
    const char* what;
    std::function<void(Json&)> change;
  } undecodable[] = {
      {"no plain_size", [](Json& j) { j.erase("plain_size"); }},
      {"plain_size 1.5", [](Json& j) { j["plain_size"] = 1.5; }},
      {"plain_size beyond 64 bits", [](Json& j) { j["plain_size"] = Json::parse("18446744073709551615"); }},
      {"chunk size 1e20", [](Json& j) { j["chunk_sizes"][0] = 1e20; }},
      {"chunk hash a number", [](Json& j) { j["chunk_sha256"][1] = 5; }},
      {"user_id null", [](Json& j) { j["user_id"] = nullptr; }},
      {"no created_at", [](Json& j) { j.erase("created_at"); }},
      {"includes_media as text", [](Json& j) { j["includes_media"] = "yes"; }},
      {"a list", [](Json& j) { j = Json::array(); }},
  };
  for (const auto& u : undecodable) {
    // A fresh copy for each row, so one row's damage doesn't carry into the next.
    Json j = base;
    u.change(j);
    const auto f = thrown<BackupCrypto::Failure>([&] { BackupCrypto::openManifest(w.backupKey, "abc", w.manifest(j)); });
    ASSERT_TRUE(f) << u.what;
    EXPECT_EQ(f->kind(), BackupFailure::malformed) << u.what;
    EXPECT_EQ(f->text().rfind("manifest json: ", 0), 0u) << u.what << ": " << f->text();
  }
}

// These manifests authenticate and parse, so the verdict rests on comparing the JSON with the
// header's generation, the requested user and the lengths of the two chunk lists. The generation
// is compared as decoded bytes, which is why its url-safe spelling passes, and unknown members are
// ignored.
TEST(BackupCrypto, ManifestBinding) {
  Writer w;
  const Json base = w.manifestJson();
  Bytes otherGeneration = w.generation;
  otherGeneration[0] ^= 1;
  const struct {
    const char* what;
    std::function<void(Json&)> change;
    bool opens;
  } rows[] = {
      {"url-safe unpadded generation", [&](Json& j) { j["generation_id"] = base64UrlEncodeUnpadded(w.generation); },
       true},
      {"extra members", [](Json& j) { j["future"] = {1, 2}; }, true},
      {"another generation", [&](Json& j) { j["generation_id"] = base64Encode(otherGeneration); }, false},
      {"generation not base64", [](Json& j) { j["generation_id"] = "not base64!"; }, false},
      {"another user", [](Json& j) { j["user_id"] = "someone"; }, false},
      {"3 hashes, 2 sizes", [](Json& j) { j["chunk_sha256"].push_back(std::string(64, 'b')); }, false},
  };
  for (const auto& row : rows) {
    Json j = base;
    row.change(j);
    const Bytes blob = w.manifest(j);
    if (row.opens)
      EXPECT_NO_THROW(BackupCrypto::openManifest(w.backupKey, "abc", blob)) << row.what;
    else
      expectFailure([&] { BackupCrypto::openManifest(w.backupKey, "abc", blob); }, BackupFailure::malformed,
                    "manifest binding mismatch", row.what);
  }
}

TEST(BackupCrypto, Chunks) {
  Writer w;
  const Bytes plain = toBytes("chunk one");
  EXPECT_EQ(BackupCrypto::decryptChunk(w.backupKey, "ABC", w.generation, 1, 4, w.chunk(plain, 1, 4)), plain);
  EXPECT_EQ(BackupCrypto::decryptChunk(w.backupKey, "abc", w.generation, 0, 1, w.chunk({}, 0, 1)), Bytes{});
  // 27 bytes is one short of a nonce and a tag, so it is refused as malformed before the cipher
  // sees it.
  expectFailure([&] { BackupCrypto::decryptChunk(w.backupKey, "abc", w.generation, 0, 1, Bytes(27)); },
                BackupFailure::malformed, "sealed blob too short");

  // The generation in the associated data is lower-case hex.
  Writer upper = w;
  // A copy of w, so key and generation agree and only the case of the hex in the associated data
  // differs.
  upper.upperCaseHex = true;
  expectFailure([&] { BackupCrypto::decryptChunk(w.backupKey, "abc", w.generation, 1, 4, upper.chunk(plain, 1, 4)); },
                BackupFailure::authentication, "");
  // An empty generation identifier (an empty salt) is read like any other.
  Writer noGeneration = w;
  // The hex field is then empty too: the associated data runs "|abc||1|4" after the label.
  noGeneration.generation.clear();
  EXPECT_EQ(BackupCrypto::decryptChunk(w.backupKey, "abc", {}, 1, 4, noGeneration.chunk(plain, 1, 4)), plain);
}

TEST(BackupCrypto, Sha256Hex) {
  // Fixed digests of the empty input and of "abc", in lower-case hex, so the function isn't merely
  // compared with itself.
  EXPECT_EQ(BackupCrypto::sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(BackupCrypto::sha256Hex(toBytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace plimo
