// Forwarding a message into another chat: a text or a poll is sent again;
// an attachment is fetched when needed and goes out as a new one through the
// send pipeline. And the message the forward sheet offers to send.

#include "PlimoMac/State/SendingState.h"

#include "PlimoMac/Services/Media/MimeTypes.h"
#include "PlimoMac/Services/Media/Staging.h"
#include "PlimoMac/State/AppState.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace plimo {

namespace {

// The name a forwarded attachment goes under: its own, else "photo." and the
// type for a picture, else the name of the local copy.
std::string forwardedFileName(const ChatMessage& message, const QString& local) {
  const MediaRef& media = *message.media;
  if (media.fileName) return *media.fileName;
  if (message.kind == MessageKind::image) return "photo." + mimeTail(media.mime).value_or("jpg");
  return QFileInfo(local).fileName().toStdString();
}

// A private copy of `local` named `name` (reduced to one plain file name),
// for the send pipeline to read and remove; nothing when it cannot be made.
// Blocks: runs on a worker thread.
std::optional<QString> stageForwardedCopy(const QString& local, const QString& name, const QString& root) {
  const std::optional<QString> copy = Staging::stageFile(local, root);
  if (!copy) return std::nullopt;
  const QString named = QFileInfo(*copy).absolutePath() + QLatin1Char('/') +
                        Staging::plainFileName(name, QFileInfo(*copy).fileName());
  if (named == *copy || QFile::rename(*copy, named)) return named;
  Staging::release(copy->toStdString(), root);
  return std::nullopt;
}

}  // namespace

void SendingState::setForwardTarget(std::optional<ChatMessage> value) {
  forwardTarget_ = std::move(value);
  emit forwardTargetChanged();
}

void SendingState::forward(const ChatMessage& message, const ThreadID& thread) {
  if (message.kind == MessageKind::text && message.poll) {
    sendPoll(*message.poll, thread);
  } else if (message.kind != MessageKind::text && message.media) {
    forwardAttachment(message, thread);
  } else {
    sendText(message.body, thread);
  }
  std::optional<std::string> title;
  if (const auto row = app_.chatList()->threadsModel()->indexOf(thread)) title = app_.chatList()->threadsModel()->at(*row).title;
  app_.navigation()->showToast(Toast{.title = "Переслано", .subtitle = title});
}

void SendingState::forwardAttachment(const ChatMessage& message, const ThreadID& thread) {
  spawn(this, [this, message, thread](CancelToken) -> QCoro::Task<> {
    QPointer<SendingState> self(this);
    const auto failed = [&] {
      if (self)
        app_.navigation()->showToast(
            Toast{.title = "Не удалось переслать", .subtitle = "Вложение не загрузилось.", .problem = true});
    };
    // Not downloaded yet: fetched and decrypted first.
    const std::optional<QString> local = co_await app_.mediaLoader().localURL(*message.media);
    if (!self) co_return;
    if (!local) co_return failed();
    // The copy goes out through the send pipeline like any picked file: read,
    // encrypted under a fresh key, uploaded as a new blob, then removed.
    QFuture<std::optional<QString>> copying =
        QtConcurrent::run([local = *local, name = QString::fromStdString(forwardedFileName(message, *local)),
                           root = Staging::standardRoot()] { return stageForwardedCopy(local, name, root); });
    const std::optional<QString> copy = co_await copying;
    if (!self) {
      if (copy) Staging::release(copy->toStdString());
      co_return;
    }
    if (!copy) co_return failed();
    const std::string path = copy->toStdString();
    const MediaRef& media = *message.media;
    switch (message.kind) {
      case MessageKind::videoCircle:
        sendVideoCircle(path, media.durationMs.value_or(0), thread);
        break;
      case MessageKind::voice:
        sendVoice(path, media.durationMs.value_or(0), media.waveform.value_or(std::vector<double>{}), thread);
        break;
      default:
        // A picture of an album arrives alone.
        sendFile(path, thread);
        break;
    }
  });
}

}  // namespace plimo
