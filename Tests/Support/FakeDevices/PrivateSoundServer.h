#pragma once

// A PulseAudio server of the test's own, in a private runtime folder, with
// two silent speakers (null sinks "spk_a" and "spk_b") and two tone
// microphones (sine sources "mic_a" at 440 Hz and "mic_b" at 880 Hz). While
// it runs, every sound client of the process (GStreamer's device monitor
// too) talks to it and to nothing else. The test starts and stops it.

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class QProcess;

namespace plimo::test {

class PrivateSoundServer {
 public:
  PrivateSoundServer();
  ~PrivateSoundServer();
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  // False (with the reason) where PulseAudio is missing or does not start.
  bool start(QString* why);
  void stop();

  // A microphone that hears a steady tone in real time: a tone played into
  // a silent speaker of its own, whose monitor is offered as a source named
  // `name` (the sine sources above deliver their sound in two-second bursts,
  // fine for device lists but not for a call). Returns the index of the
  // module that unplugs the microphone again; none on failure.
  std::optional<QString> addToneMicrophone(const QString& name, int frequency);

  // Runs pactl against this server ("load-module module-null-sink ..."),
  // keeping what it printed when asked (a loaded module's index).
  bool pactl(const QStringList& arguments, QByteArray* output = nullptr);

 private:
  QTemporaryDir dir_{QStringLiteral("/tmp/plimo-devices-XXXXXX")};
  std::unique_ptr<QProcess> daemon_;
  QByteArray previousServer_;
  bool hadServer_ = false;
};

}  // namespace plimo::test
