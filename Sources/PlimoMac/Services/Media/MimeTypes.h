#pragma once

// MIME types of local files and the names derived from them.

#include <optional>
#include <string>

namespace plimo {

// The MIME type of a local file, named by its extension alone: nothing is read
// from the file. Unknown extensions and names without one give
// "application/octet-stream".
std::string mimeTypeByExtension(const std::string& path);

// The last "/"-separated non-empty part of a MIME type ("jpeg" for
// "image/jpeg"); none when it has no such part.
std::optional<std::string> mimeTail(const std::string& mime);

}  // namespace plimo
