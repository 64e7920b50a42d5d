#include "PlimoMac/Services/Media/MimeTypes.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace plimo {

std::string mimeTypeByExtension(const std::string& path) {
  static const QMimeDatabase database;
  // Only the extension counts: whole-name patterns such as "README" do not.
  const QString suffix = QFileInfo(QString::fromStdString(path)).suffix();
  if (suffix.isEmpty()) return "application/octet-stream";
  const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + suffix, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.name().isEmpty()) return "application/octet-stream";
  return type.name().toStdString();
}

}  // namespace plimo
