#pragma once

// The classification of a message text, made once per distinct text and kept
// in one shared cache keyed by the text: whether the text is a sticker link,
// and its plain one-line preview ("Стикер" for a sticker, otherwise the text
// with custom pack emoji reduced to their visible emoji). The conversation
// view adds its styled forms here.

#include "PlimoModels/Stickers.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plimo {

class BodyShape {
 public:
  // How many texts the shared cache keeps before it starts over.
  static constexpr std::size_t kCacheLimit = 4000;

  // The shape of a text, from the cache or made and cached now. Main thread.
  static std::shared_ptr<const BodyShape> of(std::string_view text);

  // The sticker when the whole text is a sticker link of our server.
  const std::optional<StickerRef>& sticker() const { return sticker_; }
  // The plain form for one-line previews.
  const std::string& preview() const { return preview_; }

 private:
  explicit BodyShape(std::string_view text);

  std::optional<StickerRef> sticker_;
  std::string preview_;
};

}  // namespace plimo
