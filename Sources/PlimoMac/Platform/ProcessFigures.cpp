/*
 * Measures this process's age, resident memory and processor time. The age and memory figures read
 * a /proc text, pass it to a parser that works on any string, and convert the unit; a failure at
 * any of these steps comes back as an empty optional. The processor times come straight from
 * system calls instead.
 */
#include "PlimoMac/Platform/ProcessFigures.h"

#include <charconv>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace plimo::ProcessFigures {

namespace {

std::optional<std::string> readProcFile(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the leading digits and ignores what follows, so "5120 kB" gives 5120; no digit at the
// start, or a value too large for the type, gives nothing.
std::optional<unsigned long long> number(std::string_view text) {
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

}  // namespace

// For "7 (a) b) S 1 ..." the last ')' is the one before S, so S is counted as field 3.
std::optional<unsigned long long> startTicks(std::string_view stat) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // After the name come field 3 (the state) onwards; the start time is field 22.
  std::string_view rest = stat.substr(close + 1);
  for (int field = 3;; ++field) {
    const std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    // The last field has no space after it; find then returns npos and min takes the rest of the
    // text.
    const std::size_t end = std::min(rest.find(' '), rest.size());
    if (field == 22) return number(rest.substr(0, end));
    rest.remove_prefix(end);
  }
}

std::optional<unsigned long long> residentKiB(std::string_view status) {
  constexpr std::string_view kKey = "VmRSS:";
  // Only a match at the start of a line counts; the key found inside another line is passed over
  // and the search goes on one character later.
  std::size_t at = status.find(kKey);
  while (at != std::string_view::npos && at != 0 && status[at - 1] != '\n') at = status.find(kKey, at + 1);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = status.substr(at + kKey.size());
  const std::size_t begin = value.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return std::nullopt;
  return number(value.substr(begin));
}

std::optional<double> ageMs() {
  const auto stat = readProcFile("/proc/self/stat");
  if (!stat) return std::nullopt;
  const auto ticks = startTicks(*stat);
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  timespec now{};
  // The kernel counts start times from boot, suspended time included.
  if (!ticks || perSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  const double nowMs = static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
  // Ticks become milliseconds on the same clock: at 100 ticks a second, a start at 499000 is
  // 4990000 ms, so at 5000250 ms since boot the age is 10250 ms.
  return nowMs - static_cast<double>(*ticks) * 1000 / static_cast<double>(perSecond);
}

std::optional<double> residentMiB() {
  const auto status = readProcFile("/proc/self/status");
  if (!status) return std::nullopt;
  const auto kib = residentKiB(*status);
  if (!kib) return std::nullopt;
  return static_cast<double>(*kib) / 1024;
}

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // A timeval holds whole seconds plus microseconds, so 1 s and 500000 µs give 1.5.
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

}  // namespace plimo::ProcessFigures
