#include "PlimoMac/Services/Demo/MockTime.h"

#include "PlimoMac/Platform/AppClock.h"

#include <QTime>

#include <algorithm>
#include <optional>
#include <vector>

namespace plimo {

namespace {

constexpr qint64 kDay = 86400;

Date fromUnixSeconds(qint64 seconds) { return Date::sinceUnixEpoch(static_cast<double>(seconds)); }

}  // namespace

MockTime::MockTime(QDateTime now, QTimeZone zone)
    : now_(Date::fromUnixMilliseconds(now.toMSecsSinceEpoch())),
      zone_(zone.isValid() ? std::move(zone) : QTimeZone::utc()) {}

MockTime MockTime::current() { return MockTime(appClock().wallNow(), appTimeZone()); }

Date MockTime::clockTime(const QDate& day, int hour, int minute) const {
  if (!day.isValid()) return now_;
  // The wall-clock reading as if it were UTC; a real instant t shows that
  // reading when t + offset(t) equals it.
  const qint64 wall = QDateTime(day, QTime(hour, minute), QTimeZone::utc()).toSecsSinceEpoch();
  const auto offsetAt = [&](qint64 t) { return zone_.offsetFromUtc(QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc())); };

  // Every offset in force around that day; a transition moves the offset at
  // most once within a day in every real zone.
  std::vector<int> offsets{offsetAt(wall - kDay), offsetAt(wall), offsetAt(wall + kDay)};
  std::optional<qint64> first;
  for (int offset : offsets) {
    const qint64 t = wall - offset;
    if (offsetAt(t) == offset && (!first || t < *first)) first = t;
  }
  if (first) return fromUnixSeconds(*first);

  // Skipped by a spring-forward gap: the transition itself is the first
  // valid moment after it.
  const auto transition =
      zone_.nextTransition(QDateTime::fromSecsSinceEpoch(wall - *std::max_element(offsets.begin(), offsets.end()) -
                                                              kDay, QTimeZone::utc()));
  if (!transition.atUtc.isValid()) return now_;
  return fromUnixSeconds(transition.atUtc.toSecsSinceEpoch());
}

Date MockTime::at(int hour, int minute) const {
  const QDate today = QDateTime::fromMSecsSinceEpoch(now_.unixMilliseconds(), zone_).date();
  return clockTime(today, hour, minute);
}

Date MockTime::daysBefore(int days, int hour, int minute) const {
  const QDate today = QDateTime::fromMSecsSinceEpoch(now_.unixMilliseconds(), zone_).date();
  return clockTime(today.addDays(-days), hour, minute);
}

std::string MockTime::iso(Date date) {
  const std::int64_t ms = date.unixMilliseconds();
  const std::int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);  // whole seconds, rounded down
  // Qt::UTC, not the UTC zone: only the former writes the "Z" suffix.
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate).toStdString();
}

}  // namespace plimo
