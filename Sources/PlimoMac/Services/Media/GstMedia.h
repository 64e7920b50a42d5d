#pragma once

// The small layer over GStreamer that the media code shares: what a file
// holds (discovery), a still frame of a video, and running a pipeline to its
// end with a time limit and a readable error. The recorders, the video
// preparation, the video bubble's poster and the story and channel exports
// all go through here, so each of them deals with GStreamer in one way.
//
// Everything here blocks while it works and may run on any thread; callers on
// the main thread run it on the thread pool and await the result.

#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

typedef struct _GstElement GstElement;

namespace plimo::gstmedia {

// Initialises GStreamer once per process; false when it cannot start.
bool ensureInit();

// Whether an element of this factory is installed.
bool hasElement(const char* factory);

// How a pipeline run ended. `error` names the element and its message, or
// the time limit, when `ok` is false.
struct RunResult {
  bool ok = false;
  std::string error;
};

// Plays the pipeline until end of stream, an error or `limit`, and leaves it
// stopped (NULL state) in every case. The pipeline stays the caller's.
RunResult runToEos(GstElement* pipeline, std::chrono::milliseconds limit);
// The same for a gst-launch description.
RunResult runToEos(const std::string& description, std::chrono::milliseconds limit);

// What a media file holds, as its container describes it.
struct MediaFacts {
  bool hasVideo = false;
  bool hasAudio = false;
  // The first video stream: its stored size, the turn its orientation tag
  // asks for (0, 90, 180 or 270 degrees clockwise) and the size it is shown
  // at once turned. Absent without a video stream.
  std::optional<std::int64_t> naturalWidth;
  std::optional<std::int64_t> naturalHeight;
  int rotation = 0;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  // Milliseconds, truncated; 0 when the container gives no length.
  std::int64_t durationMs = 0;
  // The media types of the container and of the first video and audio
  // streams ("video/quicktime", "video/x-h264", "audio/mpeg"), empty where
  // there is none.
  std::string container;
  std::string videoCodec;
  std::string audioCodec;
};

// Nothing when the file cannot be opened or parsed within `limit`.
std::optional<MediaFacts> discover(const QString& path, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The degrees clockwise of an "image-orientation" tag value ("rotate-90",
// "flip-rotate-270"...); 0 for anything else.
int rotationOfTag(const std::string& orientation);

// The frame shown at `atMs` (the first one for a shorter video), turned
// upright; a null picture when the file has no video or cannot be decoded
// within `limit`.
QImage frameAt(const QString& path, std::int64_t atMs, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A live capture pipeline (microphone, camera or their test sources) that
// records until it is told to stop.
struct LiveStart {
  GstElement* pipeline = nullptr;  // the caller's until finishLive or abortLive
  bool ok = false;
  // The device refused access (not authorised, permission denied).
  bool denied = false;
  std::string error;
};
// Builds the pipeline once and drops it unstarted: GStreamer has started and
// every plugin the pipeline needs is loaded, so a later start of the same
// pipeline only opens its devices. On a loaded machine the first start of a
// run otherwise spends seconds here (the plugin registry, the encoders'
// libraries). Opens no device and no file.
void preload(const std::string& description);
// Builds and starts the pipeline; on failure nothing is left running.
LiveStart startLive(const std::string& description, std::chrono::milliseconds limit = std::chrono::seconds(5));
// Ends the stream so the muxer writes its index, waits for the end, and
// frees the pipeline. Any thread.
RunResult finishLive(GstElement* pipeline, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Stops and frees the pipeline at once; what was written is incomplete.
void abortLive(GstElement* pipeline);
// The running time of the pipeline's stream, in milliseconds; 0 before it runs.
std::int64_t positionMs(GstElement* pipeline);

// Quotes a file path as one value of a gst-launch description.
std::string quotedPath(const QString& path);

}  // namespace plimo::gstmedia
