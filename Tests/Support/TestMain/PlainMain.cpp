// GoogleTest main for the suites of the Qt-free layers.
#include "TestMain/HangReport.h"
#include "TestMain/RunOutcome.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  plimo::test::reportHangs();
  return plimo::test::runOutcome(RUN_ALL_TESTS());
}
