/*
 * Checks the Russian time, date, duration and counting texts of plimo::Format against fixed
 * expectations. The fixture installs a virtual clock and the Moscow time zone as app-wide settings
 * before a test body runs and takes them out afterwards. Test dates are built as Moscow wall
 * times, turned into Unix milliseconds and compared with that clock, so results don't depend on
 * the machine's own time or zone. The plural test needs neither and runs without the fixture.
 */
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Shell/Format.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace Format = plimo::Format;
using plimo::Date;

namespace {

// The screenshot clock: Tuesday 2026-09-29, 16:00 in Moscow (13:00 UTC).
class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plimo::setAppClock(clock.get());
    plimo::setAppTimeZone(QTimeZone("Europe/Moscow"));
  }
  // Runs before the fixture's members are destroyed, so the app clock is reset while the object it
  // points to still exists.
  void TearDown() override {
    plimo::setAppClock(nullptr);
    plimo::setAppTimeZone(QTimeZone());
  }

  // A wall time in Moscow.
  static Date moscow(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
    // The zone is given explicitly, so 16:00 here becomes 13:00 UTC on any machine. The noon
    // default keeps plain dates well away from midnight.
    const QDateTime t(QDate(y, mo, d), QTime(h, mi, s), QTimeZone("Europe/Moscow"));
    return Date::fromUnixMilliseconds(t.toMSecsSinceEpoch());
  }
  Date now() const { return Date::fromUnixMilliseconds(clock->wallNow().toMSecsSinceEpoch()); }
  // The assignment destroys the clock registered before, so the new pointer has to be registered
  // as well.
  void setNow(const QDateTime& utc) {
    clock = std::make_unique<plimo::VirtualClock>(utc);
    plimo::setAppClock(clock.get());
  }

  std::unique_ptr<plimo::VirtualClock> clock =
      std::make_unique<plimo::VirtualClock>(QDateTime(QDate(2026, 9, 29), QTime(13, 0), Qt::UTC));
};

}  // namespace

