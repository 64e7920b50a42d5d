/*
 * Converts videos to MPEG-4 with GStreamer, either by repacking the streams as they are or by
 * decoding and encoding them again. Both ways first build only the ends of a pipeline; a pad
 * callback adds the middle once the source has shown which streams it holds. The callbacks work on
 * a job struct on the stack of the blocking function, so it must outlast the pipeline. The
 * coroutines run the blocking functions on the thread pool through offThread(), which carries a
 * VideoPrepError back to the caller.
 */
#include "PlimoMac/Services/Media/VideoPrep.h"

#include "PlimoMac/Services/Media/MediaScratch.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <gst/gst.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace plimo {

namespace {

// Long enough for a slow re-encode of the whole file, short enough that a
// stuck pipeline gives up.
std::chrono::milliseconds conversionLimit(std::int64_t durationMs) {
  // Two minutes plus four times the length: a 60,000 ms video gets 120,000 + 240,000 = 360,000 ms.
  // An unknown length is passed as 0 and leaves the two minutes.
  return std::chrono::milliseconds(120'000 + 4 * std::max<std::int64_t>(durationMs, 0));
}

// Pad callbacks return nothing, so they report failure as an error message on the pipeline's bus.
// The message keeps its own copy of the error, which is why it is freed here.
void postStreamError(GstElement* from, const std::string& text) {
  GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT, text.c_str());
  gst_element_post_message(from, gst_message_new_error(GST_OBJECT(from), error, nullptr));
  g_error_free(error);
}

// A pad has current caps only after negotiation; before that, the caps it could produce are asked
// for. The name is copied into the string before the caps are released, and is empty when there
// are none.
std::string capsNameOf(GstPad* pad) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  std::string name = caps && gst_caps_get_size(caps) > 0 ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
  if (caps) gst_caps_unref(caps);
  return name;
}

// Adds the elements to the running bin in order, links them and brings them
// to the bin's state; the first element's sink pad, or null.
GstPad* addChain(GstElement* bin, std::initializer_list<GstElement*> chain) {
  GstElement* previous = nullptr;
  for (GstElement* element : chain) {
    if (!element) return nullptr;
    gst_bin_add(GST_BIN(bin), element);
    if (previous && !gst_element_link(previous, element)) return nullptr;
    previous = element;
  }
  // New elements start in the NULL state and would refuse data from a pipeline that is already
  // running, so they are brought up before the caller links the returned pad.
  for (GstElement* element : chain) gst_element_sync_state_with_parent(element);
  return gst_element_get_static_pad(*chain.begin(), "sink");
}

GstElement* make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

// The first encoder installed wins. canReencode() tests the same four names, so the two lists must
// change together.
GstElement* aacEncoder() {
  for (const char* name : {"avenc_aac", "fdkaacenc", "voaacenc", "faac"})
    if (gstmedia::hasElement(name)) return make(name);
  return nullptr;
}

GstElement* sinkInto(GstElement* pipeline, const QString& to) {
  GstElement* mux = make("mp4mux");
  GstElement* sink = make("filesink");
  if (!mux || !sink) return nullptr;
  // The index first, so a receiver can start playing before the whole file
  // has arrived.
  g_object_set(mux, "faststart", TRUE, nullptr);
  g_object_set(sink, "location", QFile::encodeName(to).constData(), nullptr);
  gst_bin_add_many(GST_BIN(pipeline), mux, sink, nullptr);
  gst_element_link(mux, sink);
  return mux;
}

// ---- remux ----

struct RemuxJob {
  GstElement* pipeline = nullptr;
  GstElement* mux = nullptr;
};

// Called for each stream the parser finds. It asks the muxer for a pad that takes the stream
// undecoded; if there is none it posts an error, and once remux() reports failure
// prepareBlocking() falls back to re-encoding.
void onParsedPad(GstElement* parser, GstPad* pad, gpointer data) {
  auto* job = static_cast<RemuxJob*>(data);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  GstPad* target = gst_element_get_compatible_pad(job->mux, pad, caps);
  if (caps) gst_caps_unref(caps);
  if (!target) {
    postStreamError(parser, "a " + capsNameOf(pad) + " stream does not fit MPEG-4 as it is");
    return;
  }
  // A queue per stream gives each its own thread, so the muxer can hold back one stream while it
  // waits for data of another without blocking the parser.
  GstElement* queue = make("queue");
  GstPad* input = addChain(job->pipeline, {queue});
  GstPad* output = gst_element_get_static_pad(queue, "src");
  if (!input || gst_pad_link(pad, input) != GST_PAD_LINK_OK || gst_pad_link(output, target) != GST_PAD_LINK_OK)
    postStreamError(parser, "a " + capsNameOf(pad) + " stream cannot be linked");
  if (input) gst_object_unref(input);
  gst_object_unref(output);
  gst_object_unref(target);
}

