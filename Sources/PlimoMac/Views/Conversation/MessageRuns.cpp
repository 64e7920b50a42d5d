/*
 * Works out how a thread's messages fall into rows, runs and calendar days, and holds two small
 * rules for bubble width and recording time. rowPlaces numbers the day of each message with one
 * DayCounter, takes the album row sizes from ChatMessage, then compares each row with its
 * neighbours. sameRun puts a single pair through the same test, converting its two dates directly.
 * Nothing is kept between calls.
 */
#include "PlimoMac/Views/Conversation/MessageRuns.h"

#include "PlimoMac/Platform/AppClock.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace plimo::conversation {

namespace {

constexpr double kRunGap = 300;  // seconds
constexpr std::int64_t kDayMs = 86'400'000;

QDate localDay(Date date, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(date.unixMilliseconds(), zone).date();
}

// Counts calendar days in a zone for many dates at once: the zone's offsets
// over the dates' span are read once, so each date costs a lookup instead of
// a time-zone conversion. Day numbers compare only with others from the same
// counter. A zone that cannot list its transitions is asked date by date.
class DayCounter {
 public:
  DayCounter(const QTimeZone& zone, std::int64_t fromMs, std::int64_t toMs) : zone_(zone) {
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromMs, Qt::UTC);
    exact_ = zone.isValid() && zone.hasTransitions();
    // This entry starts at the lowest possible time, so it covers dates before the first listed
    // transition and the lookup in day() can step back from any position it finds. An invalid zone
    // keeps this one entry with offset 0, which counts days in UTC.
    offsets_.push_back({std::numeric_limits<std::int64_t>::min(), zone.isValid() ? zone.offsetFromUtc(from) : 0});
    if (!exact_) return;
    for (const QTimeZone::OffsetData& t : zone.transitions(from, QDateTime::fromMSecsSinceEpoch(toMs, Qt::UTC)))
      offsets_.push_back({t.atUtc.toMSecsSinceEpoch(), t.offsetFromUtc});
  }

  std::int64_t day(Date date) const {
    const std::int64_t ms = date.unixMilliseconds();
    if (!exact_ && zone_.isValid()) return localDay(date, zone_).toJulianDay();
    // Finds the first offset that starts after the date; the entry before it is the one in force.
    // A date exactly on a transition already takes the new offset.
    const auto after = std::upper_bound(offsets_.begin(), offsets_.end(), ms,
                                        [](std::int64_t at, const Offset& o) { return at < o.fromMs; });
    const std::int64_t local = ms + std::prev(after)->seconds * std::int64_t{1000};
    // Rounds down for times before 1970 as well: -1 ms gives day -1 and -86,400,000 ms also gives
    // -1. Plain division would cut toward zero and merge the days on both sides of the epoch.
    return local >= 0 ? local / kDayMs : -((-local + kDayMs - 1) / kDayMs);
  }

 private:
  struct Offset {
    std::int64_t fromMs;
    int seconds;
  };
  QTimeZone zone_;
  bool exact_ = false;
  std::vector<Offset> offsets_;
};

// The caller supplies the day numbers, and both must be counted the same way, since only their
// equality is tested.
bool sameRunOnDays(const ChatMessage* a, const ChatMessage* b, std::int64_t dayA, std::int64_t dayB) {
  if (!a || !b) return false;
  if (a->isMine != b->isMine) return false;
  if (a->senderID != b->senderID) return false;
  if (dayA != dayB) return false;
  return std::abs(a->sentAt.timeIntervalSince(b->sentAt)) < kRunGap;
}

}  // namespace

bool sameDay(Date a, Date b) {
  const QTimeZone zone = appTimeZone();
  return localDay(a, zone) == localDay(b, zone);
}

bool sameRun(const ChatMessage* earlier, const ChatMessage* later) {
  if (!earlier || !later) return false;
  // The day test is the costly one here; messages 300 s apart or more never
  // share a run whatever their days.
  if (std::abs(earlier->sentAt.timeIntervalSince(later->sentAt)) >= kRunGap) return false;
  const QTimeZone zone = appTimeZone();
  return sameRunOnDays(earlier, later, localDay(earlier->sentAt, zone).toJulianDay(),
                       localDay(later->sentAt, zone).toJulianDay());
}

std::vector<RowPlace> rowPlaces(const std::vector<ChatMessage>& messages) {
  std::vector<RowPlace> places(messages.size());
  if (messages.empty()) return places;
  // The span is searched for, so the offsets cover every date even when the messages are not in
  // time order.
  const auto [earliest, latest] = std::minmax_element(
      messages.begin(), messages.end(), [](const ChatMessage& a, const ChatMessage& b) { return a.sentAt < b.sentAt; });
  const DayCounter counter(appTimeZone(), earliest->sentAt.unixMilliseconds(), latest->sentAt.unixMilliseconds());
  std::vector<std::int64_t> days(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) days[i] = counter.day(messages[i].sentAt);

  // The sizes must be at least 1 and add up to the number of messages, because the loop walks the
  // messages by them. With sizes {1, 2}, message 0 is a row, message 1 heads the next and message
  // 2 is folded.
  const std::vector<std::size_t> sizes = ChatMessage::albumRowSizes(messages);
  std::size_t first = 0;
  for (std::size_t r = 0; r < sizes.size(); ++r) {
    const std::size_t size = sizes[r];
    const std::size_t last = first + size - 1;
    const bool hasPrevious = first > 0;
    const bool hasNext = last + 1 < messages.size();
    RowPlace& place = places[first];
    place.rowSize = static_cast<int>(size);
    place.runFirst = !(hasPrevious && sameRunOnDays(&messages[first - 1], &messages[first], days[first - 1], days[first]));
    place.runLast = !(hasNext && sameRunOnDays(&messages[last], &messages[last + 1], days[last], days[last + 1]));
    place.daySeparator = !hasPrevious || days[first - 1] != days[first];
    for (std::size_t i = first + 1; i <= last; ++i) places[i] = RowPlace{.folded = true, .rowSize = 0, .runFirst = false,
                                                                         .runLast = false, .daySeparator = false};
    first += size;
  }
  return places;
}

int bubbleMaxWidth(double listWidth) {
  if (!std::isfinite(listWidth)) return 440;
  // A width of 1200 gives 514.8, so 515; 1000 gives 425, raised to 440; 1600 gives 695, cut to
  // 640.
  const double scaled = std::round((listWidth - 56) * 0.45);  // std::round rounds halves away from zero
  return static_cast<int>(std::clamp(scaled, 440.0, 640.0));
}

QString recordingDuration(double seconds) {
  const double held = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e9) : 0.0;
  const auto whole = static_cast<long long>(std::trunc(held));
  return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

}  // namespace plimo::conversation
