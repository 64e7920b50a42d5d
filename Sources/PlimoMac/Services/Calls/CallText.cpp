/*
 * Turns plain values from the call screens into ready Russian text. Each function builds its own
 * string from its arguments and shares no state, so calls may come in any order. The plural and
 * list rules are written out by hand here, so a change of wording has to keep noun endings and
 * separators in step.
 */
#include "PlimoMac/Services/Calls/CallText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plimo::CallText {

std::string firstName(const std::string& name) {
  const auto start = name.find_first_not_of(' ');
  if (start == std::string::npos) return name;
  const auto end = name.find(' ', start);
  return name.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string names(const std::vector<CallPerson>& people, int shown) {
  const std::size_t limit = shown < 0 ? 0 : static_cast<std::size_t>(shown);
  // A remainder of one is never counted: with `shown` 2, three people are all named, while four
  // give two names and " и ещё 2".
  const bool counted = people.size() > limit + 1;
  const std::size_t named = counted ? limit : people.size();
  std::string text;
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) text += ", ";
    text += firstName(people[i].name);
  }
  if (counted) text += " и ещё " + std::to_string(people.size() - limit);
  return text;
}

std::string people(std::int64_t count) {
  // Remainders keep the sign of the count, so negative counts fall through
  // to the plural of many.
  const std::int64_t last = count % 10;
  // The last two digits catch the teens: 21 takes "участник" but 11 "участников", and 22 takes
  // "участника" but 112 "участников".
  const std::int64_t lastTwo = count % 100;
  const char* noun = "участников";
  if (last == 1 && lastTwo != 11) noun = "участник";
  else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) noun = "участника";
  return std::to_string(count) + " " + noun;
}

std::string clock(double seconds) {
  constexpr double kCap = 1e7;  // about 115 days
  // Positive infinity becomes the cap; NaN fails the `> 0` test and becomes 0 like the negatives.
  if (!std::isfinite(seconds) || seconds < 0) seconds = seconds > 0 ? kCap : 0;
  const auto s = static_cast<long long>(std::min(seconds, kCap));
  char text[32];
  // Fractions are cut off, so 3599.9 gives "59:59" and 3725 gives "1:02:05".
  if (s < 3600) std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  else std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  return text;
}

std::string missingDevices(bool microphone, bool camera, bool speakers) {
  std::vector<std::string> devices;
  if (microphone) devices.push_back("микрофона");
  if (camera) devices.push_back("камеры");
  if (speakers) devices.push_back("динамиков");
  if (devices.empty()) return {};
  std::string text = "Нет ";
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (i > 0) text += i + 1 == devices.size() ? " и " : ", ";
    text += devices[i];
  }
  // What the others miss of the user, then what the user misses of them.
  std::string unseen;
  if (microphone && camera) unseen = "вас не слышно и не видно";
  else if (microphone) unseen = "вас не слышно";
  else if (camera) unseen = "вас не видно";
  text += ": " + unseen;
  // `unseen` is empty here only when the speakers alone are missing, so the clause then follows
  // the colon directly.
  if (speakers) text += unseen.empty() ? "вы никого не слышите" : ", и вы никого не слышите";
  return text;
}

}  // namespace plimo::CallText
