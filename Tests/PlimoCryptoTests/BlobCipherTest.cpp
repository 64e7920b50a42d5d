/*
 * Tests the encryption of attachments as a whole buffer, in slices and straight from a file. All
 * three routes must give the same blob, AES-GCM ciphertext followed by a 16-byte tag, so the tests
 * compare them with a direct aesGcmSeal call under the same key and nonce. Key and nonce travel
 * apart from the blob, as base64 text when decrypting. The sliced classes take update() calls in
 * order and then one finish(), which writes the tag when sealing and checks it when opening.
 */
#include "PlimoCrypto/BlobCipher.h"

#include "CryptoFixtures.h"
#include "PlimoCrypto/CryptoError.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace plimo {
namespace {

using crypto::PrimitiveError;
using test::thrown;

TEST(BlobCipher, RoundTripInEitherBase64Form) {
  const Bytes plain = toBytes("a photo, or at least its bytes");
  const auto enc = BlobCipher::encryptAttachment(plain);
  EXPECT_EQ(enc.key.size(), 32u);
  EXPECT_EQ(enc.iv.size(), 12u);
  EXPECT_EQ(enc.blob.size(), plain.size() + 16);
  EXPECT_EQ(BlobCipher::decryptAttachment(enc.blob, base64Encode(enc.key), base64Encode(enc.iv)), plain);
  // A 32-byte key is 44 characters in padded base64 and 43 without padding; both must decode to
  // the same key.
  EXPECT_EQ(BlobCipher::decryptAttachment(enc.blob, base64UrlEncodeUnpadded(enc.key), base64UrlEncodeUnpadded(enc.iv)),
            plain);

  // The blob is exactly AES-GCM ciphertext || tag, no nonce or header.
  const auto box = crypto::aesGcmSeal(enc.key, plain, {}, enc.iv);
  EXPECT_EQ(enc.blob, box.ciphertextAndTag());
}

TEST(BlobCipher, EmptyAttachmentIsTagOnlyAndEveryAttachmentGetsFreshKeys) {
  const auto a = BlobCipher::encryptAttachment({});
  EXPECT_EQ(a.blob.size(), 16u);
  EXPECT_EQ(BlobCipher::decryptAttachment(a.blob, base64Encode(a.key), base64Encode(a.iv)), Bytes{});

  // The same plaintext twice must share neither key, nonce nor ciphertext. Repeating a nonce under
  // one key would break AES-GCM.
  const Bytes plain(100, 7);
  const auto x = BlobCipher::encryptAttachment(plain);
  const auto y = BlobCipher::encryptAttachment(plain);
  EXPECT_NE(x.key, y.key);
  EXPECT_NE(x.iv, y.iv);
  EXPECT_NE(x.blob, y.blob);
}

// Base64 is decoded first, then key and nonce lengths are checked, and the blob's length last. The
// 31-byte key comes with a 15-byte blob to show that the key wins when both are wrong. A nonce of
// the wrong length is reported as badKeyLength too.
TEST(BlobCipher, ChecksInputsInOrder) {
  const std::string key = base64Encode(Bytes(32, 1));
  const std::string iv = base64Encode(Bytes(12, 2));
  const struct {
    const char* what;
    Bytes blob;
    std::string key, iv;
    CryptoError::Kind kind;
  } cases[] = {
      {"key not base64", Bytes(40), "kéy", iv, CryptoError::Kind::badBase64},
      {"iv not base64", Bytes(40), key, "i v", CryptoError::Kind::badBase64},
      {"31-byte key, short blob", Bytes(15), base64Encode(Bytes(31, 1)), iv, CryptoError::Kind::badKeyLength},
      {"33-byte key", Bytes(40), base64Encode(Bytes(33, 1)), iv, CryptoError::Kind::badKeyLength},
      {"16-byte iv", Bytes(40), key, base64Encode(Bytes(16, 2)), CryptoError::Kind::badKeyLength},
      {"15-byte blob", Bytes(15), key, iv, CryptoError::Kind::blobTooShort},
  };
  for (const auto& c : cases) {
    const auto e = thrown<CryptoError>([&] { BlobCipher::decryptAttachment(c.blob, c.key, c.iv); });
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->kind(), c.kind) << c.what;
  }
}

