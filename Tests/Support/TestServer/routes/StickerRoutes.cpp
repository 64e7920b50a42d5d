// Sticker and custom-emoji packs: the catalog with kind and title search, one
// pack with its stickers, the user's added packs, and the public sticker
// files (no Authorization, lower-case ids). Tests fill the catalog through
// /test/sticker-packs.

#include "ContentSupport.h"
#include "Router.h"
#include "Routes.h"

#include <algorithm>

namespace testserver {

using namespace content;

namespace {

// Serves sticker packs out of one shared Stickers store, which each handler holds by reference, so
// a change made by one request shows in the next. The catalog, single-pack and own-pack routes
// build their answers through packReply, which adds what depends on the caller to the stored
// record. Adding and removing edit the caller's list of pack ids in store.added, and packReply
// reads that list to set the added flag. Sticker bytes come from store.files, apart from the
// packs.
Json packReply(const StickerPack& pack, const Stickers& store, const std::string& user, bool withStickers) {
  // A copy, so the fields set below go into the answer and leave the stored record as it was.
  Json j = pack.record;
  // Looked up with find because the store is const here; a user without an entry simply gets added
  // false.
  const auto added = store.added.find(user);
  j["added"] = added != store.added.end() &&
               std::find(added->second.begin(), added->second.end(), pack.id) != added->second.end();
  // Sent even when the stickers are left out, so a catalog entry still tells its size.
  j["count"] = pack.stickers.size();
  if (withStickers) j["stickers"] = pack.stickers;
  return j;
}

}  // namespace

void addStickerRoutes(Router& api, Services& s) {
  Stickers& store = s.world.content.stickers;

  api.add({"GET", "stickers/packs", Route::Auth::device, Route::Body::none, std::nullopt, {},
           {QStringLiteral("limit"), QStringLiteral("offset"), QStringLiteral("kind"), QStringLiteral("q")},
           [&store](Call& call) {
             const auto limit = decimalItem(call, QStringLiteral("limit"), 1, 100);
             const auto offset = decimalItem(call, QStringLiteral("offset"), 0, 100000);
             if (!limit || !offset) return Reply::error(400, "limit and offset are plain decimals");
             const QUrlQuery query = call.query();
             std::optional<std::string> kind;
             if (query.hasQueryItem(QStringLiteral("kind")))
               kind = query.queryItemValue(QStringLiteral("kind"), QUrl::FullyDecoded).toStdString();
             const QString q = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
             if (query.hasQueryItem(QStringLiteral("q")) && q.trimmed() != q)
               return Reply::error(400, "q arrives trimmed");
             Json packs = Json::array();
             std::int64_t skipped = 0;
             for (const auto& pack : store.packs) {
               // An empty kind counts as no filter, the same as leaving it out.
               if (kind && !kind->empty() && pack.kind != kind) continue;
               // A pack without a title is searched as an empty text, so a non-empty q leaves it
               // out.
               if (!q.isEmpty() && !QString::fromStdString(pack.title.value_or("")).contains(q, Qt::CaseInsensitive)) continue;
               // Counts packs that passed both filters, so offset pages through the matches. With
               // offset 1, limit 2 and four matches, the first is skipped, the next two are sent
               // and the fourth ends the loop.
               if (skipped++ < *offset) continue;
               if (static_cast<std::int64_t>(packs.size()) == *limit) break;
               packs.push_back(packReply(pack, store, caller(call), false));
             }
             return Reply::json(200, Json{{"packs", packs}});
           }});

  api.add({"GET", "stickers/packs/{packId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&store](Call& call) {
             const StickerPack* pack = store.pack(param(call, "packId"));
             if (!pack) return Reply::error(404, "no such pack");
             return Reply::json(200, packReply(*pack, store, caller(call), true));
           }});

  api.add({"GET", "stickers/mine", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&store](Call& call) {
             Json packs = Json::array();
             // Packs come in the order they were added. The dereference relies on listed ids
             // naming existing packs, which the POST route checks before storing one.
             for (const auto& id : store.added[caller(call)]) packs.push_back(packReply(*store.pack(id), store, caller(call), true));
             return Reply::json(200, Json{{"packs", packs}});
           }});

  api.add({"POST", "stickers/mine/{packId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&store](Call& call) {
             const std::string id = param(call, "packId");
             if (!store.pack(id)) return Reply::error(404, "no such pack");
             if (!call.header("content-type").isEmpty()) return Reply::error(400, "no Content-Type without a body");
             auto& mine = store.added[caller(call)];
             // Adding a pack twice keeps one entry at its first place and still answers "added".
             if (std::find(mine.begin(), mine.end(), id) == mine.end()) mine.push_back(id);
             return Reply::json(200, Json{{"status", "added"}});
           }});

  api.add({"DELETE", "stickers/mine/{packId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&store](Call& call) {
             const std::string id = param(call, "packId");
             if (!store.pack(id)) return Reply::error(404, "no such pack");
             // Removing a pack the user had not added changes nothing and still gets the empty
             // success answer.
             std::erase(store.added[caller(call)], id);
             return Reply::noContent();
           }});

  // Public: refused when an Authorization header comes along.
  api.add({"GET", "stickers/files/{stickerId}", Route::Auth::none, Route::Body::none, std::nullopt, {}, {},
           [&store](Call& call) {
             const auto it = store.files.find(param(call, "stickerId"));
             if (it == store.files.end()) return Reply::error(404, "no such sticker");
             return Reply::bytes(it->second, "image/webp");
           }});
}

}  // namespace testserver
