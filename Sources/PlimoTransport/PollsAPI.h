#pragma once

// Transfer records of polls and quizzes. The server keeps a poll's state and
// answers every poll request with it, read as the shared Poll value.

#include "PlimoModels/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

// Body of a new poll (POST polls). The first six members are always written;
// the last three only when present, never as null.
struct PollCreateBody {
  std::string question;
  std::string mode;  // "single" or "multiple"
  std::vector<std::string> options;  // labels in display order
  std::string context_kind;  // "group" or "channel"
  std::string context_id;
  bool anonymous = true;
  std::optional<std::int64_t> correct_option{};  // quizzes: index into `options`, from 0
  std::optional<std::string> explanation{};      // quizzes, when not blank
  std::optional<std::string> closes_at{};        // UTC with whole seconds and "Z", e.g. 2026-01-31T18:00:00Z

  Json toJson() const;
};

}  // namespace plimo
