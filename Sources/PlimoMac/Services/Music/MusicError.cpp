/*
 * Maps each error kind to a fixed text: a Russian sentence for the user and, for MusicError, the
 * case name for diagnostics. The texts are string literals, so the returned pointers outlive the
 * exception.
 */
#include "PlimoMac/Services/Music/MusicError.h"

namespace plimo {

const char* MusicError::what() const noexcept {
  switch (kind_) {
    case Kind::noKey: return "Нет ключа плейлиста: откройте его на телефоне, и ключ появится здесь.";
    case Kind::wrongKey: return "Не удалось расшифровать трек (ключ плейлиста).";
    case Kind::noWrapKey: return "Войдите на этом компьютере заново с телефона: этой копии не передан ключ музыки.";
    case Kind::offline: return "Нет связи с сервером.";
  }
  // Reached only by a value outside the enum; callers still get a valid pointer, never null. A new
  // Kind needs its case in name() too.
  return "";
}

const char* MusicError::name() const noexcept {
  switch (kind_) {
    case Kind::noKey: return "noKey";
    case Kind::wrongKey: return "wrongKey";
    case Kind::noWrapKey: return "noWrapKey";
    case Kind::offline: return "offline";
  }
  return "";
}

const char* MusicFileError::what() const noexcept {
  switch (kind_) {
    case Kind::unreadable: return "Не удалось прочитать файл.";
    case Kind::notAnImage: return "Файл не похож на картинку.";
    case Kind::writeFailed: return "Не удалось сохранить файл на диск.";
  }
  return "";
}

}  // namespace plimo
