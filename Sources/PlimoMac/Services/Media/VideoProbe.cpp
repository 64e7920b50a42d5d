/*
 * Runs the blocking media discovery on the thread pool and hands its size and length to the
 * awaiting caller, or nothing when discovery yields nothing.
 */
#include "PlimoMac/Services/Media/VideoProbe.h"

#include "PlimoMac/Services/Media/GstMedia.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace plimo {

QCoro::Task<std::optional<VideoFacts>> VideoProbe::facts(std::string path, std::chrono::milliseconds limit) {
  // Both arguments are captured by copy, so the pool task holds no reference into this coroutine.
  QFuture<std::optional<gstmedia::MediaFacts>> probing =
      QtConcurrent::run([path, limit] { return gstmedia::discover(QString::fromStdString(path), limit); });
  const std::optional<gstmedia::MediaFacts> found = co_await probing;
  if (!found) co_return std::nullopt;
  VideoFacts facts;
  facts.width = found->width;
  facts.height = found->height;
  facts.durationMs = found->durationMs;
  co_return facts;
}

}  // namespace plimo
