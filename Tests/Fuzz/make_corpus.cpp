// Writes the seed corpus of every fuzz target: a handful of small inputs per
// target, made with the project's own encoders and the fixed keys, nonces and
// random sources of FuzzSupport, so every run writes the same bytes.
//
//   make_corpus <corpus folder>          replaces each target's seeds
//   make_corpus --check <corpus folder>  fails when the folder differs
//
// The build runs it as `cmake --build --preset asan --target fuzz_corpus`.

#include "FuzzSupport.h"
#include "PlimoCrypto/EncryptedEnvelope.h"
#include "PlimoCrypto/FrameCryptor.h"
#include "PlimoCrypto/GroupCipher.h"
#include "PlimoCrypto/MessagePayload.h"
#include "PlimoCrypto/PairingCrypto.h"
#include "PlimoCrypto/TransportCipher.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoModels/Pairing.h"
#include "PlimoModels/Poll.h"
#include "PlimoModels/Stickers.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using namespace plimo;
using fuzz::Mode;
using fuzz::withMode;

using Seeds = std::map<std::string, Bytes>;  // file name to content

// Passes the view's bytes on unchanged. A bare literal becomes a view by its terminator, so
// content with a zero byte inside needs an explicit length, as the stream in backupSeeds has.
Bytes text(std::string_view s) { return toBytes(s); }

// The plaintext of the raw seeds that holds `marker`.
const Bytes& sealedPlaintextWith(std::string_view marker) {
  // The first match in the list's order wins, so a marker has to be text that only the wanted
  // plaintext holds. The result refers to the list's element and is no copy.
  const auto& all = fuzz::sealedSeedPlaintexts();
  const auto it = std::find_if(all.begin(), all.end(),
                               [&](const Bytes& p) { return toString(p).find(marker) != std::string::npos; });
  // Stops the run instead of inventing a plaintext: raw-mode targets such as fuzz_sealed_prefs
  // fail on anything that opens but is not one of the listed plaintexts.
  if (it == all.end()) throw std::logic_error("no sealed seed plaintext holds " + std::string(marker));
  return *it;
}

// Leaves every optional part unset, and callers assign the ones they need afterwards. The caller
// supplies the cid so that no random one enters the corpus.
MessagePayload payload(PayloadKind kind, std::string body, std::string cid) {
  return MessagePayload(kind, std::move(body), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::move(cid), std::nullopt, false);
}

// One poll behind three seeds: its wire form and its stored form in pollSeeds, and the poll
// message in messagePayloadSeeds.
ChatPoll chatPoll() {
  return ChatPoll{"0000000a-0000-4000-8000-000000000001", "Куда идём?", "single",
                  {{"o1", "В кино"}, {"o2", "В театр"}}};
}

Seeds jsonSeeds() {
  return {
      {"all-types", text(R"({"a":1,"b":-1,"c":0,"d":-0,"e":1.5,"f":1e2,"g":true,"h":null,"i":"x","j":[],"k":{}})")},
      {"number-edges", text(R"([9223372036854775807,18446744073709551615,18446744073709551616,-9223372036854775809,1e400,-0.0])")},
      {"strings", text(R"(["\u00e9\ud83d\ude00","\/","\b\f\n\r\t","é😀","\u0000"])")},
      {"duplicate-keys", text(R"({"dup":1,"dup":{"x":[1,{"y":2}]}})")},
      {"nested", text(std::string(40, '[') + "1" + std::string(40, ']'))},
      {"bom-and-space", text("\xEF\xBB\xBF \n\t{\"bom\":[1 , 2]}\r\n")},
      {"lone-surrogate", text(R"(["\ud800"])")},
      {"trailing-comma", text(R"({"a":1,})")},
  };
}

Seeds base64Seeds() {
  // Valid and broken forms side by side. unicode-space wraps its text in an em space and a
  // no-break space, which a trim limited to ASCII would leave in place. bad-padding has a single
  // data character, whose 6 bits cannot fill a byte.
  return {
      {"padded", text("AAECAwQFBgcICQ==")},
      {"unpadded-url-safe", text("-_-_AAEC")},
      {"mixed-alphabets", text("+/-_")},
      {"surrounded", text("\n QUJD \t")},
      {"unicode-space", text("\xE2\x80\x83QUJD\xC2\xA0")},
      {"bad-padding", text("A===")},
  };
}

