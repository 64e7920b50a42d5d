/*
 * Passes each line to the installed sink, or to stderr without one, under the same mutex that
 * guards replacing the sink.
 */
#include "PlimoStore/StoreLog.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace plimo {

namespace {

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

StoreLogSink& currentSink() {
  static StoreLogSink sink;
  return sink;
}

}  // namespace

void setStoreLogSink(StoreLogSink sink) {
  std::lock_guard lock(sinkMutex());
  currentSink() = std::move(sink);
}

void storeLog(std::string_view line) {
  std::lock_guard lock(sinkMutex());
  if (currentSink()) {
    // The mutex is still held here, so a sink must not call storeLog or setStoreLogSink itself.
    currentSink()(line);
    return;
  }
  std::string text(line);
  text += '\n';
  std::fputs(text.c_str(), stderr);
}

}  // namespace plimo
