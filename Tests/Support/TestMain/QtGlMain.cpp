// GoogleTest main for tests that look at what only the scene graph's shader
// effects draw (shadows, blurs, masks): the software renderer of the other
// window tests has none. It starts a private virtual X display (Xvfb, which
// picks a free display number itself) and renders offscreen with OpenGL on
// it (Mesa's software rasteriser), so no GPU and no desktop are needed. The
// user's folders point into a temporary folder of the run, as in the other
// window tests. Without Xvfb the process renders in software and the tests
// that need shaders skip themselves.
#include "PlimoMac/Shell/ColourEmoji.h"
#include "TestMain/HangReport.h"
#include "TestMain/MediaRegistry.h"
#include "TestMain/QmlWarnings.h"
#include "TestMain/RunOutcome.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Starts `Xvfb -displayfd 1`, which writes the number of the display it
// took to its standard output once it accepts connections. Empty when it
// cannot start.
QString startDisplay(QProcess& server) {
  server.setProgram(QStringLiteral("Xvfb"));
  server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1600x1200x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start();
  if (!server.waitForStarted(5000)) return {};
  QByteArray number;
  while (!number.contains('\n') && server.waitForReadyRead(10000)) number += server.readAllStandardOutput();
  number = number.trimmed();
  return number.isEmpty() ? QString() : QLatin1Char(':') + QString::fromLatin1(number);
}

}  // namespace

int main(int argc, char** argv) {
  QProcess display;
  const QString name = startDisplay(display);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!name.isEmpty()) {
    qputenv("DISPLAY", name.toLocal8Bit());
    qputenv("QT_QUICK_BACKEND", "rhi");
    qputenv("QSG_RHI_BACKEND", "opengl");
  } else {
    qputenv("QT_QUICK_BACKEND", "software");
  }
  QTemporaryDir home;
  for (const char* folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
    qputenv(folder, (home.path() + QLatin1Char('/') + QString::fromLatin1(folder)).toLocal8Bit());
  // Emoji in colour as the app draws them (before Qt reads the fonts).
  plimo::useColourEmoji(plimo::colourEmojiFolder());
  int result = 0;
  {
    QGuiApplication app(argc, argv);
    plimo::test::shareMediaRegistry();
    ::testing::InitGoogleTest(&argc, argv);
    plimo::test::reportHangs();
    plimo::test::QmlWarningGuard::install();
    // Skipped cases count as the other suites count them: a CI run fails on them.
    result = plimo::test::runOutcome(RUN_ALL_TESTS());
  }
  display.terminate();
  display.waitForFinished(5000);
  return plimo::test::withQmlWarningsOutsideTests(result);
}
