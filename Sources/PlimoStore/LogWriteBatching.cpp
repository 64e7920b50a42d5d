#include "PlimoStore/LogWriteBatching.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace plimo {

namespace {

// The write-ahead log's frame header, and where in it a commit's frame keeps
// the database's size in pages (zero in every other frame).
constexpr int kFrameHeaderBytes = 24;
constexpr int kCommitSizeOffset = 4;
// At most this much is gathered before it is written: about thirty 4 KB
// pages. SQLite's own layer writes less than 128 KB in one call, and fails a
// longer write as if the disk were full.
constexpr std::size_t kGatheredBytesLimit = 120 * 1024;

sqlite3_vfs* systemVfs = nullptr;
sqlite3_vfs batchingVfs;

// An open log: this layer's part, then SQLite's own file object.
struct LogFile {
  sqlite3_file base;
  sqlite3_file* file;  // SQLite's own, right after this struct
  // Frames not yet written: the bytes of the file from `gatheredAt` on.
  std::vector<unsigned char>* gathered;
  sqlite3_int64 gatheredAt;
  // The last write was a frame header whose page has not come yet.
  bool awaitingPage;
  // That header is a commit's: its page is written at once.
  bool awaitingCommitPage;
};

constexpr std::size_t kLogFileBytes = (sizeof(LogFile) + 7) & ~std::size_t{7};

LogFile& logFile(sqlite3_file* file) { return *reinterpret_cast<LogFile*>(file); }
sqlite3_file* innerFile(sqlite3_file* file) { return logFile(file).file; }

int writeGathered(LogFile& log) {
  log.awaitingPage = false;
  log.awaitingCommitPage = false;
  if (!log.gathered || log.gathered->empty()) return SQLITE_OK;
  const int rc = log.file->pMethods->xWrite(log.file, log.gathered->data(), static_cast<int>(log.gathered->size()),
                                            log.gatheredAt);
  log.gathered->clear();
  return rc;
}

bool gather(LogFile& log, const void* data, int amount, sqlite3_int64 offset) {
  if (!log.gathered) {
    log.gathered = new (std::nothrow) std::vector<unsigned char>();
    if (!log.gathered) return false;
  }
  std::vector<unsigned char>& gathered = *log.gathered;
  if (gathered.empty()) {
    if (gathered.capacity() < kGatheredBytesLimit) gathered.reserve(kGatheredBytesLimit);
    log.gatheredAt = offset;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  gathered.insert(gathered.end(), bytes, bytes + amount);
  return true;
}

bool continuesGathered(const LogFile& log, sqlite3_int64 offset, int amount) {
  const std::size_t size = log.gathered ? log.gathered->size() : 0;
  return size > 0 && offset == log.gatheredAt + static_cast<sqlite3_int64>(size) &&
         size + static_cast<std::size_t>(amount) <= kGatheredBytesLimit;
}

int logWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LogFile& log = logFile(file);
  try {
    if (amount == kFrameHeaderBytes) {
      // A frame header: kept until its page comes, with the frames before it
      // when it follows them.
      if (!continuesGathered(log, offset, amount)) {
        if (const int rc = writeGathered(log); rc != SQLITE_OK) return rc;
      }
      if (gather(log, data, amount, offset)) {
        std::uint32_t commitSize = 0;
        std::memcpy(&commitSize, static_cast<const unsigned char*>(data) + kCommitSizeOffset, sizeof commitSize);
        log.awaitingPage = true;
        log.awaitingCommitPage = commitSize != 0;
        return SQLITE_OK;
      }
    } else if (log.awaitingPage && continuesGathered(log, offset, amount)) {
      const bool commit = log.awaitingCommitPage;
      log.awaitingPage = false;
      log.awaitingCommitPage = false;
      if (gather(log, data, amount, offset)) return commit ? writeGathered(log) : SQLITE_OK;
    }
  } catch (const std::bad_alloc&) {
    // Written one by one, as without this layer.
  }
  if (const int rc = writeGathered(log); rc != SQLITE_OK) return rc;
  return log.file->pMethods->xWrite(log.file, data, amount, offset);
}

int logClose(sqlite3_file* file) {
  LogFile& log = logFile(file);
  const int written = writeGathered(log);
  const int rc = log.file->pMethods->xClose(log.file);
  delete log.gathered;
  log.gathered = nullptr;
  return written != SQLITE_OK ? written : rc;
}

int logRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  if (const int rc = writeGathered(logFile(file)); rc != SQLITE_OK) return rc;
  return innerFile(file)->pMethods->xRead(innerFile(file), data, amount, offset);
}

