#include "PlimoMac/Platform/LaunchableFiles.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>

namespace plimo {

bool isLaunchable(const QString& path) {
  // Aliases count too: inherits() resolves "application/x-sh" to the shell
  // script type, and a type to every type it derives from.
  static const QStringList programTypes = {
      QStringLiteral("application/x-desktop"),       QStringLiteral("application/x-executable"),
      QStringLiteral("application/x-sharedlib"),     QStringLiteral("application/x-pie-executable"),
      QStringLiteral("application/x-shellscript"),   QStringLiteral("application/x-ms-dos-executable"),
      QStringLiteral("application/x-msdownload"),    QStringLiteral("application/vnd.appimage"),
      QStringLiteral("application/x-iso9660-appimage"), QStringLiteral("application/java-archive"),
      QStringLiteral("application/x-perl"),          QStringLiteral("application/x-python"),
      QStringLiteral("text/x-python"),               QStringLiteral("application/x-ruby"),
      QStringLiteral("application/x-csh"),           QStringLiteral("text/x-sh"),
      QStringLiteral("application/x-sh"),            QStringLiteral("application/x-bat"),
      QStringLiteral("application/x-msi"),           QStringLiteral("application/vnd.flatpak.ref"),
  };
  const QMimeDatabase db;
  // The name decides for the desktop's opener as much as the content does.
  for (const QMimeType& type :
       {db.mimeTypeForFile(path, QMimeDatabase::MatchExtension), db.mimeTypeForFile(path, QMimeDatabase::MatchContent)}) {
    if (!type.isValid()) continue;
    for (const QString& program : programTypes)
      if (type.inherits(program)) return true;
  }
  const QFileInfo info(path);
  return info.suffix().toLower() == QLatin1String("desktop") || info.isExecutable();
}

}  // namespace plimo
