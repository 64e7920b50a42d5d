// Animated PNG stickers: frames composed with their offsets, blend and
// dispose operations, their delays, and the frame limit.

#include "PlimoMac/Services/Stickers/AnimatedPng.h"
#include "PlimoMac/Services/Stickers/StickerFiles.h"
#include "Support/TinyApng.h"

#include <gtest/gtest.h>

using namespace plimo;
using namespace plimo::test;

namespace {

QImage filled(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

const QColor kClear(0, 0, 0, 0);

}  // namespace

TEST(StickerApng, FramesAreComposedOnTheCanvas) {
  const QColor red(255, 0, 0), green(0, 255, 0), half(0, 0, 255, 128);
  const QByteArray file = tinyApng(
      8, 8,
      {
          {filled(8, 8, red), 0, 0, 1, 10, /*dispose*/ 0, /*blend*/ 0},
          // A corner over the red canvas, cleared again after it is shown.
          {filled(2, 2, green), 6, 6, 5, 100, 1, 0},
          // Half-transparent blue blended over what is there, then restored.
          {filled(4, 4, half), 0, 0, 3, 0, 2, 1},
          // Replacing, not blending: the pixels become see-through.
          {filled(2, 2, kClear), 2, 2, 0, 10, 0, 0},
          // Outside the canvas: left out.
          {filled(4, 4, green), 6, 6, 1, 10, 0, 0},
      });
  ASSERT_TRUE(AnimatedPng::isAnimated(file));
  const auto frames = AnimatedPng::frames(file, 120);
  ASSERT_EQ(frames.size(), 4u);
  for (const auto& f : frames) EXPECT_EQ(f.image.size(), QSize(8, 8));

  EXPECT_EQ(frames[0].image.pixelColor(7, 7), red);
  EXPECT_EQ(frames[1].image.pixelColor(7, 7), green);
  EXPECT_EQ(frames[1].image.pixelColor(5, 5), red);
  // The green corner was cleared to transparent; blue lies over red.
  EXPECT_EQ(frames[2].image.pixelColor(7, 7).alpha(), 0);
  const QColor blended = frames[2].image.pixelColor(1, 1);
  EXPECT_GT(blended.red(), 100);
  EXPECT_GT(blended.blue(), 100);
  EXPECT_EQ(blended.alpha(), 255);
  // The blue square is gone again; the cleared pixels are see-through.
  EXPECT_EQ(frames[3].image.pixelColor(1, 1), red);
  EXPECT_EQ(frames[3].image.pixelColor(2, 2).alpha(), 0);

  // Delays: num/den, a zero denominator meaning hundredths.
  EXPECT_DOUBLE_EQ(*frames[0].delay, 0.1);
  EXPECT_DOUBLE_EQ(*frames[1].delay, 0.05);
  EXPECT_DOUBLE_EQ(*frames[2].delay, 0.03);
  EXPECT_DOUBLE_EQ(*frames[3].delay, 0.0);
}

TEST(StickerApng, DecodedLikeAnyStickerWithTheDelayRuleAndFrameLimit) {
  std::vector<ApngFrame> many(130, ApngFrame{filled(100, 50, QColor(0, 0, 255)), 0, 0, 1, 100, 0, 0});
  many[1].delayNum = 0;
  many[2].delayNum = 300;
  const StickerArtPtr art = StickerFiles::decode(tinyApng(100, 50, many), 64);
  ASSERT_NE(art, nullptr);
  EXPECT_EQ(art->frames.size(), 120u);
  EXPECT_EQ(art->frames[0].size(), QSize(64, 32));
  EXPECT_DOUBLE_EQ(art->delays[0], 0.1);  // 1/100 s is below the shortest delay shown
  EXPECT_DOUBLE_EQ(art->delays[1], 0.1);
  EXPECT_DOUBLE_EQ(art->delays[2], 3.0);

  // A plain PNG is no animation and goes the ordinary way.
  QImage still = filled(10, 10, QColor(0, 255, 0));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "png").write(still);
  EXPECT_FALSE(AnimatedPng::isAnimated(png));
  EXPECT_TRUE(AnimatedPng::frames(png, 120).empty());

  // Chunks that run past the end are no animation at all.
  QByteArray cut = tinyApng(4, 4, {{filled(4, 4, Qt::red)}, {filled(4, 4, Qt::blue)}});
  cut.chop(30);
  EXPECT_TRUE(AnimatedPng::frames(cut, 120).empty());
}

TEST(StickerApng, CanvasSidesAreCheckedOneByOneBeforeTheyAreMultiplied) {
  // One small frame on a canvas the header names; the frame itself is fine.
  const auto onCanvas = [](std::uint32_t width, std::uint32_t height) {
    return tinyApng(int(width), int(height), {{filled(1, 1, Qt::red)}});
  };
  struct Case {
    const char* name;
    std::uint32_t width, height;
    bool decodes;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"largest sides: their product overflows a signed 64-bit number", 0xFFFFFFFFu, 0xFFFFFFFFu, false},
           {"sides past a signed 32-bit number", 0x80000000u, 0x80000000u, false},
           {"one huge side, one pixel high", 0x80000000u, 1, false},
           {"a side of zero", 0, 16, false},
           {"one pixel more than the largest canvas", 4096 * 4096 + 1, 1, false},
           {"the largest canvas, long and thin", 4096 * 4096, 1, true},
           {"an ordinary canvas", 512, 512, true},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnimatedPng::frames(onCanvas(c.width, c.height), 120, 168).size(), c.decodes ? 1u : 0u);
  }
}

TEST(StickerApng, AHugeCanvasWithManyTinyFramesStaysSmall) {
  // A few kilobytes: a 2048² canvas and 120 frames of one pixel, which used
  // to become 120 full copies of the canvas (2 GB) before any was scaled.
  std::vector<ApngFrame> tiny(120, ApngFrame{filled(1, 1, QColor(0, 0, 255)), 0, 0, 1, 10, 0, 1});
  for (std::size_t i = 0; i < tiny.size(); ++i) tiny[i].x = int(i);
  tiny[0].image = filled(1, 1, Qt::red);
  const QByteArray file = tinyApng(2048, 2048, tiny);
  ASSERT_LT(file.size(), 16 * 1024);

  const auto frames = AnimatedPng::frames(file, 120, 168);
  // As many frames as the composition bound allows for this canvas...
  ASSERT_EQ(std::int64_t(frames.size()), AnimatedPng::kMaxComposedPixels / (2048 * 2048));
  // ...each already at the size it is shown at.
  for (const auto& frame : frames) EXPECT_EQ(frame.image.size(), QSize(168, 168));

  const StickerArtPtr art = StickerFiles::decode(file, 168);
  ASSERT_NE(art, nullptr);
  EXPECT_EQ(art->frames.size(), frames.size());
  EXPECT_LE(art->cost(), std::int64_t(frames.size()) * 168 * 168 * 4);
}
