#pragma once

// Local files the app sends, publishes or saves: a file's whole content in
// memory, and a copy that replaces a file safely. Both block while they work.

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

// Copies `from` over `to` through a temporary file beside it: an existing
// file is replaced only by a complete copy, never lost to a failed one.
bool replaceWithCopy(const QString& from, const QString& to);

}  // namespace plimo
