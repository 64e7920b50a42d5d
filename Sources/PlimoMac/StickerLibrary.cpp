/*
 * Creates the library on first use and does not delete it.
 */
#include "PlimoMac/StickerLibrary.h"

namespace plimo {

StickerLibrary& StickerLibrary::shared() {
  static StickerLibrary* library = new StickerLibrary();
  return *library;
}

}  // namespace plimo
