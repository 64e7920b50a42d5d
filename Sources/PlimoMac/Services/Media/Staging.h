#pragma once

// Private copies of what the user drops or pastes into a chat, taken before
// the items are handed to the send pipeline: a dragged file may vanish once
// the drag ends, and a pasted picture exists only on the clipboard.
//
// Every copy gets a folder of its own ("drop-" or "paste-" and a UUID) under
// one root that is private to the user ($XDG_RUNTIME_DIR/plimo/staging, else
// the application's caches; never the shared /tmp): folders 0700, files
// 0600. A name that comes with an item is reduced to one plain file name
// first, so it can never leave its folder. The send pipeline removes a copy
// once it has read it (release()); sweep() clears what an earlier run left.
//
// The copying functions block: call them off the main thread.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <string>

namespace plimo::Staging {

// The standard root; empty when there is no private place at all.
QString standardRoot();

// `name` as one plain file name: only its last path component (after "/" or
// "\"), without control characters and leading dots, at most 200 bytes of
// UTF-8; `fallback` when nothing is left.
QString plainFileName(const QString& name, const QString& fallback);

// The name of a copy made from data: the plain suggested name, else the
// provided file's base name; then "." and the provided file's extension,
// else the type's extension, else "png". A suggested name that already
// ends in the chosen extension keeps it once.
QString dataFileName(const QString& suggestedName, const QString& providedFile, const QString& typeExtension);

// Copies a dropped or pasted local file into a new "drop-" folder under
// `root`, under its own name; nothing for a missing or unreadable file, a
// folder, or a root that is not privately ours.
std::optional<QString> stageFile(const QString& path, const QString& root);

// Writes bytes provided by a drop under `fileName` (already plain) in a new
// "drop-" folder.
std::optional<QString> stageData(const QByteArray& bytes, const QString& fileName, const QString& root);

// Encodes a pasted picture as PNG into "Снимок.png" in a new "paste-" folder.
std::optional<QString> stagePastedImage(const QImage& image, const QString& root);

// Whether `path` is a copy made here, in `root`.
bool isStaged(const QString& path, const QString& root);

// Removes a copy made here and its folder; anything else is left alone.
void release(const std::string& path, const QString& root = standardRoot());

// Removes every leftover copy under `root`.
void sweep(const QString& root = standardRoot());

}  // namespace plimo::Staging
