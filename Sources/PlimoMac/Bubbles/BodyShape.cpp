#include "PlimoMac/Bubbles/BodyShape.h"

#include "PlimoTransport/APIClient.h"

#include <string>
#include <unordered_map>

namespace plimo {

namespace {

// The one origin sticker links may point to: our own API server.
const std::string& stickerOrigin() {
  static const std::string origin = APIClient::origin(ServerConfig::production());
  return origin;
}

}  // namespace

BodyShape::BodyShape(std::string_view text) : sticker_(StickerMessage::parse(text, stickerOrigin())) {
  preview_ = sticker_ ? std::string(StickerMessage::preview) : PackEmoji::plain(text);
}

std::shared_ptr<const BodyShape> BodyShape::of(std::string_view text) {
  static std::unordered_map<std::string, std::shared_ptr<const BodyShape>> cache;
  const std::string key(text);
  if (const auto it = cache.find(key); it != cache.end()) return it->second;
  // A full cache starts over; shapes are recomputed with the same result.
  if (cache.size() >= kCacheLimit) cache.clear();
  auto shape = std::shared_ptr<const BodyShape>(new BodyShape(text));
  cache.emplace(key, shape);
  return shape;
}

}  // namespace plimo
