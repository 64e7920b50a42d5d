#pragma once

// The MIME type of a local file, named by its extension alone: nothing is read
// from the file. Unknown extensions and names without one give
// "application/octet-stream".

#include <string>

namespace plimo {

std::string mimeTypeByExtension(const std::string& path);

}  // namespace plimo