TEST(BlobCipher, TamperingFailsAuthentication) {
  const auto enc = BlobCipher::encryptAttachment(toBytes("voice message"));
  const std::string key = base64Encode(enc.key);
  const std::string iv = base64Encode(enc.iv);
  // Flips each bit in turn: 13 bytes of text and 16 of tag make 232 bits. Bit 10, for example, is
  // byte 1 with mask 1 << 2.
  for (std::size_t i = 0; i < enc.blob.size() * 8; ++i) {
    Bytes tampered = enc.blob;
    tampered[i / 8] ^= static_cast<std::uint8_t>(1u << (i % 8));
    // A failed tag surfaces as the primitive's own error, not as a CryptoError, so callers have
    // two types to handle.
    const auto e = thrown<PrimitiveError>([&] { BlobCipher::decryptAttachment(tampered, key, iv); });
    ASSERT_TRUE(e) << "bit " << i;
    EXPECT_EQ(e->kind(), PrimitiveError::Kind::authenticationFailure) << "bit " << i;
  }
  Bytes otherIv = enc.iv;
  // The nonce isn't part of the blob, yet a wrong one must fail the tag as well.
  otherIv[0] ^= 0x80;
  const auto e = thrown<PrimitiveError>([&] { BlobCipher::decryptAttachment(enc.blob, key, base64Encode(otherIv)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), PrimitiveError::Kind::authenticationFailure);
}


// Slicings of one value: sizes of consecutive update() calls, the rest in one
// last call. Slices shorter than, longer than and across the cipher's 16-byte
// blocks, empty ones, and one call for all.
struct Slicing {
  const char* what;
  std::vector<std::size_t> sizes;
};
// The listed sizes add up to at most 8192, below the 10,000 bytes sealed in the test, so the last
// call always has data. "across blocks" covers 88 bytes and leaves 9912.
const Slicing kSlicings[] = {
    {"whole", {}},
    {"single bytes then rest", {1, 1, 1, 0, 1}},
    {"across blocks", {15, 17, 16, 33, 0, 7}},
    {"large then odd", {4096, 3, 4093}},
};

// Feeds the input to update() piece by piece, writing each piece at the same offset in out, which
// needs room for as many bytes as the input has. This relies on update() putting out exactly as
// many bytes as it takes, as GCM does, with nothing held back at a partial block.
template <typename Update>
void inSlices(const Slicing& slicing, std::span<const std::uint8_t> in, std::uint8_t* out, Update update) {
  std::size_t done = 0;
  for (const std::size_t size : slicing.sizes) {
    // Clamped to what is left, so a slicing longer than the input gives short or empty slices and
    // never reaches past its end.
    const std::size_t n = std::min(size, in.size() - done);
    update(in.subspan(done, n), out + done);
    done += n;
  }
  update(in.subspan(done), out + done);
}

TEST(BlobCipher, SlicedSealingMakesTheWholeBlobAndOpensInAnySlicing) {
  const Bytes plain = crypto::randomBytes(10'000);
  for (const Slicing& slicing : kSlicings) {
    // Without arguments the sealer picks its own key and nonce; both are read back below, as the
    // blob doesn't contain them.
    BlobCipher::Sealer sealer;
    Bytes blob(plain.size() + BlobCipher::kTagSize);
    inSlices(slicing, plain, blob.data(), [&](auto in, std::uint8_t* out) { sealer.update(in, out); });
    // The tag goes directly behind the ciphertext, into the kTagSize bytes reserved above.
    sealer.finish(blob.data() + plain.size());
    // Byte for byte what peers already decode.
    EXPECT_EQ(blob, crypto::aesGcmSeal(sealer.key(), plain, {}, sealer.iv()).ciphertextAndTag()) << slicing.what;
    const std::string key = base64Encode(sealer.key());
    const std::string iv = base64Encode(sealer.iv());
    EXPECT_EQ(BlobCipher::decryptAttachment(blob, key, iv), plain) << slicing.what;

    BlobCipher::Opener opener(key, iv);
    // The opener's update() takes ciphertext only. The tag is held back for finish(), since
    // running it through update() would decrypt it as data.
    const std::span<const std::uint8_t> body(blob.data(), plain.size());
    Bytes opened(plain.size());
    inSlices(slicing, body, opened.data(), [&](auto in, std::uint8_t* out) { opener.update(in, out); });
    opener.finish(std::span(blob).subspan(plain.size()));
    EXPECT_EQ(opened, plain) << slicing.what;
  }
}

TEST(BlobCipher, SlicedSealingWorksInPlaceAndOnEmptyFiles) {
  const Bytes key(32, 9);
  const Bytes iv(12, 4);
  Bytes buffer = toBytes("the buffer a file is read into, encrypted where it lies");
  // Computed before sealing, because the updates below overwrite the plaintext.
  const Bytes expected = crypto::aesGcmSeal(key, buffer, {}, iv).ciphertextAndTag();
  BlobCipher::Sealer sealer(key, iv);
  // Input and output are the same memory. The cut at 20 lies inside the second cipher block, so
  // the next call must go on in mid-block.
  sealer.update(std::span(buffer).first(20), buffer.data());
  sealer.update(std::span(buffer).subspan(20), buffer.data() + 20);
  // Growing the buffer may move it, so the address for the tag is taken only afterwards.
  buffer.resize(buffer.size() + BlobCipher::kTagSize);
  sealer.finish(buffer.data() + buffer.size() - BlobCipher::kTagSize);
  EXPECT_EQ(buffer, expected);

  BlobCipher::Sealer empty;
  Bytes tag(BlobCipher::kTagSize);
  // No update() at all is valid: an empty file is sealed to its tag alone.
  empty.finish(tag.data());
  EXPECT_EQ(BlobCipher::decryptAttachment(tag, base64Encode(empty.key()), base64Encode(empty.iv())), Bytes{});
}

TEST(BlobCipher, SlicedOpeningChecksKeyFirstAndTagLast) {
  // The constructor itself refuses a wrong key length, before any data is handled.
  const auto bad = thrown<CryptoError>([] { BlobCipher::Opener(base64Encode(Bytes(31)), base64Encode(Bytes(12))); });
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->kind(), CryptoError::Kind::badKeyLength);

  const Bytes plain(100, 3);
  const auto enc = BlobCipher::encryptAttachment(plain);
  const std::span<const std::uint8_t> body(enc.blob.data(), plain.size());
  const std::span<const std::uint8_t> tag = std::span(enc.blob).subspan(plain.size());
  // With 100 bytes of plaintext these are bits 0, 799 and 803: byte 0, byte 99 and byte 100, the
  // first of the tag.
  const struct {
    const char* what;
    std::size_t flip;  // bit to flip in the blob
  } cases[] = {{"first bit of body", 0}, {"last bit of body", plain.size() * 8 - 1}, {"tag", plain.size() * 8 + 3}};
  for (const auto& c : cases) {
    Bytes tampered = enc.blob;
    tampered[c.flip / 8] ^= static_cast<std::uint8_t>(1u << (c.flip % 8));
    BlobCipher::Opener opener(base64Encode(enc.key), base64Encode(enc.iv));
    Bytes out(plain.size());
    // Decrypts the altered bytes without complaint, as GCM can't tell until the tag is checked.
    // Whatever update() wrote must not be used until finish() has returned.
    opener.update(std::span(tampered).first(plain.size()), out.data());
    const auto e = thrown<PrimitiveError>([&] { opener.finish(std::span(tampered).subspan(plain.size())); });
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->kind(), PrimitiveError::Kind::authenticationFailure) << c.what;
  }
  BlobCipher::Opener opener(base64Encode(enc.key), base64Encode(enc.iv));
  Bytes out(plain.size());
  opener.update(body, out.data());
  // The body is intact here, so the error comes from the tag's length alone: 15 bytes are refused
  // as a wrong parameter size, not tried as a shortened tag.
  const auto shortTag = thrown<PrimitiveError>([&] { opener.finish(tag.first(15)); });
  ASSERT_TRUE(shortTag);
  EXPECT_EQ(shortTag->kind(), PrimitiveError::Kind::incorrectParameterSize);
}

