// Moving a message's content elsewhere: forwarding it into another chat,
// saving its attachment to a file the user picks, and copying a new invite
// link of a group.

#include "PlimoMac/Media/LocalFile.h"
#include "PlimoMac/Bubbles/MediaRules.h"
#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/State/AppState.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    // Attachments travel through the send pipeline of local files, which
    // this client does not have yet: say so rather than claim success.
    showToast(Toast{.title = "Не удалось переслать"});
    return;
  } else {
    sendText(message.body, thread);
  }
  std::optional<std::string> title;
  if (const auto row = threads_->indexOf(thread)) title = threads_->at(*row).title;
  showToast(Toast{.title = "Переслано", .subtitle = title});
}

void AppState::saveMedia(const ChatMessage& message) {
  if (!message.media) return;
  const MediaRef media = *message.media;
  const MessageKind kind = message.kind;
  spawn(this, [this, media, kind, message](CancelToken) -> QCoro::Task<> {
    QPointer<AppState> self(this);
    QString local = mediaLoader_.knownFile(media.blobID).value_or(mediaLoader_.cacheURL(media));
    if (!QFileInfo::exists(local)) co_return;
    // A peer's file name is offered only as one safe name, never as a path.
    const std::string suggested = media.fileName ? bubbles::saveName(message) : defaultSaveName(kind, media.mime);
    const auto target = co_await env_.platform->chooseSaveLocation(suggested);
    if (!self || !target) co_return;
    if (!replaceWithCopy(local, QString::fromStdString(*target)))
      showToast(Toast{.title = "Не удалось сохранить файл"});
  });
}

void AppState::copyGroupInvite(const std::string& groupID) {
  spawn(this, [this, api = api_, groupID](CancelToken) -> QCoro::Task<> {
    QPointer<AppState> self(this);
    if (!api) {
      showToast(Toast{.title = "Не удалось создать приглашение"});
      co_return;
    }
    try {
      const std::string token = co_await api->createGroupInvite(groupID);
      if (!self) co_return;
      env_.platform->copyText("plimo://group-invite/" + token);
      showToast(Toast{.title = "Ссылка-приглашение скопирована",
                      .subtitle = "Отправьте её тому, кого хотите позвать"});
    } catch (const std::exception&) {
      if (self) showToast(Toast{.title = "Не удалось создать приглашение"});
    }
  });
}

}  // namespace plimo
