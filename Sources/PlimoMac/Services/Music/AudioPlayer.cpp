#include "PlimoMac/Services/Music/AudioPlayer.h"

#include "PlimoMac/Room/SoundDevice.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QUrl>

#include <gst/gst.h>

#include <chrono>

namespace plimo {

namespace {

using namespace std::chrono_literals;

// How long a local file may take to preroll before it counts as broken.
constexpr auto kOpenLimit = 10s;
// playbin's flags: audio only, with its own volume element.
constexpr int kAudioOnly = 0x2 | 0x10;

void initGstreamer() {
  static const bool done = [] {
    gst_init(nullptr, nullptr);
    return true;
  }();
  (void)done;
}

// An error of the sound device rather than of the file: posted by the sink
// or an element inside it (the automatic sink's choice), or a device that
// is busy or refuses to be opened for playing.
bool fromTheDevice(GstMessage* message, GError* error, GstElement* sink) {
  GstObject* source = GST_MESSAGE_SRC(message);
  if (sink && source && (source == GST_OBJECT(sink) || gst_object_has_as_ancestor(source, GST_OBJECT(sink))))
    return true;
  return error && error->domain == GST_RESOURCE_ERROR &&
         (error->code == GST_RESOURCE_ERROR_OPEN_WRITE || error->code == GST_RESOURCE_ERROR_OPEN_READ_WRITE ||
          error->code == GST_RESOURCE_ERROR_BUSY);
}

std::optional<QString> tagString(const GstTagList* list, const char* tag) {
  gchar* value = nullptr;
  if (!gst_tag_list_get_string(list, tag, &value) || !value) return std::nullopt;
  QString text = QString::fromUtf8(value);
  g_free(value);
  if (text.trimmed().isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

AudioPlayer::AudioPlayer() {
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (!loaded_) return;
    if (durationMs_ <= 0 && durationMs() > 0 && onDuration) onDuration(durationMs_);
    if (onProgress) onProgress(positionMs());
  });
}

AudioPlayer::~AudioPlayer() {
  timer_.stop();
  onProgress = nullptr;
  onFinish = nullptr;
  onFailure = nullptr;
  onDuration = nullptr;
  if (!pipeline_) return;
  // The streaming threads end first; what they queued for us is dropped with us.
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(pipeline_);
  if (sink_) gst_object_unref(sink_);
  dropPosted();
}

bool AudioPlayer::ensurePipeline() {
  if (pipeline_) return true;
  initGstreamer();
  pipeline_ = gst_element_factory_make("playbin", nullptr);
  if (!pipeline_) return false;
  gst_object_ref_sink(pipeline_);
  g_object_set(pipeline_, "flags", kAudioOnly, "volume", static_cast<double>(volume_), nullptr);
  // The sink playbin would choose, kept at hand to ask whether it found a
  // sound device to play to.
  sink_ = gst_element_factory_make("autoaudiosink", nullptr);
  if (sink_) {
    gst_object_ref_sink(sink_);
    g_object_set(pipeline_, "audio-sink", sink_, nullptr);
  }
  // The pipeline posts from its own threads; the messages are read on ours.
  // Each is kept here before the drain is asked for: left on the bus, a
  // message posted by another thread may not be there yet when the drain
  // runs, and would wait for the next post.
  GstBus* bus = gst_element_get_bus(pipeline_);
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<AudioPlayer*>(data);
        {
          const std::lock_guard lock(self->postedLock_);
          self->posted_.push_back(gst_message_ref(message));
        }
        QMetaObject::invokeMethod(self, &AudioPlayer::drainBus, Qt::QueuedConnection);
        return GST_BUS_DROP;
      },
      this, nullptr);
  gst_object_unref(bus);
  return true;
}

QCoro::Task<> AudioPlayer::loadFile(QString path) {
  stop();
  if (!ensurePipeline()) throw AudioError("GStreamer's playbin is not installed");
  const std::uint64_t generation = generation_;
  QPointer<AudioPlayer> self(this);
  tags_ = {};
  durationMs_ = 0;
  lastPositionMs_ = 0;
  loadError_.clear();
  loadState_ = LoadState::loading;
  const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
  g_object_set(pipeline_, "uri", uri.constData(), nullptr);
  if (gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    drainBus();
    if (loadState_ == LoadState::loading) fail(QStringLiteral("the file could not be opened"), AudioError::Kind::file);
  }
  while (loadState_ == LoadState::loading) {
    const auto settled = co_await qCoro(this, &AudioPlayer::loadSettled, kOpenLimit);
    if (!self) throw AudioError("the output is gone");
    if (!settled && loadState_ == LoadState::loading)
      fail(QStringLiteral("the file did not open in time"), AudioError::Kind::file);
  }
  if (generation != generation_) throw AudioError("the load was overtaken");
  if (loadState_ == LoadState::failed) {
    const QString reason = loadError_;
    const AudioError::Kind kind = loadErrorKind_;
    stop();
    throw AudioError(reason.toStdString(), kind);
  }
  gint audioStreams = 0;
  g_object_get(pipeline_, "n-audio", &audioStreams, nullptr);
  if (audioStreams < 1) {
    stop();
    throw AudioError("the file holds no audio");
  }
  // Prerolled into a stand-in: nothing would be heard.
  if (sink_ && !room::reachesDevice(sink_)) {
    stop();
    throw AudioError("no sound device could be opened", AudioError::Kind::noOutput);
  }
  loaded_ = true;
  durationMs();  // the length is asked for once it is known
}

