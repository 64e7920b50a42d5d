#pragma once

namespace plimo {

// Registers the view logic of the request, moderation and invite views with
// QML under `module`.
void registerModerationTypes(const char* module);

}  // namespace plimo
