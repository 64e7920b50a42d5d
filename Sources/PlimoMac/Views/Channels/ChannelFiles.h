#pragma once

// Files of the channel screens on disk: the staged copies of pasted and
// dropped files and pictures (Staging.h writes pictures and dropped data
// into the same staging root), and the copies of received attachments that
// are opened with the desktop's default application.
//
// Both live in folders of the user's own (the app's caches folder, 0700,
// files 0600), never in the shared temporary folder, one new folder per copy
// so a copy keeps its name without meeting another. A name from outside is
// reduced to one safe segment first. An attachment whose content or name
// says it is a program or a launcher is never handed to the default
// application: its folder is shown instead, so nothing downloaded runs by a
// click.

#include <QString>

#include <functional>
#include <optional>

namespace plimo::channelfiles {

// The folder of staged copies and the folder of opened copies.
QString stagingRoot();
QString openedRoot();

// Removes every leftover copy of earlier runs in both folders.
void sweepLeftovers();

// Copies a local file into a new private folder under the staging root, as
// the file's own (safe) name; its path, nothing when it cannot be copied.
std::optional<QString> stageCopy(const QString& source);
// Removes a staged copy with its folder; anything outside the staging root
// (a picked file used in place) is left alone.
void removeStaged(const QString& path);

// The name a received attachment is opened under: its name reduced to one
// segment, "Файл" when none is left.
QString openName(const std::optional<std::string>& fileName, const QString& fallback);

// How a copy is shown to the user: opened with its application, or shown in
// its folder. Tests replace it.
struct Opener {
  std::function<void(const QString& path)> open;
  std::function<void(const QString& folder)> showFolder;
  static Opener& shared();
};

// Copies the decrypted file `cached` into a new private folder under `name`
// and opens the copy (or shows its folder when it could run). The copy's
// path, nothing when it could not be made.
std::optional<QString> openCopy(const QString& cached, const QString& name, Opener& opener = Opener::shared());

}  // namespace plimo::channelfiles
