/*
 * Finds content items by id and makes the time texts they are stamped with. The lookups hand out
 * pointers into the vectors, so one must not be kept across an insertion or removal there.
 */
#include "Content.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

namespace testserver {

namespace {

template <class T>
T* findById(std::vector<T>& items, const std::string& id) {
  const auto it = std::find_if(items.begin(), items.end(), [&](const T& item) { return item.id == id; });
  return it == items.end() ? nullptr : &*it;
}

}  // namespace

std::string Content::format(std::int64_t micros) {
  // The date part drops to milliseconds, so the fraction comes from the full count: 1500042 gives
  // 1970-01-01T00:00:01.500042Z.
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(micros / 1000, QTimeZone::utc());
  const QString fraction = QStringLiteral("%1").arg(micros % 1000000, 6, 10, QLatin1Char('0'));
  return (t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) + fraction + QStringLiteral("Z")).toStdString();
}

ChannelPost* ChannelContent::post(const std::string& id) { return findById(posts, id); }
ChannelComment* ChannelContent::comment(const std::string& id) { return findById(comments, id); }

StickerPack* Stickers::pack(const std::string& id) { return findById(packs, id); }

StoryItem* Stories::item(const std::string& id) { return findById(items, id); }

std::int64_t Content::nextMicros() {
  // A repeated or backward clock reading still moves on by one: two calls at millisecond 5 return
  // 5000 and 5001.
  lastMicros_ = std::max<std::int64_t>(QDateTime::currentMSecsSinceEpoch() * 1000, lastMicros_ + 1);
  return lastMicros_;
}

}  // namespace testserver
