// The Russian texts of failed call operations and of a group ring.

#include "PlimoMac/Services/Calls/CallManager.h"
#include "PlimoTransport/APIError.h"

#include <gtest/gtest.h>

#include <functional>

namespace plimo {
namespace {

TEST(CallTexts, EveryErrorMapsToItsTextOrTheFallback) {
  using E = CallManager::CallError;
  struct Case {
    // Errors of unrelated types cannot share a list by value without losing their type, so each
    // case keeps a function that throws its own.
    std::function<void()> raise;
    std::string text;
  };
  // conflict returns a function that throws later. The inner one holds its own copy of the body,
  // since the parameter is gone by the time raise runs.
  const auto conflict = [](std::string body) { return [body] { throw APIError::badStatus(409, body); }; };
  const std::string fallback = "FALLBACK";
  // Bodies with two matching phrases fix the order of the checks: "full" wins over "busy", and
  // "already ringing" over "LiveKit-capable". "Full" with a capital does not match. The words
  // count only for a 409: statuses 403 and 503 give their text whatever the body says, and a 404
  // with "full" gets the fallback.
  const std::vector<Case> cases = {
      {[] { throw E(E::Kind::noKey); }, "Не удалось получить ключ шифрования звонка"},
      {[] { throw E(E::Kind::notRegistered); }, "Устройство ещё не зарегистрировано"},
      {[] { throw E(E::Kind::noMedia); }, fallback},
      {conflict("the call is full, also busy"), "Групповой звонок заполнен (макс. 16)"},
      {conflict("server does not support it"), "Для групповых звонков нужна последняя версия Plimo"},
      {conflict("the callee is busy"), "Абонент занят"},
      {conflict("already ringing, not LiveKit-capable"), "Абонент занят"},
      {conflict("no LiveKit-capable device"), "Собеседнику нужно обновить Plimo"},
      {conflict("Full"), fallback},
      {conflict(""), fallback},
      {[] { throw APIError::badStatus(403, "full"); }, "Звонок недоступен"},
      {[] { throw APIError::badStatus(503, "busy"); }, "Групповые звонки сейчас недоступны"},
      {[] { throw APIError::badStatus(404, "full"); }, fallback},
      {[] { throw APIError::badStatus(500, ""); }, fallback},
      {[] { throw APIError::decoding("x"); }, fallback},
      {[] { throw APIError::transport("x"); }, fallback},
      {[] { throw APIError::notAuthenticated(); }, fallback},
      {[] { throw RoomError(RoomError::Kind::connection, "lost"); }, fallback},
      {[] { throw std::runtime_error("other"); }, fallback},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    try {
      cases[i].raise();
      FAIL();
    } catch (const std::exception& e) {
      // The error is caught by reference, so message still sees its real type. A copy made as
      // std::exception would lose it, and every case would give the fallback.
      EXPECT_EQ(CallManager::message(e, fallback), cases[i].text) << "case " << i;
    }
  }
}

TEST(CallTexts, TheSameErrorGivesEachCallerItsOwnFallback) {
  const auto e = APIError::decoding("unreadable");
  EXPECT_EQ(CallManager::message(e, "Не удалось отправить приглашение"), "Не удалось отправить приглашение");
  EXPECT_EQ(CallManager::message(e, "Не удалось соединиться"), "Не удалось соединиться");
}

TEST(CallTexts, RingBodyNamesTheInvitersFirstWordAndCountsInRussian) {
  // The last digit chooses the form, except when the last two are 11 or 12: 21 gives "участник"
  // but 11 and 111 give "участников", and 22 gives "участника" but 112 "участников".
  const std::vector<std::pair<std::int64_t, std::string>> counts = {
      {1, "участник"},    {2, "участника"},   {5, "участников"}, {11, "участников"}, {12, "участников"},
      {21, "участник"},   {22, "участника"},  {111, "участников"}, {112, "участников"},
  };
  for (const auto& [n, word] : counts) {
    EXPECT_EQ(CallManager::ringBody(RingInfo{"Анна Петрова", {}, n}),
              "Анна зовёт вас в звонок · уже " + std::to_string(n) + " " + word);
  }
  // Leading spaces do not make the first word empty, and a count of zero leaves out the whole part
  // about how many are in the call.
  EXPECT_EQ(CallManager::ringBody(RingInfo{"  Анна", {}, 0}), "Анна зовёт вас в звонок");
  // A name of spaces alone has no first word and is used as it is: its three spaces and the
  // separating one make four. Without a ring the name is empty and only the separating space
  // remains.
  EXPECT_EQ(CallManager::ringBody(RingInfo{"   ", {}, 0}), "    зовёт вас в звонок");
  EXPECT_EQ(CallManager::ringBody(std::nullopt), " зовёт вас в звонок");
}

}  // namespace
}  // namespace plimo
