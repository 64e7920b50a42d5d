// Moving a message's content elsewhere: forwarding it into another chat,
// saving its attachment to a file the user picks, and copying a new invite
// link of a group.

#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Services/Bubbles/MediaRules.h"
#include "PlimoMac/Services/Media/LocalFile.h"
#include "PlimoMac/Services/Media/Staging.h"
#include "PlimoMac/State/AppState.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace plimo {

namespace {

// The last "/"-separated non-empty part of a MIME type.
std::optional<std::string> mimeTail(const std::string& mime) {
  std::optional<std::string> tail;
  std::size_t start = 0;
  while (start <= mime.size()) {
    const std::size_t end = mime.find('/', start);
    const std::string piece = mime.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) tail = piece;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return tail;
}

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

std::string AppState::defaultSaveName(MessageKind kind, const std::string& mime) {
  if (kind == MessageKind::voice) return "Голосовое.m4a";
  if (kind == MessageKind::videoCircle) return "Видеосообщение.mp4";
  std::string extension = mimeTail(mime).value_or("bin");
  if (kind == MessageKind::image) {
    if (extension == "jpeg") extension = "jpg";
    return "Фото." + extension;
  }
  return "Файл." + extension;
}

void AppState::forward(const ChatMessage& message, const ThreadID& thread) {
  if (message.kind == MessageKind::text && message.poll) {
    sendPoll(*message.poll, thread);
  } else if (message.kind != MessageKind::text && message.media) {
    forwardAttachment(message, thread);
  } else {
    sendText(message.body, thread);
  }
  std::optional<std::string> title;
  if (const auto row = threads_->indexOf(thread)) title = threads_->at(*row).title;
  navigation_->showToast(Toast{.title = "Переслано", .subtitle = title});
}

void AppState::forwardAttachment(const ChatMessage& message, const ThreadID& thread) {
  spawn(this, [this, message, thread](CancelToken) -> QCoro::Task<> {
    QPointer<AppState> self(this);
    const auto failed = [&] {
      if (self)
        navigation_->showToast(
            Toast{.title = "Не удалось переслать", .subtitle = "Вложение не загрузилось.", .problem = true});
    };
    // Not downloaded yet: fetched and decrypted first.
    const std::optional<QString> local = co_await mediaLoader_.localURL(*message.media);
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

void AppState::saveMedia(const ChatMessage& message) {
  if (!message.media) return;
  spawn(this, [this, message](CancelToken) -> QCoro::Task<> { co_await saveMediaTask(message); });
}

QCoro::Task<> AppState::saveMediaTask(ChatMessage message) {
  QPointer<AppState> self(this);
  const MediaRef media = *message.media;
  // An attachment not downloaded yet is fetched and decrypted first.
  const std::optional<QString> local = co_await mediaLoader_.localURL(media);
  if (!self) co_return;
  if (!local) {
    navigation_->showToast(Toast{.title = "Не удалось сохранить файл",
                                 .subtitle = "Вложение не загрузилось. Проверьте соединение и попробуйте ещё раз.",
                                 .problem = true});
    co_return;
  }
  // A peer's file name is offered only as one safe name, never as a path.
  const std::string suggested =
      media.fileName ? bubbles::saveName(message) : defaultSaveName(message.kind, media.mime);
  if (!env_.platform) co_return;
  const auto target = co_await env_.platform->chooseSaveLocation(suggested);
  if (!self || !target) co_return;
  QFuture<bool> copying = QtConcurrent::run(
      [from = *local, to = QString::fromStdString(*target)] { return replaceWithCopy(from, to); });
  const bool copied = co_await copying;
  if (self && !copied) navigation_->showToast(Toast{.title = "Не удалось сохранить файл", .problem = true});
}

void AppState::copyGroupInvite(const std::string& groupID) {
  spawn(this, [this, api = api_, groupID](CancelToken) -> QCoro::Task<> {
    QPointer<AppState> self(this);
    if (!api) {
      navigation_->showToast(Toast{.title = "Не удалось создать приглашение", .problem = true});
      co_return;
    }
    try {
      const std::string token = co_await api->createGroupInvite(groupID);
      if (!self) co_return;
      env_.platform->copyText("plimo://group-invite/" + token);
      navigation_->showToast(
          Toast{.title = "Ссылка-приглашение скопирована", .subtitle = "Отправьте её тому, кого хотите позвать"});
    } catch (const std::exception&) {
      if (self) navigation_->showToast(Toast{.title = "Не удалось создать приглашение", .problem = true});
    }
  });
}

}  // namespace plimo
