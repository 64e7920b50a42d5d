// The one-line text of a message, the quote of a reply, the Russian phrase of
// a send or server error, and the comparison key of a message.

#include "PlimoMac/State/MessageTexts.h"

#include "PlimoCrypto/BackupCrypto.h"
#include "PlimoCrypto/CryptoError.h"
#include "PlimoCrypto/DoubleRatchet.h"
#include "PlimoCrypto/EncryptedEnvelope.h"
#include "PlimoCrypto/GroupCipher.h"
#include "PlimoCrypto/Primitives.h"
#include "PlimoCrypto/SealedBlob.h"
#include "PlimoMac/Engine/DeviceIdentity.h"
#include "PlimoMac/Engine/DirectMessengerError.h"
#include "PlimoMac/Engine/GroupMessenger.h"
#include "PlimoMac/Room/RoomSignalClient.h"
#include "PlimoMac/Services/Bubbles/BodyShape.h"
#include "PlimoMac/Services/Bubbles/MediaRules.h"
#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoMac/Services/Calls/CallRoom.h"
#include "PlimoMac/Services/Media/VideoPrep.h"
#include "PlimoMac/Services/Music/AudioOutput.h"
#include "PlimoMac/Services/Music/MusicError.h"
#include "PlimoMac/State/OutboxItem.h"
#include "PlimoStore/Keychain.h"
#include "PlimoStore/LocalStore.h"
#include "PlimoStore/SQLite.h"
#include "PlimoTransport/APIError.h"
#include "PlimoTransport/WebSocketClient.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoModels/PlimoLink.h"
#include "PlimoModels/ShownText.h"
#include "PlimoModels/UnicodeText.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <new>

