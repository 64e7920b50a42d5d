#pragma once

// The application's folders on disk. They follow the XDG variables, so tests
// run against temporary folders by setting XDG_CACHE_HOME (and friends) or by
// handing paths to the classes that take them.

#include <QString>

namespace plimo::AppFolders {

// The user's caches folder: $XDG_CACHE_HOME, else ~/.cache.
QString caches();
// The application's own caches folder: caches() + "/Plimo".
QString appCaches();
// Creates the folder and any missing parents; each folder it creates is
// private to the user (0700). Existing folders are left as they are. False
// when the folder does not exist afterwards.
bool makePrivateFolder(const QString& path);

}  // namespace plimo::AppFolders
