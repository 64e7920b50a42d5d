// The QA runs of the real application binary, started as the QA scripts
// start it: offscreen, with private folders, driven only by environment
// variables.

#include "Harness/Await.h"
#include "Harness/QrScan.h"
#include "Harness/TestServer.h"
#include "PlimoMac/Shell/Theme.h"
#include "TestMain/TestPaths.h"

#include <QDir>
#include <QImage>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct AppRun {
  int exitCode = -1;
  QString output;  // standard output and the log together
};

QProcessEnvironment appEnvironment(const QTemporaryDir& home, const QMap<QString, QString>& variables) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home.path());
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const QString folder = home.filePath(QString::fromLatin1(name));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QString::fromLatin1(name), folder);
  }
  for (const char* name : {"PLIMO_SNAPSHOT", "PLIMO_HITTEST", "PLIMO_PERF", "PLIMO_TIMING", "PLIMO_MUSIC_CHECK",
                           "PLIMO_WIDTH", "PLIMO_SCENE", "PLIMO_FULLSCREEN", "PLIMO_MOCK"})
    env.remove(QString::fromLatin1(name));
  // A signed-out run shows the pairing screen, which asks its server: never
  // the built-in one from a test. Nothing listens on this port.
  env.insert("PLIMO_SERVER", "http://127.0.0.1:9");
  for (auto it = variables.begin(); it != variables.end(); ++it) env.insert(it.key(), it.value());
  return env;
}

AppRun runApp(const QTemporaryDir& home, const QMap<QString, QString>& variables) {
  QProcess app;
  app.setProcessEnvironment(appEnvironment(home, variables));
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.start(QString::fromStdString(plimo::test::buildDir() + "/plimo"), {});
  AppRun run;
  if (!app.waitForFinished(60000)) {
    app.kill();
    app.waitForFinished();
    return run;
  }
  run.exitCode = app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1;
  run.output = QString::fromUtf8(app.readAll());
  return run;
}

// The app started as runApp starts it, left running while the test watches
// what it prints and writes; ended with the test.
class RunningApp {
 public:
  RunningApp(const QTemporaryDir& home, const QMap<QString, QString>& variables) {
    app_.setProcessEnvironment(appEnvironment(home, variables));
    app_.setProcessChannelMode(QProcess::MergedChannels);
    app_.start(QString::fromStdString(plimo::test::buildDir() + "/plimo"), {});
  }
  ~RunningApp() {
    app_.kill();
    app_.waitForFinished();
  }
  // Standard output and the log so far.
  QString output() {
    output_ += QString::fromUtf8(app_.readAll());
    return output_;
  }

 private:
  QProcess app_;
  QString output_;
};

double meanLightness(const QImage& image) {
  double sum = 0;
  for (int y = 0; y < image.height(); y += 10)
    for (int x = 0; x < image.width(); x += 10) sum += image.pixelColor(x, y).lightnessF();
  return sum / ((image.height() / 10.0) * (image.width() / 10.0));
}

}  // namespace

TEST(QaRunOfTheApp, SnapshotsInLightAndDarkThenExit) {
  QTemporaryDir home;
  const QString out = home.filePath("shots");
  QDir().mkpath(out);
  const AppRun run = runApp(home, {{"PLIMO_SNAPSHOT", out}, {"PLIMO_WIDTH", "1440"}, {"PLIMO_SCENE", "../pairing"}});
  ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("snapshot: windows=[")) << run.output.toStdString();
  // The scene name stays inside the folder.
  const QStringList files = QDir(out).entryList({"*.png"}, QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 2) << run.output.toStdString();
  const QImage dark(QDir(out).filePath(files[0]));
  const QImage light(QDir(out).filePath(files[1]));
  EXPECT_TRUE(files[0].endsWith("-dark.png"));
  EXPECT_TRUE(files[1].endsWith("-light.png"));
  EXPECT_EQ(light.size(), QSize(1440, 860));
  EXPECT_EQ(dark.size(), QSize(1440, 860));
  EXPECT_GT(meanLightness(light), meanLightness(dark) + 0.3);
  light.save(plimo::test::outputDir() + "/qa-run-light.png");
}

