#pragma once

// A local file's whole content in memory, for the things the app sends or
// publishes. Meant for worker threads: it blocks while it reads.

#include "PlimoModels/Bytes.h"

#include <QString>

#include <cstdint>
#include <limits>

namespace plimo {

struct LocalFileBytes {
  enum class Status { ok, unreadable, tooLarge };
  Status status = Status::unreadable;
  Bytes bytes;
};

// The content of `path`; tooLarge without reading when the file is larger
// than `limit`. A file that cannot be opened or read to its end, or whose
// content does not fit in memory, is unreadable.
LocalFileBytes readLocalFile(const QString& path,
                             std::int64_t limit = std::numeric_limits<std::int64_t>::max());

}  // namespace plimo
