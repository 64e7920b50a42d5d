// Media frame encryption: key derivation and cipher checked against the
// openssl command-line tool and Python's cryptography package (run here,
// on inputs made here), round trips and tampering per codec, the frames a
// receiver must drop, and the cost of a wrong key.

#include "Locations/TestLocations.h"
#include "PlimoCrypto/FrameCryptor.h"
#include "PlimoCrypto/Labels.h"
#include "PlimoModels/Bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <memory>
#include <string>
#include <unistd.h>

namespace plimo {
namespace {

// ---- running the independent tools ------------------------------------------

struct CommandResult {
  // Stays -1 when the shell cannot be started at all, so a caller that compares it with 0 sees a
  // failure rather than empty output that looks like success.
  int status = -1;
  std::string out;
};

// `withErrors`: what the command printed on standard error comes with its
// output (for a failure's message); otherwise it is dropped.
CommandResult run(const std::string& command, bool withErrors = false) {
  // The redirection is appended to the end of the command text, so `command` has to be one simple
  // command: with a pipeline or a list, only its last part would be redirected.
  CommandResult result;
  FILE* pipe = ::popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  // pclose hands back the wait status, not the exit code (exit code 1 arrives as 256 on Linux), so
  // only the comparison with 0 is meaningful. The loop above has read to the end of the output
  // first, so the command is never cut off while still writing.
  result.status = ::pclose(pipe);
  return result;
}

// The hex of "AA:BB:..." as openssl kdf prints it.
Bytes fromColonHex(std::string text) {
  // Keeping just the hex digits drops the colons and the closing newline together: "0A:FF" and a
  // newline become "0AFF", which decodes to two bytes.
  std::string hex;
  for (char c : text)
    if (hexDigitValue(c) >= 0) hex += c;
  Bytes out;
  EXPECT_TRUE(hexDecode(hex, out)) << text;
  return out;
}

// A malformed literal is a non-fatal failure: the test goes on with whatever was decoded, and the
// printed text tells which literal was wrong.
Bytes hex(std::string_view text) {
  Bytes out;
  EXPECT_TRUE(hexDecode(text, out)) << text;
  return out;
}

// The password travels as hex (hexpass), so zero bytes, newlines and quotes in the key material
// survive the shell. The salt is pasted in as plain text and has to stay free of characters the
// shell would interpret. `length` is 16 for an AES-128 key and 32 for the next ratchet material.
Bytes opensslPbkdf2(const Bytes& password, std::size_t length) {
  const auto result = run("openssl kdf -keylen " + std::to_string(length) +
                          " -kdfopt digest:SHA256 -kdfopt hexpass:" + hexLower(password) +
                          " -kdfopt salt:" + std::string(labels::kFrameKeySalt) + " -kdfopt iter:100000 PBKDF2");
  EXPECT_EQ(result.status, 0) << "openssl kdf failed";
  return fromColonHex(result.out);
}

// A scratch file under the build folder, removed with the object.
class ScratchFile {
 public:
  explicit ScratchFile(const Bytes& content) {
    const auto dir = std::filesystem::path(test::artefactsDir()) / "frame-cryptor";
    std::filesystem::create_directories(dir);
    // The process id keeps test processes running side by side apart, and the counter does the
    // same for several files within one process.
    path_ = dir / ("input-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is therefore complete before a command is given its path.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                  static_cast<std::streamsize>(content.size()));
  }
  ~ScratchFile() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path path_;
};

// GCM's ciphertext is AES-CTR from the counter block after IV || 00000001.
Bytes opensslCtr(const Bytes& key, const Bytes& iv, const Bytes& plaintext) {
  // Has to outlive the run() below, since the destructor deletes the file openssl reads. The
  // 12-byte IV plus the four bytes 00000002 make the 16-byte counter block; GCM uses block 1 to
  // mask the tag, so the payload starts at block 2.
  const ScratchFile input(plaintext);
  const auto result = run("openssl enc -aes-128-ctr -K " + hexLower(key) + " -iv " + hexLower(iv) + "00000002 -in " +
                          input.path());
  EXPECT_EQ(result.status, 0) << "openssl enc failed";
  return Bytes(result.out.begin(), result.out.end());
}

// One AES-GCM call. `aad` is what is authenticated but not encrypted, which for a media frame is
// its clear header.
struct GcmInput {
  Bytes key, iv, plaintext, aad;
};

// Whether python3 and its cryptography package (Debian's python3-cryptography)
// are installed. Without them the cross-check cannot run and is skipped; once
// they are there, any failure of the script fails the test.
bool havePythonCryptography() {
  // Importing the class is the whole check: the status is non-zero both when python3 is missing
  // and when only the package is.
  return run("python3 -c 'from cryptography.hazmat.primitives.ciphers.aead import AESGCM'").status == 0;
}

// ciphertext || tag of each input from Python's AESGCM, in one run of the
// interpreter.
std::vector<Bytes> pythonAesGcm(const std::vector<GcmInput>& inputs) {
  std::string args;
  for (const auto& in : inputs) {
    for (const Bytes* value : {&in.key, &in.iv, &in.plaintext, &in.aad}) {
      // The quotes keep an empty value as an argument of its own. The script takes its arguments
      // in groups of four, so without them the empty body of "opus-toc-only" or the empty header
      // of "av1" would shift every value after it.
      args += " '";
      args += hexLower(*value);
      args += "'";
    }
  }
  // The script sits inside single quotes for the shell and so must not contain one itself. The
  // same iterator repeated four times makes zip consume the arguments four at a time, in the order
  // key, IV, plaintext, associated data.
  std::string command =
      "python3 -c 'import sys; from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "a = [bytes.fromhex(x) for x in sys.argv[1:]]\n"
      "for k, iv, pt, aad in zip(*[iter(a)] * 4): print(AESGCM(k).encrypt(iv, pt, aad or None).hex())'";
  command += args;
  const auto result = run(command);
  std::vector<Bytes> out;
  if (result.status != 0) {
    // Run again for what it printed on standard error.
    ADD_FAILURE() << "the cross-check script failed (" << result.status << "): " << run(command, true).out;
    return out;
  }
  // One line of hex per input. A closing newline leaves `start` at the end of the output and stops
  // the loop; a last line without one is still taken, because substr clamps the length to what is
  // left. An empty plaintext still yields its 16-byte tag, so no line is blank.
  std::size_t start = 0;
  while (start < result.out.size()) {
    const std::size_t end = result.out.find('\n', start);
    out.push_back(hex(result.out.substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  EXPECT_EQ(out.size(), inputs.size());
  return out;
}

// ---- frames of each codec ------------------------------------------------------

// The call's shared key text, as every participant's key material.
const Bytes kMaterial = toBytes("3q2-7wAAAAARIjNEVWZ3iJmqu8zd7v8AESIzRFVmd4g");
// A fixed prefix makes the whole IV predictable: these eight bytes, then a four-byte counter that
// starts at zero. Tests that need a known or repeated IV pass it to the encryptor.
const std::array<std::uint8_t, 8> kPrefix{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};

// Byte i is seed + 7·i modulo 256, so seed 3 gives 3, 10, 17 and so on. Neighbours always differ,
// so the payload itself never holds two zeros in a row and cannot form an H.264 start code.
Bytes payloadBytes(std::size_t count, std::uint8_t seed) {
  Bytes out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// SPS, PPS and an IDR slice; or a lone non-IDR slice after a 4-byte start code.
Bytes h264KeyFrame() {
  // The low five bits of the byte after each start code give the unit type: 0x67 is 7 (SPS), 0x68
  // is 8 (PPS), 0x65 is 5 (IDR slice). The slice follows a three-byte start code while the others
  // have four bytes, so both lengths are exercised.
  return concat({hex("0000000167428029"), payloadBytes(6, 3), hex("0000000168ce3c80"), hex("00000165"),
                 payloadBytes(300, 11)});
}
Bytes h264DeltaFrame() { return concat({hex("0000000141"), payloadBytes(120, 19)}); }

struct CodecCase {
  const char* name;
  FrameCodec codec;
  Bytes frame;
  // How many leading bytes stay readable in the encrypted frame. They are written out by hand
  // here, so the tests do not take the figure from the code they check.
  std::size_t clearHeader;
};

// The H.264 key frame leaves 27 bytes clear: 8 + 6 for the SPS, 8 for the PPS, 3 for the start
// code, then the slice's unit byte and one byte after it. A VP8 key frame has an even first byte
// and keeps 10 bytes, a delta frame 3. "opus-toc-only" has nothing left to encrypt, and "av1" has
// no clear header, so the two cover an empty plaintext and empty associated data.
std::vector<CodecCase> codecCases() {
  return {
      {"opus", FrameCodec::opus, concat({hex("78"), payloadBytes(1199, 1)}), 1},
      {"opus-toc-only", FrameCodec::opus, hex("78"), 1},
      {"vp8-key", FrameCodec::vp8, concat({hex("5003009d012a8002e001"), payloadBytes(900, 2)}), 10},
      {"vp8-delta", FrameCodec::vp8, concat({hex("310200"), payloadBytes(200, 5)}), 3},
      {"h264-idr", FrameCodec::h264, h264KeyFrame(), 4 + 4 + 6 + 8 + 3 + 2},
      {"h264-non-idr", FrameCodec::h264, h264DeltaFrame(), 5 + 1},
      {"av1", FrameCodec::av1, payloadBytes(500, 9), 0},
  };
}

// Makes a new ring on every call, so two calls share key material but not state: a ratchet in one
// ring does not reach the other.
std::shared_ptr<FrameKeyRing> ringWith(const Bytes& material, std::uint8_t index = 0) {
  auto ring = std::make_shared<FrameKeyRing>();
  ring->setKey(material, index);
  return ring;
}

// The parts of an encrypted (and for H.264 unescaped) frame.
struct FrameParts {
  Bytes clear, ciphertext, tag, iv;
  std::uint8_t ivLength = 0, keyIndex = 0;
};

// Reads the frame from its end: key index (1 byte), IV length (1), IV (12), tag (16), so 30 bytes
// follow the ciphertext. An Opus frame of 1,200 bytes becomes 1,230, of which 1,199 are
// ciphertext. H.264 must be unescaped first, because inserted bytes would shift these offsets. The
// part after the clear header must hold at least 30 bytes; nothing here checks it.
FrameParts split(FrameCodec codec, const Bytes& frame, std::size_t clearHeader) {
  FrameParts parts;
  parts.clear.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(clearHeader));
  Bytes rest(frame.begin() + static_cast<std::ptrdiff_t>(clearHeader), frame.end());
  if (codec == FrameCodec::h264) rest = unescapeH264Payload(rest);
  const std::size_t n = rest.size();
  parts.keyIndex = rest[n - 1];
  parts.ivLength = rest[n - 2];
  parts.iv.assign(rest.end() - 14, rest.end() - 2);
  parts.tag.assign(rest.end() - 30, rest.end() - 14);
  parts.ciphertext.assign(rest.begin(), rest.end() - 30);
  return parts;
}

// 00 00 00, 00 00 01 or 00 00 02 from `from` on: what a parser of the stream
// would take for a start code (00 00 03 is the escape itself).
bool containsStartCode(const Bytes& data, std::size_t from) {
  // Written as i + 2 < size rather than i < size - 2, which would wrap around for data shorter
  // than two bytes.
  for (std::size_t i = from; i + 2 < data.size(); ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] <= 2) return true;
  return false;
}

// ---- key derivation ---------------------------------------------------------------

TEST(FrameKeys, DerivationAndRatchetMatchOpenssl) {
  // A single byte, and bytes that include zero and a newline, show that the material is treated as
  // raw bytes of any length and not as text.
  const Bytes shortMaterial = toBytes("k");
  const Bytes binaryMaterial = hex("00ff10800a");
  for (const Bytes& material : {kMaterial, shortMaterial, binaryMaterial}) {
    SCOPED_TRACE(hexLower(material));
    EXPECT_EQ(deriveFrameKey(material), opensslPbkdf2(material, 16));
    // The ratchet is the same derivation with 32 bytes of output, and its result serves as the
    // material of the next key. The last line of the loop checks that second link as well.
    const Bytes next = ratchetFrameKeyMaterial(material);
    EXPECT_EQ(next, opensslPbkdf2(material, 32));
    EXPECT_EQ(deriveFrameKey(next), opensslPbkdf2(next, 16));
  }
}

// ---- the cipher against the independent tools -------------------------------------

TEST(FrameCipher, EncryptedFramesMatchOpensslAndPython) {
  const Bytes key = deriveFrameKey(kMaterial);
  std::vector<GcmInput> inputs;
  std::vector<Bytes> ours;
  for (const auto& c : codecCases()) {
    SCOPED_TRACE(c.name);
    // A new encryptor for each codec, so every case seals its first frame and the counter part of
    // the IV is zero.
    FrameEncryptor encryptor(ringWith(kMaterial), c.codec, kPrefix);
    const auto encrypted = encryptor.encrypt(c.frame);
    ASSERT_TRUE(encrypted);
    const FrameParts parts = split(c.codec, *encrypted, c.clearHeader);
    const Bytes clear(c.frame.begin(), c.frame.begin() + static_cast<std::ptrdiff_t>(c.clearHeader));
    const Bytes body(c.frame.begin() + static_cast<std::ptrdiff_t>(c.clearHeader), c.frame.end());
    EXPECT_EQ(parts.clear, clear);
    EXPECT_EQ(parts.ivLength, 12);
    EXPECT_EQ(parts.keyIndex, 0);
    EXPECT_EQ(parts.iv, concat({Bytes(kPrefix.begin(), kPrefix.end()), hex("00000000")}));
    // With an empty body there is no ciphertext to compare; that case rests on its tag, which only
    // the Python check below covers.
    if (!body.empty()) {
      EXPECT_EQ(parts.ciphertext, opensslCtr(key, parts.iv, body));
    }
    inputs.push_back({key, parts.iv, body, clear});
    // Ciphertext followed by tag is the form AESGCM.encrypt returns, so the two lists can be
    // compared whole.
    ours.push_back(concat({parts.ciphertext, parts.tag}));
  }
  // Placed after the loop so that the comparisons with openssl have already run and counted when
  // Python is unavailable.
  if (!havePythonCryptography())
    GTEST_SKIP() << "python3 without the cryptography package: tags checked by round trip only";
  EXPECT_EQ(pythonAesGcm(inputs), ours);
}

TEST(FrameCipher, FramesSealedByPythonOpen) {
  const Bytes key = deriveFrameKey(kMaterial);
  // Deliberately unlike a prefix with a counter at zero: the frame opens only if the decryptor
  // takes the IV from the frame itself.
  const Bytes iv = hex("0102030405060708090a0b0c");
  std::vector<CodecCase> cases;
  std::vector<GcmInput> inputs;
  for (const auto& c : codecCases()) {
    if (c.codec == FrameCodec::h264) continue;  // escaping is checked against our own encryptor below
    const Bytes clear(c.frame.begin(), c.frame.begin() + static_cast<std::ptrdiff_t>(c.clearHeader));
    const Bytes body(c.frame.begin() + static_cast<std::ptrdiff_t>(c.clearHeader), c.frame.end());
    // `cases` and `inputs` grow together, so index i means the same frame in both even though
    // H.264 is left out.
    cases.push_back(c);
    inputs.push_back({key, iv, body, clear});
  }
  if (!havePythonCryptography()) GTEST_SKIP() << "python3 without the cryptography package";
  const auto sealed = pythonAesGcm(inputs);
  // Fatal because the loop indexes `sealed`, which is empty when the script failed.
  ASSERT_EQ(sealed.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Builds the wire form by hand: clear header, ciphertext with tag, IV, then 0c for an IV of 12
    // bytes and 00 for key index 0.
    const Bytes frame = concat({inputs[i].aad, sealed[i], iv, hex("0c00")});
    FrameDecryptor decryptor(ringWith(kMaterial), cases[i].codec);
    EXPECT_EQ(decryptor.decrypt(frame), cases[i].frame);
  }
}

// ---- round trips and tampering -------------------------------------------------------

TEST(FrameCipher, RoundTripsAndTamperedFramesDrop) {
  auto ring = ringWith(kMaterial);
  for (const auto& c : codecCases()) {
    SCOPED_TRACE(c.name);
    FrameEncryptor encryptor(ring, c.codec);
    FrameDecryptor decryptor(ring, c.codec);
    // Several frames through the same pair, so the counter moves past zero and the decryptor has
    // to follow an IV that changes.
    for (int round = 0; round < 3; ++round) {
      const auto encrypted = encryptor.encrypt(c.frame);
      ASSERT_TRUE(encrypted);
      EXPECT_EQ(decryptor.decrypt(*encrypted), c.frame);
    }
    const Bytes encrypted = *encryptor.encrypt(c.frame);
    // One flipped bit anywhere drops the frame: in the clear header (the
    // associated data), the ciphertext, the tag or the IV.
    std::vector<std::size_t> positions{encrypted.size() - 3, encrypted.size() - 20, encrypted.size() / 2 + 1};
    // The last clear byte; AV1 has none, and the subtraction would wrap around at zero.
    if (c.clearHeader > 0) positions.push_back(c.clearHeader - 1);
    for (const std::size_t at : positions) {
      Bytes tampered = encrypted;
      tampered[at] ^= 0x10;
      if (tampered == encrypted) continue;
      SCOPED_TRACE("flipped byte " + std::to_string(at));
      EXPECT_EQ(decryptor.decrypt(tampered), std::nullopt);
    }
  }
}

// Both encryptors use the same key, and repeating an IV under one key breaks GCM: the two frames
// would share a key stream. Each counter runs over the same 50 values, so the IVs can all differ
// only if the encryptors chose different prefixes by themselves.
TEST(FrameCipher, EveryFrameGetsItsOwnIv) {
  auto ring = ringWith(kMaterial);
  FrameEncryptor first(ring, FrameCodec::opus);
  FrameEncryptor second(ring, FrameCodec::opus);
  const Bytes frame = concat({hex("78"), payloadBytes(60, 4)});
  std::set<std::string> ivs;
  for (int i = 0; i < 50; ++i) {
    ivs.insert(hexLower(split(FrameCodec::opus, *first.encrypt(frame), 1).iv));
    ivs.insert(hexLower(split(FrameCodec::opus, *second.encrypt(frame), 1).iv));
  }
  EXPECT_EQ(ivs.size(), 100u);
}

// ---- H.264 escaping ------------------------------------------------------------------

TEST(FrameCipherH264, NoStartCodeAppearsAfterTheClearHeader) {
  auto ring = ringWith(kMaterial);
  FrameDecryptor decryptor(ring, FrameCodec::h264);
  // The counter in the IV's last bytes starts at zero, so early frames always
  // need escaping; the clear header is never touched.
  FrameEncryptor encryptor(ring, FrameCodec::h264);
  for (const Bytes& frame : {h264KeyFrame(), h264DeltaFrame()}) {
    // 27 for the key frame and 6 for the delta frame.
    const std::size_t header = *frameClearHeaderLength(FrameCodec::h264, frame);
    for (int i = 0; i < 5; ++i) {
      const Bytes encrypted = *encryptor.encrypt(frame);
      EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(header), encrypted.begin()));
      EXPECT_FALSE(containsStartCode(encrypted, header));
      // A receiver has only the encrypted frame to find where the ciphertext begins, so parsing it
      // must give the length the sender used. A start code appearing in the ciphertext could upset
      // that.
      EXPECT_EQ(frameClearHeaderLength(FrameCodec::h264, encrypted), header);
      EXPECT_EQ(decryptor.decrypt(encrypted), frame);
    }
  }
}

TEST(FrameCipherH264, CiphertextHoldingAStartCodeIsEscapedAndRestored) {
  // Two encryptors with the same IV prefix use the same IVs, so the first
  // frame of one shows the key stream the first frame of the other meets:
  // a payload chosen against it puts 00 00 01 into the ciphertext.
  auto ring = ringWith(kMaterial);
  const Bytes header = hex("0000000165");  // IDR slice; the clear header ends one byte in
  const Bytes zeros(64, 0);
  FrameEncryptor probe(ring, FrameCodec::h264, kPrefix);
  // Encrypting zeros yields the key stream itself, since the ciphertext is plaintext XOR key
  // stream. 0x88 is the sixth and last clear byte, so the zeros line up exactly with the encrypted
  // part.
  const Bytes probed = *probe.encrypt(concat({header, hex("88"), zeros}));
  const Bytes keyStream = split(FrameCodec::h264, probed, 6).ciphertext;
  ASSERT_EQ(keyStream.size(), zeros.size());

  Bytes payload(zeros.size());
  // Makes every ciphertext byte 0x55, so nothing before the planted sequence needs escaping and
  // its position stays known. Bytes 10 to 12 are then set to come out as 00 00 01.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(0x55 ^ keyStream[i]);
  for (std::size_t i : {10, 11, 12}) payload[i] = keyStream[i] ^ (i == 12 ? 0x01 : 0x00);
  const Bytes frame = concat({header, hex("88"), payload});

  // A fresh encryptor, as `probe` has moved on to its next counter value and would use another key
  // stream.
  FrameEncryptor encryptor(ring, FrameCodec::h264, kPrefix);
  const Bytes encrypted = *encryptor.encrypt(frame);
  const FrameParts parts = split(FrameCodec::h264, encrypted, 6);
  // split() has removed the escape, so this confirms that the raw ciphertext really holds the
  // start code; without it the checks below would prove nothing. In the frame as sent, the same
  // bytes begin at 6 + 10 = 16, with 03 put in before the 01.
  ASSERT_EQ(Bytes(parts.ciphertext.begin() + 10, parts.ciphertext.begin() + 13), hex("000001"));
  EXPECT_EQ(Bytes(encrypted.begin() + 16, encrypted.begin() + 20), hex("00000301"));
  EXPECT_FALSE(containsStartCode(encrypted, 6));
  FrameDecryptor decryptor(ring, FrameCodec::h264);
  EXPECT_EQ(decryptor.decrypt(encrypted), frame);
}

TEST(FrameCipherH264, EscapingRoundTrips) {
  // The awkward inputs: nothing at all, runs of zeros, zeros at the very end, and data that
  // already contains 00 00 03. That last one needs an escape too, or unescaping would take its own
  // 03 for an inserted byte and drop it.
  const std::vector<Bytes> cases{hex(""), hex("000000"), hex("00000000"), hex("0000030000"), hex("000001000002000003"),
                                 hex("0000"), hex("00000304"), payloadBytes(40, 0)};
  for (const Bytes& data : cases) {
    SCOPED_TRACE(hexLower(data));
    const Bytes escaped = escapeH264Payload(data);
    EXPECT_FALSE(containsStartCode(escaped, 0));
    EXPECT_EQ(unescapeH264Payload(escaped), data);
  }
  EXPECT_EQ(escapeH264Payload(hex("00000100")), hex("0000030100"));
  EXPECT_EQ(escapeH264Payload(hex("000000")), hex("00000300"));
}

// ---- frames that are dropped -----------------------------------------------------------

TEST(FrameDrops, MalformedFramesAreDroppedNotCrashedOn) {
  auto ring = ringWith(kMaterial);
  FrameEncryptor encryptor(ring, FrameCodec::opus);
  const Bytes good = *encryptor.encrypt(concat({hex("78"), payloadBytes(100, 2)}));
  // Changes only the last two bytes of a frame that would otherwise open, so each rejection comes
  // from the trailer value under test.
  const auto withTrailer = [&](std::uint8_t ivLength, std::uint8_t keyIndex) {
    Bytes frame = good;
    frame[frame.size() - 2] = ivLength;
    frame[frame.size() - 1] = keyIndex;
    return frame;
  };
  struct Case {
    const char* name;
    Bytes frame;
  };
  std::vector<Case> cases{
      {"key index 16", withTrailer(12, 16)},
      {"key index 255", withTrailer(12, 255)},
      {"key index without a key", withTrailer(12, 3)},
      {"IV length 11", withTrailer(11, 0)},
      {"IV length 13", withTrailer(13, 0)},
      {"IV length 0", withTrailer(0, 0)},
      {"marked as sent in the clear", concat({hex("78"), payloadBytes(40, 1), toBytes("LK-ROCKS"), hex("00")})},
      {"one byte", hex("78")},
      {"trailer only", hex("78000000000000000000000000000c00")},
      {"one byte short of a tag", concat({hex("78"), payloadBytes(15, 1), payloadBytes(12, 2), hex("0c00")})},
  };
  // Keeps the first `cut` bytes: 1, 4, 7 up to 28. The shortest whole Opus frame is 31 bytes (one
  // clear byte and the 30 that follow the ciphertext), so each of these is too short.
  for (std::size_t cut = 1; cut < 31; cut += 3)
    cases.push_back({"cut", Bytes(good.begin(), good.end() - static_cast<std::ptrdiff_t>(good.size() - cut))});
  // One decryptor takes all the malformed frames in turn, so the good frame opened at the end also
  // shows that none of them left it unable to decrypt.
  FrameDecryptor decryptor(ring, FrameCodec::opus);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.frame.size()));
    EXPECT_EQ(decryptor.decrypt(c.frame), std::nullopt);
  }
  // Empty frames are silence between talk spurts and pass as they are.
  EXPECT_EQ(decryptor.decrypt({}), Bytes{});
  EXPECT_EQ(decryptor.decrypt(good), concat({hex("78"), payloadBytes(100, 2)}));
}

