#pragma once

// Names a test case that runs on and on. The suites run with --gtest_brief,
// which prints only failures, so a case that hangs until CTest kills its
// process would leave no trace of which one it was. A watcher thread prints
// the running case's name to the error output once it has run for a minute,
// and again each further minute; after the last case, the same for the
// process's own end (objects that do not let go as they are destroyed).
// Qt-free: every test main installs it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace plimo::test {

class HangReport : public ::testing::EmptyTestEventListener {
 public:
  static constexpr std::chrono::seconds kEvery{60};

  HangReport() : watcher_([this] { watch(); }) {}
  ~HangReport() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }

  void OnTestStart(const ::testing::TestInfo& info) override {
    std::lock_guard lock(mutex_);
    running_ = std::string(info.test_suite_name()) + "." + info.name();
    ++started_;
    wake_.notify_all();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard lock(mutex_);
    running_.clear();
    wake_.notify_all();
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    std::lock_guard lock(mutex_);
    running_ = "the end of the process, after its last case";
    ++started_;
    wake_.notify_all();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (running_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const long long which = started_;
      const auto since = std::chrono::steady_clock::now();
      for (int minutes = 1;; ++minutes) {
        // Ends early when the case ends or another one starts.
        const bool moved = wake_.wait_until(lock, since + kEvery * minutes,
                                            [&] { return stopping_ || started_ != which || running_.empty(); });
        if (moved) break;
        std::fprintf(stderr, "still running after %d min: %s\n", minutes, running_.c_str());
        std::fflush(stderr);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string running_;
  long long started_ = 0;
  bool stopping_ = false;
  std::thread watcher_;
};

// Adds the report to GoogleTest's listeners (which then own it); call after
// InitGoogleTest.
inline void reportHangs() { ::testing::UnitTest::GetInstance()->listeners().Append(new HangReport); }

}  // namespace plimo::test
