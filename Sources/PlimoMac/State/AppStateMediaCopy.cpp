// Copying a message's picture to the clipboard under a readable file name.

#include "PlimoMac/Services/Media/MediaExport.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/State/AppState.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace plimo {

namespace {

// The longest side a copied picture keeps; larger ones are scaled down.
constexpr int kCopiedMaxPixel = 8192;

}  // namespace

void AppState::copyImage(const ChatMessage& message) {
  if (!message.media) return;
  // The task takes its own copy of the message, since the caller's reference may be gone before
  // the file arrives.
  spawn(this, [this, message](CancelToken) -> QCoro::Task<> {
    QPointer<AppState> self(this);
    const auto failed = [&] {
      if (self) navigation_->showToast(Toast{.title = "Не удалось скопировать изображение", .problem = true});
    };
    const std::optional<QString> local = co_await mediaLoader_.localURL(*message.media);
    if (!self) co_return;
    const std::optional<QString> named =
        local ? MediaExport::namedCopy(message, mediaLoader_, MediaExport::standardFolder()) : std::nullopt;
    // The clipboard belongs to the GUI application object; under a plain core application the copy
    // ends with the failure toast.
    auto* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!named || !clipboard) co_return failed();
    // Decoding and scaling run on a worker thread, so a large picture does not block the
    // interface. The path is captured by value for that thread.
    QFuture<QImage> decoding =
        QtConcurrent::run([path = *named] { return Thumbnails::downsample(path, kCopiedMaxPixel); });
    const QImage image = co_await decoding;
    if (!self) co_return;
    if (image.isNull()) co_return failed();
    auto* data = new QMimeData;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The picture is offered in three forms, as PNG bytes, as a Qt image and as a file link, so
    // the receiving program can take the one it supports. If PNG encoding fails, the other two
    // remain.
    if (image.save(&buffer, "PNG")) data->setData(QStringLiteral("image/png"), png);
    data->setImageData(image);
    data->setUrls({QUrl::fromLocalFile(*named)});
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    clipboard->setMimeData(data);
    navigation_->showToast(Toast{.title = "Изображение скопировано"});
  });
}

}  // namespace plimo
