/*
 * Keeps private copies of files in two folders under the app's caches, one for files being
 * attached and one for received files being opened. stageCopy() and openCopy() work alike: make a
 * new folder, copy into it, narrow the permissions, and remove the folder again if the copy fails.
 * removeStaged() drops one staged copy, and sweepLeftovers() empties both roots of their
 * subfolders, so it must not run while a copy is in use.
 */
#include "PlimoMac/Views/Channels/ChannelFiles.h"

#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/Platform/LaunchableFiles.h"
#include "PlimoMac/Platform/SafeFileName.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

namespace plimo::channelfiles {

namespace {

constexpr QFileDevice::Permissions kStagedFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A new private folder under `root`; empty when it cannot be made.
QString stagedFolderIn(const QString& root) {
  const QString folder = root + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
  return AppFolders::makePrivateFolder(folder) ? folder : QString();
}

QString stagedSafeName(const QString& name) {
  const std::string segment = safeFileSegment(name.toStdString());
  // An empty name that came back as "_" gets a readable name; a file really called "_" keeps it.
  return segment == "_" && name.isEmpty() ? QStringLiteral("Файл") : QString::fromStdString(segment);
}

bool copyAsPrivate(const QString& from, const QString& to) {
  if (!QFile::copy(from, to)) return false;
  // No execute bits and nobody else reads it, whatever the source had.
  return QFile::setPermissions(to, kStagedFileMode);
}

bool liesUnder(const QString& path, const QString& root) {
  // Cleaning resolves ".." first, so a path that climbs out of the root does not match. The slash
  // added to the root keeps "/staged2/a" from counting as under "/staged".
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  return clean.startsWith(QDir::cleanPath(root) + QLatin1Char('/'));
}

}  // namespace

QString stagingRoot() { return AppFolders::appCaches() + QStringLiteral("/staged"); }
QString openedRoot() { return AppFolders::appCaches() + QStringLiteral("/opened"); }

void sweepLeftovers() {
  for (const QString& root : {stagingRoot(), openedRoot()}) {
    QDir dir(root);
    for (const QString& entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      QDir(dir.filePath(entry)).removeRecursively();
  }
}

std::optional<QString> stageCopy(const QString& source) {
  const QFileInfo info(source);
  if (!info.isFile()) return std::nullopt;
  const QString folder = stagedFolderIn(stagingRoot());
  if (folder.isEmpty()) return std::nullopt;
  const QString target = folder + QLatin1Char('/') + stagedSafeName(info.fileName());
  if (!copyAsPrivate(source, target)) {
    QDir(folder).removeRecursively();
    return std::nullopt;
  }
  return target;
}

void removeStaged(const QString& path) {
  if (!liesUnder(path, stagingRoot())) return;
  // Removes the file's parent folder, so the path must be a file directly inside its own folder,
  // as stageCopy() returns it.
  QDir(QFileInfo(path).absolutePath()).removeRecursively();
}

QString openName(const std::optional<std::string>& fileName, const QString& fallback) {
  // The fallback stands in for a missing name only; a name that is present but empty becomes
  // "Файл" below.
  const QString name = fileName ? QString::fromStdString(*fileName) : fallback;
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return QStringLiteral("Файл");
  return stagedSafeName(name);
}

Opener& Opener::shared() {
  // One instance for the whole program, returned by reference, so replacing its functions changes
  // what callers using the default argument do.
  static Opener opener{
      [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); },
      [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); },
  };
  return opener;
}

std::optional<QString> openCopy(const QString& cached, const QString& name, Opener& opener) {
  const QString folder = stagedFolderIn(openedRoot());
  if (folder.isEmpty()) return std::nullopt;
  // The name is joined as it is, so the caller must have reduced it to one segment, as openName()
  // does.
  const QString target = folder + QLatin1Char('/') + name;
  if (!copyAsPrivate(cached, target)) {
    QDir(folder).removeRecursively();
    return std::nullopt;
  }
  // Judged on the copy, under the name it would be opened by. The path is returned whichever way
  // it is shown.
  if (isLaunchable(target)) {
    if (opener.showFolder) opener.showFolder(folder);
  } else if (opener.open) {
    opener.open(target);
  }
  return target;
}

}  // namespace plimo::channelfiles
