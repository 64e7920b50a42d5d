// Message previews, reply quotes, error phrases and the comparison key of a
// message.

#include "PlimoCrypto/BackupCrypto.h"
#include "PlimoCrypto/CryptoError.h"
#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoCrypto/EncryptedEnvelope.h"
#include "PlimoCrypto/GroupCipher.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoCrypto/SealedBlob.h"
#include "PlimoMac/Engine/DeviceIdentity.h"
#include "PlimoMac/Engine/DirectMessengerError.h"
#include "PlimoMac/Room/RoomSignalClient.h"
#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Services/Calls/CallRoom.h"
#include "PlimoMac/Services/Media/VideoPrep.h"
#include "PlimoMac/Services/Music/AudioOutput.h"
#include "PlimoMac/Services/Music/MusicError.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoStore/Keychain.h"
#include "PlimoStore/LocalStore.h"
#include "PlimoStore/SQLite.h"
#include "PlimoTransport/WebSocketClient.h"
#include "PlimoMac/Engine/GroupMessenger.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoModels/Stickers.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/APIError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <typeinfo>

using namespace plimo;

namespace {

// Pins down the exact Russian wording and the strings that the texts functions derive from
// messages and errors: previews, reply quotes, error phrases and the shape key. Small builders
// make messages with only the fields a case needs, and tables of input and expected output run
// through one function at a time. For errors, one list of stored exceptions is rethrown item by
// item and caught as std::exception, so describe has to tell them apart from the base reference
// alone. The tests share no mutable state and can run in any order. Most expectations are literal,
// so a change of wording must be made here too.
ChatMessage withKind(MessageKind kind, std::string body) {
  ChatMessage m;
  m.id = MessageID("srv:1");
  m.threadID = ThreadID("peer:u");
  m.kind = kind;
  m.body = std::move(body);
  return m;
}

ChatMessage withMedia(MessageKind kind, std::optional<std::string> fileName) {
  // The body stays empty, so a preview can come only from the file name or from the fallback label
  // of the kind. A missing name (nullopt) and an empty one are separate inputs, and both must lead
  // to the fallback.
  ChatMessage m = withKind(kind, "");
  MediaRef media;
  media.blobID = "b";
  media.fileName = std::move(fileName);
  m.media = media;
  return m;
}

ChatMessage withPoll(std::string question) {
  // The kind stays text; only the poll field set below marks the message as a poll. The question
  // is copied into the body here and moved into the poll afterwards, so swapping the two steps
  // would leave the body with a moved-from string.
  ChatMessage m = withKind(MessageKind::text, question);
  ChatPoll poll;
  poll.pollID = "p1";
  poll.question = std::move(question);
  m.poll = poll;
  return m;
}

}  // namespace

