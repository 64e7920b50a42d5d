#include "PlimoMac/Room/Vp8Packets.h"

namespace plimo::room {

std::vector<Vp8Packet> vp8Packets(std::span<const std::uint8_t> frame, std::uint16_t pictureId,
                                  std::size_t maxPayload) {
  if (frame.empty() || maxPayload <= kVp8DescriptorSize) return {};
  const std::size_t room = maxPayload - kVp8DescriptorSize;
  const std::size_t count = (frame.size() + room - 1) / room;
  // Even slices: a last packet of a few bytes would waste a packet's headers.
  const std::size_t base = frame.size() / count;
  const std::size_t larger = frame.size() % count;  // this many get one more byte
  const std::uint16_t id = pictureId & 0x7FFF;

  std::vector<Vp8Packet> packets;
  packets.reserve(count);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t length = base + (i < larger ? 1 : 0);
    Vp8Packet packet;
    packet.payload.reserve(kVp8DescriptorSize + length);
    packet.payload.push_back(i == 0 ? 0x90 : 0x80);  // X, and S with partition index 0
    packet.payload.push_back(0x80);                   // I: a picture id follows
    packet.payload.push_back(static_cast<std::uint8_t>(0x80 | (id >> 8)));  // M: 15 bits
    packet.payload.push_back(static_cast<std::uint8_t>(id & 0xFF));
    packet.payload.insert(packet.payload.end(), frame.begin() + static_cast<std::ptrdiff_t>(offset),
                          frame.begin() + static_cast<std::ptrdiff_t>(offset + length));
    packet.marker = i + 1 == count;
    offset += length;
    packets.push_back(std::move(packet));
  }
  return packets;
}

}  // namespace plimo::room
