#pragma once

// The user's stored preferences (the platform's "user defaults"): one INI file
// through QSettings, "Plimo/Plimo.conf" in the user's config folder
// ($XDG_CONFIG_HOME, else ~/.config). Tests point XDG_CONFIG_HOME at a
// temporary folder before first use, or make their own instance on a file.
// String lists are stored as JSON text. Main thread only.

#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace plimo {

class UserDefaults {
 public:
  // The application's defaults, opened on first use.
  static UserDefaults& standard();
  explicit UserDefaults(const QString& iniPath);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The text stored under `key`; nothing when the key is absent or holds
  // something else.
  std::optional<QString> string(const QString& key) const;
  void setString(const QString& key, const QString& value);
  void remove(const QString& key);
  // Writes pending changes to the file now (QSettings also does it later).
  void sync();

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace plimo
