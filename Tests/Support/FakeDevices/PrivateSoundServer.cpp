/*
 * Runs a pulseaudio process in a temporary folder and points PULSE_SERVER of the test process at
 * its socket. start() passes the modules on the command line, waits for the socket and only then
 * switches the variable. pactl() inherits that variable, so its commands, and those of
 * addToneMicrophone(), reach the private server only between start() and stop(). stop() ends the
 * daemon and puts the earlier variable back, and the destructor calls it too.
 */
#include "FakeDevices/PrivateSoundServer.h"

#include "Harness/Await.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace plimo::test {

PrivateSoundServer::PrivateSoundServer() = default;
PrivateSoundServer::~PrivateSoundServer() { stop(); }

bool PrivateSoundServer::start(QString* why) {
  const QString binary = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
  if (binary.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
    *why = QStringLiteral("PulseAudio (pulseaudio, pactl) is not installed");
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
  env.insert(QStringLiteral("HOME"), dir_.path());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("run")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
  // Changes only the daemon's copy of the environment; the variable of the test process stays as
  // it is until the socket exists.
  env.remove(QStringLiteral("PULSE_SERVER"));
  daemon_ = std::make_unique<QProcess>();
  daemon_->setProcessEnvironment(env);
  daemon_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // "-n" skips the default startup script, so just the modules below are loaded. Without
  // daemonizing the server stays a direct child, which terminate() and waitForFinished() can act
  // on, and the idle time of -1 keeps it running with no client connected.
  QStringList arguments{QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-level=error")};
  for (const QString& module :
       {QStringLiteral("module-null-sink sink_name=spk_a sink_properties=device.description=Speaker_A"),
        QStringLiteral("module-null-sink sink_name=spk_b sink_properties=device.description=Speaker_B"),
        QStringLiteral("module-sine-source source_name=mic_a frequency=440"),
        QStringLiteral("module-sine-source source_name=mic_b frequency=880"),
        QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket})
    arguments << QStringLiteral("-L") << module;
  daemon_->start(binary, arguments);
  // A started process does not take clients yet. The socket appears when the protocol module, last
  // in the list, has loaded.
  if (!daemon_->waitForStarted(5000) || !waitUntil([&] { return QFile::exists(socket); }, 10000)) {
    *why = QStringLiteral("the PulseAudio server did not start");
    // Destroying a QProcess kills a child that still runs. With daemon_ empty, a later stop()
    // leaves PULSE_SERVER alone, which is right because it has not been switched yet.
    daemon_.reset();
    return false;
  }
  // qgetenv returns an empty array both for an unset and for an empty variable; the flag tells
  // stop() whether to restore or to unset.
  hadServer_ = qEnvironmentVariableIsSet("PULSE_SERVER");
  previousServer_ = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
  return true;
}

void PrivateSoundServer::stop() {
  // Makes a second call, or one without a successful start(), do nothing.
  if (!daemon_) return;
  daemon_->terminate();
  if (!daemon_->waitForFinished(5000)) daemon_->kill();
  daemon_->waitForFinished(2000);
  daemon_.reset();
  if (hadServer_) qputenv("PULSE_SERVER", previousServer_);
  else qunsetenv("PULSE_SERVER");
}

bool PrivateSoundServer::pactl(const QStringList& arguments, QByteArray* output) {
  QProcess process;
  process.start(QStringLiteral("pactl"), arguments);
  const bool ok = process.waitForFinished(10000) && process.exitCode() == 0;
  if (output) *output = process.readAllStandardOutput();
  return ok;
}

}  // namespace plimo::test

namespace plimo::test {

std::optional<QString> PrivateSoundServer::addToneMicrophone(const QString& name, int frequency) {
  const QString speaker = name + QStringLiteral("_tone");
  QByteArray index;
  // Each step needs the one before: for the name "mic_c" the tone plays into the sink
  // "mic_c_tone", whose "mic_c_tone.monitor" is then offered as "mic_c". Only the last call keeps
  // its output, so the index returned is that of the remapped source; unloading it leaves the sink
  // and the tone in place.
  if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + speaker}) ||
      !pactl({QStringLiteral("load-module"), QStringLiteral("module-sine"), QStringLiteral("sink=") + speaker,
              QStringLiteral("frequency=") + QString::number(frequency)}) ||
      !pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
              QStringLiteral("master=") + speaker + QStringLiteral(".monitor"), QStringLiteral("source_name=") + name},
             &index))
    return std::nullopt;
  return QString::fromUtf8(index.trimmed());
}

}  // namespace plimo::test
