// GoogleTest main for tests that render QML. Without a display they render
// offscreen with the software backend, so CI needs no X server. The user's
// folders (config, caches, data) point into a temporary folder of the run, so
// no test reads or writes the real ones.
#include "PlimoMac/Shell/ColourEmoji.h"
#include "TestMain/HangReport.h"
#include "TestMain/MediaRegistry.h"
#include "TestMain/QmlWarnings.h"
#include "TestMain/RunOutcome.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  QTemporaryDir home;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
    qputenv(name, (home.path() + QLatin1Char('/') + QString::fromLatin1(name)).toLocal8Bit());
  // Emoji in colour as the app draws them (before Qt reads the fonts).
  plimo::useColourEmoji(plimo::colourEmojiFolder());
  QGuiApplication app(argc, argv);
  plimo::test::shareMediaRegistry();
  ::testing::InitGoogleTest(&argc, argv);
  plimo::test::reportHangs();
  plimo::test::QmlWarningGuard::install();
  const int outcome = plimo::test::runOutcome(RUN_ALL_TESTS());
  return plimo::test::withQmlWarningsOutsideTests(outcome);
}
