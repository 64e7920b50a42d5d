#include "PlimoMac/Services/Media/CircleFeed.h"

#include "PlimoMac/Shell/MotionPreference.h"

namespace plimo {

CircleFeed& CircleFeed::shared() {
  static CircleFeed* feed = new CircleFeed();
  return *feed;
}

void CircleFeed::setProgress(double value) {
  progress_ = value;
  emit progressChanged();
}

void CircleFeed::request(const QString& id) {
  // Under reduced motion a round video moves only when it is clicked.
  if (motion::reduced()) return;
  if (autoplaying_.contains(id) || autoplaying_.size() >= kMaxAutoplaying) return;
  autoplaying_.append(id);
  emit autoplayingChanged();
}

void CircleFeed::release(const QString& id) {
  if (autoplaying_.removeAll(id) > 0) emit autoplayingChanged();
}

void CircleFeed::rename(const QString& from, const QString& to) {
  const qsizetype at = autoplaying_.indexOf(from);
  if (at < 0 || from == to) return;
  autoplaying_[at] = to;
  // A bubble that somehow asked under both ids holds one place.
  for (qsizetype i = autoplaying_.size() - 1; i >= 0; --i)
    if (i != at && autoplaying_[i] == to) autoplaying_.removeAt(i);
  emit autoplayingChanged();
}

}  // namespace plimo
