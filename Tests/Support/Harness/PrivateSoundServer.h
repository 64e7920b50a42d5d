#pragma once

// A PulseAudio server of the test's own, in a private runtime folder, with
// the modules the test asks for (silent speakers, tone microphones). While it
// runs, every sound client of the process (GStreamer's device monitor and the
// application's audio output too) talks to it and to nothing else. The test
// starts and stops it.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace plimo::test {

class PrivateSoundServer {
 public:
  // The devices of the call tests: two silent speakers (null sinks "spk_a"
  // and "spk_b") and two tone microphones (sine sources "mic_a" at 440 Hz
  // and "mic_b" at 880 Hz).
  static QStringList deviceModules();

  // `modules`: what the server loads at its start, each "module-name args".
  explicit PrivateSoundServer(QStringList modules = deviceModules());
  ~PrivateSoundServer();
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  // False (with the reason) where PulseAudio is not installed: the caller
  // skips. An installed server is waited for as long as a loaded machine
  // needs; one that still does not come up fails the running test, besides
  // returning false.
  bool start(QString* why);
  void stop();
  bool running() const { return daemon_ != nullptr; }

  // A microphone that hears a steady tone in real time: a tone played into
  // a silent speaker of its own, whose monitor is offered as a source named
  // `name` (the sine sources above deliver their sound in two-second bursts,
  // fine for device lists but not for a call). Returns the index of the
  // module that unplugs the microphone again; none on failure.
  std::optional<QString> addToneMicrophone(const QString& name, int frequency);

  // Runs pactl against this server ("load-module module-null-sink ..."),
  // keeping what it printed when asked (a loaded module's index).
  bool pactl(const QStringList& arguments, QByteArray* output = nullptr);

  // Records `source` (a sink's monitor, "null.monitor") while `work` runs,
  // and then until `afterMs` more of its sound has come in: mono 16-bit
  // samples at 8000 Hz. The work starts once the recorder is connected to
  // the server.
  QByteArray record(const QString& source, const std::function<void()>& work, int afterMs = 0);

 private:
  QStringList modules_;
  QTemporaryDir dir_{QStringLiteral("/tmp/plimo-sound-XXXXXX")};
  std::unique_ptr<QProcess> daemon_;
  QByteArray previousServer_;
  bool hadServer_ = false;
};

}  // namespace plimo::test
