/*
 * Writes media bytes into a cache folder and remembers by blob id where each one went. The file
 * name joins the blob id with an extension taken from the media's file name, else from its MIME
 * type, else "bin". store() writes on a worker thread and records the path after a successful
 * write; knownFile() answers from that record without looking at the disk.
 */
#include "PlimoMac/MediaLoader.h"

#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/Platform/SafeFileName.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace plimo {

namespace {

// A file extension made only of letters and digits, at most 16 of them.
QString cleanExtension(const QString& text) {
  if (text.isEmpty() || text.size() > 16) return {};
  for (const QChar c : text)
    if (!(c.isLetterOrNumber() && c.unicode() < 0x80)) return {};
  return text.toLower();
}

QString extensionOf(const MediaRef& media) {
  if (media.fileName) {
    // suffix() takes what follows the last dot: "Clip.MP4" gives "mp4" and "notes.tar.gz" gives
    // "gz".
    if (QString ext = cleanExtension(QFileInfo(QString::fromStdString(*media.fileName)).suffix()); !ext.isEmpty())
      return ext;
  }
  if (!media.mime.empty()) {
    const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromStdString(media.mime));
    if (QString ext = cleanExtension(type.preferredSuffix()); !ext.isEmpty()) return ext;
  }
  return QStringLiteral("bin");
}

bool writeFile(const QString& path, const Bytes& bytes) {
  // QSaveFile writes to a temporary file and renames it in commit(), so a failed or short write
  // leaves a file already at this path as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const auto size = static_cast<qint64>(bytes.size());
  if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) return false;
  return file.commit();
}

}  // namespace

QString MediaLoader::standardFolder() {
  const QString caches = AppFolders::caches();
  return (caches.isEmpty() ? QDir::tempPath() : caches) + QStringLiteral("/PlimoMedia");
}

MediaLoader::MediaLoader(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
  AppFolders::makePrivateFolder(folder_);
}

QString MediaLoader::cacheURL(const MediaRef& media) const {
  const std::string name = media.blobID + "." + extensionOf(media).toStdString();
  return folder_ + QLatin1Char('/') + QString::fromStdString(safeFileSegment(name));
}

std::optional<QString> MediaLoader::knownFile(const std::string& blobID) const {
  const auto it = files_.find(blobID);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

QCoro::Task<> MediaLoader::store(Bytes bytes, MediaRef media) {
  const QString path = cacheURL(media);
  QPointer<MediaLoader> self(this);
  // The worker owns its path and bytes and never touches this object, which may be destroyed
  // during the wait; self shows afterwards whether files_ still exists.
  const bool written =
      co_await QtConcurrent::run([path, bytes = std::move(bytes)] { return writeFile(path, bytes); });
  if (self && written) self->files_[media.blobID] = path;
}

}  // namespace plimo
