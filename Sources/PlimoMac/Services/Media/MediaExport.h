#pragma once

// Readable copies of attachments for what leaves the application (a drag out
// of a bubble, a copied picture): the cache names files by blob id, the
// export folder keeps one folder per blob holding the file under its own
// name. The folder is private to the user ($XDG_RUNTIME_DIR/plimo, else the
// application's caches; never the shared /tmp), 0700 with files 0600, and
// refused when it is a link or belongs to someone else. A peer's file name
// names only one file inside its blob's folder.

#include "PlimoModels/ChatModels.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace plimo {

class MediaLoader;

namespace MediaExport {

// The standard export folder; empty when no private place exists.
QString standardFolder();

// A readable copy of the message's attachment in `root`, under its
// attachment name (AttachmentName.h), made once and then reused; none for a
// message without media, an attachment not in the cache, an unusable blob
// id, or a folder that is not privately ours.
std::optional<QString> namedCopy(const ChatMessage& message, const MediaLoader& loader, const QString& root);

// Whether a drag carries a file from `root` (with a separator after it, so
// ".../PlimoExportX" is someone else's).
bool isOwnDrag(const QList<QUrl>& urls, const QString& root);

}  // namespace MediaExport

}  // namespace plimo