Seeds linkSeeds() {
  // A fixed key shared by the track, playlist and share links; the group invite carries
  // fuzz::groupKey() instead.
  const Bytes key = fuzz::fixedBytes("playlist key", 32);
  // Links stand alone, after other text and before a line break with more text, so that finding
  // where a link starts and ends is covered as well as reading it. The last row has the scheme
  // with nothing usable behind it.
  return {
      {"channel", text("plimo://channel/0f4e2c1a-7b3d-4c9e-a1f2-3d4e5f6a7b8c")},
      {"channel-post", text("plimo://channel/abc/post/p%20one")},
      {"handle", text("plimo://Plimo-News")},
      {"handle-post", text("plimo://plimo_news/42")},
      {"group-invite", text("Заходи: plimo://group-invite/AbC-_12?k=" + GroupCipher::encodeKey(fuzz::groupKey()))},
      {"channel-invite", text("plimo://channel-invite/Zx9_-a\nи ещё текст")},
      {"track", text(MusicLink::trackBody("tr4ck", key, "Песня", std::string("Автор"), false, 185000))},
      {"playlist", text(MusicLink::inviteBody("pl4y", key, "Микс", 3, true, std::string("DJ")))},
      {"share", text(MusicLink::shareURL("https://api.plimo.app/v1", "sh4re", key))},
      {"plain-text", text("просто текст без ссылок /p/ и plimo://")},
  };
}

Seeds pairingSeeds() {
  const PairingOffer offer("pairing-id_0", base64Encode(fuzz::fixedBytes("mac public", 32)), fuzz::pairingNonceB64(),
                           "fuzz-host");
  // Only the shape matters here: the sealed field is plain text in base64 and will not open.
  // pairingTransportSeeds makes an envelope with real ciphertext.
  const PairingEnvelope envelope{base64Encode(fuzz::fixedBytes("phone public", 32)), base64Encode(text("sealed"))};
  return {
      {"offer", text(json::dump(offer.toJson()))},
      {"envelope", text(json::dump(envelope.toJson()))},
      {"grant", sealedPlaintextWith("deviceToken")},
      {"grant-null-options", text(R"({"v":2,"deviceToken":"t","sessionID":"s","userID":"u","selfDisplayName":"","backupKeyB64":"","playlistWrapKeyB64":null})")},
  };
}

Seeds pollSeeds() {
  // server-poll lists position 1 before position 0, which gives the sorted-options check something
  // to sort. Its votes, 2 + 1, equal the 3 voters, so checkPercents goes on to the sum: two thirds
  // and one third rounded down make 66 + 33 = 99, yet the shares must total 100. In
  // server-poll-multiple the votes are 2 + 2 = 4 for 2 voters, so checkPercents returns before the
  // sum.
  return {
      {"server-poll",
       text(R"({"id":"p1","question":"Q","mode":"single","author_user_id":"bob","options":[{"id":"b","label":"B","position":1},{"id":"a","label":"A","position":0}],"my_option_ids":["a"],"voter_count":3,"results":[{"option_id":"a","count":2},{"option_id":"b","count":1}],"anonymous":false,"is_quiz":true,"correct_option_id":"a","explanation":"E","closes_at":"2026-09-29T12:00:00Z","closed":false})")},
      {"server-poll-multiple",
       text(R"({"id":"p2","mode":"multiple","options":[{"id":"a","label":"A","position":0},{"id":"b","label":"B","position":1}],"voter_count":2,"results":[{"option_id":"a","count":2},{"option_id":"b","count":2}]})")},
      {"chat-poll-wire", text(json::dump(chatPoll().wire()))},
      {"chat-poll-stored", text(json::dump(chatPoll().toJson()))},
  };
}

Seeds stickerSeeds() {
  // 36 characters long, the length checkCustomEmoji demands of an id it reads back.
  const std::string id = "0f4e2c1a-7b3d-4c9e-a1f2-3d4e5f6a7b8c";
  // sticker-message names a pack because checkStickerMessage returns before its
  // write-and-parse-again step when there is none. Its origin has to stay equal to kOrigin in
  // fuzz_sticker_text.cpp, which is the one that target parses with. big-emoji ends in a thumb
  // with a skin tone, two code points that form one character.
  return {
      {"sticker-message", text(StickerMessage::build(id, std::string("🐱"), "1a2b3c4d-0000-4000-8000-00000000000e",
                                                     true, "https://api.plimo.app"))},
      {"custom-emoji", text("Привет " + PackEmoji::encode(id, std::string("😺")) + " и ещё")},
      {"big-emoji", text("😀👍🏽")},
      {"keycap-and-flag", text("1️⃣🇷🇺")},
      {"plain", text("Стикер")},
  };
}

