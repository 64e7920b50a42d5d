#pragma once

// The short Russian texts of dates and durations: the time or day of a list
// row, day headers, day labels, month headers, relative times and lengths of
// media. Dates go through ICU with fixed patterns; "today", "yesterday" and
// the current year are judged by the app clock in the app time zone
// (AppClock.h). Main thread only.

#include "PlimoModels/Dates.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>

namespace plimo::Format {

// "%d:%02d" below one hour, else "%d:%02d:%02d" (hours, minutes, seconds);
// integer division truncating toward zero.
QString duration(std::int64_t ms);

// "HH:mm" (24-hour clock) of the app time zone: the time of a message.
QString clock(Date date);

// Today "HH:mm"; yesterday "Вчера"; 2 to 6 calendar days before `now`, or any
// day after it, the two-letter weekday capitalised ("Пн"); otherwise "dd.MM".
QString rowTime(Date date, Date now);
// The same, with today's date (of the app time zone) given: for lists that
// work it out once for all their rows.
QString rowTime(Date date, QDate today);
// Today's date by the app clock in the app time zone.
QDate currentDay();

// "Сегодня", "Вчера", or day and month name in the genitive ("5 марта").
QString daySeparator(Date date);

// "сегодня", "вчера", or "5 мар." with the year added outside the current year.
QString shortDay(Date date);

// The stand-alone month name in lower case ("март"), with the year outside
// the current year.
QString monthHeader(Date date);

// "только что", "5 мин", "3 ч" (earlier today), "вчера", else rowTime; the
// empty text for no date.
QString ago(std::optional<Date> date);

// The Russian counting word for `n`: `one` when n mod 10 is 1 and n mod 100
// is not 11 ("1 участник", "21 участник"); `few` when n mod 10 is 2 to 4 and
// n mod 100 is not 12 to 14 ("3 участника"); `many` otherwise ("5 участников",
// "12 участников"). The word only, without the number.
QString plural(std::int64_t n, const QString& one, const QString& few, const QString& many);

}  // namespace plimo::Format
