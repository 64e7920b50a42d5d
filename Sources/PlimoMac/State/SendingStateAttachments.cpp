// Local files as encrypted attachment messages: documents and pictures
// (several pictures at once as an album), videos, voice recordings and round
// videos. Each shows at once as an optimistic message through the send
// pipeline, whose build encrypts the bytes under a fresh key, uploads the
// ciphertext and describes the blob in the payload.
//
// Reading, decoding and encrypting run on worker threads, so a large file
// never holds up the window; the messages still appear in the order the
// files were given. A file's bytes are held once, until they are written to
// the media cache; the upload seals that file, read back a slice at a time,
// into the blob's final buffer and sends it from there. So a file is never
// in memory twice, and nothing copies it on the main thread.

#include "PlimoMac/State/SendingState.h"

#include "PlimoCrypto/BlobCipher.h"
#include "PlimoMac/Engine/DirectMessengerError.h"
#include "PlimoMac/Services/Media/LocalFile.h"
#include "PlimoMac/Services/Media/MediaScratch.h"
#include "PlimoMac/Services/Media/MimeTypes.h"
#include "PlimoMac/Services/Media/Staging.h"
#include "PlimoMac/Services/Media/VideoPrep.h"
#include "PlimoMac/Shell/PictureDecode.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoMac/State/OutboxItem.h"
#include "PlimoModels/Uuid.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <exception>
#include <variant>

namespace plimo {

namespace {

// One file as read for sending.
struct FileToSend {
  LocalFileBytes::Status status = LocalFileBytes::Status::unreadable;
  std::shared_ptr<const Bytes> bytes;
  std::string mime;
  std::string fileName;
  // Decoded as a picture: its pixel size.
  bool image = false;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
};


bool isImageType(const std::string& mime) { return mime.starts_with("image/"); }
bool isVideoType(const std::string& mime) { return mime.starts_with("video/"); }

std::string fileNameOf(const std::string& path) {
  return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// The side a picture is decoded at to learn that it decodes.
constexpr int kTrialSide = 256;

// Runs on a worker thread.
FileToSend readFileToSend(const std::string& path, std::int64_t limit) {
  FileToSend file;
  file.mime = mimeTypeByExtension(path);
  file.fileName = fileNameOf(path);
  LocalFileBytes read = readLocalFile(QString::fromStdString(path), limit);
  // A dropped or pasted copy has served its purpose once read.
  Staging::release(path);
  file.status = read.status;
  if (read.status != LocalFileBytes::Status::ok) return file;
  file.bytes = std::make_shared<const Bytes>(std::move(read.bytes));
  if (isImageType(file.mime)) {
    // A picture that does not decode goes as a document, and so does one
    // too large to decode within the decode bound (judged from its header,
    // before decoding). Whether it decodes is tried at a small size, so a
    // photo of any real size is not decoded whole just to be sent.
    QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char*>(file.bytes->data()),
                                              static_cast<qsizetype>(file.bytes->size()));
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const PictureDecode::Decoded trial = PictureDecode::decode(reader, QSize(kTrialSide, kTrialSide));
    if (trial.verdict == PictureDecode::Verdict::decoded) {
      file.image = true;
      file.width = trial.whole.width();
      file.height = trial.whole.height();
    }
  }
  return file;
}

QCoro::Task<FileToSend> readOffThread(std::string path, std::int64_t limit) {
  // The future is named: GCC 12 destroys a temporary awaited in place twice.
  QFuture<FileToSend> reading = QtConcurrent::run([path = std::move(path), limit] { return readFileToSend(path, limit); });
  co_return co_await reading;
}

// A blob sealed for upload, in the buffer the upload sends from.
struct SealedUpload {
  QByteArray blob;
  Bytes key;
  Bytes iv;
};

// Runs on a worker thread. The blob is allocated once, at its final size, and
// sealed into directly.
SealedUpload sealForUpload(const Bytes& plain) {
  BlobCipher::Sealer sealer;
  SealedUpload sealed{QByteArray(static_cast<qsizetype>(plain.size() + BlobCipher::kTagSize), Qt::Uninitialized),
                      sealer.key(), sealer.iv()};
  auto* blob = reinterpret_cast<std::uint8_t*>(sealed.blob.data());
  sealer.update(plain, blob);
  sealer.finish(blob + plain.size());
  return sealed;
}

// The same from a file, read a slice at a time into the blob. Throws
// AttachmentMissing when the file cannot be read whole. Runs on a worker
// thread.
SealedUpload sealFileForUpload(const QString& path) {
  BlobCipher::FileSealer file(QFile::encodeName(path).toStdString());
  if (!file.isOpen() || file.size() > static_cast<std::uint64_t>(SendingState::kAttachmentLimitBytes))
    throw AttachmentMissing();
  SealedUpload sealed{QByteArray(static_cast<qsizetype>(file.blobSize()), Qt::Uninitialized), file.key(), file.iv()};
  if (!file.sealInto(reinterpret_cast<std::uint8_t*>(sealed.blob.data()))) throw AttachmentMissing();
  return sealed;
}

PayloadKind payloadKindOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::image: return PayloadKind::image;
    case MessageKind::voice: return PayloadKind::voice;
    case MessageKind::videoCircle: return PayloadKind::videoCircle;
    default: return PayloadKind::file;
  }
}

}  // namespace

