/*
 * Hands out uniquely named places under one root and clears them again. newFolder() and
 * newFilePath() go through ensureRoot() on each call, so a root that has vanished is made again
 * first. No list of what was handed out is kept: release() judges a path by its text relative to
 * the root, and sweep() by what lies there.
 */
#include "PlimoMac/Services/Media/MediaScratch.h"

#include "PlimoMac/Platform/AppFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

namespace plimo::MediaScratch {

namespace {

// lstat() does not follow a link in the last component, so a symbolic link to a folder fails
// S_ISDIR.
bool isPrivateFolderOfUser(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

}  // namespace

QString standardRoot() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) return QFile::decodeName(runtime) + QStringLiteral("/plimo/media");
  return AppFolders::caches().isEmpty() ? QString() : AppFolders::appCaches() + QStringLiteral("/media");
}

std::optional<QString> ensureRoot(const QString& root) {
  if (root.isEmpty() || !AppFolders::makePrivateFolder(root) || !isPrivateFolderOfUser(root)) return std::nullopt;
  return cleanAbsolute(root);
}

std::optional<QString> newFolder(const QString& root, const QString& prefix) {
  const auto base = ensureRoot(root);
  if (!base) return std::nullopt;
  const QString folder = *base + QLatin1Char('/') + prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
  // mkdir() fails when the name exists, so success means this very call made the folder.
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) return std::nullopt;
  return folder;
}

std::optional<QString> newFilePath(const QString& root, const QString& prefix, const QString& suffix) {
  const auto base = ensureRoot(root);
  if (!base) return std::nullopt;
  return *base + QLatin1Char('/') + prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + suffix;
}

bool makeOwnerOnly(const QString& path) {
  return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void release(const QString& path, const QString& root) {
  if (root.isEmpty() || path.isEmpty()) return;
  const QString clean = cleanAbsolute(path);
  const QString prefix = cleanAbsolute(root) + QLatin1Char('/');
  if (!clean.startsWith(prefix)) return;
  // "a.mp4" under the root is one part and goes alone; "x/a.mp4" is two, and the whole folder "x"
  // goes. Deeper paths match neither case and stay.
  const QStringList parts = clean.mid(prefix.size()).split(QLatin1Char('/'));
  if (parts.size() == 1) {
    QFile::remove(clean);
  } else if (parts.size() == 2) {
    QDir(prefix + parts[0]).removeRecursively();
  }
}

void sweep(const QString& root) {
  if (root.isEmpty() || QFileInfo(root).isSymLink() || !QFileInfo(root).isDir()) return;
  const QDir dir(root);
  for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    // isDir() is also true for a link to a folder; the second test has the link removed as a file,
    // its target untouched.
    if (entry.isDir() && !entry.isSymLink())
      QDir(entry.absoluteFilePath()).removeRecursively();
    else
      QFile::remove(entry.absoluteFilePath());
  }
}

}  // namespace plimo::MediaScratch
