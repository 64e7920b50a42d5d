// Publishing a channel post with encrypted attachments and polls, and saving
// an edited post's text. The post shows in the feed only once the server has
// accepted it.

#include "PlimoMac/State/ChannelsState.h"

#include "PlimoCrypto/BlobCipher.h"
#include "PlimoMac/Services/Media/MimeTypes.h"
#include "PlimoMac/Services/Media/VideoPrep.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/UnicodeText.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

namespace plimo {

namespace {

std::string kindOf(const std::string& mime) {
  if (mime.starts_with("image/")) return "image";
  if (mime.starts_with("video/")) return "video";
  if (mime.starts_with("audio/")) return "audio";
  return "file";
}

// The file encrypted off the main thread, a slice at a time into its blob.
// Nothing when it cannot be read or encrypted.
struct SealedFile {
  std::int64_t size = 0;
  QByteArray blob;  // ciphertext || tag, uploaded as it is
  Bytes key;
  Bytes iv;
};

std::optional<SealedFile> readAndSeal(const std::string& path) {
  try {
    BlobCipher::FileSealer file(path);
    if (!file.isOpen()) return std::nullopt;
    SealedFile sealed{static_cast<std::int64_t>(file.size()),
                      QByteArray(static_cast<qsizetype>(file.blobSize()), Qt::Uninitialized), file.key(), file.iv()};
    if (!file.sealInto(reinterpret_cast<std::uint8_t*>(sealed.blob.data()))) return std::nullopt;
    return sealed;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void ChannelsState::publishChannelPost(const std::string& channelID, const std::string& text,
                                       std::vector<std::string> files, std::vector<ChatPoll> polls,
                                       std::function<void(bool published)> finished) {
  const std::string body = trimmed(text, TrimSet::whitespacesAndNewlines);
  if (body.empty() && files.empty() && polls.empty()) return;
  if (!app_.api() || !app_.sync()) {
    if (finished) finished(false);
    return;
  }
  spawn(this, [this, api = app_.api(), channelID, body, files = std::move(files), polls = std::move(polls),
               finished = std::move(finished)](CancelToken) -> QCoro::Task<> {
    const bool published = co_await publishPost(api, channelID, body, files, polls);
    if (finished) finished(published);
  });
}

QCoro::Task<bool> ChannelsState::publishPost(std::shared_ptr<APIClient> api, std::string channelID, std::string body,
                                             std::vector<std::string> files, std::vector<ChatPoll> polls) {
  QPointer<ChannelsState> self(this);
  std::vector<ChannelMediaDTO> media;
  std::size_t leftOut = 0;
  for (const std::string& path : files) {
    const std::string mime = mimeTypeByExtension(path);
    std::optional<std::int64_t> width, height, durationMs;
    if (mime.starts_with("image/")) {
      QImageReader reader(QString::fromStdString(path));
      reader.setAutoTransform(false);
      if (const QSize size = reader.size(); size.isValid()) {
        width = size.width();
        height = size.height();
      }
    } else if (mime.starts_with("video/")) {
      // A video goes as it was picked, with its own type and name; it is
      // only measured. One that cannot be read as a video goes without
      // measurements.
      try {
        // Named: GCC 12 destroys a temporary awaited in place twice when it throws.
        QCoro::Task<VideoPrepResult> measuring = VideoPrep::measure(QString::fromStdString(path));
        const VideoPrepResult measured = co_await std::move(measuring);
        width = measured.width;
        height = measured.height;
        durationMs = measured.durationMs;
      } catch (const VideoPrepError&) {
      }
      if (!self) co_return false;
    }
    QFuture<std::optional<SealedFile>> sealing = QtConcurrent::run([path] { return readAndSeal(path); });
    const std::optional<SealedFile> sealed = co_await sealing;
    if (!self) co_return false;
    if (!sealed) {
      ++leftOut;
      continue;
    }
    std::string blobID;
    try {
      blobID = co_await api->uploadAttachment(sealed->blob);
    } catch (const std::exception&) {
      if (!self) co_return false;
      ++leftOut;
      continue;
    }
    if (!self) co_return false;
    media.emplace_back(kindOf(mime), blobID, base64Encode(sealed->key), base64Encode(sealed->iv), mime,
                       sealed->size, QFileInfo(QString::fromStdString(path)).fileName().toStdString(), width, height,
                       durationMs, std::nullopt);
  }
  for (const ChatPoll& poll : polls) media.push_back(ChannelMediaDTO::poll(poll));

  // A post whose every attachment failed and that has nothing else is still
  // asked of the server: its refusal is what the user reads.
  try {
    std::optional<std::string> postBody;
    if (!body.empty()) postBody = body;
    ChannelPostDTO post = co_await api->createChannelPost(channelID, postBody, media, false);
    if (!self) co_return false;
    channelPosts_[channelID].push_back(post);
    emit channelPostsChanged();
    viewedChannelPosts_.insert(lowercased(post.post_id));
    if (leftOut > 0)
      app_.navigation()->showToast(
          Toast{.title = "Не все вложения отправлены",
                .subtitle = std::to_string(leftOut) + " из " + std::to_string(files.size()) + " файлов не загрузились",
                .problem = true});
  } catch (const std::exception& error) {
    if (self) app_.sending()->setSendError("Пост не опубликован: " + texts::describe(error));
    co_return false;
  }
  co_await refreshChannels();
  co_return true;
}

void ChannelsState::editChannelPost(const ChannelPostDTO& post, const std::string& body) {
  spawn(this, [this, api = app_.api(), post, body](CancelToken) -> QCoro::Task<> {
    if (!api) co_return;
    QPointer<ChannelsState> self(this);
    try {
      std::vector<ChannelMediaDTO> media;
      if (post.media) media = *post.media;
      const ChannelPostDTO updated = co_await api->editChannelPost(post.post_id, body, media);
      if (self) replacePost(updated);
    } catch (const std::exception&) {
      // The feed keeps the old text.
    }
  });
}

}  // namespace plimo