QCoro::Task<MediaPayload> SendingState::uploadEncrypted(std::shared_ptr<APIClient> api,
                                                        OutboxState::StagedAttachment staged, MediaPayload described) {
  if (!api) throw DirectMessengerError(DirectMessengerError::Kind::notRegistered);
  // The future's result is copied out, which for a QByteArray only shares it.
  // What a worker throws comes back as a value, rethrown here.
  QFuture<std::variant<SealedUpload, std::exception_ptr>> sealing =
      QtConcurrent::run([staged]() -> std::variant<SealedUpload, std::exception_ptr> {
        try {
          return staged.bytes ? sealForUpload(*staged.bytes) : sealFileForUpload(staged.file);
        } catch (...) {
          return std::current_exception();
        }
      });
  std::variant<SealedUpload, std::exception_ptr> outcome = co_await sealing;
  if (auto* failure = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*failure);
  SealedUpload sealed = std::move(std::get<SealedUpload>(outcome));
  described.byteSize = static_cast<std::int64_t>(sealed.blob.size()) - static_cast<std::int64_t>(BlobCipher::kTagSize);
  QCoro::Task<std::string> uploading = api->uploadAttachment(std::move(sealed.blob));
  described.id = co_await uploading;
  described.key = std::move(sealed.key);
  described.iv = std::move(sealed.iv);
  co_return described;
}

// ---- files and pictures -------------------------------------------------------------------

void SendingState::sendFiles(const std::vector<std::string>& paths, const ThreadID& thread,
                             const std::optional<ChatMessage>& replyTo) {
  if (paths.empty()) return;
  // Two or more pictures and nothing else go as one album.
  const bool allImages =
      std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return isImageType(mimeTypeByExtension(p)); });
  std::optional<std::string> albumID;
  if (allImages && paths.size() >= 2)
    albumID = "album-" + std::to_string(static_cast<std::int64_t>(app_.now().timeIntervalSince1970() * 1'000'000));
  spawn(this, [this, paths, thread, replyTo, albumID](CancelToken) -> QCoro::Task<> {
    co_await sendFilesInOrder(paths, thread, replyTo, albumID);
  });
}

void SendingState::sendFile(const std::string& path, const ThreadID& thread, const std::optional<ChatMessage>& replyTo,
                            std::optional<std::string> albumID) {
  std::vector<std::string> paths{path};
  spawn(this, [this, paths, thread, replyTo, albumID](CancelToken) -> QCoro::Task<> {
    co_await sendFilesInOrder(paths, thread, replyTo, albumID);
  });
}

