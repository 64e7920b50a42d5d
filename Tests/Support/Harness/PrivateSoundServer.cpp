/*
 * Runs a PulseAudio daemon of its own for the tests, in a temporary folder, and points the whole
 * process at it through PULSE_SERVER. start() must succeed first, since pactl(),
 * addToneMicrophone() and record() launch command line tools that find the server through that
 * inherited variable. stop(), also called by the destructor, ends the daemon and puts the previous
 * variable back.
 */
#include "Harness/PrivateSoundServer.h"

#include "Harness/Await.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace plimo::test {

namespace {

// How long an installed server may take to come up. On a machine busy with
// other test processes, PulseAudio has needed well over the few seconds it
// takes alone; giving up early would report a present server as absent.
constexpr int kStartMs = 90000;

}  // namespace

// The two sources differ in pitch, 440 and 880 Hz, so a recording shows which of them it came
// from.
QStringList PrivateSoundServer::deviceModules() {
  return {QStringLiteral("module-null-sink sink_name=spk_a sink_properties=device.description=Speaker_A"),
          QStringLiteral("module-null-sink sink_name=spk_b sink_properties=device.description=Speaker_B"),
          QStringLiteral("module-sine-source source_name=mic_a frequency=440"),
          QStringLiteral("module-sine-source source_name=mic_b frequency=880")};
}

PrivateSoundServer::PrivateSoundServer(QStringList modules) : modules_(std::move(modules)) {}
PrivateSoundServer::~PrivateSoundServer() { stop(); }

// Returns false in two distinct ways: missing tools only fill `why`, so the caller can skip, while
// an installed server that does not come up also records a test failure. `why` must not be null.
bool PrivateSoundServer::start(QString* why) {
  const QString binary = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
  if (binary.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) {
    *why = QStringLiteral("PulseAudio (pulseaudio, pactl, parec) is not installed");
    return false;
  }
  // Resetting the QProcess kills a daemon that is still running. PULSE_SERVER has not been changed
  // at any point where this is called, so there is nothing to restore.
  const auto failed = [&](const QString& reason) {
    *why = reason;
    ADD_FAILURE() << "the private sound server: " << reason.toStdString();
    daemon_.reset();
    return false;
  };
  if (!dir_.isValid()) return failed(QStringLiteral("no temporary folder"));
  const QString socket = dir_.filePath(QStringLiteral("native"));
  QDir(dir_.path()).mkpath(QStringLiteral("run"));
  // The runtime folder must be accessible to its owner alone, as XDG_RUNTIME_DIR requires.
  QFile::setPermissions(dir_.filePath(QStringLiteral("run")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // Only the daemon gets this environment. Its home, runtime and configuration folders lie in the
  // temporary folder, apart from those of the user's own sound server.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), dir_.path());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("run")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
  env.remove(QStringLiteral("PULSE_SERVER"));
  daemon_ = std::make_unique<QProcess>();
  daemon_->setProcessEnvironment(env);
  daemon_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // -n skips the default startup script, so just the modules given below are loaded. Without
  // daemonizing, the server stays the direct child that state() and terminate() act on, and the
  // negative idle time keeps it alive between clients.
  QStringList arguments{QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-level=error")};
  // The socket module goes last: modules load in order, so once the socket exists the devices are
  // there too.
  for (const QString& module :
       modules_ + QStringList{QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket})
    arguments << QStringLiteral("-L") << module;
  daemon_->start(binary, arguments);
  if (!daemon_->waitForStarted(kStartMs)) return failed(QStringLiteral("pulseaudio did not start"));
  // The socket appears once the modules are loaded; a server that gave up
  // (a module it could not load) ends instead.
  const bool up = waitUntil(
      [&] { return QFile::exists(socket) || daemon_->state() == QProcess::NotRunning; }, kStartMs);
  if (!up || !QFile::exists(socket))
    return failed(daemon_->state() == QProcess::NotRunning
                      ? QStringLiteral("pulseaudio ended with status %1 before it listened").arg(daemon_->exitCode())
                      : QStringLiteral("pulseaudio did not listen within %1 s").arg(kStartMs / 1000));
  // Whether the variable was set is kept apart from its value, because qgetenv() gives an empty
  // result for an unset variable as well.
  hadServer_ = qEnvironmentVariableIsSet("PULSE_SERVER");
  previousServer_ = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
  return true;
}

void PrivateSoundServer::stop() {
  // Without a daemon the environment is left alone, so a repeated stop, or one after a failed
  // start, cannot overwrite PULSE_SERVER with stale values.
  if (!daemon_) return;
  daemon_->terminate();
  if (!daemon_->waitForFinished(5000)) daemon_->kill();
  daemon_->waitForFinished(2000);
  daemon_.reset();
  if (hadServer_) qputenv("PULSE_SERVER", previousServer_);
  else qunsetenv("PULSE_SERVER");
}

// Blocks until the tool ends, for at most 60 s. `output` is filled even when the result is false.
bool PrivateSoundServer::pactl(const QStringList& arguments, QByteArray* output) {
  QProcess process;
  process.start(QStringLiteral("pactl"), arguments);
  const bool ok = process.waitForFinished(60000) && process.exitCode() == 0;
  if (output) *output = process.readAllStandardOutput();
  return ok;
}

// Builds a microphone from three modules: a null sink, a sine tone played into it, and a source
// that remaps the sink's monitor. For the name "x" the sink is "x_tone" and the master
// "x_tone.monitor". The returned text is the index pactl printed for the last module, the one that
// provides the source.
std::optional<QString> PrivateSoundServer::addToneMicrophone(const QString& name, int frequency) {
  const QString speaker = name + QStringLiteral("_tone");
  QByteArray index;
  if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + speaker}) ||
      !pactl({QStringLiteral("load-module"), QStringLiteral("module-sine"), QStringLiteral("sink=") + speaker,
              QStringLiteral("frequency=") + QString::number(frequency)}) ||
      !pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
              QStringLiteral("master=") + speaker + QStringLiteral(".monitor"), QStringLiteral("source_name=") + name},
             &index))
    return std::nullopt;
  return QString::fromUtf8(index.trimmed());
}