Seeds messagePayloadSeeds() {
  // One seed with media, caption, reply and forward together, so a single input reaches the
  // reading of all four.
  MessagePayload image = payload(PayloadKind::image, "", "00000000-0000-4000-8000-000000000002");
  image.media = MediaPayload{"blob-1", fuzz::fixedBytes("media key", 32), fuzz::fixedBytes("media iv", 12),
                             "image/png", 2048, 1200, std::vector<double>{0.0, 0.5, 1.0}, 640, 480};
  image.caption = "подпись";
  image.reply = ReplyPayload{"srv:9", "цитата", "text", true, std::string("Боб")};
  image.forwardedFrom = ForwardPayload{"Кэрол"};
  MessagePayload pollMessage = payload(PayloadKind::poll, "", "00000000-0000-4000-8000-000000000003");
  pollMessage.poll = chatPoll();
  // Session-setup messages serve as carriers here: this one for a resend range, the next for a
  // note.
  MessagePayload resend = MessagePayload::sessionSetup();
  resend.resendFromMs = 1000;
  resend.resendToMs = 2000;
  MessagePayload note = MessagePayload::sessionSetup();
  note.silent = true;
  // The note is itself a complete encoded payload, so this seed holds one payload inside another.
  note.note = payload(PayloadKind::text, "заметка", "00000000-0000-4000-8000-000000000004").encode();
  // unknown-members adds a member named future and writes a number with an exponent. plain-text
  // ends in the byte 0xff, which cannot occur in UTF-8, so it is neither JSON nor valid text.
  return {
      {"text", payload(PayloadKind::text, "привет", "00000000-0000-4000-8000-000000000001").encode()},
      {"image-reply-forward", image.encode()},
      {"poll", pollMessage.encode()},
      {"revoke", MessagePayload::revokeMessage("00000000-0000-4000-8000-000000000001").encode()},
      {"resend-request", resend.encode()},
      {"note", note.encode()},
      {"unknown-members", text(R"({"v":2,"kind":"sticker","body":"x","at":1.5e3,"future":{"a":[1]}})")},
      {"plain-text", text("не JSON \xff")},
  };
}

Seeds envelopeSeeds() {
  const auto& talk = fuzz::conversation();
  Seeds seeds;
  // Sealed seeds carry plaintext, raw seeds a finished envelope. withMode marks which of the two
  // the input is.
  seeds["sealed-text"] = withMode(Mode::sealed, talk.plaintexts[0]);
  seeds["sealed-empty"] = withMode(Mode::sealed, Bytes{});
  // The number in the name is the message's index in fromAlice, so raw-a0 is her first message. A
  // message added to the conversation brings its own seed.
  for (std::size_t i = 0; i < talk.fromAlice.size(); ++i) {
    const RatchetMessage& m = talk.fromAlice[i];
    seeds["raw-a" + std::to_string(i)] = withMode(
        Mode::raw, EncryptedEnvelope::makeData(m.nonce, m.ciphertext, m.header.dhPub, m.header.pn, m.header.mn).encode());
  }
  const RatchetMessage& first = talk.fromAlice[0];
  // Borrows the first message's nonce, ciphertext and ratchet key, while the remaining key fields
  // are fixed bytes that come from no handshake. It shows the layout of an init envelope.
  seeds["raw-init"] = withMode(Mode::raw, EncryptedEnvelope::makeInit(fuzz::fixedBytes("ek", 32), 7, 11, first.nonce,
                                                                      first.ciphertext, first.header.dhPub, 0, 0,
                                                                      fuzz::fixedBytes("ssp", 32))
                                              .encode());
  seeds["raw-version-1"] = withMode(Mode::raw, text(R"({"v":1,"t":"init","n":"AAAA","ct":"AAAA","ek":"AAAA","spk":1})"));
  return seeds;
}