QCoro::Task<> SendingState::sendFilesInOrder(std::vector<std::string> paths, ThreadID thread,
                                             std::optional<ChatMessage> replyTo, std::optional<std::string> albumID) {
  QPointer<SendingState> self(this);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Only the first message of a batch carries the reply.
    const std::optional<ChatMessage> reply = i == 0 ? replyTo : std::nullopt;
    const std::string& path = paths[i];
    if (isVideoType(mimeTypeByExtension(path))) {
      co_await sendVideoTask(path, thread, reply);
      if (!self) co_return;
      continue;
    }
    FileToSend file = co_await readOffThread(path, kAttachmentLimitBytes);
    if (!self) co_return;
    if (file.status == LocalFileBytes::Status::tooLarge) refuseTooLarge(path);
    // An unreadable file is left out, and the user hears of it.
    if (file.status == LocalFileBytes::Status::unreadable) reportUnreadable({fileNameOf(path)});
    if (file.status != LocalFileBytes::Status::ok) continue;

    MediaPayload described;
    described.mime = file.mime;
    if (file.image) {
      described.width = file.width;
      described.height = file.height;
      // The bubble draws the picture from the cache at once, by its type and size.
      MediaRef local;
      local.mime = file.mime;
      local.width = file.width;
      local.height = file.height;
      postAttachment(thread, MessageKind::image, "", reply, std::move(file.bytes), std::move(described),
                     std::move(local), albumID);
    } else {
      postAttachment(thread, MessageKind::file, file.fileName, reply, std::move(file.bytes), std::move(described),
                     MediaRef{}, std::nullopt);
    }
  }
}

// ---- videos -------------------------------------------------------------------------------

void SendingState::sendVideo(const std::string& path, const ThreadID& thread,
                             const std::optional<ChatMessage>& replyTo) {
  spawn(this, [this, path, thread, replyTo](CancelToken) -> QCoro::Task<> {
    co_await sendVideoTask(path, thread, replyTo);
  });
}

QCoro::Task<> SendingState::sendVideoTask(std::string path, ThreadID thread, std::optional<ChatMessage> replyTo) {
  QPointer<SendingState> self(this);
  // Any common container becomes MPEG-4 (copied, else re-encoded) off the
  // main thread; the copy lives in the private media folder until it is read.
  std::optional<VideoPrepResult> prepared;
  try {
    // Named: GCC 12 destroys a temporary awaited in place twice when it throws.
    QCoro::Task<VideoPrepResult> preparing = VideoPrep::prepare(QString::fromStdString(path), MediaScratch::standardRoot());
    prepared = co_await std::move(preparing);
  } catch (const VideoPrepError&) {
  }
  if (!self) {
    if (prepared && prepared->converted) MediaScratch::release(prepared->url);
    co_return;
  }
  // A file that does not read as a video at all goes as the document it is.
  const bool video = prepared.has_value();
  if (!video) prepared = VideoPrepResult{.url = QString::fromStdString(path)};
  const bool mp4 = video && (prepared->converted || VideoPrep::isMp4Name(QString::fromStdString(path)));
  if (video && !mp4) {
    // Neither copied nor re-encoded: it goes as the file it is, under its own
    // type, and the user hears why it does not play in place everywhere.
    app_.navigation()->showToast(Toast{.title = "Видео не преобразовано",
                                       .subtitle = "«" + fileNameOf(path) + "» отправлено как есть.",
                                       .problem = true});
  }
  const std::string sendPath = prepared->url.toStdString();
  FileToSend file = co_await readOffThread(sendPath, kAttachmentLimitBytes);
  if (prepared->converted) {
    MediaScratch::release(prepared->url);
    Staging::release(path);
  }
  if (!self) co_return;
  if (file.status == LocalFileBytes::Status::tooLarge) refuseTooLarge(sendPath);
  if (file.status == LocalFileBytes::Status::unreadable) reportUnreadable({fileNameOf(path)});
  if (file.status != LocalFileBytes::Status::ok) co_return;

  MediaPayload described;
  described.mime = mp4 ? "video/mp4" : mimeTypeByExtension(path);
  if (video) described.durationMs = prepared->durationMs;
  described.width = prepared->width;
  described.height = prepared->height;
  MediaRef local;
  local.mime = described.mime;
  local.durationMs = described.durationMs;
  local.width = prepared->width;
  local.height = prepared->height;
  local.fileName = file.fileName;
  postAttachment(thread, MessageKind::file, file.fileName, replyTo, std::move(file.bytes), std::move(described),
                 std::move(local), std::nullopt);
}