TEST(FrameDrops, FramesOfOtherCodecsWithoutTheirHeaderAreDropped) {
  auto ring = ringWith(kMaterial);
  struct Case {
    const char* name;
    FrameCodec codec;
    Bytes frame;
  };
  // Each frame ends before its clear header is complete, or has no slice to find it by. "h264
  // slice header cut" has the unit byte but lacks the one after it: 5 bytes where 6 are needed.
  const std::vector<Case> cases{
      {"vp8 key frame shorter than its header", FrameCodec::vp8, hex("500300")},
      {"vp8 delta frame of two bytes", FrameCodec::vp8, hex("3102")},
      {"h264 without a slice", FrameCodec::h264, concat({hex("0000000167"), payloadBytes(50, 1)})},
      {"h264 slice header cut", FrameCodec::h264, hex("0000000165")},
      {"h264 without a start code", FrameCodec::h264, payloadBytes(80, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameEncryptor encryptor(ring, c.codec);
    FrameDecryptor decryptor(ring, c.codec);
    // The sender refuses as well: it returns nothing rather than passing the frame on unencrypted.
    EXPECT_EQ(encryptor.encrypt(c.frame), std::nullopt);
    EXPECT_EQ(decryptor.decrypt(c.frame), std::nullopt);
  }
}

TEST(FrameDrops, NothingIsSentOrOpenedWithoutAKey) {
  auto empty = std::make_shared<FrameKeyRing>();
  FrameEncryptor encryptor(empty, FrameCodec::opus);
  EXPECT_EQ(encryptor.encrypt(hex("7801")), std::nullopt);
  // The sender has a key of its own, so the frame is well formed and fails to open only because
  // the receiver's ring is empty.
  FrameEncryptor sender(ringWith(kMaterial), FrameCodec::opus);
  FrameDecryptor decryptor(empty, FrameCodec::opus);
  EXPECT_EQ(decryptor.decrypt(*sender.encrypt(hex("7801"))), std::nullopt);
}

// ---- ratchet and wrong keys ----------------------------------------------------------------

TEST(FrameKeyRatchet, ReceiverFollowsASenderThatRatchetedAhead) {
  Bytes ahead = kMaterial;
  // Three steps ahead of the receiver, which gets there by ratcheting its own material until the
  // frame's tag verifies.
  for (int i = 0; i < 3; ++i) ahead = ratchetFrameKeyMaterial(ahead);
  FrameEncryptor sender(ringWith(ahead), FrameCodec::opus);
  auto receiverKeys = ringWith(kMaterial);
  FrameDecryptor receiver(receiverKeys, FrameCodec::opus);
  const Bytes frame = concat({hex("78"), payloadBytes(80, 6)});
  EXPECT_EQ(receiver.decrypt(*sender.encrypt(frame)), frame);
  // The receiver now holds the sender's key: later frames open at once.
  EXPECT_EQ(receiverKeys->key(0)->aesKey, deriveFrameKey(ahead));
  // Counted after the catch-up, so an unchanged number shows that the next frame used the stored
  // key. Each derivation is 100,000 PBKDF2 iterations, far too slow to repeat for every frame.
  const std::size_t derivations = receiverKeys->derivations();
  EXPECT_EQ(receiver.decrypt(*sender.encrypt(frame)), frame);
  EXPECT_EQ(receiverKeys->derivations(), derivations);
}

TEST(FrameKeyRatchet, AWrongKeyCostsOneChainNotOneDerivationPerFrame) {
  FrameEncryptor stranger(ringWith(toBytes("not the call's key")), FrameCodec::vp8);
  auto keys = ringWith(kMaterial);
  FrameDecryptor decryptor(keys, FrameCodec::vp8);
  const Bytes frame = concat({hex("5003009d012a8002e001"), payloadBytes(700, 2)});
  ASSERT_EQ(decryptor.decrypt(*stranger.encrypt(frame)), std::nullopt);
  const std::size_t afterFirst = keys->derivations();
  // One derivation for setKey, then two for each step of the window: the next material and the AES
  // key made from it.
  EXPECT_EQ(afterFirst, 1 + 2 * FrameKeyRing::kRatchetWindow);
  // Further frames that fail must not walk the chain again, or a participant with the wrong key
  // could keep the receiver busy with every frame it sends.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(decryptor.decrypt(*stranger.encrypt(frame)), std::nullopt);
  EXPECT_EQ(keys->derivations(), afterFirst);
  // The call's own frames still open, with the key unchanged.
  FrameEncryptor member(keys, FrameCodec::vp8);
  EXPECT_EQ(decryptor.decrypt(*member.encrypt(frame)), frame);
  // `member` shares this ring, so its frame would open even if the failed attempts had moved the
  // key along. Comparing with the original derivation is what shows that the key did not move.
  EXPECT_EQ(keys->key(0)->aesKey, deriveFrameKey(kMaterial));
}

TEST(FrameKeyRing, SendsWithTheLastKeySetAndOpensEveryKeyStillHeld) {
  auto keys = ringWith(kMaterial, 0);
  FrameEncryptor encryptor(keys, FrameCodec::opus);
  FrameDecryptor decryptor(keys, FrameCodec::opus);
  const Bytes frame = concat({hex("78"), payloadBytes(30, 8)});
  const Bytes underFirst = *encryptor.encrypt(frame);
  // Index 5 becomes the sending key while index 0 stays in the ring, so frames still on their way
  // under the old key open after the change.
  keys->setKey(toBytes("second key of the call"), 5);
  const Bytes underSecond = *encryptor.encrypt(frame);
  // The last byte of an encrypted frame is its key index, which tells the receiver which of the
  // held keys to try.
  EXPECT_EQ(underFirst.back(), 0);
  EXPECT_EQ(underSecond.back(), 5);
  EXPECT_EQ(decryptor.decrypt(underFirst), frame);
  EXPECT_EQ(decryptor.decrypt(underSecond), frame);
  // Indexes run from 0 to 15. Setting a key outside that range throws, whereas a received frame
  // that names such an index is simply dropped.
  EXPECT_THROW(keys->setKey(kMaterial, 16), std::out_of_range);
}

}  // namespace
}  // namespace plimo
