#include "PlimoMac/Shell/PictureDecode.h"

#include <mutex>

namespace plimo::PictureDecode {

namespace {

bool turnsAQuarter(QImageReader& reader) {
  return reader.autoTransform() && (reader.transformation() & QImageIOHandler::TransformationRotate90);
}

}  // namespace

void setUp() {
  static std::once_flag once;
  std::call_once(once, [] { QImageReader::setAllocationLimit(kAllocationLimitMiB); });
}

std::optional<QSize> claimedSize(QImageReader& reader, std::int64_t ceiling) {
  const QSize stored = reader.size();
  if (!stored.isValid() || stored.isEmpty()) return std::nullopt;
  if (static_cast<std::int64_t>(stored.width()) * stored.height() > ceiling) return std::nullopt;
  return turnsAQuarter(reader) ? stored.transposed() : stored;
}

QImage read(QImageReader& reader, QSize box, std::int64_t ceiling) {
  setUp();
  // The claim is checked before a single pixel is allocated.
  const std::optional<QSize> shown = claimedSize(reader, ceiling);
  if (!shown) return {};
  if (!box.isEmpty() && (shown->width() > box.width() || shown->height() > box.height())) {
    // The scaled size is the stored picture's, before its turn.
    const QSize fitted = shown->scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    reader.setScaledSize(turnsAQuarter(reader) ? fitted.transposed() : fitted);
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  // A reader that ignores the scaled size leaves it to be done here.
  if (!box.isEmpty() && (image.width() > box.width() || image.height() > box.height()))
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

QImage readFile(const QString& path, QSize box) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  return read(reader, box);
}

}  // namespace plimo::PictureDecode
