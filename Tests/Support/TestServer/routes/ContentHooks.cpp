// Test-only hooks of the content families (channels are made through
// test/channels with the people hooks): closing a poll, sticker packs with their files, the active
// announcement, and reading back what the server holds.

#include "ContentSupport.h"
#include "HookSupport.h"
#include "Router.h"
#include "Routes.h"

namespace testserver {

using namespace content;

void addContentTestHooks(Router& hooks, Services& s) {
  World& world = s.world;
  Content& content = world.content;

  // Closes a poll now.
  hooks.add(hook("POST", "test/polls/{pollId}/close", std::nullopt, [&content](Call& call) {
    const auto it = content.polls.find(param(call, "pollId"));
    if (it == content.polls.end()) return Reply::error(404, "no such poll");
    it->second.closedAt = content.stamp();
    return Reply::json(200, Json::object());
  }));

  // A pack at the end of the catalog; each sticker's file is stored under its
  // id lower-cased.
  hooks.add(hook("POST", "test/sticker-packs",
                 Shape::object({req("pack_id", Shape::string()), opt("kind", Shape::string()),
                                opt("title", Shape::string()), opt("author", Shape::string()),
                                opt("cover_sticker_id", Shape::string()), opt("animated", Shape::boolean()),
                                opt("featured", Shape::boolean()),
                                req("stickers", Shape::arrayOf(Shape::object(
                                                    {req("sticker_id", Shape::string()), opt("emoji", Shape::string()),
                                                     opt("width", Shape::integer()), opt("height", Shape::integer()),
                                                     opt("animated", Shape::boolean()), opt("mime", Shape::string()),
                                                     opt("file_b64", Shape::string())})))}),
                 [&content](Call& call) {
                   StickerPack pack;
                   pack.record = call.json;
                   pack.record.erase("stickers");
                   pack.id = call.json["pack_id"].get<std::string>();
                   pack.kind = optText(call.json, "kind");
                   pack.title = optText(call.json, "title");
                   for (Json sticker : call.json["stickers"]) {
                     if (sticker.contains("file_b64")) {
                       const QString id = QString::fromStdString(sticker["sticker_id"].get<std::string>()).toLower();
                       content.stickers.files[id.toStdString()] =
                           QByteArray::fromBase64(QByteArray::fromStdString(sticker["file_b64"].get<std::string>()));
                       sticker.erase("file_b64");
                     }
                     pack.stickers.push_back(sticker);
                   }
                   content.stickers.packs.push_back(std::move(pack));
                   return Reply::json(200, Json::object());
                 }));

  // The active announcement (a record as JSON text), for one version only
  // when `version` is given; without `announcement_json` none is active.
  hooks.add(hook("POST", "test/announcements",
                 Shape::object({opt("announcement_json", Shape::string()), opt("version", Shape::string())}),
                 [&content](Call& call) {
                   Announcements& a = content.announcements;
                   a.active.reset();
                   if (const auto record = optText(call.json, "announcement_json")) {
                     try {
                       a.active = Json::parse(*record);
                     } catch (const Json::exception&) {
                       return Reply::error(400, "announcement_json is not JSON");
                     }
                     if (!a.active->is_object() || !a.active->contains("announcement_id") ||
                         !(*a.active)["announcement_id"].is_string())
                       return Reply::error(400, "the hook needs a string announcement_id to match reports");
                   }
                   a.version = optText(call.json, "version");
                   return Reply::json(200, Json::object());
                 }));

  hooks.add(hook("GET", "test/announcements/reports", std::nullopt, [&content](Call&) {
    return Reply::json(200, Json{{"reports", content.announcements.reports}});
  }));

  // What the server holds of a playlist, for checks beyond the client's view.
  hooks.add(hook("GET", "test/playlists/{playlistId}", std::nullopt, [&content](Call& call) {
    const auto it = content.playlists.playlists.find(param(call, "playlistId"));
    if (it == content.playlists.playlists.end()) return Reply::error(404, "no such playlist");
    const PlaylistState& p = it->second;
    Json j{{"roles", p.roles}, {"wrapped_keys", p.wrappedKeys}, {"is_public", p.isPublic}};
    putOpt(j, "public_content_key", p.publicContentKey);
    putOpt(j, "cover_media_id", p.coverMediaId);
    return Reply::json(200, j);
  }));
}

}  // namespace testserver
