/*
 * Tests the keys and ciphers for playlists: a content key is wrapped under another key for
 * transfer, read back from link text, and used to encrypt media. Media is tested both as one call
 * and as a Sealer and Opener fed in slices, and the two forms must be interchangeable. Sealed
 * media is laid out as a 12-byte nonce, the ciphertext, then a 16-byte tag. Refusals come in two
 * styles: wrap, unwrap, key and openWithFirstFitting return an empty result, while encrypt,
 * decrypt, Sealer and Opener throw.
 */
#include "PlimoCrypto/PlaylistKeys.h"

#include "CryptoFixtures.h"
#include "PlimoCrypto/CryptoError.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/Base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

namespace plimo {
namespace {

using crypto::PrimitiveError;
using test::thrown;

TEST(PlaylistKeys, NewKeysAreFresh) {
  const Bytes a = PlaylistKeys::newContentKey();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, PlaylistKeys::newContentKey());
}

TEST(PlaylistKeys, WrapAndUnwrap) {
  const Bytes content = PlaylistKeys::newContentKey();
  const Bytes wrapKey = crypto::randomBytes(32);
  const auto w1 = PlaylistKeys::wrap(content, wrapKey);
  const auto w2 = PlaylistKeys::wrap(content, wrapKey);
  ASSERT_TRUE(w1 && w2);
  // 61 is 1 version byte, 12 nonce bytes, 32 bytes of encrypted key and 16 tag bytes.
  EXPECT_EQ(w1->size(), 61u);
  EXPECT_EQ((*w1)[0], 0x01);
  // Same key and same content still give different bytes, because each wrap takes a new nonce.
  EXPECT_NE(*w1, *w2);
  EXPECT_EQ(PlaylistKeys::unwrap(*w1, wrapKey), content);
  EXPECT_EQ(PlaylistKeys::unwrap(*w2, wrapKey), content);
  // The wrapped form is 0x01 || the AES-GCM combined box of the key.
  EXPECT_EQ(crypto::aesGcmOpen(wrapKey, crypto::SealedBox::fromCombined(Bytes(w1->begin() + 1, w1->end()))), content);

  EXPECT_FALSE(PlaylistKeys::wrap(Bytes(31, 1), wrapKey));
  EXPECT_FALSE(PlaylistKeys::wrap(content, Bytes(33, 1)));

  Bytes version2 = *w1;
  version2[0] = 0x02;
  const struct {
    const char* what;
    Bytes wrapped, key;
  } refused[] = {
      {"60 bytes", Bytes(w1->begin(), w1->end() - 1), wrapKey},
      {"62 bytes", [&] { Bytes b = *w1; b.push_back(0); return b; }(), wrapKey},
      {"version 2", version2, wrapKey},
      {"16-byte wrap key", *w1, Bytes(16, 1)},
      {"another wrap key", *w1, crypto::randomBytes(32)},
  };
  for (const auto& c : refused) EXPECT_FALSE(PlaylistKeys::unwrap(c.wrapped, c.key)) << c.what;
  // Starts at 1 because the version byte has its own row above. One flipped bit is tried in every
  // byte of the nonce (1 to 12), the encrypted key (13 to 44) and the tag (45 to 60).
  for (std::size_t i = 1; i < w1->size(); ++i) {
    Bytes tampered = *w1;
    tampered[i] ^= 0x01;
    EXPECT_FALSE(PlaylistKeys::unwrap(tampered, wrapKey)) << "byte " << i;
  }
}

TEST(PlaylistKeys, KeyFromLinkText) {
  // Chosen so the standard text holds both "+" and "/".
  Bytes key(32);
  // The cast keeps the low eight bits, so values wrap: i = 7 gives 259, stored as 3.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37);
  // "+/+/" inside the text: a "+" at either end would be trimmed away as a
  // space before it could be restored, which the reader accepts as a loss.
  key[3] = 0xfb, key[4] = 0xff, key[5] = 0xbf;
  // Bytes 3 to 5 form one whole base64 group, so they land together as characters 4 to 7 of the
  // text.
  const std::string standard = base64Encode(key);
  ASSERT_EQ(standard.size(), 44u);
  ASSERT_NE(standard.find('+'), std::string::npos);
  ASSERT_NE(standard.find('/'), std::string::npos);
  std::string spaced = standard;
  // Mimics a link whose "+" was turned into a space, as form decoding of a query does.
  std::replace(spaced.begin(), spaced.end(), '+', ' ');

  // All six spellings must give the same key: standard, without its single "=", URL-safe, with
  // spaces for "+", and with stray whitespace after or before.
  for (const std::string& text :
       {standard, standard.substr(0, 43), base64UrlEncodeUnpadded(key), spaced, standard + "\n", " " + standard})
    EXPECT_EQ(PlaylistKeys::key(text), key) << text;
  // These two texts are valid base64 but decode to the wrong length, which is refused just like
  // unreadable text.
  EXPECT_FALSE(PlaylistKeys::key(base64Encode(Bytes(31, 1))));
  EXPECT_FALSE(PlaylistKeys::key(base64Encode(Bytes(33, 1))));
  EXPECT_FALSE(PlaylistKeys::key("not a key"));
}

TEST(PlaylistKeys, MediaCipher) {
  const Bytes key = PlaylistKeys::newContentKey();
  const Bytes empty = PlaylistKeys::encrypt({}, key);
  // With no plaintext, only the nonce and tag remain: 12 + 16 = 28. This is also the shortest
  // input that decrypt can accept.
  EXPECT_EQ(empty.size(), 28u);
  EXPECT_EQ(PlaylistKeys::decrypt(empty, key), Bytes{});
  const Bytes track(1000, 0x5a);
  const Bytes sealed = PlaylistKeys::encrypt(track, key);
  EXPECT_EQ(sealed.size(), 1028u);
  EXPECT_EQ(PlaylistKeys::decrypt(sealed, key), track);

  const auto shortKey = thrown<CryptoError>([&] { PlaylistKeys::encrypt(track, Bytes(16)); });
  ASSERT_TRUE(shortKey);
  EXPECT_EQ(shortKey->kind(), CryptoError::Kind::badKeyLength);

  // The second row is wrong in both key and input length and must report the key, which fixes the
  // order of the checks: key first, then input. 27 bytes is one short of the minimum.
  const struct {
    const char* what;
    Bytes input, key;
    CryptoError::Kind kind;
  } decryptCases[] = {
      {"27 bytes", Bytes(27), key, CryptoError::Kind::blobTooShort},
      {"16-byte key, short input", Bytes(3), Bytes(16), CryptoError::Kind::badKeyLength},
      {"16-byte key, good input", sealed, Bytes(16), CryptoError::Kind::badKeyLength},
  };
  for (const auto& c : decryptCases) {
    const auto e = thrown<CryptoError>([&] { PlaylistKeys::decrypt(c.input, c.key); });
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->kind(), c.kind) << c.what;
  }

