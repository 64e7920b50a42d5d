#include "PlimoMac/Services/Bubbles/BodyShape.h"

#include "PlimoModels/Emoji.h"
#include "PlimoModels/ShownText.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace plimo {

namespace {

// Texts without any of these scalars hold no emoji and need no further work.
// Digits, "#", "*", "©" and "®" carry the Emoji property too, but alone they
// are ordinary text, so everything up to U+2000 is left out.
bool mayHoldEmoji(std::string_view text) {
  const std::u32string scalars = codePoints(text);
  return std::any_of(scalars.begin(), scalars.end(), [](char32_t c) {
    return c > 0x2000 && (c == 0x20E3 || c == 0xFE0F || hasEmojiProperty(c));
  });
}

std::size_t utf16Length(std::string_view character) {
  std::size_t units = 0;
  for (const char32_t c : codePoints(character)) units += c > 0xFFFF ? 2 : 1;
  return units;
}

// Maximal runs of emoji and of other characters, by grapheme clusters.
std::optional<std::vector<BodyShape::Run>> emojiRuns(std::string_view text) {
  std::vector<BodyShape::Run> runs;
  bool anyEmoji = false;
  std::size_t offset = 0;
  for (const std::string& character : graphemes(text)) {
    const bool emoji = BigEmoji::isEmoji(character);
    const std::size_t length = utf16Length(character);
    anyEmoji = anyEmoji || emoji;
    if (!runs.empty() && runs.back().emoji == emoji)
      runs.back().length += length;
    else
      runs.push_back({offset, length, emoji});
    offset += length;
  }
  if (!anyEmoji) return std::nullopt;
  return runs;
}

// A least-recently-used map from text to shape behind one mutex.
class ShapeCache {
 public:
  std::shared_ptr<const BodyShape> find(const std::string& text) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(text);
    if (it == entries_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second.second);
    return it->second.first;
  }

  // Keeps `shape` unless another thread stored the same text meanwhile, in
  // which case that one is returned so both callers share one object.
  std::shared_ptr<const BodyShape> insert(const std::string& text, std::shared_ptr<const BodyShape> shape) {
    std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(text); it != entries_.end()) return it->second.first;
    const std::size_t cost = text.size() + shape->bytes();
    // The newest entry always stays, whatever it costs.
    while (!order_.empty() &&
           (entries_.size() >= BodyShape::kCacheLimit || bytes_ + cost > BodyShape::kCacheBytes)) {
      const auto oldest = entries_.find(order_.back());
      bytes_ -= oldest->first.size() + oldest->second.first->bytes();
      entries_.erase(oldest);
      order_.pop_back();
    }
    order_.push_front(text);
    entries_.emplace(text, std::make_pair(shape, order_.begin()));
    bytes_ += cost;
    return shape;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    order_.clear();
    bytes_ = 0;
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  std::mutex mutex_;
  std::size_t bytes_ = 0;
  std::list<std::string> order_;  // most recently used first
  std::unordered_map<std::string, std::pair<std::shared_ptr<const BodyShape>, std::list<std::string>::iterator>>
      entries_;
};

ShapeCache& cache() {
  static ShapeCache* shared = new ShapeCache;  // never destroyed: used until the very end
  return *shared;
}

}  // namespace

BodyShape::BodyShape(std::string_view text, const std::string& stickerOrigin)
    : sticker_(StickerMessage::parse(text, stickerOrigin)) {
  // A sticker link is short: parse() and BigEmoji::size() refuse long texts
  // before reading them, so only the shown part is ever looked through.
  shown::Cut shownText = shown::text(text, shown::kBubble);
  shown_ = std::move(shownText.text);
  cut_ = shownText.cut;
  if (sticker_) {
    preview_ = std::string(StickerMessage::preview);
    return;
  }
  if (!mayHoldEmoji(shown_)) {
    preview_ = shown::text(shown_, shown::kPreview).text;
    return;
  }
  hasPackEmoji_ = PackEmoji::has(shown_);
  bigEmoji_ = BigEmoji::size(text);
  preview_ = shown::text(PackEmoji::plain(shown_), shown::kPreview).text;
  styledRuns_ = emojiRuns(shown_);
}

std::size_t BodyShape::bytes() const {
  return sizeof(BodyShape) + shown_.size() + preview_.size() + (styledRuns_ ? styledRuns_->size() * sizeof(Run) : 0);
}

std::shared_ptr<const BodyShape> BodyShape::of(std::string_view text) {
  // Sticker links count only for the server the application talks to: a
  // shape is kept per server.
  const std::string origin = StickerFiles::origin();
  std::string key = origin;
  key += '\n';
  key += text;
  if (auto found = cache().find(key)) return found;
  return cache().insert(key, std::shared_ptr<const BodyShape>(new BodyShape(text, origin)));
}

void BodyShape::clearCache() { cache().clear(); }

std::size_t BodyShape::cachedCount() { return cache().size(); }

}  // namespace plimo
