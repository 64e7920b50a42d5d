#pragma once

// Audio files made during a test with GStreamer (nothing binary is kept in
// the repository): a sine tone of a given length, encoded as MP3 with ID3
// tags and an optional picture, as Ogg/Opus, or as WAV.

#include "PlimoModels/Bytes.h"

#include <QBuffer>
#include <QImage>
#include <QString>

#include <gst/gst.h>
#include <gst/tag/tag.h>

#include <optional>
#include <string>

namespace plimo::test {

struct ToneTags {
  std::optional<std::string> title{};
  std::optional<std::string> artist{};
  std::optional<Bytes> picture{};  // JPEG bytes
};

enum class ToneFormat { mp3, opus, wav };

// A JPEG of one colour, for embedded artwork.
inline Bytes solidJPEG(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return Bytes(data.begin(), data.end());
}

// Writes `ms` milliseconds of a 440 Hz tone to `path`; false when the
// pipeline failed.
inline bool makeTone(const QString& path, int ms, ToneFormat format, const ToneTags& tags = {}) {
  static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
  if (!ready) return false;
  // 10 ms buffers at 44.1 kHz.
  const std::string source =
      "audiotestsrc wave=sine freq=440 samplesperbuffer=441 num-buffers=" + std::to_string(ms / 10) +
      " ! audio/x-raw,rate=44100,channels=1 ! audioconvert ! ";
  std::string encode;
  switch (format) {
    case ToneFormat::mp3: encode = "lamemp3enc ! id3v2mux name=tagger"; break;
    case ToneFormat::opus: encode = "audioresample ! opusenc ! oggmux"; break;
    case ToneFormat::wav: encode = "wavenc"; break;
  }
  const std::string launch =
      source + encode + " ! filesink location=\"" + path.toStdString() + "\"";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
  if (error) {
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return false;
  }
  if (GstElement* tagger = gst_bin_get_by_name(GST_BIN(pipeline), "tagger")) {
    GstTagSetter* setter = GST_TAG_SETTER(tagger);
    if (tags.title) gst_tag_setter_add_tags(setter, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, tags.title->c_str(), nullptr);
    if (tags.artist)
      gst_tag_setter_add_tags(setter, GST_TAG_MERGE_REPLACE, GST_TAG_ARTIST, tags.artist->c_str(), nullptr);
    if (tags.picture) {
      GstSample* sample = gst_tag_image_data_to_image_sample(tags.picture->data(),
                                                             static_cast<guint>(tags.picture->size()),
                                                             GST_TAG_IMAGE_TYPE_FRONT_COVER);
      if (sample) {
        gst_tag_setter_add_tags(setter, GST_TAG_MERGE_REPLACE, GST_TAG_IMAGE, sample, nullptr);
        gst_sample_unref(sample);
      }
    }
    gst_object_unref(tagger);
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return ok;
}

}  // namespace plimo::test
