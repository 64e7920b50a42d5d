#pragma once

// Turns a video the user picked into a file that can be sent as a video
// attachment, and measures it. An MPEG-4 file goes as it is. Any other
// container is first copied into MPEG-4 without touching its streams; when
// its streams do not fit MPEG-4, it is re-encoded (H.264 and AAC, within
// 1920 × 1080). When neither works the picked file goes unchanged.
//
// Each conversion writes into a folder of its own under the private media
// root, so two pickings of "clip.mov" from different folders never share an
// output; the file keeps the picked name with ".mp4". The caller releases
// the converted file once it has read it (MediaScratch::release).
//
// The same re-encode cuts story videos to their first minute.

#include "PlimoMac/Services/Media/GstMedia.h"

#include <QCoro/QCoroTask>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace plimo {

class VideoPrepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct VideoPrepResult {
  // The file to send: the picked one, or the converted copy.
  QString url;
  // The shown size of the first video track, both or neither.
  std::optional<std::int64_t> width{};
  std::optional<std::int64_t> height{};
  std::int64_t durationMs = 0;
  // True only when `url` is a new file this preparation wrote.
  bool converted = false;
};

namespace VideoPrep {

// The box a re-encoded frame fits in, whichever way it is turned.
inline constexpr int kLongSide = 1920;
inline constexpr int kShortSide = 1080;
inline constexpr std::int64_t kStoryLimitMs = 60'000;

// Fails with VideoPrepError only when the file cannot be read as media;
// a failed conversion is not a failure. Runs on the thread pool.
QCoro::Task<VideoPrepResult> prepare(QString path, QString root);
VideoPrepResult prepareBlocking(const QString& path, const QString& root);

// Only the measurements of prepare(), for a file that goes as it is: `url`
// is the file itself and nothing is written. Fails with VideoPrepError when
// the file cannot be read as media. Runs on the thread pool.
QCoro::Task<VideoPrepResult> measure(QString path);
VideoPrepResult measureBlocking(const QString& path);

// A story's video: always re-encoded into MPEG-4 within the box, cut to
// its first minute, in a folder of its own under `root`. `durationMs` is
// the length that was kept. Fails with VideoPrepError.
QCoro::Task<VideoPrepResult> storyCopy(QString path, QString root);
VideoPrepResult storyCopyBlocking(const QString& path, const QString& root);

// The pieces, for the exports of other parts and for tests.
// Copies the streams into MPEG-4 unchanged; false (and nothing left at
// `to`) when a stream does not fit the container.
gstmedia::RunResult remux(const QString& from, const QString& to);
// Decodes and encodes into H.264/AAC MPEG-4 within the box, keeping the
// orientation tag; stops after `limitMs` of media when it is above 0.
gstmedia::RunResult reencode(const QString& from, const QString& to, std::int64_t limitMs = 0);

// The centred square of the shown picture, turned upright, as a
// `side` × `side` MPEG-4 at 30 frames a second (round video messages).
gstmedia::RunResult squareCopy(const QString& from, const QString& to, int side = 480);
// The margins that cut the centred square out of a w × h picture:
// (left and right, top and bottom).
QSize squareMargins(QSize shown);

// The stored size scaled down to fit the box (never up), both sides even.
QSize fittedSize(QSize natural);
// Whether the name ends in ".mp4", in any letter case.
bool isMp4Name(const QString& path);
// The output name: the picked file's base name with ".mp4".
QString outputName(const QString& path);
// Whether the encoders a re-encode needs are installed.
bool canReencode();

}  // namespace VideoPrep

}  // namespace plimo
