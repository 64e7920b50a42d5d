#include "PlimoStore/Keychain.h"

#include "PlimoCrypto/Primitives.h"
#include "PlimoModels/UnicodeText.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <variant>

namespace plimo {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

std::string errnoText(const std::string& what, const fs::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

[[noreturn]] void ioFailure(std::string text) { throw KeychainError(KeychainError::Kind::ioFailure, std::move(text)); }

// Closes a descriptor when the scope ends, unless released.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the result (a deferred write error shows here).
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

fs::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  ioFailure("no home folder for the current user");
}

// Makes one folder level owner-only when it does not exist yet; an existing
// folder is used as it is.
void makePrivateFolder(const fs::path& path) {
  if (::mkdir(path.c_str(), kFolderMode) == 0) {
    // The umask may have taken bits away; the folder must be exactly 0700.
    if (::chmod(path.c_str(), kFolderMode) != 0) ioFailure(errnoText("cannot set permissions of", path, errno));
    return;
  }
  if (errno == EEXIST) return;
  ioFailure(errnoText("cannot create folder", path, errno));
}

fs::path secretsFolder(const fs::path& support) {
  const fs::path plimo = support / "Plimo";
  makePrivateFolder(plimo);
  const fs::path secrets = plimo / "secrets";
  makePrivateFolder(secrets);
  return secrets;
}

fs::path secretsFolder() { return secretsFolder(Keychain::applicationSupportDirectory()); }

std::string fileName(std::string_view account) {
  std::string name(account);
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

struct Missing {};
struct ReadFailure {
  std::string text;
};
using ReadResult = std::variant<Bytes, Missing, ReadFailure>;

// Reads a whole file, telling a missing file from one that cannot be read.
ReadResult readFile(const fs::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Missing{};
    return ReadFailure{errnoText("cannot open", path, errno)};
  }
  Bytes data;
  std::uint8_t buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadFailure{errnoText("cannot read", path, errno)};
    }
    data.insert(data.end(), buffer, buffer + n);
  }
  return data;
}

bool writeAll(int fd, const Bytes& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes through a private temporary file in the same folder, then renames it
// over the target: the file is owner-only from its first byte, and a reader
// sees either the old or the new content.
void writeFileAtomically(const fs::path& folder, const std::string& name, const Bytes& data) {
  const fs::path target = folder / name;
  const fs::path temp = folder / ("." + name + ".tmp-" + hexLower(crypto::randomBytes(8)));
  FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode));
  if (fd.get() < 0) ioFailure(errnoText("cannot create", temp, errno));
  const auto fail = [&](const std::string& what) {
    const int error = errno;
    ::unlink(temp.c_str());
    ioFailure(errnoText(what, temp, error));
  };
  // The umask may have taken bits away; the value must be exactly 0600.
  if (::fchmod(fd.get(), kFileMode) != 0) fail("cannot set permissions of");
  if (!writeAll(fd.get(), data)) fail("cannot write");
  if (::fsync(fd.get()) != 0) fail("cannot flush");
  if (fd.close() != 0) fail("cannot close");
  if (::rename(temp.c_str(), target.c_str()) != 0) fail("cannot move into place");
  // Make the rename itself durable; the value is already in place, so a
  // failure here changes nothing the caller could act on.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

KeychainError::KeychainError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

fs::path Keychain::applicationSupportDirectory() {
  fs::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute())
    base = xdg;
  else
    base = homeDirectory() / ".local" / "share";
  std::error_code error;
  fs::create_directories(base, error);
  if (error) ioFailure("cannot create folder " + base.string() + ": " + error.message());
  return base;
}

SecretStore::SecretStore(fs::path applicationSupport) : applicationSupport_(std::move(applicationSupport)) {}

fs::path SecretStore::folder() const {
  if (!applicationSupport_) return secretsFolder();
  std::error_code error;
  fs::create_directories(*applicationSupport_, error);
  if (error) ioFailure("cannot create folder " + applicationSupport_->string() + ": " + error.message());
  return secretsFolder(*applicationSupport_);
}

void SecretStore::setData(const Bytes& data, std::string_view account) const {
  writeFileAtomically(folder(), fileName(account), data);
}

std::optional<Bytes> SecretStore::getData(std::string_view account) const {
  try {
    return readIfPresent(account);
  } catch (const KeychainError&) {
    return std::nullopt;
  }
}

std::optional<Bytes> SecretStore::readIfPresent(std::string_view account) const {
  auto result = readFile(folder() / fileName(account));
  if (auto* bytes = std::get_if<Bytes>(&result)) return std::move(*bytes);
  if (auto* failure = std::get_if<ReadFailure>(&result)) ioFailure(failure->text);
  return std::nullopt;
}

void SecretStore::setString(std::string_view value, std::string_view account) const {
  setData(toBytes(value), account);
}

std::optional<std::string> SecretStore::getString(std::string_view account) const {
  auto data = getData(account);
  if (!data) return std::nullopt;
  std::string text = toString(*data);
  if (!isValidUtf8(text)) return std::nullopt;
  return text;
}

void SecretStore::remove(std::string_view account) const {
  try {
    ::unlink((folder() / fileName(account)).c_str());
  } catch (const KeychainError&) {
  }
}

void Keychain::setData(const Bytes& data, std::string_view account) { SecretStore().setData(data, account); }

std::optional<Bytes> Keychain::getData(std::string_view account) { return SecretStore().getData(account); }

void Keychain::setString(std::string_view value, std::string_view account) {
  SecretStore().setString(value, account);
}

std::optional<std::string> Keychain::getString(std::string_view account) { return SecretStore().getString(account); }

void Keychain::remove(std::string_view account) { SecretStore().remove(account); }

Bytes Keychain::archiveKey() {
  // Two stores opening at once on first use must not each make a key.
  static std::mutex mutex;
  std::lock_guard lock(mutex);

  const fs::path path = secretsFolder() / fileName(Account::archiveKey);
  auto result = readFile(path);
  // A stored key is the key, whatever its length: the row cipher takes 16-,
  // 24- and 32-byte keys and refuses any other, and either way a key that
  // exists is never replaced (every row sealed under it would be lost).
  if (auto* key = std::get_if<Bytes>(&result)) return std::move(*key);
  if (auto* failure = std::get_if<ReadFailure>(&result))
    throw KeychainError(KeychainError::Kind::unusableArchiveKey, "archive key unreadable: " + failure->text);

  Bytes key = crypto::randomBytes(kArchiveKeySize);
  setData(key, Account::archiveKey);
  return key;
}

}  // namespace plimo