// ---- re-encode ----

struct ReencodeJob {
  GstElement* pipeline = nullptr;
  // The turn the source's orientation tag asks for; the picture is turned
  // in pixels, since the MPEG-4 muxer does not write the tag back.
  int rotation = 0;
  // Above 0: the centred square at this side and 30 frames a second.
  int square = 0;
  GstElement* mux = nullptr;
  GstClockTime limit = GST_CLOCK_TIME_NONE;
  // Both marks are set when the first stream of their kind appears, before its branch is built;
  // runReencode() also reads them to detect a file with nothing to encode.
  bool haveVideo = false;
  bool haveAudio = false;
};

// Ends a stream at the time limit: the buffer at or past it is not passed
// on, and its producer is told the stream is over, so the rest of the file
// is neither decoded nor written.
GstPadProbeReturn cutAtLimit(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const auto* job = static_cast<const ReencodeJob*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  // With a limit of 60 s, a buffer stamped 59.97 s passes and one stamped 60.00 s does not. A
  // buffer without a timestamp cannot be judged and passes.
  if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer) || GST_BUFFER_PTS(buffer) < job->limit) return GST_PAD_PROBE_OK;
  // HANDLED means the probe has taken the buffer over, so it must be released and cleared from
  // info here; the flow value is what the pushing element gets back.
  gst_buffer_unref(buffer);
  GST_PAD_PROBE_INFO_DATA(info) = nullptr;
  GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_EOS;
  return GST_PAD_PROBE_HANDLED;
}

GstElement* flipper() {
  GstElement* flip = make("videoflip");
  if (flip) gst_util_set_object_arg(G_OBJECT(flip), "video-direction", "auto");
  return flip;
}

// Links a branch's last element to a new pad of the muxer; the branch's
// input pad on success, nothing (and the input released) otherwise.
GstPad* linkToMuxer(ReencodeJob* job, GstPad* input, GstElement* out, const char* muxPad) {
  GstPad* target = gst_element_request_pad_simple(job->mux, muxPad);
  GstPad* output = gst_element_get_static_pad(out, "src");
  const bool linked = target && gst_pad_link(output, target) == GST_PAD_LINK_OK;
  gst_object_unref(output);
  if (target) gst_object_unref(target);
  if (!linked) {
    gst_object_unref(input);
    return nullptr;
  }
  return input;
}

// Builds the chain from decoded picture to H.264 and returns its sink pad, which the caller must
// unref, or null. The size has to be known now because the crop and the target caps are computed
// from it.
GstPad* videoBranch(ReencodeJob* job, GstPad* pad) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  int width = 0;
  int height = 0;
  if (caps && gst_caps_get_size(caps) > 0) {
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "width", &width);
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "height", &height);
  }
  if (caps) gst_caps_unref(caps);
  if (width <= 0 || height <= 0) return nullptr;
  // The caps give the size before videoflip turns the picture. A 1920 × 1080 source tagged 90 is
  // shown as 1080 × 1920, and the sizes below must use that.
  const bool turned = job->rotation == 90 || job->rotation == 270;
  const QSize shown = turned ? QSize(height, width) : QSize(width, height);
  const QSize fitted = job->square > 0 ? QSize(job->square, job->square) : VideoPrep::fittedSize(shown);
  GstElement* size = make("capsfilter");
  GstCaps* wanted = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, fitted.width(), "height", G_TYPE_INT,
                                        fitted.height(), "format", G_TYPE_STRING, "I420", nullptr);
  // The fixed frame rate is what makes videorate drop or repeat frames; without a square the
  // original timing passes through identity.
  if (job->square > 0) gst_caps_set_simple(wanted, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
  g_object_set(size, "caps", wanted, nullptr);
  gst_caps_unref(wanted);
  // Without a square the crop cuts nothing.
  GstElement* crop = make("videocrop");
  if (job->square > 0) {
    const QSize margins = VideoPrep::squareMargins(shown);
    // Right and bottom take what is left after the rounded-down margin, so an odd surplus is still
    // cut in full: 1921 × 1080 has 841 columns too many, of which 420 go on the left and 421 on
    // the right.
    g_object_set(crop, "left", margins.width(), "right", shown.width() - std::min(shown.width(), shown.height()) - margins.width(),
                 "top", margins.height(), "bottom",
                 shown.height() - std::min(shown.width(), shown.height()) - margins.height(), nullptr);
  }
  GstElement* encoder = make("x264enc");
  if (!encoder) return nullptr;
  gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "veryfast");
  gst_util_set_object_arg(G_OBJECT(encoder), "pass", "qual");
  g_object_set(encoder, "quantizer", 23u, nullptr);
  GstElement* profile = make("capsfilter");
  GstCaps* profileCaps = gst_caps_from_string("video/x-h264,profile=(string)main");
  g_object_set(profile, "caps", profileCaps, nullptr);
  gst_caps_unref(profileCaps);
  GstElement* out = make("queue");
  // The order matters: the picture is turned before the crop because the margins are for the
  // upright picture, and cropped before the scaling so that a square target does not squeeze it.
  GstPad* input = addChain(job->pipeline, {make("queue"), make("videoconvert"), flipper(), crop, make("videoscale"),
                                           make(job->square > 0 ? "videorate" : "identity"), size, encoder,
                                           profile, out});
  if (!input) return nullptr;
  return linkToMuxer(job, input, out, "video_%u");
}

