/*
 * Keeps one sound server for the whole process in file-level state and hands it out through
 * shared(), which tries to start it once and remembers the outcome. Recordings are taken from the
 * monitor of its single null sink, and loudness() turns such samples into one level. makeTone()
 * stands apart: it runs a GStreamer pipeline in a child process to write the audio files.
 */
#include "Harness/SoundServer.h"

#include "Harness/Await.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <cstring>

namespace plimo::test {

namespace {
std::unique_ptr<SoundServer> server;
QString failure;
bool tried = false;
bool installed = true;
}  // namespace

void SoundServer::stopShared() { server.reset(); }

SoundServer::SoundServer() : server_({QStringLiteral("module-null-sink sink_name=null")}) {}

// Later calls never retry a failed start: they report the kept reason again, so each test that
// asks for an installed but broken server fails, while a missing one only yields null. After
// stopShared() no new server is started, because `tried` stays set.
SoundServer* SoundServer::shared(QString* why) {
  if (!tried) {
    tried = true;
    server.reset(new SoundServer());
    if (server->server_.start(&failure)) {
      // Every client of this process, the media framework included, plays
      // here, through the backend the application uses.
      if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
    } else {
      // start() failed the first test itself where the server is installed.
      installed = !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty();
      server.reset();
      if (why) *why = failure;
      return nullptr;
    }
  }
  if (!server) {
    if (installed) ADD_FAILURE() << "the private sound server did not start: " << failure.toStdString();
    if (why) *why = failure;
  }
  return server.get();
}

QByteArray SoundServer::record(const std::function<void()>& work, int afterMs) {
  return server_.record(QStringLiteral("null.monitor"), work, afterMs);
}

double loudness(const QByteArray& samples) {
  // Two bytes make one sample, so an odd last byte is ignored. Samples of 16384 and -16384 both
  // scale to a magnitude of 0.5 and give 0.5.
  const qsizetype count = samples.size() / 2;
  if (count == 0) return 0;
  double sum = 0;
  for (qsizetype i = 0; i < count; ++i) {
    std::int16_t sample = 0;
    std::memcpy(&sample, samples.constData() + 2 * i, 2);
    const double value = sample / 32768.0;
    sum += value * value;
  }
  return std::sqrt(sum / static_cast<double>(count));
}

std::optional<QString> makeTone(const QString& folder, const QString& name, double seconds, const QString& encoder,
                                const QString& tags, QString* why) {
  const QString launcher = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
  if (launcher.isEmpty()) {
    *why = QStringLiteral("gst-launch-1.0 (gstreamer1.0-tools) is not installed");
    return std::nullopt;
  }
  const QString path = QDir(folder).filePath(name);
  // One buffer lasts 10 ms, so 2.5 seconds need 250. Rounding matters because 0.29 * 100 comes out
  // just below 29 and a plain cast would drop a buffer.
  const int buffers = static_cast<int>(std::lround(seconds * 100));  // 441 samples of 44.1 kHz each
  QString pipeline = QStringLiteral("audiotestsrc wave=sine freq=440 volume=0.5 samplesperbuffer=441 num-buffers=%1 ! "
                                    "audio/x-raw,rate=44100,channels=2 ! audioconvert ! ")
                         .arg(buffers);
  if (!tags.isEmpty()) pipeline += QStringLiteral("taginject tags=\"%1\" ! ").arg(tags);
  pipeline += encoder + QStringLiteral(" ! filesink location=\"%1\"").arg(path);
  QProcess process;
  // splitCommand() takes the place of a shell: the double quotes keep a path or tag list with
  // spaces in one argument.
  process.start(launcher, QStringList{QStringLiteral("-q")} + QProcess::splitCommand(pipeline));
  if (!process.waitForFinished(60000) || process.exitCode() != 0 || !QFile::exists(path)) {
    *why = QStringLiteral("gst-launch-1.0 could not make %1: %2").arg(name, QString::fromLocal8Bit(process.readAllStandardError()));
    return std::nullopt;
  }
  return path;
}

}  // namespace plimo::test
