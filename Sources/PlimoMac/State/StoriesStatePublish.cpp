// Publishing one photo or video from this computer as the user's story. A
// picture is re-encoded as JPEG; a video goes as MPEG-4 of at most 1920×1080
// and 60 seconds.

#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Services/Media/LocalFile.h"
#include "PlimoMac/Services/Media/MediaScratch.h"
#include "PlimoMac/Services/Media/MimeTypes.h"
#include "PlimoMac/Services/Media/VideoPrep.h"
#include "PlimoMac/Shell/PictureDecode.h"
#include "PlimoMac/State/AppState.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace plimo {

namespace {

constexpr int kStoryJpegQuality = 88;

class StoryMediaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The picture as JPEG at quality 0.88, turned upright, whole or as large as
// the decode bound allows; nothing when it cannot be read or encoded.
std::optional<Bytes> storyJpeg(const QString& path) {
  const QImage image = PictureDecode::readFile(path);
  if (image.isNull()) return std::nullopt;
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(kStoryJpegQuality);
  if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) return std::nullopt;
  const QByteArray& data = buffer.data();
  return Bytes(data.begin(), data.end());
}

std::optional<Bytes> readWhole(const QString& path) {
  LocalFileBytes read = readLocalFile(path);
  if (read.status != LocalFileBytes::Status::ok) return std::nullopt;
  return std::move(read.bytes);
}

}  // namespace

void StoriesState::pickAndPublishStory() {
  spawn(this, [this](CancelToken) -> QCoro::Task<> {
    QPointer<StoriesState> self(this);
    AppPlatform* platform = app_.environment().platform;
    const auto path = co_await app_.navigation()->whilePanelUp(
        [&] { return platform->chooseMediaFile("Фото или видео для истории (видео до 60 секунд)"); });
    if (!self || !path) co_return;
    setStoryUploading(true);
    bool published = false;
    try {
      co_await publishStory(*path);
      published = true;
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    if (published) {
      app_.navigation()->showToast(Toast{.title = "История опубликована"});
      co_await refreshStories();
      if (!self) co_return;
    } else {
      app_.navigation()->showToast(Toast{.title = "Не удалось опубликовать историю", .problem = true});
    }
    setStoryUploading(false);
  });
}

QCoro::Task<> StoriesState::publishStory(std::string path) {
  const std::shared_ptr<APIClient> api = app_.api();
  if (!api) co_return;
  const QString file = QString::fromStdString(path);
  if (mimeTypeByExtension(path).starts_with("video/")) {
    // Every story video is re-encoded: at most 1920 × 1080, its first minute.
    // Named: GCC 12 destroys a temporary awaited in place twice when it throws.
    QCoro::Task<VideoPrepResult> exporting = VideoPrep::storyCopy(file, MediaScratch::standardRoot());
    const VideoPrepResult story = co_await std::move(exporting);
    const QString exported = story.url;
    QFuture<std::optional<Bytes>> reading = QtConcurrent::run([exported] { return readWhole(exported); });
    const auto bytes = co_await reading;
    MediaScratch::release(exported);
    if (!bytes) throw StoryMediaError("the video cannot be read");
    co_await api->publishStory(*bytes, "video/mp4", "story.mp4", "video", story.durationMs, std::nullopt);
    co_return;
  }
  QFuture<std::optional<Bytes>> encoding = QtConcurrent::run([file] { return storyJpeg(file); });
  const auto jpeg = co_await encoding;
  if (!jpeg) throw StoryMediaError("the picture cannot be read");
  co_await api->publishStory(*jpeg, "image/jpeg", "story.jpg", "image", std::nullopt, std::nullopt);
}

}  // namespace plimo
