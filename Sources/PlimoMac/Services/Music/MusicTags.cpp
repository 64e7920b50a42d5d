/*
 * Runs GStreamer's discoverer over one local file and turns its report into a duration, a title,
 * an artist and a cover. The blocking read fills the result from the container's tags first and
 * from the streams' tags after, so a value already found is kept. The coroutine form runs that
 * same read on a pool thread and awaits it. A step that fails leaves its fields at their defaults.
 */
#include "PlimoMac/Services/Music/MusicTags.h"

#include "PlimoModels/UnicodeText.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <limits>
#include <mutex>

namespace plimo {

namespace {

constexpr GstClockTime kDiscoverTimeout = 10 * GST_SECOND;

// Reads may start on several threads at once: call_once makes the later ones wait until the first
// has initialised GStreamer.
void initGstreamerOnce() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init_check(nullptr, nullptr, nullptr); });
}

std::optional<std::string> trimmedTag(const GstTagList* tags, const char* name) {
  gchar* value = nullptr;
  if (!tags || !gst_tag_list_get_string(tags, name, &value) || !value) return std::nullopt;
  std::string text = trimmed(value, TrimSet::whitespacesAndNewlines);
  g_free(value);
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<Bytes> pictureTag(const GstTagList* tags) {
  if (!tags) return std::nullopt;
  GstSample* sample = nullptr;
  // The preview picture is tried only when the tags hold no full one. Either call hands over a
  // reference, released below.
  if (!gst_tag_list_get_sample(tags, GST_TAG_IMAGE, &sample) &&
      !gst_tag_list_get_sample(tags, GST_TAG_PREVIEW_IMAGE, &sample))
    return std::nullopt;
  std::optional<Bytes> bytes;
  if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // Copied while mapped, since map.data is invalid after the unmap. An empty picture gives
      // none; one of exactly 16 MiB still passes.
      if (map.size > 0 && map.size <= MusicTags::kMaxArtworkBytes) bytes = Bytes(map.data, map.data + map.size);
      gst_buffer_unmap(buffer, &map);
    }
  }
  gst_sample_unref(sample);
  return bytes;
}

// Takes what is still missing from one tag list: the first stream that
// names a title (artist, picture) gives it.
void fillFrom(const GstTagList* tags, MusicTags& out) {
  if (!out.title) out.title = trimmedTag(tags, GST_TAG_TITLE);
  if (!out.artist) out.artist = trimmedTag(tags, GST_TAG_ARTIST);
  if (!out.artwork) out.artwork = pictureTag(tags);
}

}  // namespace

MusicTags MusicTags::read(const QString& path) {
  MusicTags out;
  if (!QFileInfo(path).isFile()) return out;
  initGstreamerOnce();
  GError* error = nullptr;
  GstDiscoverer* discoverer = gst_discoverer_new(kDiscoverTimeout, &error);
  if (!discoverer) {
    if (error) g_error_free(error);
    return out;
  }
  // A URI needs an absolute, percent-encoded path: a space becomes %20.
  const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
  GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.constData(), &error);
  if (error) g_error_free(error);
  if (info) {
    const GstClockTime duration = gst_discoverer_info_get_duration(info);
    if (GST_CLOCK_TIME_IS_VALID(duration) && duration > 0) {
      // Nanoseconds to whole milliseconds, rounded down: 1,999,999 ns gives 1, and less than 1 ms
      // gives 0, the same as unknown.
      const std::uint64_t ms = duration / GST_MSECOND;
      const auto cap = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      out.durationMs = static_cast<std::int64_t>(ms > cap ? cap : ms);
    }
    GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info);
    if (top) {
      // A file without a container has a plain stream on top; its tags come from the list below.
      if (GST_IS_DISCOVERER_CONTAINER_INFO(top))
        fillFrom(gst_discoverer_container_info_get_tags(GST_DISCOVERER_CONTAINER_INFO(top)), out);
      gst_discoverer_stream_info_unref(top);
    }
    GList* streams = gst_discoverer_info_get_stream_list(info);
    for (GList* s = streams; s; s = s->next)
      fillFrom(gst_discoverer_stream_info_get_tags(static_cast<GstDiscovererStreamInfo*>(s->data)), out);
    gst_discoverer_stream_info_list_free(streams);
    gst_discoverer_info_unref(info);
  }
  g_object_unref(discoverer);
  return out;
}

QCoro::Task<MusicTags> MusicTags::of(QString path) {
  QFuture<MusicTags> reading = QtConcurrent::run([path] { return read(path); });
  co_return co_await reading;
}

}  // namespace plimo