// Returns mono 16-bit samples at 8000 Hz, from the start of the recording and not just from
// work(). A failed expectation is noted but does not end the call, so work() runs regardless.
QByteArray PrivateSoundServer::record(const QString& source, const std::function<void()>& work, int afterMs) {
  const auto recordings = [this] {
    QByteArray listed;
    pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}, &listed);
    // One line per stream: two lines, once trimmed, hold one newline and count as 2. Empty output
    // needs its own case, or it would count as 1.
    return listed.trimmed().isEmpty() ? 0 : listed.trimmed().count('\n') + 1;
  };
  // Counted before the recorder starts, so streams that were already recording are not mistaken
  // for it.
  const int before = recordings();
  QProcess recorder;
  recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), source, QStringLiteral("--raw"),
                                           QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                                           QStringLiteral("--rate=8000"), QStringLiteral("--latency-msec=20")});
  EXPECT_TRUE(recorder.waitForStarted(60000)) << "parec did not start";
  // The sound starts once the server lists the recorder among its streams.
  EXPECT_TRUE(waitUntil([&] { return recordings() > before; }, 60000)) << "parec never reached the server";
  work();
  if (afterMs > 0) {
    // The server sends the sound as it plays it: so much more of it is so
    // much more of the source's own time, however slow this machine is.
    constexpr qint64 kBytesPerMs = 8000 * 2 / 1000;
    // The target is relative to what has already arrived: with afterMs at 500, 8000 further bytes
    // must come in after work() returns.
    const qint64 wanted = recorder.bytesAvailable() + afterMs * kBytesPerMs;
    EXPECT_TRUE(waitUntil([&] { return recorder.bytesAvailable() >= wanted; }, 60000))
        << "parec stopped delivering sound";
  }
  recorder.terminate();
  recorder.waitForFinished(5000);
  return recorder.readAllStandardOutput();
}

}  // namespace plimo::test
