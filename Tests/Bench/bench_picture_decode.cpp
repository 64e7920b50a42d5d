// The memory and time each decode of a large photo costs, as the app
// decodes it: for a bubble (1280 pixels), for the viewer of a 1360 × 860
// window and of a full 1920 × 1080 screen at twice the pixels (the area the
// photo is fitted into, and that area at the largest zoom), for the send path's check
// that it decodes, and whole with its PNG for «Копировать изображение».
// Then small files of every format whose headers claim huge sizes (as a
// hostile peer sends them, UI/Support/PictureBomb.h), each decoded for a
// bubble and whole: JPEG baseline and progressive, PNG, TIFF and the rest
// at about 20,000 × 20,000 (GIF and BMP at 16,000 × 16,000, above which
// Qt's readers refuse them by themselves), WebP at 16,383 × 16,383. Last,
// six large pictures decoded at once, as a screenful of bubbles asks.
//
//   bench_picture_decode [megapixels...=48 200] [--claims-only]
//
// 48 is a phone's 8064 × 6048; 200 is 16320 × 12240; any other number makes
// a 4:3 photo of about that many megapixels. The photos are JPEGs of the
// colour bars, made by GStreamer in a temporary folder. For each step it
// prints the decoded size, the wall time, and the peak of the resident set
// above where the step started (the kernel's high-water mark, reset before
// each step). Figures are printed, never judged.

#include "PlimoMac/Services/Media/GstMedia.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Shell/PictureDecode.h"
#include "PlimoMac/Views/Media/PhotoViewer.h"
#include "../PlimoMacTests/UI/Support/PictureBomb.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace {

using namespace plimo;

// A field of /proc/self/status in kibibytes.
long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == field + ":" && status >> value) return value;
    status.ignore(1 << 12, '\n');
  }
  return -1;
}

// Sets the resident set's high-water mark back to what is resident now.
void resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

void step(const char* what, const std::function<QSize()>& decode) {
  resetPeak();
  const long before = statusKiB("VmRSS");
  QElapsedTimer clock;
  clock.start();
  const QSize decoded = decode();
  const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  const long peak = statusKiB("VmHWM");
  std::printf("  %-34s %6d × %-6d %8.0f ms   peak +%7.1f MiB\n", what, decoded.width(), decoded.height(), ms,
              static_cast<double>(peak - before) / 1024);
  std::fflush(stdout);
}

QSize photoSize(int megapixels) {
  if (megapixels == 48) return {8064, 6048};
  if (megapixels == 200) return {16320, 12240};
  const double width = std::sqrt(megapixels * 1e6 * 4 / 3);
  return {static_cast<int>(width) / 16 * 16, static_cast<int>(width * 3 / 4) / 16 * 16};
}

}  // namespace