int logTruncate(sqlite3_file* file, sqlite3_int64 size) {
  if (const int rc = writeGathered(logFile(file)); rc != SQLITE_OK) return rc;
  return innerFile(file)->pMethods->xTruncate(innerFile(file), size);
}

int logSync(sqlite3_file* file, int flags) {
  if (const int rc = writeGathered(logFile(file)); rc != SQLITE_OK) return rc;
  return innerFile(file)->pMethods->xSync(innerFile(file), flags);
}

int logFileSize(sqlite3_file* file, sqlite3_int64* size) {
  if (const int rc = writeGathered(logFile(file)); rc != SQLITE_OK) return rc;
  return innerFile(file)->pMethods->xFileSize(innerFile(file), size);
}

int logFileControl(sqlite3_file* file, int op, void* arg) {
  if (const int rc = writeGathered(logFile(file)); rc != SQLITE_OK) return rc;
  return innerFile(file)->pMethods->xFileControl(innerFile(file), op, arg);
}

// The rest goes to SQLite's own layer unchanged.
int logLock(sqlite3_file* file, int lock) { return innerFile(file)->pMethods->xLock(innerFile(file), lock); }
int logUnlock(sqlite3_file* file, int lock) { return innerFile(file)->pMethods->xUnlock(innerFile(file), lock); }
int logCheckReservedLock(sqlite3_file* file, int* out) {
  return innerFile(file)->pMethods->xCheckReservedLock(innerFile(file), out);
}
int logSectorSize(sqlite3_file* file) { return innerFile(file)->pMethods->xSectorSize(innerFile(file)); }
int logDeviceCharacteristics(sqlite3_file* file) {
  return innerFile(file)->pMethods->xDeviceCharacteristics(innerFile(file));
}
int logShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  return innerFile(file)->pMethods->xShmMap(innerFile(file), page, size, extend, out);
}
int logShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return innerFile(file)->pMethods->xShmLock(innerFile(file), offset, n, flags);
}
void logShmBarrier(sqlite3_file* file) { innerFile(file)->pMethods->xShmBarrier(innerFile(file)); }
int logShmUnmap(sqlite3_file* file, int deleteFlag) {
  return innerFile(file)->pMethods->xShmUnmap(innerFile(file), deleteFlag);
}
int logFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  *out = nullptr;
  if (const int rc = writeGathered(logFile(file)); rc != SQLITE_OK) return rc;
  const sqlite3_io_methods* inner = innerFile(file)->pMethods;
  return inner->iVersion >= 3 ? inner->xFetch(innerFile(file), offset, amount, out) : SQLITE_OK;
}
int logUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  const sqlite3_io_methods* inner = innerFile(file)->pMethods;
  return inner->iVersion >= 3 ? inner->xUnfetch(innerFile(file), offset, page) : SQLITE_OK;
}

const sqlite3_io_methods kLogMethods = {
    3,
    logClose,
    logRead,
    logWrite,
    logTruncate,
    logSync,
    logFileSize,
    logLock,
    logUnlock,
    logCheckReservedLock,
    logFileControl,
    logSectorSize,
    logDeviceCharacteristics,
    logShmMap,
    logShmLock,
    logShmBarrier,
    logShmUnmap,
    logFetch,
    logUnfetch,
};

int batchingOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  if (!(flags & SQLITE_OPEN_WAL)) return systemVfs->xOpen(systemVfs, name, file, flags, outFlags);
  LogFile& log = logFile(file);
  log.base.pMethods = nullptr;
  log.file = reinterpret_cast<sqlite3_file*>(reinterpret_cast<unsigned char*>(file) + kLogFileBytes);
  log.gathered = nullptr;
  log.gatheredAt = 0;
  log.awaitingPage = false;
  log.awaitingCommitPage = false;
  const int rc = systemVfs->xOpen(systemVfs, name, log.file, flags, outFlags);
  if (log.file->pMethods) log.base.pMethods = &kLogMethods;
  return rc;
}

// The file system calls themselves go to SQLite's own layer.
int batchingDelete(sqlite3_vfs*, const char* name, int syncDir) { return systemVfs->xDelete(systemVfs, name, syncDir); }
int batchingAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return systemVfs->xAccess(systemVfs, name, flags, out);
}
int batchingFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return systemVfs->xFullPathname(systemVfs, name, size, out);
}
void* batchingDlOpen(sqlite3_vfs*, const char* name) { return systemVfs->xDlOpen(systemVfs, name); }
void batchingDlError(sqlite3_vfs*, int size, char* out) { systemVfs->xDlError(systemVfs, size, out); }
void (*batchingDlSym(sqlite3_vfs*, void* library, const char* symbol))(void) {
  return systemVfs->xDlSym(systemVfs, library, symbol);
}
void batchingDlClose(sqlite3_vfs*, void* library) { systemVfs->xDlClose(systemVfs, library); }
int batchingRandomness(sqlite3_vfs*, int size, char* out) { return systemVfs->xRandomness(systemVfs, size, out); }
int batchingSleep(sqlite3_vfs*, int microseconds) { return systemVfs->xSleep(systemVfs, microseconds); }
int batchingCurrentTime(sqlite3_vfs*, double* out) { return systemVfs->xCurrentTime(systemVfs, out); }
int batchingGetLastError(sqlite3_vfs*, int size, char* out) { return systemVfs->xGetLastError(systemVfs, size, out); }
int batchingCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return systemVfs->xCurrentTimeInt64(systemVfs, out);
}

}  // namespace

const char* logWriteBatchingVfs() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    sqlite3_initialize();
    // SQLite's own layer for this system, by name: the default may be a
    // layer someone else put in its place for a while.
    systemVfs = sqlite3_vfs_find("unix");
    if (!systemVfs) return;
    batchingVfs = sqlite3_vfs{};
    batchingVfs.iVersion = 2;
    batchingVfs.szOsFile = static_cast<int>(kLogFileBytes) + systemVfs->szOsFile;
    batchingVfs.mxPathname = systemVfs->mxPathname;
    batchingVfs.zName = "plimo-log-batching";
    batchingVfs.xOpen = batchingOpen;
    batchingVfs.xDelete = batchingDelete;
    batchingVfs.xAccess = batchingAccess;
    batchingVfs.xFullPathname = batchingFullPathname;
    batchingVfs.xDlOpen = batchingDlOpen;
    batchingVfs.xDlError = batchingDlError;
    batchingVfs.xDlSym = batchingDlSym;
    batchingVfs.xDlClose = batchingDlClose;
    batchingVfs.xRandomness = batchingRandomness;
    batchingVfs.xSleep = batchingSleep;
    batchingVfs.xCurrentTime = batchingCurrentTime;
    batchingVfs.xGetLastError = batchingGetLastError;
    batchingVfs.xCurrentTimeInt64 = batchingCurrentTimeInt64;
    sqlite3_vfs_register(&batchingVfs, 0);
  });
  // A layer the process put in the default's place (a test's failing disk)
  // is used as it is.
  if (!systemVfs || sqlite3_vfs_find(nullptr) != systemVfs) return nullptr;
  return batchingVfs.zName;
}

}  // namespace plimo