TEST(StateTexts, PreviewByKindAndContent) {
  // Sticker, pack emoji and track bodies come from the models' own encoders instead of being
  // spelled out, so the table keeps testing recognition if a link format changes.
  const std::string origin = StickerFiles::origin();
  const std::string sticker = StickerMessage::build("2f6f5d3c-1b9e-4b1a-9d3e-6a8b7c5d4e3f", std::string("😀"),
                                                    "8e7d6c5b-4a39-4827-9615-0a1b2c3d4e5f", false, origin);
  // The leading "ok " shows that a pack emoji is replaced inside its text: the expected preview is
  // "ok 🙂", whereas a sticker body as a whole turns into one label.
  const std::string packEmoji = "ok " + PackEmoji::encode("2f6f5d3c-1b9e-4b1a-9d3e-6a8b7c5d4e3f", std::string("🙂"));
  // The expected value for this body is itself computed with listPreview, so its row checks that
  // preview hands tracks over to MusicLink, not how the result is worded. The body must be one
  // that MusicLink::parse accepts, because the table dereferences the result.
  const std::string track = MusicLink::trackBody("tok_1", {}, "Song", std::string("Band"), true, 185000);

  // A text message is judged by its content: an invite link in the middle of a sentence replaces
  // the whole preview with a label, while a link to a channel post is left as typed. Other kinds
  // differ in what they do with the body: voice and file ignore it, an image shows it as a caption
  // and falls back to "Фото" when it is empty. Blank counts as missing, so a poll question of " \n
  // " gives "Опрос" and a file name of " \n" gives "Файл".
  const std::vector<std::pair<ChatMessage, std::string>> cases = {
      {withPoll("  Куда идём?\n"), "Куда идём?"},
      {withPoll(" \n "), "Опрос"},
      {withKind(MessageKind::text, "join plimo://channel-invite/T0k_-x now"), "Приглашение в канал"},
      {withKind(MessageKind::text, "join plimo://group-invite/Ab_9-x?v=1&k=KEY"), "Приглашение в группу"},
      {withKind(MessageKind::text, track), MusicLink::parse(track)->listPreview()},
      {withKind(MessageKind::text, sticker), "Стикер"},
      {withKind(MessageKind::text, packEmoji), "ok 🙂"},
      {withKind(MessageKind::text, "plimo://channel/news/post/p1"), "plimo://channel/news/post/p1"},
      {withKind(MessageKind::text, "просто текст"), "просто текст"},
      {withKind(MessageKind::voice, "ignored"), "Голосовое сообщение"},
      {withKind(MessageKind::image, ""), "Фото"},
      {withKind(MessageKind::image, "подпись"), "подпись"},
      {withKind(MessageKind::file, "x"), "Файл"},
      {withMedia(MessageKind::file, std::nullopt), "Файл"},
      {withMedia(MessageKind::file, std::string("report.pdf")), "report.pdf"},
      // A peer's file sent without a name arrives with an empty one.
      {withMedia(MessageKind::file, std::string()), "Файл"},
      {withMedia(MessageKind::file, std::string(" \n")), "Файл"},
      {withKind(MessageKind::videoCircle, ""), "Видеосообщение"},
      {withKind(MessageKind::audioTrack, "🎵 трек"), "🎵 трек"},
      {withKind(MessageKind::playlistCard, "card"), "card"},
      {withKind(MessageKind::system, "Вы вступили по ссылке"), "Вы вступили по ссылке"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every wrong row. The printed
  // body identifies the row; for rows with an empty body the two compared values have to do.
  for (const auto& [message, expected] : cases)
    EXPECT_EQ(texts::preview(message), expected) << message.body;
}

TEST(StateTexts, ReplyQuoteKeepsWholeCharactersUpTo120) {
  // 119 letters, then a family emoji of several code points joined by ZWJ:
  // the 120th character must come whole, not cut inside.
  const std::string family = "👨‍👩‍👧‍👦";
  // This makes 119 + 1 + 4 = 124 visible characters, of which the quote keeps 120 and drops
  // "tail". The family is 7 code points and 25 bytes in UTF-8, so a limit counted in code points
  // or bytes would cut it apart.
  ChatMessage m = withKind(MessageKind::text, std::string(119, 'a') + family + "tail");
  // Replaces the id that all built messages share, so the check below proves that the reply target
  // is taken from this message.
  m.id = MessageID("srv:42");
  m.isMine = true;
  const ReplyPayload reply = texts::replyPayload(m);
  EXPECT_EQ(reply.toMessageId, "srv:42");
  EXPECT_EQ(reply.previewBody, std::string(119, 'a') + family);
  EXPECT_EQ(graphemeCount(reply.previewBody), 120u);
  EXPECT_EQ(reply.previewKind, "text");
  EXPECT_TRUE(reply.authorIsSenderOfThisMessage);
  EXPECT_FALSE(reply.authorName);

  // The message kind here is text, so "poll" shows that the presence of a poll outranks the kind.
  // The voice case below shows that a quote without text of its own gets the same label as the
  // preview.
  EXPECT_EQ(texts::replyPayload(withPoll("q")).previewKind, "poll");
  EXPECT_EQ(texts::replyPayload(withKind(MessageKind::videoCircle, "")).previewKind, "videoCircle");
  EXPECT_EQ(texts::replyPayload(withKind(MessageKind::voice, "")).previewBody, "Голосовое сообщение");
}

TEST(StateTexts, DescribesEngineAndServerErrors) {
  using Kind = DirectMessengerError::Kind;
  EXPECT_EQ(texts::describe(DirectMessengerError(Kind::notRegistered)),
            "этот компьютер ещё не зарегистрирован как устройство");
  EXPECT_EQ(texts::describe(DirectMessengerError(Kind::badBundle)),
            "ключи одного из устройств не прошли проверку (подробности в журнале)");
  EXPECT_EQ(texts::describe(DirectMessengerError(Kind::peerNeedsUpdate)), "собеседнику нужно обновить Plimo");

  // The server's explanation is added only if the body is a JSON object with a "detail" key. A
  // string is appended as it stands, in whatever language, and an object is written back as JSON.
  // HTML, an array that merely contains the word "detail", an object without the key and an empty
  // body all leave just the status.
  const std::vector<std::pair<std::string, std::string>> statuses = {
      {R"({"detail":"слишком большой"})", "ошибка сервера 413 — слишком большой"},
      {R"({"detail":"payload too large"})", "ошибка сервера 413 — payload too large"},
      {"<html>Payload Too Large</html>", "ошибка сервера 413"},
      {R"(["detail"])", "ошибка сервера 413"},
      {R"({"error":"x"})", "ошибка сервера 413"},
      {R"({"detail":{"limit":10}})", R"(ошибка сервера 413 — {"limit":10})"},
      {"", "ошибка сервера 413"},
  };
  for (const auto& [body, phrase] : statuses) EXPECT_EQ(texts::describe(APIError::badStatus(413, body)), phrase);
}

namespace {

// Every kind of every error the application can meet, each made as its
// thrower makes it.
std::vector<std::exception_ptr> everyErrorKind() {
  std::vector<std::exception_ptr> all;
  // The auto parameter keeps the concrete type of each error, because make_exception_ptr stores
  // its argument by static type. A parameter of type std::exception would slice the error, and
  // describe could no longer recognise it.
  const auto add = [&](auto error) { all.push_back(std::make_exception_ptr(error)); };
  // The body has to stay free of a Latin "detail": describe passes such a text on, as the "payload
  // too large" row shows, and the Latin check would then fail.
  add(APIError::badStatus(500, ""));
  // The details given to these errors are English, here and further down. That gives the Latin
  // check its force: a phrase that let such a detail through would be caught.
  add(APIError::decoding("keyNotFound: message_id"));
  add(APIError::transport("Connection refused"));
  add(APIError::notAuthenticated());
  // The kinds are listed by hand, here and in the loops below, and the compiler does not notice a
  // gap. A new enumerator is covered only once it is added to its list.
  for (auto k : {DirectMessengerError::Kind::notRegistered, DirectMessengerError::Kind::badBundle,
                 DirectMessengerError::Kind::peerNeedsUpdate})
    add(DirectMessengerError(k));
  using GroupKind = GroupMessenger::Failure::Kind;
  for (auto k : {GroupKind::notRegistered, GroupKind::keyMissing, GroupKind::notAGroupMessage, GroupKind::badCiphertext})
    add(GroupMessenger::Failure(k));
  add(GroupMessenger::Stopped());
  add(WebSocketError(WebSocketError::Kind::sendFailed));
  add(AttachmentMissing());
  for (auto k : {DeviceIdentityError::Kind::unreadable, DeviceIdentityError::Kind::notPersisted})
    add(DeviceIdentityError(k, "cannot write device_spk_priv"));
  for (auto k : {CryptoError::Kind::badBase64, CryptoError::Kind::badKeyLength, CryptoError::Kind::sealFailed,
                 CryptoError::Kind::openFailed, CryptoError::Kind::blobTooShort})
    add(CryptoError(k));
  using Primitive = crypto::PrimitiveError::Kind;
  for (auto k : {Primitive::authenticationFailure, Primitive::incorrectKeySize, Primitive::incorrectParameterSize,
                 Primitive::invalidKey, Primitive::underlyingFailure})
    add(crypto::PrimitiveError(k, "EVP failure"));
  using Envelope = EncryptedEnvelope::EnvelopeError::Kind;
  for (auto k : {Envelope::unsupportedVersion, Envelope::missingField, Envelope::unknownKind, Envelope::notAnObject})
    add(EncryptedEnvelope::EnvelopeError(k, 3, "t"));
  using Ratchet = DoubleRatchet::RatchetError::Kind;
  for (auto k : {Ratchet::skipExceeded, Ratchet::sendBeforeChainEstablished, Ratchet::duplicateMessage,
                 Ratchet::ciphertextShorterThanTag, Ratchet::headerBadLength, Ratchet::missingReceivingChain})
    add(DoubleRatchet::RatchetError(k, 2));
  // Failures that carry a detail are made by named factories, the remaining kinds of the same type
  // by the constructor in the loop.
  add(SealedBlob::Failure::malformed("bad base64"));
  add(SealedBlob::Failure::signedPrekeyUnavailable(7));
  using Sealed = SealedBlob::Failure::Kind;
  for (auto k : {Sealed::invalidSignedPrekey, Sealed::contextMismatch, Sealed::unknownSender, Sealed::badSignature,
                 Sealed::notForThisDevice})
    add(SealedBlob::Failure(k));
  add(BackupCrypto::Failure::malformed("short chunk"));
  add(BackupCrypto::Failure::authentication());
  for (auto k : {GroupCipher::Failure::Kind::invalidEnvelope, GroupCipher::Failure::Kind::badKey})
    add(GroupCipher::Failure(k));
  add(MessagePayload::EncodingError());
  add(SQLiteError::openFailed(14));
  add(SQLiteError::prepareFailed("no such table: outbox"));
  add(SQLiteError::stepFailed("database disk image is malformed"));
  add(LocalStoreError(LocalStoreError::Kind::folderFailure, "cannot create folder"));
  for (auto k : {KeychainError::Kind::ioFailure, KeychainError::Kind::unusableArchiveKey})
    add(KeychainError(k, "No space left on device"));
  for (auto k : {JsonError::Kind::dataCorrupted, JsonError::Kind::keyNotFound, JsonError::Kind::valueNotFound,
                 JsonError::Kind::typeMismatch})
    add(JsonError(k, "payload"));
  for (auto k : {MusicError::Kind::noKey, MusicError::Kind::wrongKey, MusicError::Kind::noWrapKey,
                 MusicError::Kind::offline})
    add(MusicError(k));
  for (auto k : {MusicFileError::Kind::unreadable, MusicFileError::Kind::notAnImage, MusicFileError::Kind::writeFailed})
    add(MusicFileError(k));
  for (auto k : {CallManager::CallError::Kind::noMedia, CallManager::CallError::Kind::noKey,
                 CallManager::CallError::Kind::notRegistered})
    add(CallManager::CallError(k));
  add(RoomError(RoomError::Kind::connection, "ICE failed"));
  add(RoomError(RoomError::Kind::media, "no camera"));
  for (auto k : {room::SignalError::Kind::badUrl, room::SignalError::Kind::refused, room::SignalError::Kind::closed,
                 room::SignalError::Kind::timedOut, room::SignalError::Kind::notConnected})
    add(room::SignalError(k));
  add(VideoPrepError("no video stream"));
  add(AudioError("cannot decode"));
  // Standard exceptions stand for whatever the application does not define itself. They too must
  // get a Russian phrase, so the text of the runtime_error may not show through.
  add(std::bad_alloc());
  add(std::runtime_error("something went wrong"));
  return all;
}

// Latin words a Russian sentence may hold: the product's and systems' names.
bool onlyNamesInLatin(const std::string& text) {
  std::string rest = text;
  // Each search starts again from the beginning after an erase, so repeated names all go.
  // "обновить Plimo" is left without Latin letters and passes, while "Plimo API" would leave "
  // API" and fail.
  for (const char* name : {"Plimo", "Mac", "Linux"})
    for (auto at = rest.find(name); at != std::string::npos; at = rest.find(name)) rest.erase(at, std::strlen(name));
  // Comparing single bytes is enough for UTF-8: every byte of a Cyrillic letter lies outside the
  // ASCII range, so it can never look like a Latin letter.
  return std::none_of(rest.begin(), rest.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

}  // namespace

TEST(StateTexts, EveryErrorKindReadsAsOneRussianPhrase) {
  for (const std::exception_ptr& thrown : everyErrorKind()) {
    try {
      // A stored exception can be examined only by throwing it again. Catching by reference keeps
      // its dynamic type for describe; a type not derived from std::exception would escape the
      // handler and fail the test.
      std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
      const std::string phrase = texts::describe(error);
      // All errors go through the same assertions, so the trace names the type, its own text and
      // the phrase; without it a failure would not tell which error caused it.
      SCOPED_TRACE(std::string(typeid(error).name()) + ": " + error.what() + " -> " + phrase);
      EXPECT_FALSE(phrase.empty());
      EXPECT_TRUE(onlyNamesInLatin(phrase));
      // It continues "Не удалось отправить: ": a lower-case start, no full stop.
      EXPECT_FALSE(phrase.ends_with("."));
      // The check goes through QString because a Cyrillic letter takes two bytes in UTF-8, and the
      // first byte alone has no case.
      EXPECT_EQ(QString::fromStdString(phrase).at(0).isLower(), true);
    }
  }
  // Two unrelated error types must give the same words when the network is down, and the transport
  // detail is dropped.
  EXPECT_EQ(texts::describe(APIError::transport("Connection refused")), "нет связи с сервером");
  EXPECT_EQ(texts::describe(MusicError(MusicError::Kind::offline)), "нет связи с сервером");
}

TEST(StateTexts, ShapeJoinsAuthorSenderKindAndWholeSeconds) {
  ChatMessage mine = withKind(MessageKind::voice, "");
  mine.isMine = true;
  // Fractions of a second are cut, not rounded: 1.9 becomes 1. The sender was never set, which
  // leaves an empty field between two bars instead of shortening the key.
  mine.sentAt = Date::sinceUnixEpoch(1.9);
  EXPECT_EQ(texts::shape(mine), "true||voice|1");

  // In the key a poll counts as plain text, unlike in a reply quote, where its kind is "poll". The
  // sender id is lowered, so "ABC-Def" and "abc-def" give the same key.
  ChatMessage theirs = withPoll("q");
  theirs.senderID = UserID("ABC-Def");
  theirs.sentAt = Date::sinceUnixEpoch(1'790'000'000.75);
  EXPECT_EQ(texts::shape(theirs), "false|abc-def|text|1790000000");

  ChatMessage early = withKind(MessageKind::text, "");
  // Times before 1970 are cut towards zero: -1.5 gives -1, where rounding down would give -2.
  early.sentAt = Date::sinceUnixEpoch(-1.5);
  EXPECT_EQ(texts::shape(early), "false||text|-1");
}