int main(int argc, char* argv[]) {
  // As the app does (main.cpp): freed pictures go back to the system whole.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  PictureDecode::setUp();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  std::vector<int> sizes;
  bool claimsOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--claims-only") claimsOnly = true;
    else sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty() && !claimsOnly) sizes = {48, 200};
  QTemporaryDir folder;

  for (const int megapixels : sizes) {
    const QSize size = photoSize(megapixels);
    const QString path = folder.filePath(QStringLiteral("photo-%1.jpg").arg(megapixels));
    const std::string description = "videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,format=I420,width=" +
                                    std::to_string(size.width()) + ",height=" + std::to_string(size.height()) +
                                    " ! jpegenc quality=85 ! filesink location=" + gstmedia::quotedPath(path);
    const gstmedia::RunResult made = gstmedia::runToEos(description, std::chrono::minutes(2));
    if (!made.ok) {
      std::fprintf(stderr, "could not make the photo: %s\n", made.error.c_str());
      return 1;
    }
    std::printf("%d × %d (%.1f megapixels), JPEG of %.1f MiB; resident at the start %.1f MiB\n", size.width(),
                size.height(), size.width() * double(size.height()) / 1e6,
                static_cast<double>(QFile(path).size()) / (1 << 20), static_cast<double>(statusKiB("VmRSS")) / 1024);

    step("bubble (1280)", [&] { return Thumbnails::downsample(path, 1280).size(); });
    const QSizeF windowArea(1360 - 144, 860 - 104);
    const QSize window = PhotoViewerLogic::pictureBox(windowArea, 1, 1);
    step("viewer, 1360 × 860 window", [&] { return Thumbnails::downsample(path, window).size(); });
    step("viewer, that window zoomed in", [&] {
      return Thumbnails::downsample(path, PhotoViewerLogic::pictureBox(windowArea, 1, PhotoViewerLogic::kMaxZoom))
          .size();
    });
    const QSizeF screenArea(1920 - 144, 1080 - 104);
    const QSize screen = PhotoViewerLogic::pictureBox(screenArea, 2, 1);
    step("viewer, 1920 × 1080 screen at 2×", [&] { return Thumbnails::downsample(path, screen).size(); });
    step("viewer, that screen zoomed in", [&] {
      return Thumbnails::downsample(path, PhotoViewerLogic::pictureBox(screenArea, 2, PhotoViewerLogic::kMaxZoom))
          .size();
    });
    step("send: the check that it decodes", [&] {
      QFile file(path);
      file.open(QIODevice::ReadOnly);
      QByteArray bytes = file.readAll();
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer);
      const PictureDecode::Decoded trial = PictureDecode::decode(reader, QSize(256, 256));
      return trial.verdict == PictureDecode::Verdict::decoded ? trial.whole : QSize();
    });
    step("copy: whole, without its PNG", [&] { return PictureDecode::readFile(path).size(); });
    step("copy: whole, with its PNG", [&] {
      const QImage image = PictureDecode::readFile(path);
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "PNG");
      std::printf("  (PNG of %.1f MiB)\n", static_cast<double>(png.size()) / (1 << 20));
      return image.size();
    });
  }
  std::printf("Small files claiming huge sizes\n");
  struct Claim {
    const char* name;
    QByteArray bytes;
  };
  const std::vector<Claim> claims{
      {"jpeg (baseline) 20000 × 20000", test::jpegClaiming(20000, 20000)},
      {"jpeg (progressive) 20000 × 20000", test::jpegClaiming(20000, 20000, true)},
      {"png 20000 × 20000", test::pngClaiming(20000, 20000)},
      {"webp 16383 × 16383", test::webpClaiming(16383, 16383)},
      {"tiff 20000 × 20000", test::tiffClaiming(20000, 20000)},
      {"gif 16000 × 16000", test::gifClaiming(16000, 16000)},
      {"bmp 16000 × 16000", test::bmpClaiming(16000, 16000)},
  };
  for (const Claim& claim : claims) {
    const QString path = folder.filePath(QString::fromLatin1(claim.name).section(QLatin1Char(' '), 0, 0) +
                                         QStringLiteral("-%1.bin").arg(&claim - claims.data()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(claim.bytes) != claim.bytes.size()) return 1;
    file.close();
    std::printf("%s, %.1f KiB\n", claim.name, static_cast<double>(claim.bytes.size()) / 1024);
    step("bubble (1280)", [&] { return Thumbnails::downsample(path, 1280).size(); });
    step("whole (copy, story)", [&] { return PictureDecode::readFile(path).size(); });
  }

  // Six bubbles of large pictures coming into view at once, each decoded on
  // the thread pool as the bubbles do: 7000 × 7000 PNGs, each decoded whole.
  const QString large = folder.filePath(QStringLiteral("large.png"));
  {
    QFile file(large);
    const QByteArray bytes = test::pngClaiming(7000, 7000);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 1;
  }
  std::printf("Six 7000 × 7000 PNGs at once\n");
  step("six bubbles (1280)", [&] {
    std::vector<QFuture<QImage>> decodes;
    for (int i = 0; i < 6; ++i) decodes.push_back(QtConcurrent::run([&] { return Thumbnails::downsample(large, 1280); }));
    QSize last;
    for (QFuture<QImage>& decode : decodes) last = decode.result().size();
    return last;
  });
  return 0;
}
