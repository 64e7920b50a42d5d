/*
 * Maps a path to a MIME type through Qt's database, and a MIME type to its last part.
 */
#include "PlimoMac/Services/Media/MimeTypes.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace plimo {

std::string mimeTypeByExtension(const std::string& path) {
  static const QMimeDatabase database;
  // Only the extension counts: whole-name patterns such as "README" do not.
  const QString suffix = QFileInfo(QString::fromStdString(path)).suffix();
  // suffix() takes what follows the last dot, so "a.tar.gz" is looked up as "file.gz".
  if (suffix.isEmpty()) return "application/octet-stream";
  const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + suffix, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.name().isEmpty()) return "application/octet-stream";
  return type.name().toStdString();
}

std::optional<std::string> mimeTail(const std::string& mime) {
  // Empty pieces never replace the last good one: "image/jpeg/" still gives "jpeg", and "" or "/"
  // gives none.
  std::optional<std::string> tail;
  std::size_t start = 0;
  while (start <= mime.size()) {
    const std::size_t end = mime.find('/', start);
    const std::string piece = mime.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) tail = piece;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return tail;
}

}  // namespace plimo
