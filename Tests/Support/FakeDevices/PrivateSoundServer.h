#pragma once

// A PulseAudio server of the test's own, in a private runtime folder, with
// two silent speakers (null sinks "spk_a" and "spk_b") and two tone
// microphones (sine sources "mic_a" at 440 Hz and "mic_b" at 880 Hz). While
// it runs, every sound client of the process (GStreamer's device monitor
// too) talks to it and to nothing else. The test starts and stops it.

#include <QString>
#include <QTemporaryDir>

#include <memory>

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

  // Runs pactl against this server ("load-module module-null-sink ...").
  bool pactl(const QStringList& arguments);

 private:
  QTemporaryDir dir_{QStringLiteral("/tmp/plimo-devices-XXXXXX")};
  std::unique_ptr<QProcess> daemon_;
  QByteArray previousServer_;
  bool hadServer_ = false;
};

}  // namespace plimo::test
