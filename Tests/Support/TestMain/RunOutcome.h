#pragma once

// How a test process ends, for CTest: 0 when every case passed, 1 when one
// failed, and kSkippedExitCode when none failed but some were skipped, so
// CTest lists the binary as skipped instead of counting it as a pass. Where
// the environment names a CI run (CI set, not "0" or "false"), a skipped
// case fails the run: a check that cannot run there is a broken setup.
// Qt-free: the suites of the Qt-free layers end through it too.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace plimo::test {

inline constexpr int kSkippedExitCode = 77;

inline bool isContinuousIntegration() {
  const char* value = std::getenv("CI");
  if (!value || !*value) return false;
  const std::string_view text(value);
  return text != "0" && text != "false" && text != "FALSE" && text != "False";
}

inline std::vector<std::string> skippedCases() {
  std::vector<std::string> names;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const ::testing::TestInfo& info = *suite.GetTestInfo(t);
      if (info.should_run() && info.result()->Skipped())
        names.push_back(std::string(suite.name()) + "." + info.name());
    }
  }
  return names;
}

// The exit code for the result of RUN_ALL_TESTS().
inline int runOutcome(int gtestResult) {
  if (gtestResult != 0) return 1;
  const std::vector<std::string> skipped = skippedCases();
  if (skipped.empty()) return 0;
  const bool ci = isContinuousIntegration();
  std::fprintf(stderr, "%zu case(s) skipped%s:\n", skipped.size(), ci ? ", which fails a CI run" : "");
  for (const std::string& name : skipped) std::fprintf(stderr, "  %s\n", name.c_str());
  return ci ? 1 : kSkippedExitCode;
}

}  // namespace plimo::test