namespace plimo::texts {

namespace {

// Gives "ошибка сервера 404" for a bare status. A reply body of {"detail": "Not found"} extends
// that to "ошибка сервера 404 — Not found"; a body that does not parse, or whose top level is not
// an object, adds nothing.
std::string serverStatus(const APIError& error) {
  std::string text = "ошибка сервера " + std::to_string(error.status());
  if (const auto reply = json::tryParse(error.text()); reply && reply->is_object()) {
    // A null detail counts as none. A string is appended as it is, since dumping it would add
    // quotes; any other value, such as a list of field errors, goes in as its JSON text.
    if (const auto detail = reply->find("detail"); detail != reply->end() && !detail->is_null())
      text += " — " + (detail->is_string() ? detail->get<std::string>() : json::dump(*detail));
  }
  return text;
}

// A sentence of its own (music errors read as one) as the continuation of
// another: lower-case first letter, no final full stop.
std::string asContinuation(std::string sentence) {
  // Takes off one full stop at most; an empty sentence fails the test, so pop_back never runs on
  // it.
  if (sentence.ends_with('.')) sentence.pop_back();
  // Lower-cased through QString because a Cyrillic letter takes two bytes in UTF-8 and cannot be
  // changed as a single char: "Файл не найден." comes out as "файл не найден".
  QString text = QString::fromStdString(sentence);
  // A sentence that was empty, or only a full stop, has no first letter to touch and stays empty.
  if (!text.isEmpty()) text[0] = text[0].toLower();
  return text.toStdString();
}

}  // namespace

// Every error the user may see, as one Russian phrase that continues "Не
// удалось отправить: " (or a notice's title). The errors' own what() texts
// are technical English for the logs and never reach the window.
std::string describe(const std::exception& error) {
  // The tests run from top to bottom and the first matching type decides, so an error type derived
  // from another one here has to be tested before its base.
  if (const auto* e = dynamic_cast<const APIError*>(&error)) {
    // The switches in this function have no default: a kind without a case leaves its switch, goes
    // on through the later tests and normally ends at the general phrase on the last line.
    switch (e->kind()) {
      case APIError::Kind::badStatus: return serverStatus(*e);
      case APIError::Kind::transport: return "нет связи с сервером";
      case APIError::Kind::decoding: return "сервер прислал ответ, который не удалось прочитать";
      case APIError::Kind::notAuthenticated: return "сервер больше не принимает вход этого компьютера";
    }
  }
  if (const auto* e = dynamic_cast<const DirectMessengerError*>(&error)) {
    switch (e->kind()) {
      case DirectMessengerError::Kind::notRegistered: return "этот компьютер ещё не зарегистрирован как устройство";
      case DirectMessengerError::Kind::badBundle:
        return "ключи одного из устройств не прошли проверку (подробности в журнале)";
      case DirectMessengerError::Kind::peerNeedsUpdate: return "собеседнику нужно обновить Plimo";
    }
  }
  if (const auto* e = dynamic_cast<const GroupMessenger::Failure*>(&error)) {
    switch (e->kind()) {
      case GroupMessenger::Failure::Kind::notRegistered: return "этот компьютер ещё не зарегистрирован как устройство";
      case GroupMessenger::Failure::Kind::keyMissing: return "у этого компьютера пока нет ключа группы";
      case GroupMessenger::Failure::Kind::notAGroupMessage:
      case GroupMessenger::Failure::Kind::badCiphertext: return "сообщение группы не удалось расшифровать";
    }
  }
  if (dynamic_cast<const GroupMessenger::Stopped*>(&error)) return "сеанс этого компьютера завершён";
  if (dynamic_cast<const WebSocketError*>(&error)) return "нет связи с сервером";
  if (dynamic_cast<const AttachmentMissing*>(&error))
    return "файл вложения не сохранился на этом компьютере — отправьте его ещё раз";
  if (dynamic_cast<const DeviceIdentityError*>(&error))
    return "ключи этого компьютера не удалось прочитать или сохранить";
  // Failures of different cryptographic layers share one phrase; which layer failed cannot be told
  // from the result.
  if (dynamic_cast<const CryptoError*>(&error) || dynamic_cast<const crypto::PrimitiveError*>(&error) ||
      dynamic_cast<const EncryptedEnvelope::EnvelopeError*>(&error) ||
      dynamic_cast<const DoubleRatchet::RatchetError*>(&error) || dynamic_cast<const SealedBlob::Failure*>(&error) ||
      dynamic_cast<const BackupCrypto::Failure*>(&error) || dynamic_cast<const GroupCipher::Failure*>(&error) ||
      dynamic_cast<const MessagePayload::EncodingError*>(&error))
    return "ошибка шифрования";
  if (dynamic_cast<const SQLiteError*>(&error) || dynamic_cast<const LocalStoreError*>(&error))
    return "не удалось сохранить данные на этом компьютере";
  if (dynamic_cast<const KeychainError*>(&error)) return "не удалось сохранить ключи на этом компьютере";
  if (dynamic_cast<const JsonError*>(&error)) return "данные повреждены";
  // The only branch that builds its phrase from what(), so the wording of these two error types is
  // text the user reads.
  if (dynamic_cast<const MusicError*>(&error) || dynamic_cast<const MusicFileError*>(&error))
    return asContinuation(error.what());
  if (const auto* e = dynamic_cast<const CallManager::CallError*>(&error)) {
    switch (e->kind()) {
      case CallManager::CallError::Kind::noMedia: return "сервер не выдал доступ к звонку";
      case CallManager::CallError::Kind::noKey: return "не удалось получить ключ шифрования звонка";
      case CallManager::CallError::Kind::notRegistered: return "этот компьютер ещё не зарегистрирован как устройство";
    }
  }
  if (const auto* e = dynamic_cast<const RoomError*>(&error)) {
    switch (e->kind()) {
      case RoomError::Kind::connection: return "не удалось подключиться к звонку";
      case RoomError::Kind::media: return "не удалось включить микрофон или камеру";
    }
  }
  if (dynamic_cast<const room::SignalError*>(&error)) return "не удалось подключиться к звонку";
  if (dynamic_cast<const VideoPrepError*>(&error)) return "видео не удалось подготовить";
  if (const auto* e = dynamic_cast<const AudioError*>(&error))
    return e->kind() == AudioError::Kind::noOutput ? "устройство вывода звука недоступно" : "звук не удалось воспроизвести";
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "не хватило памяти";
  // Reached by every exception type not tested above, so a new error type shows this phrase until
  // it gets a branch of its own.
  return "непредвиденная ошибка";
}

std::string preview(const ChatMessage& message) {
  switch (message.kind) {
    case MessageKind::text: {
      // For a text message the order decides: poll first, then invite link, then music link, and
      // the plain body only when none of them applies.
      if (message.poll) {
        // Trimmed before the test, so a question of spaces or line breaks alone counts as empty
        // and shows "Опрос".
        const std::string question = trimmed(message.poll->question, TrimSet::whitespacesAndNewlines);
        return question.empty() ? "Опрос" : shown::text(question, shown::kPreview).text;
      }
      // An invite that is neither to a channel nor to a group returns nothing here and goes on to
      // the music and body checks.
      if (const auto invite = PlimoLink::invite(message.body)) {
        if (invite->channelInvite()) return "Приглашение в канал";
        if (invite->groupInvite()) return "Приглашение в группу";
      }
      if (const auto music = MusicLink::parse(message.body)) return music->listPreview();
      return BodyShape::of(message.body)->preview();
    }
    case MessageKind::voice: return "Голосовое сообщение";
    case MessageKind::image:
      // A picture's caption takes the place of the word "Фото".
      return message.body.empty() ? std::string("Фото") : BodyShape::of(message.body)->preview();
    case MessageKind::file: {
      const auto name = bubbles::ownFileName(message);
      return name ? shown::name(*name) : std::string("Файл");
    }
    case MessageKind::videoCircle: return "Видеосообщение";
    // These kinds have no wording of their own and leave the switch for the shortened body below.
    case MessageKind::audioTrack:
    case MessageKind::playlistCard:
    case MessageKind::system: break;
  }
  return shown::text(message.body, shown::kPreview).text;
}

ReplyPayload replyPayload(const ChatMessage& message) {
  ReplyPayload reply;
  reply.toMessageId = message.id.rawValue();
  // Cut by graphemes, not bytes, so a Cyrillic letter or a joined emoji is never split. A preview
  // of 300 keeps its first 120, one of 5 keeps all 5, and no ellipsis is added.
  const auto characters = graphemes(preview(message));
  const std::size_t kept = std::min(characters.size(), kReplyPreviewLength);
  for (std::size_t i = 0; i < kept; ++i) reply.previewBody += characters[i];
  // preview() looks for a poll under the text kind, so the kind alone would label such a quote as
  // plain text.
  reply.previewKind = message.poll ? std::string("poll") : std::string(rawValue(message.kind));
  // True when the user quotes a message of their own, as isMine is seen from this user's side.
  reply.authorIsSenderOfThisMessage = message.isMine;
  return reply;
}

// For example "false|u1|text|1700000000" for a text from sender "U1". A missing sender leaves its
// field empty but keeps the separators. The body is not part of the key.
std::string shape(const ChatMessage& message) {
  // The fraction is dropped, not rounded: 10.2 and 10.9 both give 10, while 10.9 and 11.0 give
  // different keys.
  const auto seconds = static_cast<long long>(std::trunc(message.sentAt.timeIntervalSince1970()));
  return std::string(message.isMine ? "true" : "false") + "|" +
         (message.senderID ? lowercased(message.senderID->rawValue()) : std::string()) + "|" +
         std::string(rawValue(message.kind)) + "|" + std::to_string(seconds);
}

}  // namespace plimo::texts