  for (std::size_t i = 0; i < sealed.size(); ++i) {
    Bytes tampered = sealed;
    tampered[i] ^= 0x04;
    const auto e = thrown<PrimitiveError>([&] { PlaylistKeys::decrypt(tampered, key); });
    ASSERT_TRUE(e) << "byte " << i;
    EXPECT_EQ(e->kind(), PrimitiveError::Kind::authenticationFailure);
  }
  // A wrong key gives the same error kind as damaged data, so a caller can't tell the two apart
  // from it.
  const auto e = thrown<PrimitiveError>([&] { PlaylistKeys::decrypt(sealed, PlaylistKeys::newContentKey()); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), PrimitiveError::Kind::authenticationFailure);
}

TEST(PlaylistKeys, MediaOpensWithTheFirstFittingKeyOnly) {
  const Bytes right = PlaylistKeys::newContentKey();
  const Bytes wrong = PlaylistKeys::newContentKey();
  const Bytes plain{1, 2, 3, 4};
  const Bytes sealed = PlaylistKeys::encrypt(plain, right);
  // The wrong key at index 0 and the 5-byte key at index 1 are passed over without an exception.
  // The search stops at index 2, so the duplicate at 3 is not the one reported.
  const auto opened = PlaylistKeys::openWithFirstFitting(sealed, {wrong, Bytes(5, 0), right, right});
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->plain, plain);
  EXPECT_EQ(opened->keyIndex, 2u);
  // A wrong key is reported as no fit, never as bytes.
  EXPECT_FALSE(PlaylistKeys::openWithFirstFitting(sealed, {wrong}));
  EXPECT_FALSE(PlaylistKeys::openWithFirstFitting(sealed, {}));
  Bytes tampered = sealed;
  // Index 14 lies in the ciphertext: the nonce takes 0 to 11 and the four encrypted bytes 12 to
  // 15.
  tampered[14] ^= 1;
  EXPECT_FALSE(PlaylistKeys::openWithFirstFitting(tampered, {right}));
  EXPECT_FALSE(PlaylistKeys::openWithFirstFitting(Bytes(27, 0), {right}));
}

// A track sealed and opened in slices of these sizes (the rest in one last
// call): within, across and along the cipher's 16-byte blocks, and empty.
const std::vector<std::size_t> kTrackSlicings[] = {{}, {1, 0, 1, 14}, {15, 17, 16, 33, 7}, {4096, 3}};

// Feeds the input to update piece by piece, with input and output at the same offset, so update
// must write exactly as many bytes as it is given. For 9000 bytes, {4096, 3} makes calls of 4096,
// 3 and 4901; an empty list makes a single call.
void inSlices(const std::vector<std::size_t>& sizes, std::span<const std::uint8_t> in, std::uint8_t* out,
              const std::function<void(std::span<const std::uint8_t>, std::uint8_t*)>& update) {
  std::size_t done = 0;
  for (const std::size_t size : sizes) {
    // Capped at what is left, so sizes adding up to more than the input lead to empty slices
    // instead of running past its end.
    const std::size_t n = std::min(size, in.size() - done);
    update(in.subspan(done, n), out + done);
    done += n;
  }
  update(in.subspan(done), out + done);
}

