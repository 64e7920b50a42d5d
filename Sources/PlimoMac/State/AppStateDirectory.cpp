// The user's directory: contacts, requests, blocks and groups. Loading it
// from the server comes with the contacts subsystem.

#include "PlimoMac/State/AppState.h"

namespace plimo {

QCoro::Task<> AppState::refreshDirectory() {
  // The directory is loaded by the contacts subsystem.
  co_return;
}

}  // namespace plimo
