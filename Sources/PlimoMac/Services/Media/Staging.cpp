/*
 * Puts each item into a fresh folder and hands back the path of the copy. The three staging
 * functions share newItemFolder(), which checks the root every time; after a failed copy or write
 * the new folder is removed, so no half-made item stays. Nothing is recorded in memory: isStaged()
 * recognises a copy by the shape of its path, release() relies on that, and sweep() goes by the
 * folder prefixes. The prefixes made here and those tested there must therefore change together.
 */
#include "PlimoMac/Services/Media/Staging.h"

#include "PlimoMac/Platform/AppFolders.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

namespace plimo::Staging {

namespace {

// Counted in UTF-8 bytes, as file systems commonly limit names: a Cyrillic letter takes two, so
// 100 of them fill it.
constexpr qsizetype kMaxNameBytes = 200;
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A folder that is ours alone: made 0700 when missing, and refused when it is
// a symbolic link or another user's.
bool isOwnPrivateFolder(const QString& path) {
  if (path.isEmpty() || !AppFolders::makePrivateFolder(path)) return false;
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

// A new folder of its own for one copy: "<prefix><uuid>" under the root.
std::optional<QString> newItemFolder(const QString& root, const QString& prefix) {
  if (!isOwnPrivateFolder(root)) return std::nullopt;
  const QString folder = root + QLatin1Char('/') + prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
  // An existing name makes mkdir() fail, so a folder is never shared by two copies.
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) return std::nullopt;
  return folder;
}

void removeItemFolder(const QString& folder) { QDir(folder).removeRecursively(); }

// Cuts UTF-8 to at most `limit` bytes without splitting a character.
QString cutToBytes(const QString& text, qsizetype limit) {
  // A character outside the basic plane is two UTF-16 units, and both must go together: "ab" plus
  // an emoji is 6 bytes, so a limit of 5 leaves "ab".
  QString cut = text;
  while (cut.toUtf8().size() > limit) cut.chop(cut.at(cut.size() - 1).isLowSurrogate() ? 2 : 1);
  return cut;
}

std::optional<QString> writeInNewFolder(const QByteArray& bytes, const QString& fileName, const QString& root,
                                        const QString& prefix) {
  const auto folder = newItemFolder(root, prefix);
  if (!folder) return std::nullopt;
  const QString target = *folder + QLatin1Char('/') + fileName;
  QSaveFile file(target);
  // Permissions are narrowed before the first byte is written. QSaveFile writes to a temporary
  // file and gives it the target name only in commit(), so a short write or full disk leaves no
  // partial file under that name.
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly) || file.write(bytes) != bytes.size() ||
      !file.commit()) {
    removeItemFolder(*folder);
    return std::nullopt;
  }
  return target;
}

}  // namespace

QString standardRoot() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) return QFile::decodeName(runtime) + QStringLiteral("/plimo/staging");
  // caches() is tested first because the appended "/staging" would hide an empty result. An empty
  // root makes the staging functions return nothing and sweep() do nothing.
  return AppFolders::caches().isEmpty() ? QString() : AppFolders::appCaches() + QStringLiteral("/staging");
}

QString plainFileName(const QString& name, const QString& fallback) {
  QString last = name;
  // lastIndexOf() gives -1 when a separator is absent, so the larger value is the last separator
  // of either kind, or -1 for a bare name.
  const qsizetype separator = std::max(last.lastIndexOf(QLatin1Char('/')), last.lastIndexOf(QLatin1Char('\\')));
  if (separator >= 0) last = last.mid(separator + 1);
  // Control characters go before the dots are stripped, so one standing in front of a dot cannot
  // shield it. "../.." becomes "..", then nothing, and yields the fallback.
  QString plain;
  for (const QChar c : last)
    if (c.category() != QChar::Other_Control) plain.append(c);
  while (plain.startsWith(QLatin1Char('.'))) plain.remove(0, 1);
  plain = cutToBytes(plain.trimmed(), kMaxNameBytes);
  return plain.isEmpty() ? fallback : plain;
}

