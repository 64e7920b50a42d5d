/*
 * Reads a file into memory or copies one block by block, reporting failure through the returned
 * status or bool rather than an exception when memory runs out or a file operation fails.
 */
#include "PlimoMac/Services/Media/LocalFile.h"

#include <QFile>
#include <QSaveFile>

#include <new>

namespace plimo {

LocalFileBytes readLocalFile(const QString& path, std::int64_t limit) {
  LocalFileBytes result;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return result;
  // A file of exactly `limit` bytes is still read.
  if (file.size() > limit) {
    result.status = LocalFileBytes::Status::tooLarge;
    return result;
  }
  try {
    result.bytes.resize(static_cast<std::size_t>(file.size()));
    qint64 done = 0;
    while (done < file.size()) {
      const qint64 n = file.read(reinterpret_cast<char*>(result.bytes.data()) + done, file.size() - done);
      if (n <= 0) return LocalFileBytes{};
      done += n;
    }
  } catch (const std::bad_alloc&) {
    return LocalFileBytes{};
  }
  result.status = LocalFileBytes::Status::ok;
  return result;
}

bool replaceWithCopy(const QString& from, const QString& to) {
  QFile source(from);
  if (!source.open(QIODevice::ReadOnly)) return false;
  // Nothing reaches `to` before commit(): an early return destroys the QSaveFile uncommitted,
  // which discards its temporary file.
  QSaveFile target(to);
  if (!target.open(QIODevice::WriteOnly)) return false;
  while (!source.atEnd()) {
    const QByteArray block = source.read(1 << 20);
    // An empty block alone is no failure; only the source's error state tells a failed read from
    // the end.
    if (block.isEmpty() && source.error() != QFileDevice::NoError) return false;
    if (target.write(block) != block.size()) return false;
  }
  return target.commit();
}

}  // namespace plimo
