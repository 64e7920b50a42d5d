// The phone's encrypted backups, as the Mac reads them: the current backup's
// description and its chunks. Tests store backups through /test/backups.

#include "Router.h"
#include "Routes.h"
#include "World.h"

#include <QRegularExpression>

namespace testserver {

// Looks up the backup by the calling device's user and serves it in two steps: the description
// gives the id and the chunk count, then chunks are fetched singly by that id and a zero-based
// index. The id in the path is merely compared with the user's own backup, so another user's id
// gets the same 404 as an unknown one.
void addBackupRoutes(Router& api, Services& s) {
  World& world = s.world;

  api.add({"GET", "backups/current", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             const auto it = world.backups.find(call.device->userId);
             if (it == world.backups.end()) return Reply::error(404, "no backup");
             const Backup& b = it->second;
             Json description{
                 {"backup_id", b.id.toStdString()},
                 {"created_at", b.createdAt.toStdString()},
                 {"total_size", b.totalSize},
                 {"chunk_count", b.chunks.size()},
                 {"includes_media", b.includesMedia},
                 {"manifest", b.manifest.toStdString()},
             };
             // Without a phrase wrap the key is left out rather than sent as null.
             if (b.phraseWrap) description["phrase_wrap"] = b.phraseWrap->toStdString();
             return Reply::json(200, description);
           }});

  api.add({"GET", "backups/{backupId}/chunks/{index}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             // Decimal without sign or padding, as the client writes it.
             static const QRegularExpression decimal(QStringLiteral("^(0|[1-9][0-9]{0,8})$"));
             const QString index = call.param("index");
             // The pattern allows at most nine digits, so the conversion below cannot overflow;
             // "0" and "12" pass, "007" and "+1" do not.
             if (!decimal.match(index).hasMatch()) return Reply::error(400, "chunk index is a plain decimal");
             const auto it = world.backups.find(call.device->userId);
             if (it == world.backups.end() || it->second.id != call.param("backupId"))
               return Reply::error(404, "no such backup");
             const auto i = index.toULongLong();
             // With three chunks, indexes 0 to 2 are served and 3 gets 404.
             if (i >= it->second.chunks.size()) return Reply::error(404, "no such chunk");
             return Reply::bytes(it->second.chunks[i]);
           }});
}

}  // namespace testserver
