/*
 * Turns call failures into text: what gives fixed English descriptions, while message picks a
 * Russian line from the error's type, its kind, or the server's status and reply body. Errors it
 * does not recognise yield the fallback its caller passed in.
 */
#include "PlimoMac/Services/Calls/CallManager.h"

#include "PlimoTransport/APIError.h"

namespace plimo {

const char* CallManager::CallError::what() const noexcept {
  switch (kind_) {
    case Kind::noMedia: return "call start without media credentials";
    case Kind::noKey: return "no usable call media key";
    case Kind::notRegistered: return "device not registered";
  }
  return "call error";
}

std::string CallManager::message(const std::exception& error, const std::string& fallback) {
  if (const auto* e = dynamic_cast<const CallError*>(&error)) {
    if (e->kind() == CallError::Kind::noKey) return "Не удалось получить ключ шифрования звонка";
    if (e->kind() == CallError::Kind::notRegistered) return "Устройство ещё не зарегистрировано";
    // noMedia has no line of its own and ends up here.
    return fallback;
  }
  if (const auto* e = dynamic_cast<const APIError*>(&error); e && e->kind() == APIError::Kind::badStatus) {
    const std::string& body = e->text();
    const auto has = [&](const char* word) { return body.find(word) != std::string::npos; };
    switch (e->status()) {
      case 409:
        // These are case-sensitive substring tests and the first match wins: a body with both
        // "full" and "busy" reports a full call.
        if (has("full")) return "Групповой звонок заполнен (макс. 16)";
        if (has("does not support")) return "Для групповых звонков нужна последняя версия Plimo";
        if (has("busy") || has("already")) return "Абонент занят";
        if (has("LiveKit-capable")) return "Собеседнику нужно обновить Plimo";
        return fallback;
      case 403: return "Звонок недоступен";
      case 503: return "Групповые звонки сейчас недоступны";
      default: return fallback;
    }
  }
  return fallback;
}

}  // namespace plimo
