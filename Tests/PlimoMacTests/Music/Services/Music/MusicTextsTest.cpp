// The one sentence shown for any music failure.

#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoCrypto/CryptoError.h"
#include "PlimoTransport/APIError.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace plimo;

// Checks that each kind of failure turns into the exact Russian sentence a user sees. A table
// pairs a callable that throws with the sentence expected, and one loop raises each failure,
// catches it as a plain std::exception and hands that reference to MusicLibrary::describe. The
// sentence can therefore depend only on the thrown object's dynamic type and contents.
TEST(MusicDescribe, EveryFailureHasOneRussianSentence) {
  struct Case {
    const char* name;
    // Throwing is deferred to the loop, so building the table raises nothing and every row can
    // throw its own type.
    std::function<void()> raise;
    std::string sentence;
  };
  // Status 500 appears twice because the body matters: a detail about exceeding the maximum size
  // reads like 413, while an empty object gives the sentence naming the number.
  const std::vector<Case> cases{
      {"413", [] { throw APIError::badStatus(413, "{}"); }, "Файл слишком большой."},
      {"500 too big", [] { throw APIError::badStatus(500, R"({"detail":"blob exceeds maximum size"})"); },
       "Файл слишком большой."},
      {"403", [] { throw APIError::badStatus(403, "{}"); }, "Нет прав на это действие."},
      {"500", [] { throw APIError::badStatus(500, "{}"); }, "Сервер ответил ошибкой 500."},
      {"transport", [] { throw APIError::transport("refused"); }, "Нет связи с сервером."},
      {"decoding", [] { throw APIError::decoding("bad json"); }, "Попробуйте ещё раз."},
      {"not authenticated", [] { throw APIError::notAuthenticated(); }, "Попробуйте ещё раз."},
      {"noKey", [] { throw MusicError(MusicError::Kind::noKey); },
       "Нет ключа плейлиста: откройте его на телефоне, и ключ появится здесь."},
      {"wrongKey", [] { throw MusicError(MusicError::Kind::wrongKey); },
       "Не удалось расшифровать трек (ключ плейлиста)."},
      {"noWrapKey", [] { throw MusicError(MusicError::Kind::noWrapKey); },
       "Войдите на этом компьютере заново с телефона: этой копии не передан ключ музыки."},
      {"offline", [] { throw MusicError(MusicError::Kind::offline); }, "Нет связи с сервером."},
      {"unreadable file", [] { throw MusicFileError(MusicFileError::Kind::unreadable); },
       "Не удалось прочитать файл."},
      {"not a picture", [] { throw MusicFileError(MusicFileError::Kind::notAnImage); },
       "Файл не похож на картинку."},
      // Technical texts of other layers never reach the user.
      {"crypto", [] { throw CryptoError(CryptoError::Kind::badKeyLength); }, "Попробуйте ещё раз."},
      {"other", [] { throw std::runtime_error("QIODevice::read: device not open"); }, "Попробуйте ещё раз."},
  };
  for (const Case& c : cases) {
    try {
      // Caught by const reference below, the error keeps its derived type; a copy into
      // std::exception would slice it away.
      c.raise();
    } catch (const std::exception& error) {
      EXPECT_EQ(MusicLibrary::describe(error), c.sentence) << c.name;
    }
  }
}
