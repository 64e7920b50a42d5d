#pragma once

// Figures of this process as Linux reports them in /proc, for the QA timing
// runs: how long ago the process started (loading its libraries included)
// and how much memory it holds resident.

#include <optional>
#include <string_view>

namespace plimo::ProcessFigures {

// Milliseconds since the kernel started this process; nothing where /proc is
// not readable. Kernel start times count in clock ticks (10 ms on most
// systems), so the figure is that coarse.
std::optional<double> ageMs();
// The resident set in mebibytes (VmRSS); nothing where /proc is not readable.
std::optional<double> residentMiB();
// Processor time the process has used so far, all its threads, user and system.
double cpuSeconds();
// Processor time the calling thread has used so far, user and system.
double threadCpuSeconds();

// The start time field (the 22nd) of a /proc/<pid>/stat line, in clock ticks
// since boot. The command name in parentheses may hold spaces and
// parentheses itself, so the fields are counted after its last ')'.
std::optional<unsigned long long> startTicks(std::string_view stat);
// The VmRSS value of a /proc/<pid>/status text, in kibibytes.
std::optional<unsigned long long> residentKiB(std::string_view status);

}  // namespace plimo::ProcessFigures
