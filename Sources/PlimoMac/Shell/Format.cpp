/*
 * Turns timestamps, durations and counts into the short texts shown to the user. A timestamp is
 * first moved into the app's time zone; its calendar day, compared with the current day, then
 * decides between a word such as "Вчера" and an ICU pattern. The pattern formatters are built
 * once, on first use, and shared by the functions here. The current day comes from the app clock,
 * except where a caller passes it in.
 */
#include "PlimoMac/Shell/Format.h"

#include "PlimoMac/Platform/AppClock.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QDateTime>

#include <memory>
#include <string>

namespace plimo::Format {

namespace {

// ICU formats wall-clock fields in UTC: the zone arithmetic is done once, by
// QDateTime in the app time zone, so the formatters never consult a zone.
std::unique_ptr<icu::SimpleDateFormat> makeFormatter(const char* pattern, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  auto formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), locale, status);
  if (U_FAILURE(status)) qFatal("ICU date pattern %s: %s", pattern, u_errorName(status));
  // The formatter takes ownership of the zone object. Its zone must stay UTC, because format()
  // hands it local times labelled as UTC.
  formatter->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
  return formatter;
}

struct Formatters {
  // The clock and short date follow the user's locale; the patterns are fixed.
  std::unique_ptr<icu::SimpleDateFormat> clock = makeFormatter("HH:mm", icu::Locale::getDefault());
  std::unique_ptr<icu::SimpleDateFormat> shortDate = makeFormatter("dd.MM", icu::Locale::getDefault());
  std::unique_ptr<icu::SimpleDateFormat> weekday = makeFormatter("EEEEEE", icu::Locale("ru", "RU"));
  std::unique_ptr<icu::SimpleDateFormat> day = makeFormatter("d MMMM", icu::Locale("ru", "RU"));
  std::unique_ptr<icu::SimpleDateFormat> dayMonth = makeFormatter("d MMM", icu::Locale("ru", "RU"));
  std::unique_ptr<icu::SimpleDateFormat> dayMonthYear = makeFormatter("d MMM yyyy", icu::Locale("ru", "RU"));
  // LLLL is the stand-alone month name, for a heading without a day; MMMM after a day number gives
  // the inflected form Russian needs there.
  std::unique_ptr<icu::SimpleDateFormat> month = makeFormatter("LLLL", icu::Locale("ru", "RU"));
  std::unique_ptr<icu::SimpleDateFormat> monthYear = makeFormatter("LLLL yyyy", icu::Locale("ru", "RU"));
};

// Built on the first call, so the default locale is read then and a later change of it does not
// reach these formatters.
const Formatters& formatters() {
  static const Formatters shared;
  return shared;
}

QDateTime local(Date date) {
  return QDateTime::fromMSecsSinceEpoch(date.unixMilliseconds(), appTimeZone());
}

QDate today() { return appClock().wallNow().toTimeZone(appTimeZone()).date(); }

// Relabels the local wall time as UTC before ICU sees it: 11:30 UTC in a UTC+3 zone becomes 14:30
// local, is passed on as 14:30 UTC, and prints as "14:30".
QString format(const icu::SimpleDateFormat& formatter, Date date) {
  const QDateTime wall = local(date);
  const QDateTime asUtc(wall.date(), wall.time(), Qt::UTC);
  icu::UnicodeString out;
  formatter.format(static_cast<UDate>(asUtc.toMSecsSinceEpoch()), out);
  // The length is passed because ICU's buffer need not end in a null character.
  return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

bool sameYearAsNow(Date date) { return local(date).date().year() == today().year(); }

}  // namespace

// Parts of a second are dropped: 65,999 ms gives "1:05". From one hour on the minutes are padded
// too, so 3,725,000 ms gives "1:02:05".
QString duration(std::int64_t ms) {
  const std::int64_t minutes = ms / 60000;
  const std::int64_t seconds = (ms / 1000) % 60;
  if (ms < 3600000) return QString::asprintf("%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(seconds));
  return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(minutes / 60),
                           static_cast<long long>(minutes % 60), static_cast<long long>(seconds));
}

QString clock(Date date) { return format(*formatters().clock, date); }

QString rowTime(Date date, Date now) {
  const QDate day = local(date).date();
  const QDate current = today();
  if (day == current) return format(*formatters().clock, date);
  if (day == current.addDays(-1)) return QStringLiteral("Вчера");
  const qint64 daysBack = day.daysTo(local(now).date());
  if (daysBack > 6) return format(*formatters().shortDate, date);
  const QString weekday = format(*formatters().weekday, date);
  return weekday.left(1).toUpper() + weekday.mid(1);
}

// Takes the current day from the caller and does not read the clock, so rows formatted with one
// currentDay() value agree with each other.
QString rowTime(Date date, QDate today) {
  const QDate day = local(date).date();
  if (day == today) return format(*formatters().clock, date);
  if (day == today.addDays(-1)) return QStringLiteral("Вчера");
  // Six days back still shows a weekday; seven would repeat today's weekday name, so the date
  // takes over.
  if (day.daysTo(today) > 6) return format(*formatters().shortDate, date);
  const QString weekday = format(*formatters().weekday, date);
  return weekday.left(1).toUpper() + weekday.mid(1);
}

QDate currentDay() { return today(); }

QString daySeparator(Date date) {
  const QDate day = local(date).date();
  const QDate current = today();
  if (day == current) return QStringLiteral("Сегодня");
  if (day == current.addDays(-1)) return QStringLiteral("Вчера");
  return format(*formatters().day, date);
}

QString shortDay(Date date) {
  const QDate day = local(date).date();
  const QDate current = today();
  if (day == current) return QStringLiteral("сегодня");
  if (day == current.addDays(-1)) return QStringLiteral("вчера");
  return format(sameYearAsNow(date) ? *formatters().dayMonth : *formatters().dayMonthYear, date);
}

QString monthHeader(Date date) {
  return format(sameYearAsNow(date) ? *formatters().month : *formatters().monthYear, date);
}

// Elapsed time is tested before the calendar: at 00:10, 23:50 reads "20 мин", while at 00:30,
// 23:00 is past the hour and reads "вчера". No date gives an empty text.
QString ago(std::optional<Date> date) {
  if (!date) return {};
  const QDateTime nowWall = appClock().wallNow();
  const Date now = Date::fromUnixMilliseconds(nowWall.toMSecsSinceEpoch());
  const double elapsed = now.timeIntervalSince(*date);
  if (elapsed < 60) return QStringLiteral("только что");
  if (elapsed < 3600) return QString::number(static_cast<long long>(elapsed / 60)) + QStringLiteral(" мин");
  const QDate day = local(*date).date();
  const QDate current = today();
  if (day == current) return QString::number(static_cast<long long>(elapsed / 3600)) + QStringLiteral(" ч");
  if (day == current.addDays(-1)) return QStringLiteral("вчера");
  return rowTime(*date, now);
}

// Russian plural choice: 1 and 21 take `one`, 2 and 22 take `few`, and 0, 5 and 11 to 14 take
// `many`, which is why the last two digits are checked as well.
QString plural(std::int64_t n, const QString& one, const QString& few, const QString& many) {
  const std::int64_t lastDigit = n % 10;
  const std::int64_t lastTwo = n % 100;
  if (lastDigit == 1 && lastTwo != 11) return one;
  if (lastDigit >= 2 && lastDigit <= 4 && (lastTwo < 12 || lastTwo > 14)) return few;
  return many;
}

}  // namespace plimo::Format
