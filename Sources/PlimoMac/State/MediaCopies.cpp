// Copies of what a message holds: its picture to the clipboard under a
// readable file name, its attachment to a file the user picks; and a new
// invite link of a group to the clipboard.

#include "PlimoMac/State/MediaCopies.h"

#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Services/Media/AttachmentName.h"
#include "PlimoMac/Services/Media/LocalFile.h"
#include "PlimoMac/Services/Media/MediaExport.h"
#include "PlimoMac/Shell/PictureDecode.h"
#include "PlimoMac/State/AppState.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace plimo {

namespace {

// The picture as it is copied: whole (or as large as the decode bound
// allows), turned upright, and as PNG (empty when it does not encode).
struct CopiedPicture {
  QImage image;
  QByteArray png;
};

// Runs on a worker thread: a large photo takes seconds to decode and encode,
// and waits while another large decode runs.
CopiedPicture copiedPicture(const QString& path) {
  CopiedPicture copied{PictureDecode::readFile(path), {}};
  if (copied.image.isNull()) return copied;
  QBuffer buffer(&copied.png);
  buffer.open(QIODevice::WriteOnly);
  if (!copied.image.save(&buffer, "PNG")) copied.png.clear();
  return copied;
}

}  // namespace

void MediaCopies::copyImage(const ChatMessage& message) {
  if (!message.media || copying_) return;
  // A large photo takes seconds: the user sees that it is under way, and a
  // copy asked for meanwhile (the button, then ⌘C) is not a second one.
  copying_ = true;
  app_.navigation()->showToast(Toast{.title = "Копирование изображения…", .working = true});
  spawn(&app_, [this, message](CancelToken) -> QCoro::Task<> {
    QPointer<AppState> self(&app_);
    const auto failed = [&] {
      if (!self) return;
      copying_ = false;
      app_.navigation()->showToast(Toast{.title = "Не удалось скопировать изображение", .problem = true});
    };
    // However the copy ends without saying so (an error thrown on the way),
    // it says that it failed, and the next copy is taken.
    const auto ending = qScopeGuard([&] {
      if (self && copying_) failed();
    });
    const std::optional<QString> local = co_await app_.mediaLoader().localURL(*message.media);
    if (!self) co_return;
    const std::optional<QString> named = local ? MediaExport::namedCopy(message, app_.mediaLoader(),
                                                                        MediaExport::standardFolder())
                                               : std::nullopt;
    auto* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!named || !clipboard) co_return failed();
    QFuture<CopiedPicture> decoding = QtConcurrent::run([path = *named] { return copiedPicture(path); });
    const CopiedPicture copied = co_await decoding;
    if (!self) co_return;
    if (copied.image.isNull()) co_return failed();
    auto* data = new QMimeData;
    if (!copied.png.isEmpty()) data->setData(QStringLiteral("image/png"), copied.png);
    data->setImageData(copied.image);
    data->setUrls({QUrl::fromLocalFile(*named)});
    clipboard->setMimeData(data);
    copying_ = false;
    app_.navigation()->showToast(Toast{.title = "Изображение скопировано"});
  });
}

void MediaCopies::saveMedia(const ChatMessage& message) {
  if (!message.media) return;
  spawn(&app_, [this, message](CancelToken) -> QCoro::Task<> { co_await saveMediaTask(message); });
}

QCoro::Task<> MediaCopies::saveMediaTask(ChatMessage message, std::optional<std::string> offeredName) {
  QPointer<AppState> self(&app_);
  const MediaRef media = *message.media;
  // An attachment not downloaded yet is fetched and decrypted first.
  const std::optional<QString> local = co_await app_.mediaLoader().localURL(media);
  if (!self) co_return;
  if (!local) {
    app_.navigation()->showToast(
        Toast{.title = "Не удалось сохранить файл",
              .subtitle = "Вложение не загрузилось. Проверьте соединение и попробуйте ещё раз.",
              .problem = true});
    co_return;
  }
  // A peer's file name is offered only as one safe name, never as a path.
  const std::string suggested = offeredName ? *offeredName : attachmentName(message);
  if (!app_.environment().platform) co_return;
  AppPlatform* platform = app_.environment().platform;
  const auto target =
      co_await app_.navigation()->whilePanelUp([&] { return platform->chooseSaveLocation(suggested); });
  if (!self || !target) co_return;
  QFuture<bool> copying = QtConcurrent::run(
      [from = *local, to = QString::fromStdString(*target)] { return replaceWithCopy(from, to); });
  const bool copied = co_await copying;
  if (self && !copied) app_.navigation()->showToast(Toast{.title = "Не удалось сохранить файл", .problem = true});
}

void MediaCopies::copyGroupInvite(const std::string& groupID) {
  spawn(&app_, [this, api = app_.api(), groupID](CancelToken) -> QCoro::Task<> {
    QPointer<AppState> self(&app_);
    if (!api) {
      app_.navigation()->showToast(Toast{.title = "Не удалось создать приглашение", .problem = true});
      co_return;
    }
    try {
      const std::string token = co_await api->createGroupInvite(groupID);
      if (!self) co_return;
      app_.environment().platform->copyText("plimo://group-invite/" + token);
      app_.navigation()->showToast(
          Toast{.title = "Ссылка-приглашение скопирована", .subtitle = "Отправьте её тому, кого хотите позвать"});
    } catch (const std::exception&) {
      if (self) app_.navigation()->showToast(Toast{.title = "Не удалось создать приглашение", .problem = true});
    }
  });
}

}  // namespace plimo
