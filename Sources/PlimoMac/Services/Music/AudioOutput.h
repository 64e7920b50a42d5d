#pragma once

// The audio output the player drives: one local file at a time, a progress
// hook every tenth of a second while it plays, and a hook when the file has
// played to its end. The player owns one; tests give it a fake.

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace plimo {

// A file the output cannot play; what() is a technical text for the log,
// never shown to the user as it stands.
class AudioError : public std::runtime_error {
 public:
  enum class Kind {
    file,      // the file cannot be opened or decoded
    noOutput,  // the file is fine, but no sound device can be opened to play it on
  };

  explicit AudioError(const std::string& what, Kind kind = Kind::file) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Replaces the loaded file with the one at `path`: ready, not playing. The
  // previous file is released first, even when the new one then fails.
  // Throws AudioError when the file cannot be opened, or no sound device
  // can be opened for it; the output is then empty.
  virtual QCoro::Task<> loadFile(QString path) = 0;
  // Starts or resumes the loaded file and the progress ticks; without a file
  // only the ticks run, and they report nothing.
  virtual void play() = 0;
  // Pauses the loaded file where it is and stops the ticks.
  virtual void pause() = 0;
  // Stops the ticks and releases the loaded file.
  virtual void stop() = 0;
  // Moves the loaded file to `ms` and reports `ms` to onProgress (also
  // without a file); the playing state stays as it is.
  virtual void seek(std::int64_t ms) = 0;

  // Whole milliseconds; 0 without a loaded file.
  virtual std::int64_t positionMs() const = 0;
  virtual std::int64_t durationMs() const = 0;
  virtual bool isPlaying() const = 0;
  // 0 to 1; applies to the loaded file at once.
  virtual float volume() const = 0;
  virtual void setVolume(float value) = 0;

  // The position in whole milliseconds, on every tick and every seek.
  std::function<void(std::int64_t)> onProgress;
  // The loaded file has played to its end (once per end); the ticks have
  // stopped before it is called and the file stays loaded.
  std::function<void()> onFinish;
  // The length of the loaded file became known (or changed) after the load:
  // some files (an MP3 without a length header) tell it only once they play.
  std::function<void(std::int64_t)> onDuration;
  // The loaded file broke while it played (a decoding error past the start),
  // or the sound device went away or would not start; the output has
  // released the file.
  std::function<void(const AudioError&)> onFailure;
};

}  // namespace plimo
