#pragma once

// A diagnostic run of the decrypted music cache and the audio output over
// one local audio file, started at launch by PLIMO_MUSIC_CHECK=<path>: the
// file is sealed with a fresh playlist key, opened again by trying a wrong
// key first, stored in the cache folder, read back, its tags and cover read,
// and played muted for a moment. Three result lines (or one FAILED line) go
// to `print`; every file the check made is removed afterwards.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace plimo::MusicSelfCheck {

// "PlimoMusic" in the user's cache folder.
QString standardCacheFolder();

QCoro::Task<> run(QString path, QString cacheFolder, std::function<void(const QString&)> print);

}  // namespace plimo::MusicSelfCheck
