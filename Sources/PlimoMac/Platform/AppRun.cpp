/*
 * Remembers whether main() marked this process as the application, and compares its folder with
 * the install folder.
 */
#include "PlimoMac/Platform/AppRun.h"

#include "PlimoMac/Platform/AppBuildInfo.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace plimo {

namespace {
bool applicationRun = false;
}

void markApplicationRun() { applicationRun = true; }

bool isApplicationRun() { return applicationRun; }

bool isInstalledFolder(const QString& executableFolder, const QString& installFolder) {
  const QString here = QFileInfo(executableFolder).canonicalFilePath();
  const QString installed = QFileInfo(installFolder).canonicalFilePath();
  // A missing folder has an empty canonical path, so without the first test two missing folders
  // would count as equal.
  return !here.isEmpty() && here == installed;
}

bool isInstalledRun() {
  return applicationRun && isInstalledFolder(QCoreApplication::applicationDirPath(),
                                             QStringLiteral(PLIMO_INSTALL_BINDIR));
}

}  // namespace plimo
