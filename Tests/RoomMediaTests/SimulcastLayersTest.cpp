// The sizes a camera is sent in at once: how many layers a capture gets,
// their stream ids, qualities and sizes, and what stays one plain stream.

#include "PlimoMac/Room/SimulcastLayers.h"

#include <gtest/gtest.h>

using plimo::room::layerPicture;
using plimo::room::LayerQuality;
using plimo::room::simulcastLayers;

namespace {

struct Expected {
  std::string rid;
  LayerQuality quality;
  int width;
  int height;
};

}  // namespace

TEST(SimulcastLayers, HalvesTheCaptureWhileALayerStaysAtLeast320Wide) {
  struct Case {
    int width;
    int height;
    bool simulcast;
    std::vector<Expected> layers;
  };
  const std::vector<Case> cases{
      {1280,
       720,
       true,
       {{"q", LayerQuality::low, 320, 180},
        {"h", LayerQuality::medium, 640, 360},
        {"f", LayerQuality::high, 1280, 720}}},
      // At most three, however large the capture.
      {1920,
       1080,
       true,
       {{"q", LayerQuality::low, 480, 270},
        {"h", LayerQuality::medium, 960, 540},
        {"f", LayerQuality::high, 1920, 1080}}},
      {640, 360, true, {{"q", LayerQuality::low, 320, 180}, {"h", LayerQuality::medium, 640, 360}}},
      // Half would be narrower than 320: one plain stream.
      {638, 360, true, {{"", LayerQuality::high, 638, 360}}},
      {320, 180, true, {{"", LayerQuality::high, 320, 180}}},
      // Simulcast off.
      {1280, 720, false, {{"", LayerQuality::high, 1280, 720}}},
      // Odd sizes are made even, as the encoder takes them.
      {1366,
       768,
       true,
       {{"q", LayerQuality::low, 340, 192},
        {"h", LayerQuality::medium, 682, 384},
        {"f", LayerQuality::high, 1366, 768}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.simulcast ? " on" : " off"));
    const auto layers = simulcastLayers(c.width, c.height, c.simulcast);
    ASSERT_EQ(layers.size(), c.layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
      const auto picture = layerPicture(c.width, c.height, layers[i].scale);
      EXPECT_EQ(layers[i].rid, c.layers[i].rid);
      EXPECT_EQ(layers[i].quality, c.layers[i].quality);
      EXPECT_EQ(picture.width, c.layers[i].width);
      EXPECT_EQ(picture.height, c.layers[i].height);
    }
  }
}

TEST(SimulcastLayers, EachLayerIsEncodedAtAboutThreeBitsAPixelWithAFloor) {
  EXPECT_EQ(layerPicture(1280, 720, 1).bitrate, 1280 * 720 * 3);
  EXPECT_EQ(layerPicture(1280, 720, 2).bitrate, 640 * 360 * 3);
  // 320×180 would be 172 800; anything smaller keeps the floor.
  EXPECT_EQ(layerPicture(1280, 720, 4).bitrate, 172800);
  EXPECT_EQ(layerPicture(160, 90, 1).bitrate, 150000);
}