void AudioPlayer::drainBus() {
  for (;;) {
    GstMessage* message = nullptr;
    {
      const std::lock_guard lock(postedLock_);
      if (posted_.empty()) return;
      message = posted_.front();
      posted_.pop_front();
    }
    handle(message);
    gst_message_unref(message);
  }
}

void AudioPlayer::handle(GstMessage* message) {
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
      if (loadState_ == LoadState::loading) {
        loadState_ = LoadState::ready;
        emit loadSettled();
      } else if (seeking_) {
        seeking_ = false;
        emit seekSettled();
      }
      break;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("decoding failed");
      const AudioError::Kind kind =
          fromTheDevice(message, error, sink_) ? AudioError::Kind::noOutput : AudioError::Kind::file;
      if (error) g_error_free(error);
      if (loadState_ == LoadState::loading) {
        fail(reason, kind);
      } else if (loaded_) {
        // A file that broke while it played, or a device that went away.
        stop();
        if (onFailure) onFailure(AudioError(reason.toStdString(), kind));
      }
      break;
    }
    case GST_MESSAGE_EOS:
      if (!loaded_ || ended_) break;
      ended_ = true;
      playing_ = false;
      timer_.stop();
      if (onFinish) onFinish();
      break;
    case GST_MESSAGE_TAG:
      noteTags(message);
      break;
    case GST_MESSAGE_DURATION_CHANGED: {
      const std::int64_t before = durationMs_;
      durationMs_ = 0;
      if (loaded_ && durationMs() > 0 && durationMs() != before && onDuration) onDuration(durationMs());
      break;
    }
    default:
      break;
  }
}

void AudioPlayer::noteTags(GstMessage* message) {
  GstTagList* list = nullptr;
  gst_message_parse_tag(message, &list);
  if (!list) return;
  if (auto title = tagString(list, GST_TAG_TITLE)) tags_.title = std::move(title);
  if (auto artist = tagString(list, GST_TAG_ARTIST)) tags_.artist = std::move(artist);
  if (tags_.image.isEmpty()) {
    for (const char* tag : {GST_TAG_IMAGE, GST_TAG_PREVIEW_IMAGE}) {
      GstSample* sample = nullptr;
      if (!gst_tag_list_get_sample(list, tag, &sample) || !sample) continue;
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      GstMapInfo map;
      if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        tags_.image = QByteArray(reinterpret_cast<const char*>(map.data), static_cast<qsizetype>(map.size));
        gst_buffer_unmap(buffer, &map);
      }
      gst_sample_unref(sample);
      if (!tags_.image.isEmpty()) break;
    }
  }
  gst_tag_list_unref(list);
}

void AudioPlayer::fail(const QString& reason, AudioError::Kind kind) {
  loadError_ = reason;
  loadErrorKind_ = kind;
  loadState_ = LoadState::failed;
  emit loadSettled();
}

void AudioPlayer::play() {
  if (loaded_) {
    // Played again after its end, the file starts from the beginning.
    if (ended_) {
      ended_ = false;
      seekTo(0);
    }
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      // The device would not start: nothing plays, and the file is let go
      // like one that broke.
      stop();
      if (onFailure) onFailure(AudioError("the sound device did not start", AudioError::Kind::noOutput));
      return;
    }
    playing_ = true;
  }
  timer_.start();
}

void AudioPlayer::pause() {
  if (loaded_) {
    gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    playing_ = false;
  }
  timer_.stop();
}

void AudioPlayer::stop() {
  timer_.stop();
  ++generation_;
  loaded_ = false;
  playing_ = false;
  ended_ = false;
  seeking_ = false;
  lastPositionMs_ = 0;
  durationMs_ = 0;
  if (loadState_ == LoadState::loading) fail(QStringLiteral("the load was overtaken"), AudioError::Kind::file);
  loadState_ = LoadState::idle;
  if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_NULL);
  // What the stopped file posted is no news of the next one (the bus drops
  // its own messages at this point too); its threads have ended.
  dropPosted();
}

void AudioPlayer::dropPosted() {
  const std::lock_guard lock(postedLock_);
  for (GstMessage* message : posted_) gst_message_unref(message);
  posted_.clear();
}

void AudioPlayer::seek(std::int64_t ms) {
  if (loaded_) {
    ended_ = false;
    seekTo(std::max<std::int64_t>(ms, 0));
  }
  if (onProgress) onProgress(ms);
}

void AudioPlayer::seekTo(std::int64_t ms) {
  lastPositionMs_ = ms;
  seeking_ = gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                                     GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), ms * GST_MSECOND);
}

std::int64_t AudioPlayer::positionMs() const {
  if (!loaded_) return 0;
  gint64 position = 0;
  if (!seeking_ && gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) && position >= 0)
    lastPositionMs_ = position / GST_MSECOND;
  return lastPositionMs_;
}

std::int64_t AudioPlayer::durationMs() const {
  if (!loaded_) return 0;
  if (durationMs_ <= 0) {
    gint64 duration = 0;
    if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) && duration > 0)
      durationMs_ = duration / GST_MSECOND;
  }
  return durationMs_;
}

void AudioPlayer::setVolume(float value) {
  volume_ = value;
  if (pipeline_) g_object_set(pipeline_, "volume", static_cast<double>(value), nullptr);
}

}  // namespace plimo