Seeds ratchetStateSeeds() {
  const auto& talk = fuzz::conversation();
  // Matched to bobStates by position: entry i names state i. The two lists have to keep the same
  // order, and a state added to the conversation needs a name here, since the loop below runs to
  // the end of bobStates.
  const char* names[] = {"bob-start", "bob-after-a0", "bob-skipped-a1", "bob-answered"};
  Seeds seeds;
  for (std::size_t i = 0; i < talk.bobStates.size(); ++i) seeds[names[i]] = text(json::dump(talk.bobStates[i].toJSON()));
  seeds["alice-start"] = text(json::dump(talk.aliceStart.toJSON()));
  return seeds;
}

Seeds sealedBlobSeeds() {
  // The raw literals supply {"k":" and "} around the key text, giving the one-member object that
  // checkShare in fuzz_sealed_blob.cpp reads.
  const Bytes share = text(R"({"k":")" + GroupCipher::encodeKey(fuzz::groupKey()) + R"("})");
  // The raw rows open in the target, which then requires fuzz::isSealedSeedPlaintext to accept
  // what came out. Both the share and the empty plaintext therefore have to be ones it knows, and
  // changing the share here alone would make the seed fail.
  return {
      {"sealed-share", withMode(Mode::sealed, share)},
      {"raw-share", withMode(Mode::raw, text(fuzz::sealBlob(share)))},
      {"raw-empty", withMode(Mode::raw, text(fuzz::sealBlob(Bytes{})))},
  };
}

Seeds groupCipherSeeds() {
  const Bytes message = payload(PayloadKind::text, "в группу", "00000000-0000-4000-8000-0000000000aa").encode();
  // The first two raw rows seal the same message with the same key and nonce and differ only in
  // the epoch, 1 against 5. The fixed nonce makes each run give the same bytes, which --check
  // depends on.
  return {
      {"sealed-text", withMode(Mode::sealed, message)},
      {"raw-epoch-1", withMode(Mode::raw, GroupCipher::seal(message, fuzz::groupKey(), 1, fuzz::fixedNonce()))},
      {"raw-epoch-5", withMode(Mode::raw, GroupCipher::seal(message, fuzz::groupKey(), 5, fuzz::fixedNonce()))},
      {"raw-empty", withMode(Mode::raw, GroupCipher::seal(Bytes{}, fuzz::groupKey(), 2, fuzz::fixedNonce()))},
  };
}

Seeds frameCryptorSeeds() {
  // The codec byte, then the frame: opus 0, vp8 1, h264 2, av1 3.
  const auto frame = [](std::uint8_t codec, std::string_view hexFrame) {
    Bytes bytes;
    hexDecode(hexFrame, bytes);
    // Added after decoding, so the hex strings below hold the frame alone and can serve frame()
    // and encrypted() alike.
    bytes.insert(bytes.begin(), codec);
    return bytes;
  };
  // One ring for all the encrypted rows, given its key before the first encryptor is made from it.
  auto keys = std::make_shared<FrameKeyRing>();
  keys->setKey(fuzz::frameKeyMaterial());
  // The codec comes in twice, as the enum for the encryptor and as the byte written in front. The
  // two have to agree, as FrameCodec::h264 does with 2, or the seed would announce another codec
  // than the one it was encrypted for.
  const auto encrypted = [&](FrameCodec codec, std::uint8_t codecByte, std::string_view hexFrame) {
    // A new encryptor for each seed: nothing it keeps between frames carries over, so adding or
    // moving a row leaves the bytes of the others alone.
    FrameEncryptor encryptor(keys, codec, fuzz::frameIvPrefix());
    Bytes plain;
    hexDecode(hexFrame, plain);
    // The result is used directly, so each hex frame has to be one the encryptor accepts for its
    // codec.
    Bytes bytes = *encryptor.encrypt(plain);
    bytes.insert(bytes.begin(), codecByte);
    return bytes;
  };
  constexpr std::string_view opus = "78a1b2c3d4e5f60718293a4b5c6d7e8f";
  constexpr std::string_view vp8Key = "5003009d012a8002e001aabbccddeeff00112233";
  constexpr std::string_view vp8Delta = "31020000ff00ee";
  constexpr std::string_view h264 = "00000001674280290000000168ce3c8000000165888400000100000002";
  // raw-clear-marker is the raw row built with frame(), so its bytes reach the target as written,
  // without having passed through an encryptor.
  return {
      {"sealed-opus", withMode(Mode::sealed, frame(0, opus))},
      {"sealed-vp8-key", withMode(Mode::sealed, frame(1, vp8Key))},
      {"sealed-h264", withMode(Mode::sealed, frame(2, h264))},
      {"raw-opus", withMode(Mode::raw, encrypted(FrameCodec::opus, 0, opus))},
      {"raw-vp8-key", withMode(Mode::raw, encrypted(FrameCodec::vp8, 1, vp8Key))},
      {"raw-vp8-delta", withMode(Mode::raw, encrypted(FrameCodec::vp8, 1, vp8Delta))},
      {"raw-h264", withMode(Mode::raw, encrypted(FrameCodec::h264, 2, h264))},
      {"raw-av1", withMode(Mode::raw, encrypted(FrameCodec::av1, 3, "0a0b0c0d"))},
      {"raw-clear-marker", withMode(Mode::raw, frame(0, "78010203044c4b2d524f434b5300"))},
  };
}

