// GoogleTest main for tests that need a Qt event loop but no GUI.
#include "TestMain/HangReport.h"
#include "TestMain/MediaRegistry.h"
#include "TestMain/RunOutcome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  plimo::test::shareMediaRegistry();
  ::testing::InitGoogleTest(&argc, argv);
  plimo::test::reportHangs();
  return plimo::test::runOutcome(RUN_ALL_TESTS());
}
