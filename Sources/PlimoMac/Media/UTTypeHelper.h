#pragma once

// The MIME type of a local file, named by its extension alone: nothing is read
// from the file. Unknown extensions and names without one give
// "application/octet-stream".

#include <string>

namespace plimo {

class UTTypeHelper {
 public:
  UTTypeHelper() = delete;

  static std::string mime(const std::string& path);
};

}  // namespace plimo
