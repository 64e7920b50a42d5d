#pragma once

// The size and length of a video file, read from its container without
// converting anything. The size is the one the video is shown at, after the
// turn its orientation tag asks for.

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace plimo {

struct VideoFacts {
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::int64_t durationMs = 0;
};

namespace VideoProbe {

// Nothing when the backend cannot open the file within `limit`.
QCoro::Task<std::optional<VideoFacts>> facts(std::string path,
                                             std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace VideoProbe

}  // namespace plimo