Seeds backupSeeds() {
  const Bytes* manifest = &sealedPlaintextWith("generation_id");
  // The explicit length of 6 keeps the leading zero bytes. A view made from the bare literal would
  // end at the first of them and be empty.
  const Bytes stream = toBytes(std::string_view("\0\0\0\2{}", 6));
  // sealed-manifest and raw-manifest hold the same plaintext, once as it is and once already
  // sealed. The chunk rows cover a first chunk with content and a following one without.
  return {
      {"sealed-manifest", withMode(Mode::sealed, *manifest)},
      {"raw-manifest", withMode(Mode::raw, fuzz::sealBackupManifest(*manifest))},
      {"raw-chunk-0", withMode(Mode::raw, fuzz::sealBackupChunk(stream, 0, 3))},
      {"raw-chunk-1-empty", withMode(Mode::raw, fuzz::sealBackupChunk(Bytes{}, 1, 3))},
  };
}

Seeds pairingTransportSeeds() {
  const Bytes* grant = &sealedPlaintextWith("deviceToken");
  // The phone's side of the agreement gives the computer's key.
  const auto macPrivate = crypto::X25519PrivateKey::fromRaw(fuzz::pairingMacPrivate());
  const auto phonePrivate = crypto::X25519PrivateKey::fromRaw(fuzz::pairingPhonePrivate());
  // X25519 gives both sides the same secret, so the phone's private key with the computer's public
  // key leads to the key the computer derives from its private key and the phone's public key. The
  // pairing nonce goes in too, and a different one on either side would break the match.
  const Bytes key = PairingCrypto::deriveTransportKey(phonePrivate, base64Encode(macPrivate.publicKey().raw()),
                                                      fuzz::pairingNonceB64());
  // The envelope has a single field for the sealed bytes, hence the combined form;
  // sealedPrefsSeeds keeps nonce and ciphertext apart.
  const Bytes sealed = crypto::aesGcmSeal(key, *grant, {}, fuzz::fixedNonce()).combined();
  // Carries the phone's public key, the half the computer needs to derive the same key.
  const PairingEnvelope envelope{base64Encode(phonePrivate.publicKey().raw()), base64Encode(sealed)};
  // In raw-slot-bad-key the public key decodes to 3 bytes where X25519 takes 32.
  return {
      {"sealed-grant", withMode(Mode::sealed, *grant)},
      {"raw-slot", withMode(Mode::raw, text(json::dump(envelope.toJson())))},
      {"raw-slot-bad-key", withMode(Mode::raw, text(R"({"phoneEphemeralPubB64":"AAAA","sealedB64":"AAAA"})"))},
  };
}

Seeds sealedPrefsSeeds() {
  const Bytes* prefs = &sealedPlaintextWith("folders");
  const auto box = crypto::aesGcmSeal(fuzz::prefsKey(), *prefs, {}, fuzz::fixedNonce());
  // The braces make a vector of one element, the nonce length; parentheses would make that many
  // zero bytes. The target reads this byte modulo 16, so a length of 12 stays 12, while 16 would
  // read as 0.
  Bytes raw{static_cast<std::uint8_t>(crypto::kGcmNonceSize)};
  raw.insert(raw.end(), box.nonce.begin(), box.nonce.end());
  // The tag has to come last: after a successful open, the target cuts the final kGcmTagSize bytes
  // off as the tag and decrypts again to compare the plaintext.
  const Bytes sealed = box.ciphertextAndTag();
  raw.insert(raw.end(), sealed.begin(), sealed.end());
  // sealed-list is well-formed JSON but an array and not an object, for the path where decryption
  // succeeds and the content has the wrong shape.
  return {
      {"sealed-prefs", withMode(Mode::sealed, *prefs)},
      {"sealed-list", withMode(Mode::sealed, text(R"([1,2])"))},
      {"raw-prefs", withMode(Mode::raw, raw)},
  };
}

