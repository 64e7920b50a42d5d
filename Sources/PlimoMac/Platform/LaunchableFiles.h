#pragma once

// Whether handing a file to the desktop's default application would run
// something. A file from someone else that would run (a program, a script, a
// launcher, a packaged application or installer) is never opened by a click:
// its folder is shown instead.

#include <QString>

namespace plimo {

// Judged by the type the file's name gives and by the type its content gives,
// each with the types it derives from, then by a ".desktop" suffix and by the
// file's run bit.
bool isLaunchable(const QString& path);

}  // namespace plimo