TEST_F(FormatTest, DurationUsesPrintfFormsWithTruncation) {
  // Input is in milliseconds and part seconds are dropped: 59999 gives 0:59, not 1:00. 5025000 ms
  // is 3600 + 23 * 60 + 45 seconds, hence 1:23:45. Hours appear from 3600000 on and don't wrap
  // into days.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0:00"},          {999, "0:00"},         {59999, "0:59"},         {60000, "1:00"},
      {65000, "1:05"},      {3599999, "59:59"},    {3600000, "1:00:00"},    {5025000, "1:23:45"},
      {36000000, "10:00:00"}, {360000000, "100:00:00"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(Format::duration(ms), QString::fromUtf8(text)) << ms;
}

TEST_F(FormatTest, RowTimeByCalendarDays) {
  // Midnights crossed decide the form, not hours elapsed: 23:59 on the 28th is about 16 hours
  // before now but already yesterday.
  const std::pair<Date, const char*> cases[] = {
      {moscow(2026, 9, 29, 15, 30), "15:30"},
      {moscow(2026, 9, 29, 0, 0), "00:00"},
      {moscow(2026, 9, 28, 23, 59), "Вчера"},
      {moscow(2026, 9, 27, 9, 0), "Вс"},
      {moscow(2026, 9, 23, 23, 59), "Ср"},  // six days back, late and early alike
      {moscow(2026, 9, 23, 0, 1), "Ср"},
      {moscow(2026, 9, 22, 12, 0), "22.09"},  // seven days back
      {moscow(2026, 2, 3, 12, 0), "03.02"},
      {moscow(2026, 9, 30, 12, 0), "Ср"},  // tomorrow
      {moscow(2026, 10, 12, 12, 0), "Пн"},  // any later day
  };
  for (const auto& [date, text] : cases) EXPECT_EQ(Format::rowTime(date, now()), QString::fromUtf8(text)) << text;
}

TEST_F(FormatTest, DaysFollowTheAppTimeZone) {
  // 21:30 UTC on the 28th is 00:30 on the 29th in Moscow: today there.
  const Date lateUtc = Date::fromUnixMilliseconds(QDateTime(QDate(2026, 9, 28), QTime(21, 30), Qt::UTC).toMSecsSinceEpoch());
  EXPECT_EQ(Format::rowTime(lateUtc, now()), "00:30");
  EXPECT_EQ(Format::daySeparator(lateUtc), "Сегодня");
  // In UTC the same instant is 21:30 on the 28th while now is 13:00 on the 29th, so the clock time
  // turns into yesterday.
  plimo::setAppTimeZone(QTimeZone("UTC"));
  EXPECT_EQ(Format::rowTime(lateUtc, now()), "Вчера");
}

TEST_F(FormatTest, DayAndMonthTexts) {
  EXPECT_EQ(Format::daySeparator(moscow(2026, 9, 29)), "Сегодня");
  EXPECT_EQ(Format::daySeparator(moscow(2026, 9, 28)), "Вчера");
  EXPECT_EQ(Format::daySeparator(moscow(2026, 3, 5)), "5 марта");
  EXPECT_EQ(Format::daySeparator(moscow(2025, 3, 5)), "5 марта");  // never a year

  EXPECT_EQ(Format::shortDay(moscow(2026, 9, 29)), "сегодня");
  EXPECT_EQ(Format::shortDay(moscow(2026, 9, 28)), "вчера");
  EXPECT_EQ(Format::shortDay(moscow(2026, 3, 5)), "5 мар.");
  EXPECT_EQ(Format::shortDay(moscow(2026, 5, 9)), "9 мая");
  // The year is added when it differs from the app clock's year, here 2025 against 2026.
  EXPECT_EQ(Format::shortDay(moscow(2025, 3, 5)), "5 мар. 2025");

  EXPECT_EQ(Format::monthHeader(moscow(2026, 3, 5)), "март");
  EXPECT_EQ(Format::monthHeader(moscow(2026, 5, 9)), "май");
  EXPECT_EQ(Format::monthHeader(moscow(2025, 3, 5)), "март 2025");
}

TEST_F(FormatTest, AgoCountsFromTheAppClock) {
  const Date n = now();
  EXPECT_EQ(Format::ago(std::nullopt), "");
  EXPECT_EQ(Format::ago(n.addingTimeInterval(30)), "только что");  // the future
  EXPECT_EQ(Format::ago(n.addingTimeInterval(-59.9)), "только что");
  EXPECT_EQ(Format::ago(n.addingTimeInterval(-60)), "1 мин");
  EXPECT_EQ(Format::ago(n.addingTimeInterval(-3599)), "59 мин");
  EXPECT_EQ(Format::ago(n.addingTimeInterval(-3600)), "1 ч");
  // Hours are used while the moment is still on today's date; the next case, on the previous date,
  // switches to the day word.
  EXPECT_EQ(Format::ago(n.addingTimeInterval(-15 * 3600)), "15 ч");  // 01:00 today
  EXPECT_EQ(Format::ago(moscow(2026, 9, 28, 10, 0)), "вчера");
  EXPECT_EQ(Format::ago(moscow(2026, 9, 26, 10, 0)), "Сб");
  EXPECT_EQ(Format::ago(moscow(2026, 9, 1, 10, 0)), "01.09");
}

TEST_F(FormatTest, AgoJustAfterMidnightSaysYesterday) {
  setNow(QDateTime(QDate(2026, 9, 28), QTime(21, 30), Qt::UTC));  // 00:30 in Moscow
  // The calendar day wins over the hour count here, otherwise this would read as one hour.
  EXPECT_EQ(Format::ago(moscow(2026, 9, 28, 23, 0)), "вчера");  // 90 minutes old
  EXPECT_EQ(Format::ago(moscow(2026, 9, 29, 0, 10)), "20 мин");
}

TEST(FormatPlural, RussianCountingWords) {
  // The last two digits are decisive: 21 and 101 take the first form, 2, 22 and 1002 the second,
  // while 11 to 14 and 111 take the third despite their last digit.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "участников"},  {1, "участник"},    {2, "участника"},   {4, "участника"},   {5, "участников"},
      {11, "участников"}, {12, "участников"}, {14, "участников"}, {21, "участник"},   {22, "участника"},
      {101, "участник"},  {111, "участников"}, {112, "участников"}, {1002, "участника"},
  };
  for (const auto& [n, word] : cases)
    EXPECT_EQ(Format::plural(n, QStringLiteral("участник"), QStringLiteral("участника"), QStringLiteral("участников")),
              QString::fromUtf8(word))
        << n;
}