TEST(QaRunOfTheApp, HitTestEndsTheRunBeforeAnySnapshot) {
  QTemporaryDir home;
  const QString out = home.filePath("shots");
  QDir().mkpath(out);
  const AppRun run = runApp(home, {{"PLIMO_SNAPSHOT", out}, {"PLIMO_HITTEST", ""}, {"PLIMO_WIDTH", "wide"}});
  ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
  for (const char* probe : {"compose", "info", "tab-media", "row", "header-name"})
    EXPECT_TRUE(run.output.contains(QStringLiteral("hittest %1: ").arg(probe))) << probe;
  EXPECT_TRUE(QDir(out).entryList({"*.png"}, QDir::Files).isEmpty());
}

TEST(QaRunOfTheApp, SignInSceneShowsAReadableCodeAndAsksNoServer) {
  plimo::test::TestServer server;
  QTemporaryDir home;
  const QString out = home.filePath("shots");
  QDir().mkpath(out);
  const AppRun run = runApp(
      home, {{"PLIMO_MOCK", ""}, {"PLIMO_SCENE", "signin"}, {"PLIMO_SNAPSHOT", out}, {"PLIMO_SERVER", server.origin()}});
  ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
  std::optional<std::string> offers[2];
  int i = 0;
  for (const char* appearance : {"light", "dark"}) {
    const QImage shot(QDir(out).filePath(QStringLiteral("signin-%1.png").arg(appearance)));
    ASSERT_EQ(shot.size(), QSize(1360, 860)) << appearance;
    shot.save(plimo::test::outputDir() + QStringLiteral("/scene-signin-%1.png").arg(appearance));
    if (plimo::test::haveQrReader()) {
      offers[i] = plimo::test::scanQr(shot);
      ASSERT_TRUE(offers[i].has_value()) << appearance;
      const auto offer = nlohmann::json::parse(*offers[i]);
      EXPECT_EQ(offer["v"], 2);
      EXPECT_EQ(offer["pairingId"].get<std::string>().size(), 24u);
    }
    ++i;
  }
  // A demonstration never polls for its code.
  for (const auto& request : server.requests())
    EXPECT_EQ(request.path.find("/pairing/"), std::string::npos) << request.path;
  if (!plimo::test::haveQrReader()) GTEST_SKIP() << "zbarimg is not installed: the codes were not read";
  EXPECT_EQ(offers[0], offers[1]);  // one screen, one code
}

TEST(QaRunOfTheApp, DevicesSceneShowsTheSheetOverTheDimmedWindow) {
  QTemporaryDir home;
  const QString out = home.filePath("shots");
  QDir().mkpath(out);
  const AppRun run = runApp(home, {{"PLIMO_MOCK", ""}, {"PLIMO_SCENE", "devices"}, {"PLIMO_SNAPSHOT", out}});
  ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
  for (const bool dark : {false, true}) {
    const QString appearance = dark ? "dark" : "light";
    const QImage shot(QDir(out).filePath(QStringLiteral("devices-%1.png").arg(appearance)));
    ASSERT_EQ(shot.size(), QSize(1360, 860)) << appearance.toStdString();
    shot.save(plimo::test::outputDir() + QStringLiteral("/scene-devices-%1.png").arg(appearance));
    using plimo::Theme;
    // The 520-point sheet is centred: its padding is the surface colour, and
    // the window behind it (here the empty top of the detail pane) is dimmed
    // by a quarter.
    EXPECT_EQ(shot.pixelColor(680 + 250, 430).rgb(), Theme::color(Theme::Role::surface, dark).rgb())
        << appearance.toStdString();
    const QColor canvas = Theme::color(Theme::Role::canvas, dark);
    const QColor beside = shot.pixelColor(1080, 8);
    EXPECT_NEAR(beside.red(), canvas.red() * 0.75, 3) << appearance.toStdString();
    EXPECT_NEAR(beside.blue(), canvas.blue() * 0.75, 3) << appearance.toStdString();
  }
}

