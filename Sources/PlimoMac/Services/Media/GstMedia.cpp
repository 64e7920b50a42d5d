/*
 * Runs GStreamer pipelines, and its discoverer, with bounded waits and turns their outcome into
 * plain values. Functions that take a textual description initialise the library, parse the text
 * and then run, start or drop the pipeline. A live recording passes through startLive, then either
 * finishLive or abortLive, which take over the caller's reference; positionMs may be asked in
 * between. Errors are read from the pipeline's bus before the pipeline goes to NULL, because that
 * change flushes the bus, and a pipeline must reach NULL before its last reference is dropped.
 */
#include "PlimoMac/Services/Media/GstMedia.h"

#include <QFileInfo>
#include <QUrl>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <mutex>

namespace plimo::gstmedia {

namespace {

// GStreamer counts in unsigned nanoseconds, so a negative limit would wrap to an enormous wait;
// zero and negative limits become 1 ms. A limit of 10 s gives 10000 * 1000000 = 10000000000.
GstClockTime clockTimeOf(std::chrono::milliseconds limit) {
  return static_cast<GstClockTime>(std::max<std::int64_t>(limit.count(), 1)) * GST_MSECOND;
}

// Copies the text out as "element: message", since the parsed error and debug strings belong to
// this function and are freed here. The message itself stays the caller's to unref.
std::string errorText(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  std::string text = GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) : "pipeline";
  text += ": ";
  text += error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  g_free(debug);
  return text;
}

// Percent-encoding turns spaces and double quotes into escapes, so frameAt can put the result
// between quotes in a pipeline description.
std::string uriOf(const QString& path) {
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded().toStdString();
}

std::string capsName(GstCaps* caps) {
  // Caps without a structure have no name to read; they give an empty string, like missing caps.
  if (!caps || gst_caps_get_size(caps) == 0) return {};
  return gst_structure_get_name(gst_caps_get_structure(caps, 0));
}

// Whether a device's error says access was refused (not authorised, no
// permission, the sound server denying the client) rather than that it is
// missing or failed.
bool isRefusal(const GError* error) {
  if (!error || error->domain != GST_RESOURCE_ERROR) return false;
  if (error->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED) return true;
  // The sound server says "Access denied" to a client it refuses; device
  // nodes say "Permission denied".
  const std::string text = error->message ? error->message : "";
  // Leaving out the first letter matches both "Permission" and "permission".
  return text.find("ermission") != std::string::npos || text.find("Access denied") != std::string::npos;
}

}  // namespace

bool ensureInit() {
  static std::once_flag once;
  static bool ready = false;
  // Threads that arrive during the first call wait here until it finishes, so none reads `ready`
  // too early. A failed start is remembered and not tried again.
  std::call_once(once, [] { ready = gst_init_check(nullptr, nullptr, nullptr); });
  return ready;
}

bool hasElement(const char* factory) {
  if (!ensureInit()) return false;
  GstElementFactory* found = gst_element_factory_find(factory);
  if (!found) return false;
  // The lookup returned a reference of its own.
  gst_object_unref(found);
  return true;
}

// Borrows the pipeline: the bus reference taken here is released on each path after it, the
// pipeline's own is left to the caller.
RunResult runToEos(GstElement* pipeline, std::chrono::milliseconds limit) {
  RunResult result;
  if (!pipeline) {
    result.error = "no pipeline";
    return result;
  }
  GstBus* bus = gst_element_get_bus(pipeline);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // The element that refused usually left its reason on the bus.
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      result.error = errorText(message);
      gst_message_unref(message);
    } else {
      result.error = "the pipeline does not start";
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    return result;
  }
  // One fixed deadline for the whole run, so a wait that ends early does not extend the limit:
  // each pass waits only for the time that remains.
  const GstClockTime deadline = gst_util_get_timestamp() + clockTimeOf(limit);
  for (;;) {
    const GstClockTime now = gst_util_get_timestamp();
    if (now >= deadline) {
      // Whole seconds, rounded down: 10000 ms reads "10 s".
      result.error = "timed out after " + std::to_string(limit.count() / 1000) + " s";
      break;
    }
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, deadline - now, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // Nothing arrived in the remaining time; the check at the top of the loop then reports the
    // timeout.
    if (!message) continue;
    const bool eos = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!eos) result.error = errorText(message);
    gst_message_unref(message);
    result.ok = eos;
    break;
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  return result;
}

RunResult runToEos(const std::string& description, std::chrono::milliseconds limit) {
  if (!ensureInit()) return RunResult{false, "GStreamer cannot start"};
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  // The parser can report an error and still hand back a partly built pipeline. Such a pipeline is
  // not run, and both the error and the pipeline have to be freed.
  if (error) {
    RunResult result{false, std::string("cannot build the pipeline: ") + error->message};
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return result;
  }
  RunResult result = runToEos(pipeline, limit);
  gst_object_unref(pipeline);
  return result;
}