Seeds syncDispatchSeeds() {
  // Builds the object the dispatch target expects, with type as a string at the top level. That
  // target returns early on anything but an object, and it checks the routing by this type.
  const auto frame = [](const char* type, Json payload) {
    return text(json::dump(Json{{"type", type}, {"payload", std::move(payload)}}));
  };
  const auto& talk = fuzz::conversation();
  const RatchetMessage& m = talk.fromAlice[0];
  // A real ratchet message from the fixed conversation, encoded as an envelope and then in base64,
  // so the frame carries a ciphertext that reads as an envelope.
  const std::string ciphertext =
      base64Encode(EncryptedEnvelope::makeData(m.nonce, m.ciphertext, m.header.dhPub, m.header.pn, m.header.mn).encode());
  // The ids meet what heldMessages() in fuzz_sync_dispatch.cpp puts in place: bob has the thread
  // peer:bob, g1 is group:g1, and the revoked message 7 is one bob sent. With other ids these
  // frames would find nothing to act on. The call row is written out by hand because it has a ts
  // member beside the payload, which frame() cannot add. new-message-group has a sent_at that is
  // no date.
  return {
      {"ping", frame("ping", Json::object())},
      {"new-message", frame("new_message", {{"message_id", "m1"}, {"sender_id", "bob"}, {"ciphertext", ciphertext},
                                            {"signal_message_type", 2}, {"sent_at", "2026-09-29T12:00:00.123456Z"},
                                            {"sender_device_id", "d1"}, {"recipient_device_id", "d2"}})},
      {"new-message-group", frame("new_message", {{"message_id", "m2"}, {"sender_id", "carol"}, {"ciphertext", "e30="},
                                                  {"signal_message_type", 0}, {"sent_at", "x"}, {"group_id", "g1"}})},
      {"delivered", frame("message_delivered", {{"message_id", "1"}})},
      {"read", frame("messages_read", {{"reader_id", "bob"}})},
      {"thread-read", frame("thread_read", {{"peer_user_id", "bob"}, {"group_id", "g1"}})},
      {"reaction", frame("message_reaction", {{"message_id", "3"}, {"actor_user_id", "alice"}, {"emoji", "🔥"},
                                              {"peer_user_id", "bob"}})},
      {"revoked", frame("message_revoked", {{"message_id", "7"}, {"actor_user_id", "bob"}})},
      {"typing", frame("typing_update", {{"actor_user_id", "bob"}, {"kind", "clear"}})},
      {"presence", frame("presence_changed", {{"user_id", "bob"}, {"online", false},
                                              {"last_seen_at", "2024-01-31T23:59:59.123456+03:00"}})},
      {"presence-snapshot", frame("presence_snapshot", {{"presence", {{"bob", {{"online", true}}}}}})},
      {"group-key", frame("group_changed", {{"kind", "keys"}, {"group_id", "g1"}})},
      {"channel-post", frame("channel_post", {{"channel_id", "c1"}, {"post_id", "p1"}})},
      {"comments", frame("channel_comments_changed", {{"post_id", "p1"}})},
      {"announcements", frame("announcements_changed", Json::object())},
      {"playlist", frame("playlist_updated", {{"playlist_id", "pl1"}})},
      {"prefs", frame("sealed_prefs_updated", Json::object())},
      {"story", frame("story_posted", {{"user_id", "bob"}})},
      {"call", text(R"({"type":"incoming_call","ts":1.5,"payload":{"call_id":"c","from":"bob"}})")},
      {"group-event", frame("group_event", {{"group_id", "g1"}, {"event", "joined"}})},
      {"group-call", frame("group_call_updated", {{"group_id", "g1"}})},
      {"revoked-session", frame("session_revoked", Json::object())},
  };
}

// ---- animated PNG stickers ------------------------------------------------------

