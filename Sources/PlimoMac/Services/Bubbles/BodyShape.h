#pragma once

// The classification of a message text, made once per distinct text and kept
// in one shared cache keyed by the text and the server: whether the text is a sticker link,
// whether it is a few emoji shown large without a bubble, whether it holds
// custom pack emoji, where its emoji runs are (drawn larger than the text
// around them), and its plain one-line preview ("Стикер" for a sticker,
// otherwise the text with custom pack emoji reduced to their visible emoji).
//
// Shapes are immutable and shared: every row, preview and menu that asks for
// the same text while the cache holds it gets the same object. The cache may
// be used from any thread; shapes are computed outside its lock.
//
// A text as long as a peer likes costs no more than what a bubble shows of it
// (shown::kBubble): the classification looks only at that part, and the
// cache holds at most kCacheBytes of texts, dropping the least recently used
// first.

#include "PlimoModels/Stickers.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plimo {

class BodyShape {
 public:
  // How many texts the shared cache keeps; the least recently used go first.
  static constexpr std::size_t kCacheLimit = 4000;
  // How many bytes of texts (keys and their shown forms) it keeps at most.
  static constexpr std::size_t kCacheBytes = 16u << 20;
  // The point size of emoji inside running text (the text itself is 14).
  static constexpr double kEmojiPointSize = 17.5;

  // A maximal run of characters that are all emoji or all not, as a range of
  // UTF-16 code units of the shown text (the positions a text document
  // counts).
  struct Run {
    std::size_t begin = 0;
    std::size_t length = 0;
    bool emoji = false;
    friend bool operator==(const Run&, const Run&) = default;
  };

  // The shape of a text, from the cache or made and cached now.
  static std::shared_ptr<const BodyShape> of(std::string_view text);
  // Empties the shared cache (tests).
  static void clearCache();
  // How many texts the shared cache holds now.
  static std::size_t cachedCount();

  // The sticker when the whole text is a sticker link of the server the
  // application talks to (StickerFiles::origin).
  const std::optional<StickerRef>& sticker() const { return sticker_; }
  // The point size when the text is one to three emoji and nothing else.
  const std::optional<double>& bigEmoji() const { return bigEmoji_; }
  bool hasPackEmoji() const { return hasPackEmoji_; }
  // The runs of the shown text when at least one character is an emoji;
  // none for a text without emoji (it is drawn as it is).
  const std::optional<std::vector<Run>>& styledRuns() const { return styledRuns_; }
  // The plain form for one-line previews, at most shown::kPreview.
  const std::string& preview() const { return preview_; }
  // The text as a bubble draws it at once (shown::text with shown::kBubble),
  // and whether that is only the start of it.
  const std::string& shown() const { return shown_; }
  bool cut() const { return cut_; }
  // The bytes the shape keeps.
  std::size_t bytes() const;

 private:
  BodyShape(std::string_view text, const std::string& stickerOrigin);

  std::optional<StickerRef> sticker_;
  std::optional<double> bigEmoji_;
  bool hasPackEmoji_ = false;
  std::optional<std::vector<Run>> styledRuns_;
  std::string preview_;
  std::string shown_;
  bool cut_ = false;
};

}  // namespace plimo
