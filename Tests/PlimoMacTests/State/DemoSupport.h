#pragma once

// Shared fixtures of the demonstration content tests: a fixed moment in a
// fixed zone, and small readers of the drawn images.

#include "PlimoMac/Services/Demo/MockTime.h"
#include "PlimoModels/Bytes.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QTimeZone>

#include <cmath>

namespace plimo::demotest {

// A moment of the given local clock time in Moscow (no daylight saving time).
inline MockTime moscowAt(int year, int month, int day, int hour, int minute) {
  const QTimeZone zone("Europe/Moscow");
  return MockTime(QDateTime(QDate(year, month, day), QTime(hour, minute), zone), zone);
}

// The screenshot moment: 29 September 2026, 16:00 in Moscow.
inline MockTime screenshotTime() { return moscowAt(2026, 9, 29, 16, 0); }

inline QImage image(const Bytes& data) {
  return QImage::fromData(QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())));
}

// Whether two colours agree within `tolerance` per 0-255 channel.
inline bool near(QColor a, QColor b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace plimo::demotest
