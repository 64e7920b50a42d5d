#pragma once

// RTP payloads of VP8 frames (RFC 7741) for frames the stock payloader
// cannot take: an end-to-end encrypted key frame no longer parses as VP8
// past its clear header, so the payloader must not look inside the frame.
// Each payload starts with the payload descriptor: the extension bit, the
// start-of-partition bit on the first packet of a frame (partition index 0),
// and a 15-bit picture id, which lets a receiver notice lost frames.

#include "PlimoModels/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plimo::room {

struct Vp8Packet {
  Bytes payload;  // descriptor, then a slice of the frame
  bool marker = false;  // the last packet of the frame
};

// Descriptor length: the required byte, the extension byte and two bytes of
// picture id.
inline constexpr std::size_t kVp8DescriptorSize = 4;

// Splits `frame` into payloads of at most `maxPayload` bytes each (descriptor
// included), in order, slices as even as the size allows. No packets for an
// empty frame or a maximum that leaves no room for frame bytes.
std::vector<Vp8Packet> vp8Packets(std::span<const std::uint8_t> frame, std::uint16_t pictureId, std::size_t maxPayload);

}  // namespace plimo::room