// Animated PNGs written chunk by chunk (zlib compresses and checksums), in
// 8-bit RGBA: each frame is one colour at an offset of the canvas.
struct ApngFrameSeed {
  // In the order the fcTL chunk stores them, which apng() relies on when it writes the four in one
  // loop.
  std::uint32_t width, height, x, y;
  std::array<std::uint8_t, 4> rgba;
  // The APNG codes. Dispose: 0 leaves the frame, 1 clears its area, 2 restores what was there
  // before. Blend: 0 replaces the pixels, 1 draws over them using alpha.
  std::uint8_t dispose = 0, blend = 0;
};

// PNG stores integers with the highest byte first: 258 comes out as 0, 0, 1, 2. The cast keeps the
// low 8 bits of each shifted value.
void putBE32(Bytes& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(std::uint8_t(v >> shift));
}

// The length counts the body alone, while the checksum covers type and body but not the length.
// That is why the two are joined before crc32 runs. An empty IEND still takes 12 bytes: 4 of
// length, 4 of type, 4 of checksum.
void pngChunk(Bytes& out, std::string_view type, const Bytes& body) {
  putBE32(out, std::uint32_t(body.size()));
  Bytes typed(type.begin(), type.end());
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  putBE32(out, std::uint32_t(crc32(0L, typed.data(), uInt(typed.size()))));
}

Bytes compressedPixels(const ApngFrameSeed& f) {
  Bytes raw;
  // Each row is one filter byte and 4 bytes per pixel, so an 8 by 8 frame gives 8 * (1 + 32) = 264
  // bytes before compression.
  for (std::uint32_t y = 0; y < f.height; ++y) {
    raw.push_back(0);  // no filter
    for (std::uint32_t x = 0; x < f.width; ++x) raw.insert(raw.end(), f.rgba.begin(), f.rgba.end());
  }
  // Goes into compress2 as the room available and comes back as the size written. compressBound is
  // the worst case, so the buffer suffices for any frame.
  uLongf length = compressBound(uLong(raw.size()));
  Bytes packed(length);
  if (compress2(packed.data(), &length, raw.data(), uLong(raw.size()), 9) != Z_OK)
    throw std::runtime_error("zlib could not compress a seed frame");
  // Drops the unused end of the buffer, which would otherwise be written into the chunk as pixel
  // data.
  packed.resize(length);
  return packed;
}

Bytes apng(std::uint32_t width, std::uint32_t height, const std::vector<ApngFrameSeed>& frames) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  putBE32(header, width);
  putBE32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  pngChunk(out, "IHDR", header);
  Bytes control;
  // The frame count, followed by the number of plays, where 0 means repeat without end.
  putBE32(control, std::uint32_t(frames.size()));
  putBE32(control, 0);
  pngChunk(out, "acTL", control);
  // One counter for fcTL and fdAT together, as APNG requires. Three frames give fcTL 0, fcTL 1,
  // fdAT 2, fcTL 3, fdAT 4; the IDAT of the first frame has no number.
  std::uint32_t sequence = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const ApngFrameSeed& f = frames[i];
    Bytes fc;
    putBE32(fc, sequence++);
    for (std::uint32_t v : {f.width, f.height, f.x, f.y}) putBE32(fc, v);
    fc.insert(fc.end(), {0, 1, 0, 10, f.dispose, f.blend});  // 1/10 s
    pngChunk(out, "fcTL", fc);
    // The first frame's pixels go into IDAT, so a reader that knows only plain PNG still finds an
    // image. Later frames use fdAT, which such a reader skips.
    if (i == 0) {
      pngChunk(out, "IDAT", compressedPixels(f));
    } else {
      Bytes fd;
      // The number opens the chunk body, ahead of the pixels, and so falls under the chunk's
      // checksum.
      putBE32(fd, sequence++);
      const Bytes pixels = compressedPixels(f);
      fd.insert(fd.end(), pixels.begin(), pixels.end());
      pngChunk(out, "fdAT", fd);
    }
  }
  pngChunk(out, "IEND", {});
  return out;
}

