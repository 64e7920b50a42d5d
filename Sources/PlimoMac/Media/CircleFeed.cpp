/*
 * Keeps one progress value for the whole process and signals each write, even one that changes
 * nothing.
 */
#include "PlimoMac/Media/CircleFeed.h"

namespace plimo {

CircleFeed& CircleFeed::shared() {
  static CircleFeed* feed = new CircleFeed();
  return *feed;
}

void CircleFeed::setProgress(double value) {
  progress_ = value;
  emit progressChanged();
}

}  // namespace plimo
