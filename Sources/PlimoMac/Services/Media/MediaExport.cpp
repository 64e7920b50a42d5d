/*
 * Keeps copies of cached attachments as root/blob id/attachment name, and recognises those files
 * when a drag brings them back. namedCopy gets the source path from the loader, checks both folder
 * levels and only then copies. isOwnDrag compares paths alone, so it must be given the same root
 * the copies were made in.
 */
#include "PlimoMac/Services/Media/MediaExport.h"

#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/Services/Media/AttachmentName.h"
#include "PlimoMac/Services/Media/MediaLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace plimo::MediaExport {

namespace {

// A folder that is ours alone: made 0700 when missing, and refused when it is
// a symbolic link or another user's.
bool isPrivateFolder(const QString& path) {
  if (!AppFolders::makePrivateFolder(path)) return false;
  struct stat info {};
  // lstat describes a link itself, so a link to a folder fails S_ISDIR, where stat would follow it
  // and pass.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

}  // namespace

QString standardFolder() {
  // Unset and empty count alike. With /run/user/1000 the folder is
  // /run/user/1000/plimo/PlimoExport.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) return QFile::decodeName(runtime) + QStringLiteral("/plimo/PlimoExport");
  const QString caches = AppFolders::caches();
  return caches.isEmpty() ? QString() : AppFolders::appCaches() + QStringLiteral("/PlimoExport");
}

std::optional<QString> namedCopy(const ChatMessage& message, const MediaLoader& loader, const QString& root) {
  if (!message.media || root.isEmpty()) return std::nullopt;
  const MediaRef& media = *message.media;
  const QString source = loader.cacheURL(media);
  // This must come before the id is used as a folder name: cacheURL is empty for an id with a
  // separator or a leading dot.
  if (source.isEmpty() || !isPrivateFolder(root)) return std::nullopt;
  const QString folder = root + QLatin1Char('/') + QString::fromStdString(media.blobID);
  if (!isPrivateFolder(folder)) return std::nullopt;
  const QString target = folder + QLatin1Char('/') + QString::fromStdString(attachmentName(message));
  // The target must stay inside the blob's folder, whatever the name held.
  if (QFileInfo(target).absolutePath() != QFileInfo(folder).absoluteFilePath()) return std::nullopt;
  const QFileInfo existing(target);
  // isFile follows links, so a link has to be turned away first.
  if (existing.isSymLink()) return std::nullopt;
  if (existing.isFile()) return target;
  // Also fails when the attachment is not in the cache, since cacheURL gives a path without
  // looking for the file.
  if (!QFile::copy(source, target)) return std::nullopt;
  QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return target;
}

bool isOwnDrag(const QList<QUrl>& urls, const QString& root) {
  if (root.isEmpty()) return false;
  // cleanPath resolves ".." in the text alone, so "root/../a" does not count as inside; one
  // matching URL is enough.
  const QString prefix = QDir::cleanPath(root) + QLatin1Char('/');
  for (const QUrl& url : urls)
    if (url.isLocalFile() && QDir::cleanPath(url.toLocalFile()).startsWith(prefix)) return true;
  return false;
}

}  // namespace plimo::MediaExport
