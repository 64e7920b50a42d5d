// Animated stickers as peers send them: any bytes reach the animated-PNG
// reader, which never gives more frames than asked, never a frame larger than
// asked, and (with the run's memory limit, see CMakeLists.txt) never holds
// more than a few canvases at once, whatever canvas and frame count the file
// names.

#include "FuzzSupport.h"
#include "PlimoMac/Services/Stickers/AnimatedPng.h"

#include <QByteArray>

#include <algorithm>

namespace {

constexpr int kMaxFrames = 120;
constexpr int kSide = 168;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const bool png = bytes.startsWith("\x89PNG\r\n\x1a\n");
  if (plimo::AnimatedPng::isAnimated(bytes)) FUZZ_CHECK(png);
  const auto frames = plimo::AnimatedPng::frames(bytes, kMaxFrames, kSide);
  FUZZ_CHECK(frames.size() <= std::size_t(kMaxFrames));
  if (!frames.empty()) FUZZ_CHECK(png);
  for (const auto& frame : frames) {
    FUZZ_CHECK(!frame.image.isNull());
    FUZZ_CHECK(std::max(frame.image.width(), frame.image.height()) <= kSide);
    FUZZ_CHECK(frame.image.format() == QImage::Format_ARGB32_Premultiplied);
  }
  return 0;
}
