#include "PlimoCrypto/BlobCipher.h"

#include "CryptoFixtures.h"
#include "PlimoCrypto/CryptoError.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"

#include <gtest/gtest.h>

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

  const Bytes plain(100, 7);
  const auto x = BlobCipher::encryptAttachment(plain);
  const auto y = BlobCipher::encryptAttachment(plain);
  EXPECT_NE(x.key, y.key);
  EXPECT_NE(x.iv, y.iv);
  EXPECT_NE(x.blob, y.blob);
}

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
  for (std::size_t i = 0; i < enc.blob.size() * 8; ++i) {
    Bytes tampered = enc.blob;
    tampered[i / 8] ^= static_cast<std::uint8_t>(1u << (i % 8));
    const auto e = thrown<PrimitiveError>([&] { BlobCipher::decryptAttachment(tampered, key, iv); });
    ASSERT_TRUE(e) << "bit " << i;
    EXPECT_EQ(e->kind(), PrimitiveError::Kind::authenticationFailure) << "bit " << i;
  }
  Bytes otherIv = enc.iv;
  otherIv[0] ^= 0x80;
  const auto e = thrown<PrimitiveError>([&] { BlobCipher::decryptAttachment(enc.blob, key, base64Encode(otherIv)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), PrimitiveError::Kind::authenticationFailure);
}

}  // namespace
}  // namespace plimo
