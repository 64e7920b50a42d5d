/*
 * Puts a copy of a message's media in a folder of its own and hands the copy, or that folder, to
 * the desktop. open() takes the single slot, `opening_`, and starts run(), which frees it through
 * finish() both when no copy could be placed and after the opening.
 */
#include "PlimoMac/Views/Base/FileOpener.h"

#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Platform/LaunchableFiles.h"
#include "PlimoMac/Services/Media/AttachmentName.h"
#include "PlimoMac/Services/Media/LocalFile.h"
#include "PlimoMac/Services/Media/MediaExport.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoTransport/Async.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace plimo {

FileOpener::FileOpener(QObject* parent) : QObject(parent) {}

void FileOpener::open(AppState& state, const ChatMessage& message) {
  if (!message.media || opening_) return;
  // Set before the coroutine starts, so a second click is ignored from here on.
  opening_ = message.id.rawValue();
  emit openingChanged();
  spawn(this, [this, guard = QPointer<AppState>(&state), message](CancelToken) -> QCoro::Task<> {
    co_await run(guard, message);
  });
}

QCoro::Task<> FileOpener::run(QPointer<AppState> state, ChatMessage message) {
  QPointer<FileOpener> self(this);
  std::optional<QString> local;
  if (state) local = co_await state->mediaLoader().localURL(*message.media);
  // The opener may be destroyed during the wait, and then no member can be touched. A lost state
  // alone still has to free the slot.
  if (!self) co_return;
  if (!state || !local) {
    finish();
    co_return;
  }
  // One private folder per blob: a peer's name never reaches beyond it, and
  // two files of the same name never meet.
  const QString root = folder_ ? *folder_ : MediaExport::standardFolder();
  const QString folder = root + QLatin1Char('/') + QString::fromStdString(message.media->blobID);
  const QString target = folder + QLatin1Char('/') + QString::fromStdString(attachmentName(message));
  // The checks stop at the first failure, so their order matters: folders exist before they are
  // inspected, and links are refused before anything is written. The parent comparison refuses a
  // name with a path in it: "a/b" would give the parent folder/a instead of folder.
  const bool placed = !root.isEmpty() && AppFolders::makePrivateFolder(root) &&
                      AppFolders::makePrivateFolder(folder) && !QFileInfo(folder).isSymLink() &&
                      QFileInfo(target).absolutePath() == QFileInfo(folder).absoluteFilePath() &&
                      !QFileInfo(target).isSymLink() && replaceWithCopy(*local, target) &&
                      QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (!placed) {
    qWarning() << "could not place a copy of an attachment to open it";
    finish();
    co_return;
  }
  // A launcher or program from a peer is shown in its folder, never started.
  const QString opened = isLaunchable(target) ? folder : target;
  // Nothing has suspended since `state` was checked, so it is still alive here.
  if (AppPlatform* platform = state->environment().platform)
    platform->openURL(QUrl::fromLocalFile(opened).toString().toStdString());
  finish();
}

void FileOpener::finish() {
  opening_.reset();
  emit openingChanged();
}

}  // namespace plimo