TEST(QaRunOfTheApp, ASnapshotRunBesideARunningWindowStillTakesItsPictures) {
  QTemporaryDir home;
  const QString out = home.filePath("shots");
  QDir().mkpath(out);
  // A window of the same user is running: its link socket listens.
  const QString runtime = home.filePath("XDG_RUNTIME_DIR");
  QDir().mkpath(runtime);
  QLocalServer running;
  ASSERT_TRUE(running.listen(runtime + "/plimo-links")) << running.errorString().toStdString();

  const AppRun run = runApp(home, {{"PLIMO_MOCK", ""}, {"PLIMO_SNAPSHOT", out}});
  ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_EQ(QDir(out).entryList({"*.png"}, QDir::Files).size(), 2) << run.output.toStdString();
  // The run never knocked on the running window's door.
  EXPECT_FALSE(running.waitForNewConnection(0));
}

TEST(QaRunOfTheApp, ASnapshotRunThatWritesNothingFails) {
  QTemporaryDir home;
  const QString nowhere = home.filePath("missing/folder");
  const AppRun run = runApp(home, {{"PLIMO_MOCK", ""}, {"PLIMO_SNAPSHOT", nowhere}});
  EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
  // Each failure says why, after the file's path.
  const QRegularExpression failed(QStringLiteral("snapshot: write failed \\S+-(light|dark)\\.png: \\S.*"));
  EXPECT_EQ(run.output.count(failed), 2) << run.output.toStdString();
}

TEST(QaRunOfTheApp, PlainHttpToAnotherComputerStopsWithAClearError) {
  QTemporaryDir home;
  const AppRun run = runApp(home, {{"PLIMO_SERVER", "http://plimo.example:8080"}, {"PLIMO_SNAPSHOT", home.path()}});
  EXPECT_NE(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("plain http:// is allowed only for this computer")) << run.output.toStdString();
  EXPECT_TRUE(QDir(home.path()).entryList({"*.png"}, QDir::Files).isEmpty());
}

// A computer not paired yet starts with the demonstration content behind the
// pairing screen: its demo photo reaches the attachment cache.
TEST(QaRunOfTheApp, AnUnpairedStartFillsTheWindowBehindThePairingScreenWithTheDemo) {
  QTemporaryDir home;
  RunningApp app(home, {});
  const QString photo = home.filePath("XDG_CACHE_HOME/PlimoMedia/mock-photo.png");
  EXPECT_TRUE(plimo::test::waitUntil([&] { return QImage(photo).size() == QSize(600, 400); }, 30000))
      << app.output().toStdString();
}

// The timing probes of PLIMO_PERF print their own figure and nothing else:
// the chat switch for exactly "select", the scroll steps for any other value.
TEST(QaRunOfTheApp, TimingProbesPrintTheirFigureAlone) {
  const std::pair<QString, QRegularExpression> probes[] = {
      {"select", QRegularExpression(QStringLiteral("^perf: switch -?\\d+ ms$"))},
      {"", QRegularExpression(QStringLiteral("^perf: [1-9]\\d* scroll steps/s$"))},
  };
  for (const auto& [value, figure] : probes) {
    SCOPED_TRACE(value.toStdString());
    QTemporaryDir home;
    RunningApp app(home, {{"PLIMO_MOCK", ""}, {"PLIMO_PERF", value}});
    const auto perfLines = [&] {
      // Whole lines only: the last may still be on its way.
      const QString output = app.output();
      QStringList lines;
      for (const QString& line : output.left(output.lastIndexOf(QLatin1Char('\n'))).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("perf: "))) lines << line;
      return lines;
    };
    ASSERT_TRUE(plimo::test::waitUntil([&] { return perfLines().size() >= 2; }, 30000)) << app.output().toStdString();
    for (const QString& line : perfLines()) EXPECT_TRUE(figure.match(line).hasMatch()) << line.toStdString();
  }
}
