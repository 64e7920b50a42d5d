// The "gcprejoin" demonstration scene of the application binary in
// demonstration mode: the pre-join sheet shows the drawn silhouette in place
// of a camera, in light and dark (copied to build/test-output/).

#include "TestMain/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

int runSceneApp(const QTemporaryDir& home, const QString& out, QString* output) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home.path());
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const QString folder = home.filePath(QString::fromLatin1(name));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QString::fromLatin1(name), folder);
  }
  env.insert("PLIMO_SERVER", "http://127.0.0.1:9");  // nothing listens there
  env.insert("PLIMO_MOCK", "");                        // present, even empty
  env.insert("PLIMO_SCENE", "gcprejoin");
  env.insert("PLIMO_SNAPSHOT", out);
  QProcess app;
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.start(QString::fromStdString(plimo::test::buildDir() + "/plimo"), {});
  if (!app.waitForFinished(120000)) {
    app.kill();
    app.waitForFinished();
    return -1;
  }
  *output = QString::fromUtf8(app.readAll());
  return app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1;
}

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 && std::abs(a.blue() - b.blue()) <= 4;
}

// Where within `area` of the picture a colour shows, as a bounding box.
QRect regionOf(const QImage& image, QColor colour, QRect area) {
  QRect box;
  area &= image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (near(image.pixelColor(x, y), colour)) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(PrejoinMockScene, TheSheetShowsTheDrawnSilhouetteInLightAndDark) {
  QTemporaryDir home;
  const QString out = home.filePath("shots");
  QDir().mkpath(out);
  QString output;
  ASSERT_EQ(runSceneApp(home, out, &output), 0) << output.toStdString();
  for (const char* appearance : {"light", "dark"}) {
    SCOPED_TRACE(appearance);
    const QString file = QDir(out).filePath(QStringLiteral("gcprejoin-%1.png").arg(QLatin1String(appearance)));
    const QImage image(file);
    ASSERT_FALSE(image.isNull()) << output.toStdString();
    const QString kept = plimo::test::outputDir() + QStringLiteral("/call-gcprejoin-mock-%1.png").arg(QLatin1String(appearance));
    QFile::remove(kept);
    QFile::copy(file, kept);
    // The backdrop, the head and neck in skin colour, the shoulders: the
    // same in both appearances, since the box is always dark.
    // The sheet is centred in the window; its box is inset 16 on each side.
    const QRect column((image.width() - 520) / 2 + 16, 0, 520 - 32, image.height());
    const QRect backdrop = regionOf(image, QColor(0x2D, 0x3A, 0x45), column);
    const QRect skin = regionOf(image, QColor(0xE0, 0xB5, 0x98), backdrop);
    const QRect shoulders = regionOf(image, QColor(0x6B, 0x77, 0x85), backdrop);
    ASSERT_FALSE(backdrop.isEmpty());
    ASSERT_FALSE(skin.isEmpty());
    ASSERT_FALSE(shoulders.isEmpty());
    EXPECT_NEAR(backdrop.width(), 520 - 32, 4) << "the box is the sheet less 16 on each side";
    EXPECT_NEAR(skin.width(), 92, 4) << "the head is the widest skin-coloured layer";
    EXPECT_NEAR(shoulders.width(), 176, 4);
    // The shoulders' lower half is cut off by the box's bottom edge.
    EXPECT_NEAR(shoulders.bottom(), backdrop.bottom(), 3);
    EXPECT_NEAR(shoulders.height(), 75, 4);
    EXPECT_NEAR(skin.center().x(), backdrop.center().x(), 3);
  }
}

}  // namespace
