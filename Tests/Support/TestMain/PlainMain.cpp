// GoogleTest main for the suites of the Qt-free layers.
#include "TestMain/RunOutcome.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return plimo::test::runOutcome(RUN_ALL_TESTS());
}
