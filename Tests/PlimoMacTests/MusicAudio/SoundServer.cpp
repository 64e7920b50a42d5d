/*
 * Gives audio tests a private PulseAudio server with a null sink, so sound can be recorded and
 * measured on a machine without speakers. A caller first gets the server from shared(), which
 * starts it once and points this process's environment at its socket. It then passes the code that
 * plays to record() and judges the returned samples with loudness(). makeTone() is separate: it
 * writes a sine tone to a file through gst-launch-1.0 and needs no server.
 */
#include "SoundServer.h"

#include "Harness/Await.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <cstring>

namespace plimo::test {

namespace {
std::unique_ptr<SoundServer> server;
QString failure;
// One start attempt per process: a failure is kept in the string above and handed to later
// callers, so they don't wait out the timeouts again. The flag stays set after stopShared(), so
// shared() then returns null.
bool tried = false;
}  // namespace

void SoundServer::stopShared() { server.reset(); }

SoundServer* SoundServer::shared(QString* why) {
  if (!tried) {
    tried = true;
    server.reset(new SoundServer());
    if (!server->start(&failure)) server.reset();
  }
  if (!server && why) *why = failure;
  return server.get();
}

bool SoundServer::start(QString* why) {
  const QString binary = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
  // parec isn't needed until record(), but looking for it here turns a missing recorder into a
  // reason the caller can report.
  if (binary.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) {
    *why = QStringLiteral("PulseAudio (pulseaudio, parec) is not installed");
    return false;
  }
  if (!dir_.isValid()) {
    *why = QStringLiteral("no temporary folder");
    return false;
  }
  const QString socket = dir_.filePath(QStringLiteral("native"));
  QDir(dir_.path()).mkpath(QStringLiteral("run"));
  QFile::setPermissions(dir_.filePath(QStringLiteral("run")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The home, runtime and config folders all lie in the temporary folder, which keeps the user's
  // own PulseAudio settings and running server out of the run.
  env.insert(QStringLiteral("HOME"), dir_.path());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("run")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
  env.remove(QStringLiteral("PULSE_SERVER"));
  daemon_ = std::make_unique<QProcess>();
  daemon_->setProcessEnvironment(env);
  daemon_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // -n skips the default startup script, so the two -L modules are what gets loaded. The sink
  // named null brings the monitor source null.monitor that record() reads, and an idle time of -1
  // keeps the daemon up between clients.
  daemon_->start(binary, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                          QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-level=error"),
                          QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=null"), QStringLiteral("-L"),
                          QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket});
  // A started process isn't listening yet; the socket file appearing is the sign that clients can
  // connect.
  if (!daemon_->waitForStarted(5000) || !waitUntil([&] { return QFile::exists(socket); }, 10000)) {
    *why = QStringLiteral("the PulseAudio server did not start");
    daemon_.reset();
    return false;
  }
  // Every client of this process, the media framework included, plays here,
  // through the backend the application uses.
  qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
  // A backend already chosen in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
  return true;
}

SoundServer::~SoundServer() {
  if (!daemon_) return;
  daemon_->terminate();
  // Asks first and kills after 5 seconds; the last wait reaps the process before QProcess is
  // destroyed.
  if (!daemon_->waitForFinished(5000)) daemon_->kill();
  daemon_->waitForFinished(2000);
}

// Returns mono 16-bit samples at 8000 Hz, so 16000 bytes per second, with the silence before the
// sound included. The work must last as long as the sound it wants recorded, since parec is
// stopped right after it.
QByteArray SoundServer::record(const std::function<void()>& work) {
  QProcess recorder;
  recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("null.monitor"), QStringLiteral("--raw"),
                                           QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                                           QStringLiteral("--rate=8000"), QStringLiteral("--latency-msec=20")});
  recorder.waitForStarted(5000);
  spin(200);  // the recorder connects before the sound starts
  work();
  recorder.terminate();
  recorder.waitForFinished(5000);
  return recorder.readAllStandardOutput();
}

// Root mean square on a scale where full range is 1: a steady sine of amplitude 0.5 gives about
// 0.354. Empty input gives 0, and an odd last byte is dropped.
double loudness(const QByteArray& samples) {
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
  // One buffer lasts 10 ms, so 1.5 seconds become 150 buffers.
  const int buffers = static_cast<int>(std::lround(seconds * 100));  // 441 samples of 44.1 kHz each
  QString pipeline = QStringLiteral("audiotestsrc wave=sine freq=440 volume=0.5 samplesperbuffer=441 num-buffers=%1 ! "
                                    "audio/x-raw,rate=44100,channels=2 ! audioconvert ! ")
                         .arg(buffers);
  // The double quotes are for splitCommand() below, which keeps a value with spaces as one
  // argument; no shell is involved.
  if (!tags.isEmpty()) pipeline += QStringLiteral("taginject tags=\"%1\" ! ").arg(tags);
  pipeline += encoder + QStringLiteral(" ! filesink location=\"%1\"").arg(path);
  QProcess process;
  process.start(launcher, QStringList{QStringLiteral("-q")} + QProcess::splitCommand(pipeline));
  if (!process.waitForFinished(60000) || process.exitCode() != 0 || !QFile::exists(path)) {
    *why = QStringLiteral("gst-launch-1.0 could not make %1: %2").arg(name, QString::fromLocal8Bit(process.readAllStandardError()));
    return std::nullopt;
  }
  return path;
}

}  // namespace plimo::test