GstPad* audioBranch(ReencodeJob* job) {
  GstElement* encoder = aacEncoder();
  if (!encoder) return nullptr;
  GstElement* out = make("queue");
  GstPad* input = addChain(job->pipeline, {make("queue"), make("audioconvert"), make("audioresample"), encoder, out});
  if (!input) return nullptr;
  return linkToMuxer(job, input, out, "audio_%u");
}

// Called for each decoded stream. The first picture and the first sound get a branch to the muxer;
// anything else, such as subtitles, ends in a fakesink so that its data has somewhere to go.
void onDecodedPad(GstElement* decoder, GstPad* pad, gpointer data) {
  auto* job = static_cast<ReencodeJob*>(data);
  const std::string kind = capsNameOf(pad);
  GstPad* input = nullptr;
  if (kind == "video/x-raw" && !job->haveVideo) {
    job->haveVideo = true;
    input = videoBranch(job, pad);
    if (!input) postStreamError(decoder, "the video cannot be encoded as H.264");
  } else if (kind == "audio/x-raw" && !job->haveAudio) {
    job->haveAudio = true;
    input = audioBranch(job);
    if (!input) postStreamError(decoder, "the sound cannot be encoded as AAC");
  } else {
    // A second video or sound stream is left out.
    input = addChain(job->pipeline, {make("fakesink")});
  }
  if (!input) return;
  if (GST_CLOCK_TIME_IS_VALID(job->limit)) gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, cutAtLimit, job, nullptr);
  if (gst_pad_link(pad, input) != GST_PAD_LINK_OK) postStreamError(decoder, "a decoded stream cannot be linked");
  gst_object_unref(input);
}

// Deletes the whole folder with its contents, so it may only be given an output path inside a
// folder made for that run, not the picked file.
void removeFolderOf(const QString& file) { QDir(QFileInfo(file).absolutePath()).removeRecursively(); }

// A blocking step's result carried out of the thread pool, which does not
// pass ordinary exceptions on.
struct PrepOutcome {
  std::optional<VideoPrepResult> result;
  std::string error;
};

// Runs a blocking step on the thread pool and throws its VideoPrepError again in the awaiting
// coroutine. The step is copied into the worker, so it must capture by value what it needs.
template <class Step>
QCoro::Task<VideoPrepResult> offThread(Step step) {
  QFuture<PrepOutcome> running = QtConcurrent::run([step] {
    try {
      return PrepOutcome{step(), {}};
    } catch (const VideoPrepError& error) {
      return PrepOutcome{std::nullopt, error.what()};
    }
  });
  PrepOutcome outcome = co_await running;
  if (!outcome.result) throw VideoPrepError(outcome.error);
  co_return *outcome.result;
}

}  // namespace