Seeds animatedPngSeeds() {
  const std::array<std::uint8_t, 4> red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 128};
  std::vector<ApngFrameSeed> tiny;
  // Sixty single pixels down the diagonal, from (0, 0) to (59, 59), half transparent and drawn
  // over what is there.
  for (std::uint32_t i = 0; i < 60; ++i) tiny.push_back({1, 1, i, i, blue, 0, 1});
  // In composed the second frame ends exactly on the canvas edge, 6 + 2 = 8, and the frames use
  // all three dispose codes. In outside-the-canvas the second one reaches 2 + 4 = 6 on a canvas of
  // 4. many-tiny-frames stores 60 pixels, but a full RGBA canvas is 2048 * 2048 * 4 bytes = 16
  // MiB, so a reader keeping one per frame would need 960 MiB.
  return {
      {"composed", apng(8, 8, {{8, 8, 0, 0, red}, {2, 2, 6, 6, green, 1, 0}, {4, 4, 0, 0, blue, 2, 1}})},
      {"outside-the-canvas", apng(4, 4, {{4, 4, 0, 0, red}, {4, 4, 2, 2, green}})},
      // A canvas whose sides multiply past any integer.
      {"largest-canvas", apng(0xFFFFFFFFu, 0xFFFFFFFFu, {{1, 1, 0, 0, red}})},
      // A large canvas and many frames of one pixel.
      {"many-tiny-frames", apng(2048, 2048, tiny)},
  };
}

// The key is both the folder name below the corpus root and the name in messages. A new target
// needs a row here: main visits only these folders, so any other folder is neither written nor
// reported by --check.
const std::map<std::string, Seeds (*)()>& targets() {
  static const std::map<std::string, Seeds (*)()> all{
      {"json", jsonSeeds},
      {"base64", base64Seeds},
      {"links", linkSeeds},
      {"pairing", pairingSeeds},
      {"poll", pollSeeds},
      {"sticker_text", stickerSeeds},
      {"message_payload", messagePayloadSeeds},
      {"envelope", envelopeSeeds},
      {"ratchet_state", ratchetStateSeeds},
      {"sealed_blob", sealedBlobSeeds},
      {"group_cipher", groupCipherSeeds},
      {"backup", backupSeeds},
      {"pairing_transport", pairingTransportSeeds},
      {"sealed_prefs", sealedPrefsSeeds},
      {"frame_cryptor", frameCryptorSeeds},
      {"sync_dispatch", syncDispatchSeeds},
      {"animated_png", animatedPngSeeds},
  };
  return all;
}

// Tells a file that cannot be opened (nullopt) from an empty one (empty Bytes), so check() reports
// a missing file even where the seed itself is empty.
std::optional<Bytes> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names every difference between the folder and the seeds; true when none.
bool check(const std::filesystem::path& folder, const std::string& target, const Seeds& seeds) {
  // Cleared at the first difference, but the loops go on, so one run lists them all.
  bool same = true;
  std::set<std::string> present;
  // directory_iterator throws on a folder that does not exist. With this test the set stays empty
  // and each seed is reported as missing.
  if (std::filesystem::is_directory(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) present.insert(entry.path().filename());
  }
  for (const auto& [name, content] : seeds) {
    if (readFile(folder / name) != content) {
      std::fprintf(stderr, "%s/%s is missing or differs\n", target.c_str(), name.c_str());
      same = false;
    }
    // Taken out even when the content differs, so a file is reported once. What is left in the set
    // afterwards has no seed of that name.
    present.erase(name);
  }
  for (const auto& extra : present) {
    std::fprintf(stderr, "%s/%s is not made by the generator\n", target.c_str(), extra.c_str());
    same = false;
  }
  return same;
}

void write(const std::filesystem::path& folder, const Seeds& seeds) {
  // Clears out seeds that were renamed or dropped, which check() would report as extra. Everything
  // else in the folder goes too, including inputs a fuzzer run saved there.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const auto& [name, content] : seeds) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool checking = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !checking) {
    std::fprintf(stderr, "usage: %s [--check] <corpus folder>\n", argv[0]);
    return 2;
  }
  // The folder is the last argument in both forms of the command.
  const std::filesystem::path root = argv[argc - 1];
  bool ok = true;
  for (const auto& [target, make] : targets()) {
    // Made before write() empties the folder, so an exception while building the seeds leaves that
    // target's old files in place.
    const Seeds seeds = make();
    // check() stands before && ok so that it runs for each target even after an earlier one has
    // failed; the other way round, the first failure would silence the rest.
    if (checking)
      ok = check(root / target, target, seeds) && ok;
    else
      write(root / target, seeds);
  }
  if (!ok) std::fprintf(stderr, "regenerate with: cmake --build --preset asan --target fuzz_corpus\n");
  // 1 means that the corpus differs; 2, returned above, means wrong arguments.
  return ok ? 0 : 1;
}
