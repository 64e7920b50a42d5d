#pragma once

// Where the store's few diagnostic lines go. The store has no Qt, so the app
// routes them by installing its own sink; by default they go to stderr. Lines
// never carry secrets or message content: identifiers, paths and reasons only.

#include <functional>
#include <string_view>

namespace plimo {

using StoreLogSink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty function restores the stderr default.
void setStoreLogSink(StoreLogSink sink);

void storeLog(std::string_view line);

}  // namespace plimo
