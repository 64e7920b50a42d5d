#pragma once

// The application ends its event loop on SIGINT, SIGTERM and SIGHUP (Ctrl+C in
// its terminal, the desktop session ending, its terminal closed), so it exits
// the way its Quit command does: everything is torn down in order and the
// chat store is closed cleanly, its log copied back, rather than the process
// being cut off where it stands. A second signal while quitting ends the
// process at once.

class QCoreApplication;

namespace plimo {

// Call once, from main(), after the application object exists.
void quitOnTerminationSignals(QCoreApplication& app);

}  // namespace plimo
