#pragma once

// One private sound server (PrivateSoundServer.h) for a whole test run, with
// one null sink, started on first use and stopped after the run, so audio
// plays without a sound card and what was played can be recorded back from
// the sink's monitor. Also makes the audio files the tests play, with
// GStreamer's own tools.

#include "Harness/PrivateSoundServer.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace plimo::test {

class SoundServer {
 public:
  // The server of this test process, started on first use; none (with the
  // reason in `why`) where the machine lacks PulseAudio. An installed server
  // that does not come up fails the test that asked for it.
  static SoundServer* shared(QString* why);
  // Stops the shared server (at the end of the run).
  static void stopShared();

  // Records the null sink's output while `work` runs, and then `afterMs`
  // more of it: mono 16-bit samples at 8000 Hz.
  QByteArray record(const std::function<void()>& work, int afterMs = 0);

 private:
  SoundServer();
  PrivateSoundServer server_;
};

// The root mean square of 16-bit samples, 0 to 1.
double loudness(const QByteArray& samples);

// Makes an audio file with gst-launch-1.0: `seconds` of a 440 Hz tone,
// encoded by `encoder` ("lamemp3enc ! id3v2mux", "wavenc", ...), with the
// given tags ("title=A,artist=B"). None (with the reason) without the tools.
std::optional<QString> makeTone(const QString& folder, const QString& name, double seconds, const QString& encoder,
                                const QString& tags, QString* why);

}  // namespace plimo::test