// The limits go by longer and shorter side, so upright and wide pictures are scaled alike. The
// scale is capped at 1, so small pictures grow only by the rounding: 853 becomes 854.
QSize VideoPrep::fittedSize(QSize natural) {
  const int longer = std::max(natural.width(), natural.height());
  const int shorter = std::min(natural.width(), natural.height());
  if (longer <= 0 || shorter <= 0) return {};
  const double scale = std::min({1.0, double(kLongSide) / longer, double(kShortSide) / shorter});
  // 4:2:0 video needs even sides.
  const auto even = [](double side) { return std::max(2, static_cast<int>(std::lround(side / 2.0)) * 2); };
  return QSize(even(natural.width() * scale), even(natural.height() * scale));
}

bool VideoPrep::isMp4Name(const QString& path) { return QFileInfo(path).suffix().toLower() == QLatin1String("mp4"); }

QString VideoPrep::outputName(const QString& path) { return QFileInfo(path).completeBaseName() + QStringLiteral(".mp4"); }

bool VideoPrep::canReencode() {
  return gstmedia::hasElement("x264enc") && gstmedia::hasElement("mp4mux") &&
         (gstmedia::hasElement("avenc_aac") || gstmedia::hasElement("fdkaacenc") || gstmedia::hasElement("voaacenc") ||
          gstmedia::hasElement("faac"));
}

gstmedia::RunResult VideoPrep::remux(const QString& from, const QString& to) {
  if (!gstmedia::ensureInit()) return {false, "GStreamer cannot start"};
  RemuxJob job;
  job.pipeline = gst_pipeline_new("remux");
  GstElement* source = make("filesrc");
  GstElement* parser = make("parsebin");
  job.mux = sinkInto(job.pipeline, to);
  if (!source || !parser || !job.mux) {
    gst_object_unref(job.pipeline);
    return {false, "the remux elements are missing"};
  }
  g_object_set(source, "location", QFile::encodeName(from).constData(), nullptr);
  gst_bin_add_many(GST_BIN(job.pipeline), source, parser, nullptr);
  gst_element_link(source, parser);
  g_signal_connect(parser, "pad-added", G_CALLBACK(onParsedPad), &job);
  const auto facts = gstmedia::discover(from);
  gstmedia::RunResult result = gstmedia::runToEos(job.pipeline, conversionLimit(facts ? facts->durationMs : 0));
  gst_object_unref(job.pipeline);
  // A failed run may leave a partial file; removing it leaves the path free for the re-encode that
  // prepareBlocking() may try next.
  if (!result.ok) QFile::remove(to);
  return result;
}

namespace {

gstmedia::RunResult runReencode(const QString& from, const QString& to, std::int64_t limitMs, int square);

}  // namespace

gstmedia::RunResult VideoPrep::reencode(const QString& from, const QString& to, std::int64_t limitMs) {
  return runReencode(from, to, limitMs, 0);
}

gstmedia::RunResult VideoPrep::squareCopy(const QString& from, const QString& to, int side) {
  return runReencode(from, to, 0, side);
}

// Left and top margins of the centred square, halves rounded down: 1920 × 1080 gives (420, 0).
QSize VideoPrep::squareMargins(QSize shown) {
  const int side = std::min(shown.width(), shown.height());
  return QSize((shown.width() - side) / 2, (shown.height() - side) / 2);
}

namespace {

gstmedia::RunResult runReencode(const QString& from, const QString& to, std::int64_t limitMs, int square) {
  if (!gstmedia::ensureInit()) return {false, "GStreamer cannot start"};
  if (!VideoPrep::canReencode()) return {false, "no H.264 or AAC encoder is installed"};
  ReencodeJob job;
  job.square = square;
  job.pipeline = gst_pipeline_new("reencode");
  if (limitMs > 0) job.limit = static_cast<GstClockTime>(limitMs) * GST_MSECOND;
  GstElement* decoder = make("uridecodebin");
  job.mux = sinkInto(job.pipeline, to);
  if (!decoder || !job.mux) {
    gst_object_unref(job.pipeline);
    return {false, "the re-encode elements are missing"};
  }
  const QByteArray uri = QUrl::fromLocalFile(QFileInfo(from).absoluteFilePath()).toEncoded();
  g_object_set(decoder, "uri", uri.constData(), "expose-all-streams", FALSE, nullptr);
  gst_bin_add(GST_BIN(job.pipeline), decoder);
  g_signal_connect(decoder, "pad-added", G_CALLBACK(onDecodedPad), &job);
  const auto facts = gstmedia::discover(from);
  // Must be set before the pipeline runs, since videoBranch() reads it from the pad callback.
  if (facts) job.rotation = facts->rotation;
  gstmedia::RunResult result = gstmedia::runToEos(job.pipeline, conversionLimit(facts ? facts->durationMs : 0));
  gst_object_unref(job.pipeline);
  // A run whose streams all ended in a fakesink can still reach its end, so success also needs a
  // stream that was given a branch.
  if (result.ok && !job.haveVideo && !job.haveAudio) result = {false, "the file has no sound or video to encode"};
  if (!result.ok) QFile::remove(to);
  return result;
}

// The picked file as it is, with what its container says of it.
VideoPrepResult asMeasured(const QString& path, const gstmedia::MediaFacts& facts) {
  VideoPrepResult result;
  result.url = path;
  result.durationMs = facts.durationMs;
  if (facts.width && facts.height) {
    result.width = facts.width;
    result.height = facts.height;
  }
  return result;
}

}  // namespace