int rotationOfTag(const std::string& orientation) {
  // Only the turn is kept; the mirroring that the "flip-" values also ask for is not part of the
  // result.
  if (orientation == "rotate-90" || orientation == "flip-rotate-90") return 90;
  if (orientation == "rotate-180" || orientation == "flip-rotate-180") return 180;
  if (orientation == "rotate-270" || orientation == "flip-rotate-270") return 270;
  return 0;
}

std::optional<MediaFacts> discover(const QString& path, std::chrono::milliseconds limit) {
  if (!QFileInfo(path).isFile() || !ensureInit()) return std::nullopt;
  GError* error = nullptr;
  GstDiscoverer* discoverer = gst_discoverer_new(clockTimeOf(limit), &error);
  if (!discoverer) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uriOf(path).c_str(), &error);
  if (error) g_error_free(error);
  std::optional<MediaFacts> facts;
  // Any other result, such as a timeout or a missing plugin, leaves `facts` empty.
  if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
    MediaFacts found;
    const GstClockTime duration = gst_discoverer_info_get_duration(info);
    // An unknown length is a special clock value, which must not be divided as if it were a time.
    // Known ones are cut to whole milliseconds: 1999999 ns gives 1.
    if (GST_CLOCK_TIME_IS_VALID(duration)) found.durationMs = static_cast<std::int64_t>(duration / GST_MSECOND);
    if (GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info)) {
      if (GstCaps* caps = gst_discoverer_stream_info_get_caps(top)) {
        found.container = capsName(caps);
        gst_caps_unref(caps);
      }
      gst_discoverer_stream_info_unref(top);
    }
    GList* videos = gst_discoverer_info_get_video_streams(info);
    for (GList* item = videos; item; item = item->next) {
      auto* video = GST_DISCOVERER_VIDEO_INFO(item->data);
      // Cover art inside an audio file is a still, not a video.
      if (gst_discoverer_video_info_is_image(video)) continue;
      found.hasVideo = true;
      found.naturalWidth = gst_discoverer_video_info_get_width(video);
      found.naturalHeight = gst_discoverer_video_info_get_height(video);
      if (GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(video))) {
        found.videoCodec = capsName(caps);
        gst_caps_unref(caps);
      }
      // The tag list is only borrowed from the stream info, unlike the caps above, which come with
      // a reference to release. The orientation string is a copy, freed below even when it stayed
      // null.
      const GstTagList* tags = gst_discoverer_stream_info_get_tags(GST_DISCOVERER_STREAM_INFO(video));
      gchar* orientation = nullptr;
      if (tags && gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &orientation) && orientation)
        found.rotation = rotationOfTag(orientation);
      g_free(orientation);
      // A quarter turn swaps the sides: 1920x1080 stored with "rotate-90" is shown as 1080x1920,
      // while "rotate-180" keeps 1920x1080.
      const bool turned = found.rotation == 90 || found.rotation == 270;
      found.width = turned ? found.naturalHeight : found.naturalWidth;
      found.height = turned ? found.naturalWidth : found.naturalHeight;
      // Only the first stream that is not a still counts.
      break;
    }
    gst_discoverer_stream_info_list_free(videos);
    GList* audios = gst_discoverer_info_get_audio_streams(info);
    if (audios) {
      found.hasAudio = true;
      if (GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(audios->data))) {
        found.audioCodec = capsName(caps);
        gst_caps_unref(caps);
      }
    }
    gst_discoverer_stream_info_list_free(audios);
    // A file with neither stream, for example one that holds only a still picture, gives nothing
    // even though it was parsed.
    if (found.hasVideo || found.hasAudio) facts = found;
  }
  if (info) gst_discoverer_info_unref(info);
  g_object_unref(discoverer);
  return facts;
}

