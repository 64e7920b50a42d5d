#include "PlimoMac/Room/SimulcastLayers.h"

#include <algorithm>

namespace plimo::room {

std::vector<SimulcastLayer> simulcastLayers(int width, int height, bool simulcast) {
  std::size_t count = 1;
  if (simulcast && height > 0)
    while (count < kMaxLayers && width / (1 << count) >= kMinLayerWidth) ++count;
  if (count == 1) return {SimulcastLayer{}};
  static const char* const rids[] = {"q", "h", "f"};
  static const LayerQuality qualities[] = {LayerQuality::low, LayerQuality::medium, LayerQuality::high};
  std::vector<SimulcastLayer> layers;
  for (std::size_t i = 0; i < count; ++i) layers.push_back(SimulcastLayer{rids[i], qualities[i], 1 << (count - 1 - i)});
  return layers;
}

LayerPicture layerPicture(int width, int height, int scale) {
  scale = std::max(1, scale);
  LayerPicture picture;
  picture.width = std::max(2, (width / scale) & ~1);
  picture.height = std::max(2, (height / scale) & ~1);
  // About three bits a pixel a second: sharp enough for faces at 30 frames
  // a second, with a floor for the smallest pictures.
  picture.bitrate = std::max(150000, picture.width * picture.height * 3);
  return picture;
}

}  // namespace plimo::room
