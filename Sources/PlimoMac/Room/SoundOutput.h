#pragma once

// The call's sound output: every incoming track's decoded sound is mixed
// into one stream, which passes the echo probe (so the microphone's echo
// canceller hears what the speaker plays) and goes to one speaker. The
// speaker can be replaced while the call plays.
//
// Built into the subscriber's running pipeline and made on the main thread;
// newInput() may be called from streaming threads.

#include <gst/gst.h>

#include <memory>
#include <optional>
#include <string>

namespace plimo::room {

class SoundOutput {
 public:
  // `speaker`: a new element (floating, taken over). `echoProbe`: put an
  // echo probe on the way, where the plugin is installed.
  SoundOutput(GstElement* pipeline, GstElement* speaker, bool echoProbe);
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  bool ok() const { return mixer_ != nullptr; }
  // The speaker opened a sound device (not a stand-in that plays to
  // nothing): the sound is heard.
  bool heard() const { return ok() && heard_; }
  // The probe's element name, unique in the process: the echo canceller
  // finds it by this name. None without a probe.
  const std::optional<std::string>& echoProbe() const { return probeName_; }

  // A new mixer input for one track (a reference for the caller); null when
  // the output failed.
  GstPad* newInput();
  // Plays to another speaker from now on; the old one is closed. False
  // (and the old speaker kept) when `speaker` is null. heard() tells at
  // once whether the new one opened a device.
  bool setSpeaker(GstElement* speaker);

  // The sinks' playing delay again, after a track or a speaker came in.
  void updateLatency();

  struct Swap;

 private:
  GstElement* pipeline_ = nullptr;
  GstElement* mixer_ = nullptr;  // owned by the pipeline
  GstElement* last_ = nullptr;   // the element the speaker hangs on
  std::shared_ptr<GstElement*> speaker_;  // current speaker, also read by a pending swap
  std::optional<std::string> probeName_;
  bool heard_ = false;
};

}  // namespace plimo::room
