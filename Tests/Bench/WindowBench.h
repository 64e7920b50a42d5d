#pragma once

// What the benches that drive the signed-in window share: an offscreen
// window drawn in software unless the caller picks a platform, Moscow time,
// a private home for the settings, caches and data, and a pause in which the
// window runs alone.

#include <QByteArray>
#include <QEventLoop>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGlobal>

#include <initializer_list>

namespace plimo::test {

// Call before the application object exists; `home` outlives it.
inline void prepareWindowBench(const QTemporaryDir& home, std::initializer_list<const char*> privateDirs) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qgetenv("QT_QPA_PLATFORM") == "offscreen")
    qputenv("QT_QUICK_BACKEND", "software");
  if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", "Europe/Moscow");
  for (const char* name : privateDirs)
    qputenv(name, (home.path() + QLatin1Char('/') + QString::fromLatin1(name)).toLocal8Bit());
}

// Lets the window run for `ms` without polling it, so the figures are the
// window's own.
inline void rest(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace plimo::test
