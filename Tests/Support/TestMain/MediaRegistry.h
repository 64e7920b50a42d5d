#pragma once

// GStreamer keeps its plugin registry in the user's caches folder, which the
// window tests point at a fresh temporary folder: each of their processes
// would scan every installed plugin at its first media use, seconds on an
// idle machine and far more while the whole suite runs, inside whatever wait
// of the test was running then. Instead every test process of a build shares
// one registry in the build folder; the first process that finds none has it
// written before its tests start, while the others wait for it.

#include "Locations/TestLocations.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace plimo::test {

inline void shareMediaRegistry() {
  // A registry the caller chose stays.
  if (!qEnvironmentVariableIsEmpty("GST_REGISTRY")) return;
  const QString registry = QString::fromStdString(buildDir()) + QStringLiteral("/gstreamer-registry.bin");
  qputenv("GST_REGISTRY", QFile::encodeName(registry));
  if (QFileInfo::exists(registry)) return;
  QLockFile lock(registry + QStringLiteral(".lock"));
  // Only an owner that died frees the lock: a scan on a loaded machine may
  // take long.
  lock.setStaleLockTime(0);
  if (!lock.lock() || QFileInfo::exists(registry)) return;
  // Any GStreamer tool scans the plugins and writes the registry; without
  // the tools each process scans for itself, as before.
  const QString inspect = QStandardPaths::findExecutable(QStringLiteral("gst-inspect-1.0"));
  if (inspect.isEmpty()) return;
  QProcess scan;
  scan.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  scan.setStandardOutputFile(QProcess::nullDevice());
  scan.start(inspect, {QStringLiteral("coreelements")});
  scan.waitForFinished(300'000);
}

}  // namespace plimo::test
