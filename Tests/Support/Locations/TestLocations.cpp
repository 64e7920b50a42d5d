/*
 * Returns folder paths compiled in as macros; nothing here creates or checks the folders.
 */
#include "Locations/TestLocations.h"

namespace plimo::test {

std::string fixturesDir() { return PLIMO_TEST_DATA_DIR; }
std::string buildDir() { return PLIMO_BINARY_DIR; }
std::string artefactsDir() { return std::string(PLIMO_BINARY_DIR) + "/test-output"; }

}  // namespace plimo::test