// A scratch folder of one test under the build's test output.
class FileFolder {
 public:
  FileFolder() {
    std::filesystem::create_directories(test::artefactsDir());
    std::string pattern = test::artefactsDir() + "/blob-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer, and pattern
    // holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~FileFolder() {
    // The error_code overload keeps a failed clean-up from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name, const Bytes& content) const {
    const std::string path = (path_ / name).string();
    // The stream is a temporary, closed at the end of this statement, so the content is on file
    // before the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(content.size()));
    return path;
  }
  // Only builds the name; nothing is created, which the missing-file case relies on.
  std::string path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

TEST(BlobCipher, AFileIsSealedIntoTheBlobItsBytesMake) {
  const Bytes key(32, 5);
  const Bytes iv(12, 6);
  const FileFolder folder;
  // Empty, within one 1 MiB slice, exactly one, and across three.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{1} << 20, (std::size_t{2} << 20) + 17}) {
    const Bytes plain = crypto::randomBytes(size);
    BlobCipher::FileSealer file(folder.file("plain.bin", plain), key, iv);
    ASSERT_TRUE(file.isOpen()) << size;
    EXPECT_EQ(file.size(), size);
    // sealInto() gets a bare pointer, so the caller must provide blobSize() bytes: the file's size
    // plus the tag.
    Bytes blob(file.blobSize());
    ASSERT_TRUE(file.sealInto(blob.data())) << size;
    EXPECT_EQ(blob, crypto::aesGcmSeal(key, plain, {}, iv).ciphertextAndTag()) << size;
  }
  // A fresh key and nonce for every file otherwise.
  const std::string path = folder.file("again.bin", Bytes(10, 1));
  EXPECT_NE(BlobCipher::FileSealer(path).key(), BlobCipher::FileSealer(path).key());
}

