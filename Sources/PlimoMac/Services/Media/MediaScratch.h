#pragma once

// The private place for media files the app makes itself: recordings of the
// microphone and camera, converted videos and story exports. One root that
// is the user's alone ($XDG_RUNTIME_DIR/plimo/media, else the application's
// caches; never the shared /tmp), folders 0700, files 0600. A conversion gets
// a folder of its own, so two files with the same name never meet; whoever
// has read a file releases it, and sweep() clears what an earlier run left.

#include <QString>

#include <optional>

namespace plimo::MediaScratch {

// The standard root; empty when there is no private place at all.
QString standardRoot();

// The root, created 0700 when missing; nothing when it cannot be made or is
// a symbolic link or another user's.
std::optional<QString> ensureRoot(const QString& root);

// A new empty folder "<prefix><uuid>" under the root.
std::optional<QString> newFolder(const QString& root, const QString& prefix);

// "<root>/<prefix><UUID><suffix>" with the UUID in upper case; the file is
// not created.
std::optional<QString> newFilePath(const QString& root, const QString& prefix, const QString& suffix);

// Makes an existing file private to the user (0600).
bool makeOwnerOnly(const QString& path);

// Removes a file made under the root, and its own folder when it has one;
// anything outside the root is left alone.
void release(const QString& path, const QString& root = standardRoot());

// Removes everything under the root.
void sweep(const QString& root = standardRoot());

}  // namespace plimo::MediaScratch
