#pragma once

// How many times this process's line was forked since the first call: the
// count a child sees is one more than its parent's. An object that owns a
// thread notes the count when it starts; when the count changed, it is in a
// forked child, where its thread does not exist and whatever its lock guarded
// may have been caught halfway.

#include <cstdint>

namespace plimo::crypto {

std::uint64_t forkCount();

}  // namespace plimo::crypto
