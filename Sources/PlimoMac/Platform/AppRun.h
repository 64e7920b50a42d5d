#pragma once

// Whether this process is the application itself, started through its own
// main(), rather than a test binary that links the same code. Services that
// reach out on their own schedule (the update checker) start only in the
// application, so tests never talk to the production server by accident.

#include <QString>

namespace plimo {

// Called once by the application's main() before anything else.
void markApplicationRun();
bool isApplicationRun();

// Whether this is the application started from where an installation put it
// (the install prefix's bin folder), not from a build folder. The update
// checker reaches out only from there: a developer's run of the build never
// asks the update feed.
bool isInstalledRun();
// The same test for an executable folder and an install folder, both made
// canonical; false when either does not exist.
bool isInstalledFolder(const QString& executableFolder, const QString& installFolder);

}  // namespace plimo
