/*
 * Reads the server's backup record and fetches the numbered chunks that belong to it. The
 * backup_id decoded by fromJson is what a caller hands to the chunk calls, which differ only in
 * whether the bytes come back in memory or go to a target file.
 */
#include "PlimoTransport/BackupAPI.h"

#include "PlimoModels/Base64.h"
#include "PlimoTransport/APIClient.h"

namespace plimo {

std::optional<Bytes> RemoteBackupDTO::manifestData() const { return base64Any(manifest); }

RemoteBackupDTO RemoteBackupDTO::fromJson(const Json& j) {
  RemoteBackupDTO b;
  b.backup_id = json::req<std::string>(j, "backup_id");
  b.created_at = json::req<std::string>(j, "created_at");
  b.total_size = json::req<std::int64_t>(j, "total_size");
  b.chunk_count = json::req<std::int64_t>(j, "chunk_count");
  b.includes_media = json::req<bool>(j, "includes_media");
  b.manifest = json::req<std::string>(j, "manifest");
  b.phrase_wrap = json::opt<std::string>(j, "phrase_wrap");
  return b;
}

QCoro::Task<std::optional<RemoteBackupDTO>> APIClient::fetchCurrentBackup() {
  try {
    // Awaited inside the try on purpose: the APIError surfaces at the await, so the handler below
    // can see it.
    co_return co_await get<RemoteBackupDTO>("backups/current");
  } catch (const APIError& e) {
    // No backup on the server is a normal answer.
    if (e.kind() != APIError::Kind::badStatus || e.status() != 404) throw;
  }
  // Reached only after a badStatus error with status 404; any other failure has already left the
  // coroutine as an exception.
  co_return std::nullopt;
}

QCoro::Task<Bytes> APIClient::fetchBackupChunk(std::string backupId, std::int64_t index) {
  std::string path = "backups/" + pathSegment(backupId) + "/chunks/" + std::to_string(index);
  co_return co_await download(std::move(path));
}

// Uses the same path as fetchBackupChunk, but this variant can be given a token to cancel the
// transfer.
QCoro::Task<std::int64_t> APIClient::fetchBackupChunkToFile(std::string backupId, std::int64_t index,
                                                           QString target, CancelToken cancel) {
  std::string path = "backups/" + pathSegment(backupId) + "/chunks/" + std::to_string(index);
  co_return co_await downloadToFile(std::move(path), std::move(target), std::move(cancel));
}

}  // namespace plimo
