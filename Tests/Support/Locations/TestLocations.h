#pragma once

#include <string>

namespace plimo::test {

// Tests/Fixtures of the source tree.
std::string fixturesDir();
// The build folder (the test server and the app are built into it).
std::string buildDir();
// build/test-output: screenshots and scratch folders a test leaves behind.
std::string artefactsDir();

}  // namespace plimo::test
