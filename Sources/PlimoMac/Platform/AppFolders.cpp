/*
 * Locates the cache folders and creates missing folders one level at a time.
 */
#include "PlimoMac/Platform/AppFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace plimo::AppFolders {

QString caches() { return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation); }

QString appCaches() { return caches() + QStringLiteral("/Plimo"); }

bool makePrivateFolder(const QString& path) {
  const QString clean = QDir::cleanPath(QDir(path).absolutePath());
  if (QFileInfo(clean).isDir()) return true;
  const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
  // Parents come first, up to the nearest one that exists; a slash at index 0 means the parent is
  // the root.
  if (slash > 0 && !makePrivateFolder(clean.left(slash))) return false;
  // mkdir with 0700 keeps the folder private from its first moment.
  ::mkdir(QFile::encodeName(clean).constData(), 0700);
  // Looking again, not at mkdir's result, also accepts a folder another process made meanwhile.
  return QFileInfo(clean).isDir();
}

}  // namespace plimo::AppFolders
