#pragma once

// The server's description of the phone's current encrypted backup. The Mac
// only reads backups; opening the manifest and chunks is the restorer's work.

#include "PlimoModels/Bytes.h"
#include "PlimoModels/Json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace plimo {

struct RemoteBackupDTO {
  std::string backup_id;
  std::string created_at;
  std::int64_t total_size = 0;
  std::int64_t chunk_count = 0;
  bool includes_media = false;
  std::string manifest;
  std::optional<std::string> phrase_wrap;

  // The manifest's bytes through the lenient base64 reader; nothing when the
  // text is not base64.
  std::optional<Bytes> manifestData() const;

  static RemoteBackupDTO fromJson(const Json& j);
};

}  // namespace plimo