VideoPrepResult VideoPrep::measureBlocking(const QString& path) {
  const auto facts = gstmedia::discover(path);
  if (!facts) throw VideoPrepError("the file cannot be read as a video");
  return asMeasured(path, *facts);
}

QCoro::Task<VideoPrepResult> VideoPrep::measure(QString path) {
  QCoro::Task<VideoPrepResult> measuring = offThread([path] { return measureBlocking(path); });
  co_return co_await std::move(measuring);
}

// Throws when the file cannot be read, but a failed conversion is no error: the result then keeps
// the original path. Width, height and length are those of the source even after a conversion.
VideoPrepResult VideoPrep::prepareBlocking(const QString& path, const QString& root) {
  const auto facts = gstmedia::discover(path);
  if (!facts) throw VideoPrepError("the file cannot be read as a video");
  VideoPrepResult result = asMeasured(path, *facts);
  if (isMp4Name(path)) return result;
  const auto folder = MediaScratch::newFolder(root, QStringLiteral("prep-"));
  if (!folder) return result;
  const QString output = *folder + QLatin1Char('/') + outputName(path);
  // A turned video is re-encoded upright: a plain copy would lose its turn,
  // which the MPEG-4 muxer does not write.
  const bool copyable = facts->rotation == 0;
  // The copy is tried first because it decodes nothing and so loses no quality; the re-encode runs
  // only if the copy failed or was ruled out.
  if ((copyable && remux(path, output).ok) || reencode(path, output).ok) {
    MediaScratch::makeOwnerOnly(output);
    result.url = output;
    result.converted = true;
    return result;
  }
  removeFolderOf(output);
  return result;
}

QCoro::Task<VideoPrepResult> VideoPrep::prepare(QString path, QString root) {
  // The task is named: GCC 12 destroys a temporary awaited in place twice
  // when it ends with an exception.
  QCoro::Task<VideoPrepResult> preparing = offThread([path, root] { return prepareBlocking(path, root); });
  co_return co_await std::move(preparing);
}

// Unlike prepareBlocking(), this re-encodes an mp4 too, and throws when that fails instead of
// falling back to the original.
VideoPrepResult VideoPrep::storyCopyBlocking(const QString& path, const QString& root) {
  const auto facts = gstmedia::discover(path);
  if (!facts || !facts->hasVideo) throw VideoPrepError("the file cannot be read as a video");
  if (facts->durationMs <= 0) throw VideoPrepError("the video's length cannot be read");
  const auto folder = MediaScratch::newFolder(root, QStringLiteral("story-"));
  if (!folder) throw VideoPrepError("no private folder for the export");
  const QString output = *folder + QStringLiteral("/story.mp4");
  const gstmedia::RunResult run = reencode(path, output, kStoryLimitMs);
  if (!run.ok) {
    removeFolderOf(output);
    throw VideoPrepError("the video cannot be converted: " + run.error);
  }
  MediaScratch::makeOwnerOnly(output);
  // Turning and fitting can change the size, so it is read from the new file; if that fails the
  // size stays unset but the copy is still returned.
  const auto written = gstmedia::discover(output);
  VideoPrepResult result;
  result.url = output;
  result.converted = true;
  result.durationMs = std::min(facts->durationMs, kStoryLimitMs);
  if (written && written->width && written->height) {
    result.width = written->width;
    result.height = written->height;
  }
  return result;
}

QCoro::Task<VideoPrepResult> VideoPrep::storyCopy(QString path, QString root) {
  QCoro::Task<VideoPrepResult> exporting = offThread([path, root] { return storyCopyBlocking(path, root); });
  co_return co_await std::move(exporting);
}

}  // namespace plimo
