#pragma once

// A disk that fails on demand, under SQLite. For as long as it lives it is
// SQLite's default file system: it hands everything to the real one, and
// while it fails it answers every write with the error a full or failing
// disk gives (SQLITE_FULL, SQLITE_IOERR_WRITE), which is what the store sees
// when the disk really is full. Only files opened while it lives go through
// it, so make it before the store opens.

#include <sqlite3.h>

#include <atomic>

namespace plimo::test {

class FaultyDisk {
 public:
  FaultyDisk() : real_(sqlite3_vfs_find(nullptr)) {
    vfs_ = *real_;
    vfs_.zName = "faulty-disk";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &FaultyDisk::open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FaultyDisk() { sqlite3_vfs_unregister(&vfs_); }
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;

  // Every write from now on fails with `code`.
  void fail(int code) { failing_ = code; }
  // Writes go through again.
  void heal() { failing_ = 0; }
  // How many writes were refused so far.
  int refused() const { return refused_; }

 private:
  // Our part of an open file, with the real file's part right after it.
  struct File {
    sqlite3_file base;
    FaultyDisk* disk;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File* of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
  static sqlite3_file* real(sqlite3_file* file) { return of(file)->real(); }
  static const sqlite3_io_methods& on(sqlite3_file* file) { return *real(file)->pMethods; }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* disk = static_cast<FaultyDisk*>(vfs->pAppData);
    File* f = of(file);
    f->base.pMethods = nullptr;
    f->disk = disk;
    f->real()->pMethods = nullptr;
    const int rc = disk->real_->xOpen(disk->real_, name, f->real(), flags, outFlags);
    // SQLite closes a file whose methods are set, opened or not.
    if (f->real()->pMethods) f->base.pMethods = &methods();
    return rc;
  }

  static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    FaultyDisk* disk = of(file)->disk;
    if (const int code = disk->failing_.load()) {
      ++disk->refused_;
      return code;
    }
    return on(file).xWrite(real(file), data, amount, offset);
  }

  static const sqlite3_io_methods& methods() {
    static const sqlite3_io_methods forwarded = {
        3,
        [](sqlite3_file* f) { return on(f).xClose(real(f)); },
        [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
          return on(f).xRead(real(f), data, amount, offset);
        },
        &FaultyDisk::write,
        [](sqlite3_file* f, sqlite3_int64 size) { return on(f).xTruncate(real(f), size); },
        [](sqlite3_file* f, int flags) { return on(f).xSync(real(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* size) { return on(f).xFileSize(real(f), size); },
        [](sqlite3_file* f, int lock) { return on(f).xLock(real(f), lock); },
        [](sqlite3_file* f, int lock) { return on(f).xUnlock(real(f), lock); },
        [](sqlite3_file* f, int* out) { return on(f).xCheckReservedLock(real(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return on(f).xFileControl(real(f), op, arg); },
        [](sqlite3_file* f) { return on(f).xSectorSize(real(f)); },
        [](sqlite3_file* f) { return on(f).xDeviceCharacteristics(real(f)); },
        [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
          return on(f).xShmMap(real(f), region, size, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) { return on(f).xShmLock(real(f), offset, n, flags); },
        [](sqlite3_file* f) { on(f).xShmBarrier(real(f)); },
        [](sqlite3_file* f, int deleteFlag) { return on(f).xShmUnmap(real(f), deleteFlag); },
        [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
          return on(f).xFetch(real(f), offset, amount, out);
        },
        [](sqlite3_file* f, sqlite3_int64 offset, void* page) { return on(f).xUnfetch(real(f), offset, page); },
    };
    return forwarded;
  }

  sqlite3_vfs* real_;
  sqlite3_vfs vfs_{};
  std::atomic<int> failing_{0};
  std::atomic<int> refused_{0};
};

}  // namespace plimo::test
