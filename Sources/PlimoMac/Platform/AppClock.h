#pragma once

// The application's clock and time zone, as the views see them. Date texts,
// "today" and "yesterday", and every "now" of the interface read these two,
// never the system directly, so screenshot runs and tests fix them in process
// (ARCHITECTURE: the app's clock is injectable, not patched from outside).
// Main thread only.

#include "PlimoTransport/Async.h"

#include <QTimeZone>

namespace plimo {

// The clock in use: the system clock unless a test or a snapshot run set one.
Clock& appClock();
// `clock` must outlive its use; nullptr returns to the system clock.
void setAppClock(Clock* clock);

// The time zone that calendar days are counted in: the system's unless set.
QTimeZone appTimeZone();
// An invalid zone returns to the system's.
void setAppTimeZone(const QTimeZone& zone);

}  // namespace plimo