QString dataFileName(const QString& suggestedName, const QString& providedFile, const QString& typeExtension) {
  const QFileInfo provided(plainFileName(providedFile, QString()));
  // The extension passes through plainFileName() too, which turns a type extension given as ".png"
  // into "png".
  QString extension = plainFileName(provided.suffix(), QString());
  if (extension.isEmpty()) extension = plainFileName(typeExtension, QString());
  if (extension.isEmpty()) extension = QStringLiteral("png");
  QString base = plainFileName(suggestedName, QString());
  if (base.isEmpty()) base = plainFileName(provided.completeBaseName(), QStringLiteral("Файл"));
  const QString dotted = QLatin1Char('.') + extension;
  // "photo.JPG" with a provided "x.jpg" loses its own ending here and comes out as "photo.jpg".
  if (base.endsWith(dotted, Qt::CaseInsensitive)) base.chop(dotted.size());
  // The base is cut, not the extension: with ".png" it may take 196 bytes.
  return cutToBytes(base, kMaxNameBytes - dotted.toUtf8().size()) + dotted;
}

std::optional<QString> stageFile(const QString& path, const QString& root) {
  const QFileInfo source(path);
  // isFile() follows links, so a link to a regular file is accepted and its content copied.
  if (!source.isFile() || !source.isReadable()) return std::nullopt;
  const auto folder = newItemFolder(root, QStringLiteral("drop-"));
  if (!folder) return std::nullopt;
  const QString target =
      *folder + QLatin1Char('/') + plainFileName(source.fileName(), QStringLiteral("Файл"));
  // Permissions are set after the copy because QFile::copy() carries over those of the source.
  if (!QFile::copy(path, target) || !QFile::setPermissions(target, kOwnerOnly)) {
    removeItemFolder(*folder);
    return std::nullopt;
  }
  return target;
}

std::optional<QString> stageData(const QByteArray& bytes, const QString& fileName, const QString& root) {
  return writeInNewFolder(bytes, plainFileName(fileName, QStringLiteral("Файл")), root, QStringLiteral("drop-"));
}

std::optional<QString> stagePastedImage(const QImage& image, const QString& root) {
  if (image.isNull()) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  // The name is fixed; the folder's UUID keeps several pasted pictures apart.
  return writeInNewFolder(png, QStringLiteral("Снимок.png"), root, QStringLiteral("paste-"));
}

bool isStaged(const QString& path, const QString& root) {
  if (root.isEmpty()) return false;
  // cleanPath() folds ".." away before the comparison, so "<root>/drop-1/../x" is judged as
  // "<root>/x" and refused.
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const QString prefix = QDir::cleanPath(QFileInfo(root).absoluteFilePath()) + QLatin1Char('/');
  if (!clean.startsWith(prefix)) return false;
  // Exactly "<root>/<drop-|paste-uuid>/<name>".
  const QStringList parts = clean.mid(prefix.size()).split(QLatin1Char('/'));
  return parts.size() == 2 &&
         (parts[0].startsWith(QLatin1String("drop-")) || parts[0].startsWith(QLatin1String("paste-")));
}

void release(const std::string& path, const QString& root) {
  const QString file = QString::fromStdString(path);
  if (!isStaged(file, root)) return;
  // isStaged() demands a "drop-" or "paste-" folder between root and name, which keeps this
  // recursive removal off the root itself.
  removeItemFolder(QFileInfo(file).absolutePath());
}

void sweep(const QString& root) {
  if (root.isEmpty() || QFileInfo(root).isSymLink()) return;
  const QDir dir(root);
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    // Loose files and folders with other names under the root stay.
    if (!name.startsWith(QLatin1String("drop-")) && !name.startsWith(QLatin1String("paste-"))) continue;
    removeItemFolder(dir.filePath(name));
  }
}

}  // namespace plimo::Staging
