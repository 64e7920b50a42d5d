#pragma once

// A fresh private folder per test under the build's test-output folder, used
// as the user's data folder ($XDG_DATA_HOME) so the secret store and the
// databases of a test never touch the real home. The tests of a process run
// one after another and the secret store reads the variable at each call, so
// each test's folder is the one in use while it runs.

#include "Locations/TestLocations.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace plimo::test {

class TestFolder {
 public:
  TestFolder() {
    std::filesystem::create_directories(test::artefactsDir());
    std::string pattern = test::artefactsDir() + "/store-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    ::setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
  }
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::permissions(secrets(), std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path data() const { return path_ / "data"; }
  std::filesystem::path secrets() const { return data() / "Plimo" / "secrets"; }
  std::filesystem::path stores() const { return path_ / "stores"; }

 private:
  std::filesystem::path path_;
};

}  // namespace plimo::test
