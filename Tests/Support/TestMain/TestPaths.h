#pragma once

#include <QDir>
#include <QString>

namespace plimo::test {

// Folder for artefacts a test leaves behind for people to look at (screenshots).
inline QString outputDir() {
  const QString dir = QStringLiteral(PLIMO_BINARY_DIR "/test-output");
  QDir().mkpath(dir);
  return dir;
}

}  // namespace plimo::test
