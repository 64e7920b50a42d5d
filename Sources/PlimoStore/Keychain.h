#pragma once

// The secret store of the signed-in session: one small file per account name
// in a private folder ("Plimo/secrets" in the user's application data folder).
// Despite the name there is no keychain service behind it: plain files, owner
// only (folder 0700, files 0600 from their first byte), replaced atomically,
// with no encryption of their own. Nothing is cached in memory; any thread may
// call it.

#include "PlimoModels/Bytes.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plimo {

class KeychainError : public std::exception {
 public:
  enum class Kind {
    ioFailure,           // the folder cannot be made or the file cannot be written
    unusableArchiveKey,  // the database key exists but cannot be read
  };
  KeychainError(Kind kind, std::string text);
  Kind kind() const noexcept { return kind_; }
  // A readable description of the underlying failure.
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Kind kind_;
  std::string text_;
};

// The secret files of one session. A default-made store is the standard one
// in the user's application data folder, which Keychain's static functions
// use; a process that runs several sessions side by side (the end-to-end tests
// run two users' clients) gives each session its own data folder. Copies are
// cheap and name the same files.
class SecretStore {
 public:
  SecretStore() = default;
  // "Plimo/secrets" inside `applicationSupport` instead of the standard folder.
  explicit SecretStore(std::filesystem::path applicationSupport);

  // As Keychain's functions of the same names.
  void setData(const Bytes& data, std::string_view account) const;
  std::optional<Bytes> getData(std::string_view account) const;
  void setString(std::string_view value, std::string_view account) const;
  std::optional<std::string> getString(std::string_view account) const;
  void remove(std::string_view account) const;

  // Tells a missing account from one that cannot be read, for values that
  // must not be replaced after a passing read failure: nothing when the file
  // does not exist; KeychainError(ioFailure) when the folder or the file
  // cannot be read.
  std::optional<Bytes> readIfPresent(std::string_view account) const;

 private:
  std::filesystem::path folder() const;

  std::optional<std::filesystem::path> applicationSupport_;
};

namespace Keychain {

// The account names in use. The group messenger names "group_keys" itself.
struct Account {
  static constexpr std::string_view archiveKey = "archive_key.v1";
  static constexpr std::string_view pairedUserID = "paired_user_id";
  static constexpr std::string_view selfDisplayName = "paired_self_display_name";
  static constexpr std::string_view deviceIdentitySeed = "device_identity_seed";
  static constexpr std::string_view deviceSpkPriv = "device_spk_priv";
  static constexpr std::string_view deviceSpkId = "device_spk_id";
  static constexpr std::string_view userDeviceID = "user_device_id";
  static constexpr std::string_view deviceOtks = "device_otks";
  static constexpr std::string_view deviceOtkNextId = "device_otk_next_id";
  static constexpr std::string_view ratchetSessions = "ratchet_sessions";
  static constexpr std::string_view deviceToken = "device_token";
  static constexpr std::string_view sessionID = "session_id";
  static constexpr std::string_view mediaRepair = "media_repair.v1";
  static constexpr std::string_view sealedPrefsKey = "sealed_prefs_key.v1";
  static constexpr std::string_view playlistWrapKey = "playlist_wrap_key";
  static constexpr std::string_view backupKey = "backup_key";
  static constexpr std::string_view historyRestored = "history_restored";
};

// Length of the database key in bytes.
inline constexpr std::size_t kArchiveKeySize = 32;

// Throws KeychainError(ioFailure) when the folder cannot be made or the file
// cannot be written; a reader sees the old or the new value, never a part.
void setData(const Bytes& data, std::string_view account);
// Absent when the folder cannot be made or the file is missing or unreadable.
std::optional<Bytes> getData(std::string_view account);
void setString(std::string_view value, std::string_view account);
// Absent as for getData, and when the bytes are not valid UTF-8.
std::optional<std::string> getString(std::string_view account);
// Never fails; every error, a missing file included, is ignored.
void remove(std::string_view account);

// The local database key: 32 bytes from the secure random source, made and
// stored on first use, then read back as stored, whatever its length (the
// row cipher decides what it can use). A key file that exists but cannot be
// read is never replaced (every row sealed under it would be lost): that
// throws KeychainError(unusableArchiveKey). A new key that cannot be stored
// throws ioFailure.
Bytes archiveKey();

// The user's application data folder: $XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share. Created when missing; throws
// KeychainError(ioFailure) when that fails.
std::filesystem::path applicationSupportDirectory();

}  // namespace Keychain

}  // namespace plimo
