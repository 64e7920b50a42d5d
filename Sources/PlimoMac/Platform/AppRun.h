#pragma once

// Whether this process is the application itself, started through its own
// main(), rather than a test binary that links the same code. Services that
// reach out on their own schedule (the update checker) start only in the
// application, so tests never talk to the production server by accident.

namespace plimo {

// Called once by the application's main() before anything else.
void markApplicationRun();
bool isApplicationRun();

}  // namespace plimo
