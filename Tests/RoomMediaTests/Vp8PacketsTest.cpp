// VP8 payloads of (encrypted) frames: the descriptor of every packet, the
// slices that put the frame back together, the marker on the last packet
// and the size limit.

#include "PlimoMac/Room/Vp8Packets.h"

#include <gtest/gtest.h>

using namespace plimo;
using plimo::room::kVp8DescriptorSize;
using plimo::room::Vp8Packet;
using plimo::room::vp8Packets;

namespace {

Bytes frameOf(std::size_t size) {
  Bytes frame(size);
  for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return frame;
}

}  // namespace

TEST(Vp8Packets, SlicesTheFrameBehindDescriptorsAndMarksItsEnd) {
  struct Case {
    std::size_t frameSize;
    std::size_t maxPayload;
    std::size_t packets;
  };
  const std::vector<Case> cases{
      {1, 1200, 1}, {1196, 1200, 1}, {1197, 1200, 2}, {2392, 1200, 2}, {2393, 1200, 3}, {100'000, 1200, 84}, {7, 5, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frameSize) + " in " + std::to_string(c.maxPayload));
    const Bytes frame = frameOf(c.frameSize);
    const auto packets = vp8Packets(frame, 0x1234, c.maxPayload);
    ASSERT_EQ(packets.size(), c.packets);
    Bytes joined;
    std::size_t smallest = SIZE_MAX, largest = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      const Bytes& p = packets[i].payload;
      ASSERT_GT(p.size(), kVp8DescriptorSize);
      EXPECT_LE(p.size(), c.maxPayload);
      EXPECT_EQ(p[0], i == 0 ? 0x90 : 0x80);  // X set; S only on the first; partition 0
      EXPECT_EQ(p[1], 0x80);                  // I: picture id present
      EXPECT_EQ(p[2], 0x80 | 0x12);           // M: 15-bit id
      EXPECT_EQ(p[3], 0x34);
      EXPECT_EQ(packets[i].marker, i + 1 == packets.size());
      joined.insert(joined.end(), p.begin() + kVp8DescriptorSize, p.end());
      smallest = std::min(smallest, p.size());
      largest = std::max(largest, p.size());
    }
    EXPECT_EQ(joined, frame);
    EXPECT_LE(largest - smallest, 1u);  // no runt packet at the end
  }
}

TEST(Vp8Packets, PictureIdsWrapAtFifteenBitsAndNothingIsSentForNoRoom) {
  const Bytes frame = frameOf(10);
  const auto wrapped = vp8Packets(frame, 0x8001, 1200);
  ASSERT_EQ(wrapped.size(), 1u);
  EXPECT_EQ(wrapped[0].payload[2], 0x80);
  EXPECT_EQ(wrapped[0].payload[3], 0x01);
  EXPECT_TRUE(vp8Packets({}, 1, 1200).empty());
  EXPECT_TRUE(vp8Packets(frame, 1, kVp8DescriptorSize).empty());
  EXPECT_TRUE(vp8Packets(frame, 1, 0).empty());
}