TEST(BlobCipher, AFileThatCannotBeReadWholeIsNotSealed) {
  const FileFolder folder;
  EXPECT_FALSE(BlobCipher::FileSealer(folder.path("missing.bin")).isOpen());
  std::filesystem::create_directory(folder.path("folder"));
  // On POSIX systems a directory can be opened for reading, so a successful open alone doesn't
  // prove there is a file to seal.
  EXPECT_FALSE(BlobCipher::FileSealer(folder.path("folder")).isOpen());

  // Changed between opening (when the caller sized the blob) and sealing.
  const struct {
    const char* what;
    std::size_t newSize;
  } cases[] = {{"grew", (std::size_t{1} << 20) + 500}, {"shrank", 100}};
  for (const auto& c : cases) {
    const std::string path = folder.file(std::string(c.what) + ".bin", Bytes((std::size_t{1} << 20) + 200, 3));
    BlobCipher::FileSealer file(path);
    ASSERT_TRUE(file.isOpen()) << c.what;
    std::filesystem::resize_file(path, c.newSize);
    Bytes blob(file.blobSize());
    // Reported through the return value, not an exception, so a caller has to check it before
    // using the blob.
    EXPECT_FALSE(file.sealInto(blob.data())) << c.what;
  }
}

}  // namespace
}  // namespace plimo