QImage frameAt(const QString& path, std::int64_t atMs, std::chrono::milliseconds limit) {
  if (!QFileInfo(path).isFile() || !ensureInit()) return {};
  // Only the video is decoded; the turn of the orientation tag is applied
  // before the frame is taken.
  const std::string description = "uridecodebin name=decode caps=video/x-raw uri=\"" +
                                  uriOf(path) +
                                  "\" ! videoconvert ! videoflip video-direction=auto ! videoconvert ! "
                                  "video/x-raw,format=BGRx ! appsink name=frames sync=false max-buffers=1";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error) {
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return {};
  }
  const GstClockTime waitLimit = clockTimeOf(limit);
  QImage image;
  GstState state = GST_STATE_NULL;
  // PAUSED makes the pipeline decode up to its first frame and hold it at the sink without playing
  // on. The state wait returns once that frame is there, which is also when the duration can be
  // asked and a seek can work.
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  bool ready = gst_element_get_state(pipeline, &state, nullptr, waitLimit) == GST_STATE_CHANGE_SUCCESS;
  if (ready && atMs > 0) {
    gint64 duration = -1;
    gint64 target = atMs * static_cast<gint64>(GST_MSECOND);
    // A target at or past the end has no frame. With 800 ms of video and atMs 1000 the target
    // becomes 0, the seek is skipped and the first frame already held is used.
    if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) && duration > 0 && target >= duration)
      target = 0;
    if (target > 0) {
      gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                              static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), target);
      // The flushing seek threw away the held frame, so the pipeline has to settle again before
      // the new one can be pulled.
      ready = gst_element_get_state(pipeline, &state, nullptr, waitLimit) == GST_STATE_CHANGE_SUCCESS;
    }
  }
  if (ready) {
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink, "try-pull-preroll", static_cast<GstClockTime>(waitLimit), &sample);
    if (sample) {
      GstCaps* caps = gst_sample_get_caps(sample);
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      int width = 0;
      int height = 0;
      if (caps && buffer && gst_caps_get_size(caps) > 0) {
        const GstStructure* structure = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(structure, "width", &width);
        gst_structure_get_int(structure, "height", &height);
      }
      GstMapInfo map;
      // The size comes from the caps after the turn, so it is already that of the upright picture.
      // Missing caps or fields leave it at 0 and no picture is made.
      if (width > 0 && height > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const qsizetype stride = static_cast<qsizetype>(width) * 4;
        // Rows are taken as packed, four bytes a pixel: 320x240 has a stride of 1280 and needs
        // 307200 bytes. The QImage only points into the mapped buffer, so copy() must give it its
        // own pixels before the unmap.
        if (map.size >= static_cast<gsize>(stride * height))
          image = QImage(map.data, width, height, stride, QImage::Format_RGB32).copy();
        gst_buffer_unmap(buffer, &map);
      }
      gst_sample_unref(sample);
    }
    gst_object_unref(sink);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return image;
}

void preload(const std::string& description) {
  if (!ensureInit()) return;
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  // A failure is not reported here; startLive parses its description again and returns the error
  // then.
  if (error) g_error_free(error);
  // The pipeline never left NULL, so it can be dropped without a state change.
  if (pipeline) gst_object_unref(pipeline);
}

LiveStart startLive(const std::string& description, std::chrono::milliseconds limit) {
  LiveStart started;
  if (!ensureInit()) {
    started.error = "GStreamer cannot start";
    return started;
  }
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error) {
    started.error = std::string("cannot build the pipeline: ") + error->message;
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return started;
  }
  GstStateChangeReturn change = gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // ASYNC means that elements are still starting, so the outcome is known only after this wait.
  if (change == GST_STATE_CHANGE_ASYNC) change = gst_element_get_state(pipeline, nullptr, nullptr, clockTimeOf(limit));
  // Every element that failed has left its reason on the bus: the first one
  // names the failure, and any refusal makes it a refusal (the camera may
  // fail for its own reason while the microphone is refused).
  GstBus* bus = gst_element_get_bus(pipeline);
  bool failed = change == GST_STATE_CHANGE_FAILURE;
  while (GstMessage* failure = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    GError* cause = nullptr;
    gst_message_parse_error(failure, &cause, nullptr);
    started.denied = started.denied || isRefusal(cause);
    if (cause) g_error_free(cause);
    // errorText parses the message again, so the message is released only after this.
    if (started.error.empty()) started.error = errorText(failure);
    // An error on the bus counts as a failed start even when the state change itself reported
    // none.
    failed = true;
    gst_message_unref(failure);
  }
  gst_object_unref(bus);
  if (failed) {
    if (started.error.empty()) started.error = "the pipeline does not start";
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return started;
  }
  // From here the caller owns the reference; after a failure the field stays null.
  started.pipeline = pipeline;
  started.ok = true;
  return started;
}

RunResult finishLive(GstElement* pipeline, std::chrono::milliseconds limit) {
  RunResult result;
  // Without a pipeline the result is not ok and its error is empty.
  if (!pipeline) return result;
  gst_element_send_event(pipeline, gst_event_new_eos());
  GstBus* bus = gst_element_get_bus(pipeline);
  // The bus hands out the oldest match first, so an error queued during the recording is returned
  // before the end of stream and makes the result a failure.
  GstMessage* message = gst_bus_timed_pop_filtered(bus, clockTimeOf(limit),
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (!message) {
    result.error = "timed out after " + std::to_string(limit.count() / 1000) + " s";
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
    result.ok = true;
  } else {
    result.error = errorText(message);
  }
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  // Reached after a timeout or an error as well, so the caller must not use the pipeline again
  // whatever the result says.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return result;
}

void abortLive(GstElement* pipeline) {
  if (!pipeline) return;
  // No end of stream is sent, so the muxer gets no chance to complete the file.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

std::int64_t positionMs(GstElement* pipeline) {
  gint64 position = 0;
  // A failed query or a negative position also reads as 0.
  if (!pipeline || !gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) || position < 0) return 0;
  return position / static_cast<gint64>(GST_MSECOND);
}

std::string quotedPath(const QString& path) {
  std::string quoted = "\"";
  for (const char c : QFileInfo(path).absoluteFilePath().toStdString()) {
    // Inside quotes these two characters need a backslash before them: a file named a"b is written
    // a\"b. Going byte by byte is fine for UTF-8, whose multi-byte characters contain neither
    // value.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace plimo::gstmedia
