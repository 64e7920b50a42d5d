#pragma once

// The sizes a camera's picture is sent in at once (simulcast), so the media
// server can pass each receiver the size it can take without asking the
// sender for anything: the captured size, then half of it, then a quarter,
// as long as a layer stays at least kMinLayerWidth wide, at most three. Each
// layer is its own RTP stream on the one video track, told apart by its RTP
// stream id ("q", "h", "f" from the smallest up, as the media server reads
// them: low, medium and high quality). A picture too small to halve is sent
// as one plain stream.

#include <string>
#include <vector>

namespace plimo::room {

enum class LayerQuality { low, medium, high };

struct SimulcastLayer {
  std::string rid;  // empty for a single plain stream
  LayerQuality quality = LayerQuality::high;
  int scale = 1;  // the captured size divided by this
};

inline constexpr int kMinLayerWidth = 320;
inline constexpr std::size_t kMaxLayers = 3;

// Smallest first. One layer (no rid) when `simulcast` is off or the picture
// is too small to halve.
std::vector<SimulcastLayer> simulcastLayers(int width, int height, bool simulcast);

// A layer's picture for a capture of `width` x `height`: even sizes, as the
// encoder takes them, and the bits a second it is encoded at.
struct LayerPicture {
  int width = 0;
  int height = 0;
  int bitrate = 0;
};
LayerPicture layerPicture(int width, int height, int scale);

}  // namespace plimo::room
