#pragma once

// Media files for tests, made on the spot by GStreamer's test sources, so no
// binary fixture lives in the repository. Each maker returns the file's path
// or fails the test with the pipeline's error.

#include "PlimoMac/Services/Media/GstMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <string>

namespace plimo::test {

// The plugins the fixtures and conversions need; a test without them is
// skipped visibly instead of failing on a machine that lacks them.
inline bool haveEncoders() {
  return gstmedia::hasElement("x264enc") && gstmedia::hasElement("avenc_aac") && gstmedia::hasElement("qtmux") &&
         gstmedia::hasElement("videotestsrc");
}

#define PLIMO_REQUIRE_ENCODERS()                                                   \
  do {                                                                             \
    if (!::plimo::test::haveEncoders()) GTEST_SKIP() << "H.264/AAC encoders missing"; \
  } while (0)

// Writes a turn into the video track's display matrix, as phones record
// portrait video. GStreamer's muxer does not write orientation tags, so the
// fixture sets the matrix of the track header ("tkhd") itself.
inline void turnVideoTrack(const QString& path, const std::string& orientation) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  const auto put = [&bytes](qsizetype at, std::int32_t value) {
    const quint32 big = qToBigEndian(static_cast<quint32>(value));
    bytes.replace(at, 4, reinterpret_cast<const char*>(&big), 4);
  };
  std::int32_t a = 0x10000, b = 0, c = 0, d = 0x10000;
  if (orientation == "rotate-90") a = 0, b = 0x10000, c = -0x10000, d = 0;
  else if (orientation == "rotate-180") a = -0x10000, d = -0x10000;
  else if (orientation == "rotate-270") a = 0, b = -0x10000, c = 0x10000, d = 0;
  bool written = false;
  for (qsizetype at = bytes.indexOf("tkhd"); at >= 0; at = bytes.indexOf("tkhd", at + 4)) {
    const bool wide = bytes[at + 4] == 1;  // version 1 has 64-bit times
    const qsizetype matrix = at + 4 + (wide ? 52 : 40);
    const qsizetype widthAt = matrix + 36;
    if (bytes.mid(widthAt, 4) == QByteArray(4, '\0')) continue;  // the sound track
    put(matrix, a);
    put(matrix + 4, b);
    put(matrix + 12, c);
    put(matrix + 16, d);
    written = true;
  }
  ASSERT_TRUE(written) << "no video track header in " << path.toStdString();
  file.seek(0);
  file.write(bytes);
}

struct ClipSpec {
  int width = 320;
  int height = 180;
  int frames = 60;  // at 30 frames a second
  bool audio = true;
  // "rotate-90" and the like: written as the video's orientation tag.
  std::string orientation{};
  // videotestsrc pattern.
  std::string pattern = "smpte";
  // "qtmux" (.mov), "mp4mux", "matroskamux".
  std::string muxer = "qtmux";
};

inline std::string gstPath(const QString& path) { return gstmedia::quotedPath(path); }

// An H.264 video (with AAC sound unless told otherwise).
inline QString makeClip(const QString& path, const ClipSpec& spec = {}) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  std::string video = "videotestsrc num-buffers=" + std::to_string(spec.frames) + " pattern=" + spec.pattern +
                      " ! video/x-raw,width=" + std::to_string(spec.width) + ",height=" + std::to_string(spec.height) +
                      ",framerate=30/1 ! ";
  video += "videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast ! h264parse ! mux. ";
  std::string description = spec.muxer + " name=mux ! filesink location=" + gstPath(path) + " " + video;
  if (spec.audio) {
    // As many 1024-sample blocks as the video lasts.
    const int blocks = spec.frames * 44100 / 30 / 1024 + 1;
    description += "audiotestsrc num-buffers=" + std::to_string(blocks) +
                   " samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=1 ! audioconvert ! avenc_aac ! mux.";
  }
  const gstmedia::RunResult run = gstmedia::runToEos(description, std::chrono::seconds(60));
  EXPECT_TRUE(run.ok) << run.error;
  if (!spec.orientation.empty()) turnVideoTrack(path, spec.orientation);
  return path;
}

// A VP8 video in WebM, which MPEG-4 does not take as it is.
inline QString makeWebm(const QString& path, int frames = 45) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const std::string description = "videotestsrc num-buffers=" + std::to_string(frames) +
                                  " ! video/x-raw,width=320,height=240,framerate=30/1 ! vp8enc deadline=1 ! "
                                  "webmmux ! filesink location=" +
                                  gstPath(path);
  const gstmedia::RunResult run = gstmedia::runToEos(description, std::chrono::seconds(60));
  EXPECT_TRUE(run.ok) << run.error;
  return path;
}

// Writes `brand` as the major brand of an MPEG-4 file's "ftyp" box, for the
// brands GStreamer's muxer does not write ("iso5", "iso6", "avc1"): the
// brand says nothing of how the file is to be played.
inline void rebrandMp4(const QString& path, const char (&brand)[5]) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_EQ(file.read(8).mid(4), QByteArray("ftyp")) << path.toStdString();
  file.seek(8);
  file.write(brand, 4);
}

// AAC sound alone in an MPEG-4 audio file.
inline QString makeAudioOnly(const QString& path, int blocks = 100) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const std::string description = "audiotestsrc num-buffers=" + std::to_string(blocks) +
                                  " samplesperbuffer=1024 ! audioconvert ! avenc_aac ! mp4mux ! filesink location=" +
                                  gstPath(path);
  const gstmedia::RunResult run = gstmedia::runToEos(description, std::chrono::seconds(60));
  EXPECT_TRUE(run.ok) << run.error;
  return path;
}

// A JPEG photo of `width` × `height` pixels showing the colour bars (over
// the top two thirds, from the left: grey, yellow, cyan, green, magenta, red
// and blue), as large as a camera's. The encoder holds the whole picture, at
// 1.5 bytes a pixel, while it writes it.
inline QString makePhoto(const QString& path, int width, int height) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const std::string description = "videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,format=I420,width=" +
                                  std::to_string(width) + ",height=" + std::to_string(height) +
                                  " ! jpegenc quality=85 ! filesink location=" + gstPath(path);
  const gstmedia::RunResult run = gstmedia::runToEos(description, std::chrono::seconds(120));
  EXPECT_TRUE(run.ok) << run.error;
  return path;
}

inline QString makeGarbage(const QString& path) {
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  QByteArray bytes(4096, '\0');
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
  file.write(bytes);
  return path;
}

}  // namespace plimo::test
