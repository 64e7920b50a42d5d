// The messages slice: made and owned by the application state; its
// operations are defined by topic (MessagesState.h).

#include "PlimoMac/State/MessagesState.h"

#include "PlimoMac/State/AppState.h"

namespace plimo {

MessagesState::MessagesState(AppState& app) : QObject(&app), app_(app) {}

}  // namespace plimo