TEST(PlaylistKeys, SlicedMediaIsTheWholeFormByteForByte) {
  const Bytes key = PlaylistKeys::newContentKey();
  const Bytes nonce(12, 0x3c);
  const Bytes track = crypto::randomBytes(9'000);
  // The whole form under the same key and nonce: what peers already read.
  const Bytes whole = crypto::aesGcmSeal(key, track, {}, nonce).combined();
  for (const auto& sizes : kTrackSlicings) {
    // The nonce is passed in only to make the output comparable with the whole form. Outside such
    // a comparison, AES-GCM must not use a nonce twice under one key.
    PlaylistKeys::Sealer sealer(key, nonce);
    Bytes sealed(PlaylistKeys::kNonceSize + track.size() + PlaylistKeys::kTagSize);
    // The sealer does not write its nonce into the output, so the caller puts it in front; update
    // then fills the body and finish adds the tag.
    std::copy(sealer.nonce().begin(), sealer.nonce().end(), sealed.begin());
    inSlices(sizes, track, sealed.data() + PlaylistKeys::kNonceSize,
             [&](auto in, std::uint8_t* out) { sealer.update(in, out); });
    sealer.finish(sealed.data() + PlaylistKeys::kNonceSize + track.size());
    EXPECT_EQ(sealed, whole) << sizes.size();

    const Bytes fromEncrypt = PlaylistKeys::encrypt(track, key);
    const std::span<const std::uint8_t> body = std::span(fromEncrypt).subspan(12, track.size());
    PlaylistKeys::Opener opener(key, std::span(fromEncrypt).first(12));
    Bytes opened(track.size());
    inSlices(sizes, body, opened.data(), [&](auto in, std::uint8_t* out) { opener.update(in, out); });
    // update has already handed out plaintext by now, but only finish checks the tag. Until it
    // returns without throwing, the opened bytes must not be relied on.
    opener.finish(std::span(fromEncrypt).last(16));
    EXPECT_EQ(opened, track) << sizes.size();
  }
  // A fresh nonce for every sealer; the empty track is nonce and tag.
  PlaylistKeys::Sealer empty(key);
  EXPECT_NE(empty.nonce(), PlaylistKeys::Sealer(key).nonce());
  // No update call is needed for an empty track: the nonce is grown to 28 bytes and finish writes
  // the tag at offset 12.
  Bytes sealedEmpty = empty.nonce();
  sealedEmpty.resize(28);
  empty.finish(sealedEmpty.data() + 12);
  EXPECT_EQ(PlaylistKeys::decrypt(sealedEmpty, key), Bytes{});
}

TEST(PlaylistKeys, SlicedOpeningRefusesWrongKeysAndDamageAtTheTag) {
  const Bytes key = PlaylistKeys::newContentKey();
  const Bytes track(300, 0x11);
  const Bytes sealed = PlaylistKeys::encrypt(track, key);
  // Runs one complete opening in the required order: nonce to the constructor, body to update, tag
  // to finish. The body length is taken from track, so media must have the same size as sealed.
  const auto openAll = [&](const Bytes& media, const Bytes& withKey) {
    PlaylistKeys::Opener opener(withKey, std::span(media).first(12));
    Bytes out(track.size());
    opener.update(std::span(media).subspan(12, track.size()), out.data());
    opener.finish(std::span(media).last(16));
  };
  const struct {
    const char* what;
    // For the 300-byte track the body spans 12 to 311 and the tag 312 to 327, so the rows hit the
    // nonce, both ends of the body and the middle of the tag.
    std::size_t flip;  // the byte changed, or none
  } cases[] = {{"nonce", 0}, {"first of body", 12}, {"last of body", 311}, {"tag", 320}};
  for (const auto& c : cases) {
    Bytes tampered = sealed;
    tampered[c.flip] ^= 0x20;
    const auto e = thrown<PrimitiveError>([&] { openAll(tampered, key); });
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->kind(), PrimitiveError::Kind::authenticationFailure) << c.what;
  }
  const auto wrong = thrown<PrimitiveError>([&] { openAll(sealed, PlaylistKeys::newContentKey()); });
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->kind(), PrimitiveError::Kind::authenticationFailure);

  // Bad lengths are refused by the constructors, before any media is processed. A nonce of 11
  // bytes counts as blobTooShort, the same kind decrypt gives for media too short to hold a nonce
  // and tag.
  const auto shortKey = thrown<CryptoError>([&] { PlaylistKeys::Opener(Bytes(16), std::span(sealed).first(12)); });
  ASSERT_TRUE(shortKey);
  EXPECT_EQ(shortKey->kind(), CryptoError::Kind::badKeyLength);
  const auto shortNonce = thrown<CryptoError>([&] { PlaylistKeys::Opener(key, std::span(sealed).first(11)); });
  ASSERT_TRUE(shortNonce);
  EXPECT_EQ(shortNonce->kind(), CryptoError::Kind::blobTooShort);
  const auto sealerKey = thrown<CryptoError>([&] { PlaylistKeys::Sealer(Bytes(31)); });
  ASSERT_TRUE(sealerKey);
  EXPECT_EQ(sealerKey->kind(), CryptoError::Kind::badKeyLength);
}

}  // namespace
}  // namespace plimo