// ---- recordings ---------------------------------------------------------------------------

void SendingState::sendVoice(const std::string& path, std::int64_t durationMs, std::vector<double> waveform,
                             const ThreadID& thread) {
  // A payload carries finite levels only.
  for (double& level : waveform)
    if (!std::isfinite(level)) level = 0;
  spawn(this, [this, path, durationMs, waveform = std::move(waveform), thread](CancelToken) -> QCoro::Task<> {
    co_await sendRecording(path, MessageKind::voice, durationMs, waveform, thread);
  });
}

void SendingState::sendVideoCircle(const std::string& path, std::int64_t durationMs, const ThreadID& thread) {
  spawn(this, [this, path, durationMs, thread](CancelToken) -> QCoro::Task<> {
    co_await sendRecording(path, MessageKind::videoCircle, durationMs, std::nullopt, thread);
  });
}

QCoro::Task<> SendingState::sendRecording(std::string path, MessageKind kind, std::int64_t durationMs,
                                          std::optional<std::vector<double>> waveform, ThreadID thread) {
  QPointer<SendingState> self(this);
  FileToSend file = co_await readOffThread(path, kAttachmentLimitBytes);
  if (!self) co_return;
  if (file.status == LocalFileBytes::Status::tooLarge) refuseTooLarge(path);
  if (file.status != LocalFileBytes::Status::ok) co_return;
  // The recording is ours to remove once its bytes are in memory, also when
  // there is no session to send it with.
  QFile::remove(QString::fromStdString(path));

  MediaPayload described;
  described.durationMs = durationMs;
  MediaRef local;
  local.durationMs = durationMs;
  if (kind == MessageKind::voice) {
    described.mime = "audio/mp4";
    described.waveform = waveform;
    local.waveform = std::move(waveform);
  } else {
    described.mime = "video/mp4";
    described.width = 480;
    described.height = 480;
  }
  postAttachment(thread, kind, "", std::nullopt, std::move(file.bytes), std::move(described), std::move(local),
                 std::nullopt);
}

// ---- the common part ----------------------------------------------------------------------

void SendingState::postAttachment(const ThreadID& thread, MessageKind kind, const std::string& body,
                                  const std::optional<ChatMessage>& replyTo, std::shared_ptr<const Bytes> shared,
                                  MediaPayload described, MediaRef local, std::optional<std::string> albumID) {
  std::optional<ReplyPayload> reply;
  if (replyTo) reply = texts::replyPayload(*replyTo);
  // The media only describes the attachment until its turn to be uploaded.
  MessagePayload payload(payloadKindOf(kind), body, std::move(described), reply, albumID, std::nullopt, std::nullopt,
                         Uuid::random().lowercased(), std::nullopt, false);
  post({.payload = std::move(payload),
        .thread = thread,
        .kind = kind,
        .body = body,
        .replyTo = replyTo,
        .albumID = std::move(albumID),
        .upload = true,
        .localData = std::move(shared),
        .durationMs = local.durationMs,
        .waveform = local.waveform,
        .width = local.width,
        .height = local.height,
        .mime = local.mime.empty() ? std::nullopt : std::optional<std::string>(local.mime),
        .fileName = local.fileName});
}

void SendingState::reportUnreadable(const std::vector<std::string>& fileNames) {
  if (fileNames.empty()) return;
  std::string listed;
  for (const std::string& name : fileNames) listed += (listed.empty() ? "«" : ", «") + name + "»";
  if (fileNames.size() == 1)
    app_.navigation()->showToast(
        Toast{.title = "Файл не отправлен", .subtitle = "Не удалось прочитать " + listed + ".", .problem = true});
  else
    app_.navigation()->showToast(Toast{
        .title = "Не все файлы отправлены", .subtitle = "Не удалось прочитать: " + listed + ".", .problem = true});
}

void SendingState::refuseTooLarge(const std::string& path) {
  app_.navigation()->showToast(
      Toast{.title = "Файл слишком большой",
            .subtitle = "«" + fileNameOf(path) + "» больше 1 ГБ — такие файлы отправить нельзя.",
            .problem = true});
}

}  // namespace plimo
