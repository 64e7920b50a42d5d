#pragma once

// The wording shared by the call screens: people named in one short line,
// participants counted in Russian, and the one elapsed-time text of every
// call clock. Pure functions.

#include "PlimoMac/Services/Calls/GroupCallBoard.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plimo::CallText {

// The first word of a name, split at plain spaces only; the whole name when
// it has no word (empty, or spaces only).
std::string firstName(const std::string& name);

// "A, B и ещё 2": the first names of the first `shown` people, the rest
// counted; one person beyond `shown` is named rather than counted.
std::string names(const std::vector<CallPerson>& people, int shown);

// "1 участник", "3 участника", "5 участников"; negative counts take the
// plural of many.
std::string people(std::int64_t count);

// "m:ss" below an hour, "h:mm:ss" from an hour on. A negative or non-finite
// time (a server clock ahead of ours) reads 0:00, and a huge one is capped
// so the conversion to an integer stays defined.
std::string clock(double seconds);

// What the call goes on without, and what that costs, in one line: "Нет
// микрофона: вас не слышно", "Нет камеры: вас не видно", "Нет динамиков: вы
// никого не слышите", or several at once ("Нет микрофона и динамиков: вас
// не слышно, и вы никого не слышите"); empty with every device working.
std::string missingDevices(bool microphone, bool camera, bool speakers);

}  // namespace plimo::CallText
