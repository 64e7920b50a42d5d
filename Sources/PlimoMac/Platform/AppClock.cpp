/*
 * Holds process-wide overrides for the clock and the time zone; each getter falls back to the
 * system's while its override is null or invalid.
 */
#include "PlimoMac/Platform/AppClock.h"

namespace plimo {

namespace {
Clock* injectedClock = nullptr;
QTimeZone injectedZone;
}  // namespace

Clock& appClock() { return injectedClock ? *injectedClock : Clock::system(); }

void setAppClock(Clock* clock) { injectedClock = clock; }

QTimeZone appTimeZone() { return injectedZone.isValid() ? injectedZone : QTimeZone::systemTimeZone(); }

void setAppTimeZone(const QTimeZone& zone) { injectedZone = zone; }

}  // namespace plimo
