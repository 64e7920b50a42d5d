#pragma once

#include "Locations/TestLocations.h"

#include <QDir>
#include <QString>

namespace plimo::test {

// Folder for artefacts a test leaves behind for people to look at (screenshots).
inline QString outputDir() {
  const QString dir = QString::fromStdString(artefactsDir());
  QDir().mkpath(dir);
  return dir;
}

}  // namespace plimo::test
