// The shared music library: playlists with owner, editor and viewer members,
// encrypted audio and cover blobs, tracks with positions, partial updates,
// public playlists with their content key, invitation links, the members'
// wrapped keys and share links of single tracks. Keys are opaque base64
// texts whose lengths are checked: a wrapped key is 61 bytes (a version byte,
// nonce, sealed key and tag), a content key 32.

#include "ContentSupport.h"
#include "Router.h"
#include "Routes.h"

#include <algorithm>
#include <set>

namespace testserver {

using namespace content;

namespace {

// Counted in bytes before encoding: 61 bytes make 84 base64 characters with padding, and 32 bytes
// make 44.
constexpr int kWrappedKeyBytes = 61;
constexpr int kContentKeyBytes = 32;

// The view of one track that the details, the track edits and the share links all return. A
// missing duration or size is left out of the object.
Json trackReply(const PlaylistTrackState& t) {
  Json j{{"id", t.id}, {"media_id", t.mediaId}, {"position", t.position}, {"title", t.title}};
  putOpt(j, "artist", t.artist);
  if (t.durationMs) j["duration_ms"] = *t.durationMs;
  if (t.byteSize) j["byte_size"] = *t.byteSize;
  putOpt(j, "lyrics", t.lyrics);
  return j;
}

// The short view used in lists and as the base of detailReply. It depends on the user only through
// my_role, which is left out for someone who is not a member, such as a reader of a public
// playlist.
Json summaryReply(const PlaylistState& p, const std::string& user) {
  Json previews = Json::array();
  // At most the first four tracks in list order: a playlist of six gives the media ids at indexes
  // 0 to 3, one of two gives both.
  for (std::size_t i = 0; i < p.tracks.size() && i < 4; ++i) previews.push_back(p.tracks[i].mediaId);
  Json j{{"id", p.id},
         {"owner_user_id", p.ownerId},
         {"title", p.title},
         {"cover_kind", p.coverKind},
         {"visibility", p.isPublic ? "public" : "private"},
         {"show_on_profile", p.showOnProfile},
         {"allow_save_tracks", p.allowSaveTracks},
         {"track_count", p.tracks.size()},
         {"member_count", p.roles.size()},
         {"preview_track_media_ids", previews},
         {"updated_at", p.updatedAt}};
  putOpt(j, "cover_seed", p.coverSeed);
  putOpt(j, "cover_media_id", p.coverMediaId);
  if (const auto role = p.roles.find(user); role != p.roles.end()) j["my_role"] = role->second;
  return j;
}

// Adds the tracks and the keys to the summary. A user gets just their own wrapped key, never those
// of other members, and the content key goes out only while the playlist is public.
Json detailReply(const PlaylistState& p, const std::string& user) {
  Json j = summaryReply(p, user);
  Json tracks = Json::array();
  for (const auto& t : p.tracks) tracks.push_back(trackReply(t));
  j["tracks"] = tracks;
  if (const auto key = p.wrappedKeys.find(user); key != p.wrappedKeys.end()) j["my_wrapped_key_b64"] = key->second;
  if (p.isPublic) putOpt(j, "public_content_key_b64", p.publicContentKey);
  return j;
}

// Positions are the zero-based indexes of the vector and are stored in the tracks as well, so each
// insertion, removal or reordering must be followed by this call.
void renumber(PlaylistState& p) {
  for (std::size_t i = 0; i < p.tracks.size(); ++i) p.tracks[i].position = static_cast<std::int64_t>(i);
}

// The pointer leads into p.tracks and is valid only until that vector is changed; null means no
// track has the id.
PlaylistTrackState* findTrack(PlaylistState& p, const std::string& id) {
  const auto it = std::find_if(p.tracks.begin(), p.tracks.end(), [&](const auto& t) { return t.id == id; });
  return it == p.tracks.end() ? nullptr : &*it;
}

// A viewer and a non-member both give false, so being able to read a public playlist brings no
// right to edit it.
bool canEdit(const PlaylistState& p, const std::string& user) {
  const auto it = p.roles.find(user);
  return it != p.roles.end() && (it->second == "owner" || it->second == "editor");
}

}  // namespace

// Handlers first get their playlist through readable or editable, then check the body, then write
// and call changed where updated_at has to move. The three helpers are locals, so handlers capture
// them by value; the world and the store are captured by reference and must outlive the routes.
void addPlaylistRoutes(Router& api, Services& s) {
  World& world = s.world;
  Playlists& store = world.content.playlists;

  // The playlist of {playlistId} that the caller may read (a member's, or a
  // public one), or the refusal.
  const auto readable = [&store](const Call& call, std::optional<Reply>& refusal) -> PlaylistState* {
    const auto it = store.playlists.find(param(call, "playlistId"));
    // A private playlist of others gets the same 404 as one that does not exist. Being a member or
    // the playlist being public is enough to pass.
    if (it == store.playlists.end() || (!it->second.roles.count(caller(call)) && !it->second.isPublic)) {
      refusal = Reply::error(404, "no such playlist");
      return nullptr;
    }
    return &it->second;
  };
  // Builds on readable, so a stranger gets 404 for a private playlist but 403 for a public one, as
  // does a viewer. When it returns null, one of the two has filled the refusal, which is why
  // handlers may dereference it.
  const auto editable = [readable](const Call& call, std::optional<Reply>& refusal) -> PlaylistState* {
    PlaylistState* p = readable(call, refusal);
    if (p && !canEdit(*p, caller(call))) {
      refusal = Reply::error(403, "no right to edit this playlist");
      return nullptr;
    }
    return p;
  };
  // Call it after the checks have passed, so that a refused request leaves updated_at as it was.
  const auto changed = [&world](PlaylistState& p) { p.updatedAt = world.content.stamp(); };

  api.add({"GET", "playlists", Route::Auth::device, Route::Body::none, std::nullopt, {}, {}, [&store](Call& call) {
             Json mine = Json::array(), collaborative = Json::array(), shared = Json::array();
             for (const auto& [id, p] : store.playlists) {
               const auto role = p.roles.find(caller(call));
               // Public playlists the caller has not joined are not listed.
               if (role == p.roles.end()) continue;
               // Any role other than owner and editor falls into shared_with_me. The sections are
               // references, so push_back fills the arrays sent below.
               Json& section = role->second == "owner" ? mine : role->second == "editor" ? collaborative : shared;
               section.push_back(summaryReply(p, caller(call)));
             }
             return Reply::json(200, Json{{"mine", mine}, {"collaborative", collaborative}, {"shared_with_me", shared}});
           }});

  api.add({"POST", "playlists", Route::Auth::device, Route::Body::json,
           Shape::object({req("title", Shape::string()), req("cover_kind", Shape::literal("gradient")),
                          req("show_on_profile", Shape::boolean()), req("allow_save_tracks", Shape::boolean())}),
           {}, {}, [&world, &store, changed](Call& call) {
             PlaylistState p;
             p.id = text(world.newId("pl"));
             p.ownerId = caller(call);
             p.title = call.json["title"].get<std::string>();
             p.showOnProfile = call.json["show_on_profile"].get<bool>();
             p.allowSaveTracks = call.json["allow_save_tracks"].get<bool>();
             // The owner also gets an entry in roles, because canEdit, my_role and member_count
             // look there and not at ownerId. A new playlist thus has a member_count of 1.
             p.roles[p.ownerId] = "owner";
             changed(p);
             // Copied first because p is moved from on the next line; the reply is then built from
             // the stored playlist.
             const std::string id = p.id;
             store.playlists[id] = std::move(p);
             return Reply::json(200, detailReply(store.playlists[id], caller(call)));
           }});

  api.add({"POST", "playlists/audio", Route::Auth::device, Route::Body::raw, std::nullopt, "application/octet-stream",
           {}, [&world, &store](Call& call) {
             // Checked before an id is made, so no media id ever stands for an empty upload. The
             // id returned here is what tracks and covers refer to.
             if (call.body.isEmpty()) return Reply::error(400, "an empty blob");
             const std::string id = text(world.newId("media-"));
             store.blobs[id] = call.body;
             return Reply::json(200, Json{{"id", id}});
           }});

  // Blobs are sealed by the clients; any signed-in device may fetch one.
  api.add({"GET", "playlists/audio/{mediaId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&store](Call& call) {
             const auto blob = store.blobs.find(param(call, "mediaId"));
             if (blob == store.blobs.end()) return Reply::error(404, "no such blob");
             return Reply::bytes(blob->second);
           }});

  // Links: registered before the routes of one playlist, so that a token is
  // never read as a playlist id.
  api.add({"POST", "playlists/join/{token}", Route::Auth::device, Route::Body::json,
           Shape::object({opt("wrapped_key_b64", Shape::string())}), {}, {}, [&store](Call& call) {
             const auto share = store.shares.find(param(call, "token"));
             if (share == store.shares.end()) return Reply::error(404, "no such invitation");
             PlaylistState& p = store.playlists.at(share->second.playlistId);
             // The key is optional when joining; a member can send it later through
             // my-wrapped-key. A key of the wrong length is refused before any role is given.
             if (const auto key = optText(call.json, "wrapped_key_b64")) {
               if (!isBase64Of(*key, kWrappedKeyBytes)) return Reply::error(400, "wrapped_key_b64 is 61 bytes of base64");
               p.wrappedKeys[caller(call)] = *key;
             }
             // An existing role is kept, so a link never raises or lowers it: an editor who opens
             // a viewer link stays an editor, and the owner stays the owner.
             if (!p.roles.count(caller(call))) p.roles[caller(call)] = share->second.role;
             return Reply::json(200, detailReply(p, caller(call)));
           }});

  // Shows one shared track without making the caller a member; nothing is written.
  api.add({"POST", "playlists/join-track/{token}", Route::Auth::device, Route::Body::json, Shape::object({}), {}, {},
           [&store](Call& call) {
             const auto share = store.trackShares.find(param(call, "token"));
             if (share == store.trackShares.end()) return Reply::error(404, "no such link");
             PlaylistState& p = store.playlists.at(share->second.playlistId);
             const PlaylistTrackState* track = findTrack(p, share->second.trackId);
             // The link stores the track's id and not a copy, so it shows later edits and answers
             // 404 once the track has been removed.
             if (!track) return Reply::error(404, "the track is gone");
             Json j{{"playlist_id", p.id}, {"track", trackReply(*track)}, {"allow_save_tracks", p.allowSaveTracks}};
             // A private playlist's link gives the track's data but no key.
             if (p.isPublic) putOpt(j, "public_content_key_b64", p.publicContentKey);
             return Reply::json(200, j);
           }});

  api.add({"GET", "playlists/{playlistId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [readable](Call& call) {
             std::optional<Reply> refusal;
             PlaylistState* p = readable(call, refusal);
             if (!p) return *refusal;
             return Reply::json(200, detailReply(*p, caller(call)));
           }});

  api.add({"PATCH", "playlists/{playlistId}", Route::Auth::device, Route::Body::json,
           Shape::object({opt("title", Shape::string()), opt("cover_kind", Shape::string()),
                          opt("cover_seed", Shape::string()), opt("cover_media_id", Shape::nullable(Shape::string())),
                          opt("show_on_profile", Shape::boolean()), opt("allow_save_tracks", Shape::boolean())}),
           {}, {}, [&store, editable, changed](Call& call) {
             std::optional<Reply> refusal;
             PlaylistState* p = editable(call, refusal);
             if (!p) return *refusal;
             const Json& b = call.json;
             // The two checks on the cover come before the first write, so a refused update
             // changes no field at all.
             if (const auto kind = optText(b, "cover_kind"); kind && *kind != "gradient" && *kind != "image")
               return Reply::error(400, "cover_kind is gradient or image");
             // Null passes this check, as the shape allows it; a text must name a blob that has
             // already been uploaded.
             if (b.contains("cover_media_id") && !b["cover_media_id"].is_null() &&
                 !store.blobs.count(b["cover_media_id"].get<std::string>()))
               return Reply::error(400, "cover_media_id names no uploaded blob");
             if (b.contains("title")) p->title = b["title"].get<std::string>();
             if (b.contains("cover_kind")) p->coverKind = b["cover_kind"].get<std::string>();
             if (b.contains("cover_seed")) p->coverSeed = b["cover_seed"].get<std::string>();
             // Presence is tested apart from the value, so a body without the key leaves the cover
             // alone.
             if (b.contains("cover_media_id")) p->coverMediaId = optText(b, "cover_media_id");
             if (b.contains("show_on_profile")) p->showOnProfile = b["show_on_profile"].get<bool>();
             if (b.contains("allow_save_tracks")) p->allowSaveTracks = b["allow_save_tracks"].get<bool>();
             changed(*p);
             return Reply::json(200, detailReply(*p, caller(call)));
           }});

  api.add({"DELETE", "playlists/{playlistId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&store, readable](Call& call) {
             std::optional<Reply> refusal;
             PlaylistState* p = readable(call, refusal);
             if (!p) return *refusal;
             // Reading is enough to get this far, so editors, viewers and readers of a public
             // playlist get 403 here.
             if (p->ownerId != caller(call)) return Reply::error(403, "only the owner deletes a playlist");
             // p points at the erased entry and must not be used after this line.
             store.playlists.erase(p->id);
             return Reply::noContent();
           }});

  api.add({"POST", "playlists/{playlistId}/public", Route::Auth::device, Route::Body::json,
           Shape::object({req("public", Shape::boolean()), opt("public_content_key_b64", Shape::string())}), {}, {},
           [readable, changed](Call& call) {
             std::optional<Reply> refusal;
             PlaylistState* p = readable(call, refusal);
             if (!p) return *refusal;
             if (p->ownerId != caller(call)) return Reply::error(403, "only the owner publishes a playlist");
             const bool open = call.json["public"].get<bool>();
             const auto key = optText(call.json, "public_content_key_b64");
             // Opening needs the key in the same request, even if the playlist is public already;
             // a missing key and one of the wrong length get the same answer.
             if (open && (!key || !isBase64Of(*key, kContentKeyBytes)))
               return Reply::error(400, "a public playlist needs its 32-byte content key");
             if (!open && key) return Reply::error(400, "a private playlist takes no content key");
             p->isPublic = open;
             // When closing, key is empty at this point, so this also removes the content key
             // stored earlier.
             p->publicContentKey = key;
             changed(*p);
             return Reply::json(200, detailReply(*p, caller(call)));
           }});

  api.add({"POST", "playlists/{playlistId}/tracks", Route::Auth::device, Route::Body::json,
           Shape::object({req("media_id", Shape::string()), req("title", Shape::string()),
                          opt("artist", Shape::string()), opt("duration_ms", Shape::integer()),
                          opt("byte_size", Shape::integer()), opt("lyrics", Shape::string()),
                          opt("position", Shape::integer())}),
           {}, {}, [&world, &store, editable, changed](Call& call) {
             std::optional<Reply> refusal;
             PlaylistState* p = editable(call, refusal);
             if (!p) return *refusal;
             const Json& b = call.json;
             PlaylistTrackState t;
             t.id = text(world.newId("tr"));
             t.mediaId = b["media_id"].get<std::string>();
             // The blob has to be uploaded through playlists/audio first. Up to here only the
             // local t has been filled, so a refusal leaves the playlist unchanged.
             if (!store.blobs.count(t.mediaId)) return Reply::error(400, "media_id names no uploaded blob");
             t.title = b["title"].get<std::string>();
             t.artist = optText(b, "artist");
             if (b.contains("duration_ms")) t.durationMs = b["duration_ms"].get<std::int64_t>();
             if (b.contains("byte_size")) t.byteSize = b["byte_size"].get<std::int64_t>();
             t.lyrics = optText(b, "lyrics");
             // Without a position the track goes to the end.
             std::int64_t at = static_cast<std::int64_t>(p->tracks.size());
             if (b.contains("position")) {
               at = b["position"].get<std::int64_t>();
               // The size itself is allowed and means appending: with 3 tracks 0 to 3 are
               // accepted, 4 and -1 are refused. The insertion below relies on this range.
               if (at < 0 || at > static_cast<std::int64_t>(p->tracks.size()))
                 return Reply::error(400, "position is outside the track list");
             }
             const std::string id = t.id;
             // Later tracks move back by one: inserting at 1 into a, b, c gives a, new, b, c, and
             // renumber then sets positions 0 to 3. The insertion may move the vector's storage,
             // so the track is looked up again by the saved id for the reply.
             p->tracks.insert(p->tracks.begin() + at, std::move(t));
             renumber(*p);
             changed(*p);
             return Reply::json(200, trackReply(*findTrack(*p, id)));
           }});

  api.add({"POST", "playlists/{playlistId}/tracks/reorder", Route::Auth::device, Route::Body::json,
           Shape::object({req("track_ids", Shape::arrayOf(Shape::string()))}), {}, {},
           [editable, changed](Call& call) {
             std::optional<Reply> refusal;
             PlaylistState* p = editable(call, refusal);
             if (!p) return *refusal;
             const auto order = call.json["track_ids"].get<std::vector<std::string>>();
             std::set<std::string> wanted(order.begin(), order.end()), have;
             for (const auto& t : p->tracks) have.insert(t.id);
             // The size test catches duplicates, the comparison missing or unknown ids. For tracks
             // a and b, [a, a] fails as 1 differs from 2, [a] fails as b is missing, and [b, a]
             // passes.
             if (wanted.size() != order.size() || wanted != have)
               return Reply::error(400, "track_ids must list every track once");
             std::vector<PlaylistTrackState> tracks;
             // The check above guarantees that findTrack finds each id. Tracks are copied, not
             // moved, so that the old list stays intact for the lookups that follow.
             for (const auto& id : order) tracks.push_back(*findTrack(*p, id));
             p->tracks = std::move(tracks);
             renumber(*p);
             changed(*p);
             return Reply::json(200, detailReply(*p, caller(call)));
           }});

  // Title, artist and lyrics are all required here, unlike in the playlist's own PATCH, so a
  // client sends the full set each time, with null allowed for the last two. The media id, the
  // length and the position are not touched.
  api.add({"PATCH", "playlists/{playlistId}/tracks/{trackId}", Route::Auth::device, Route::Body::json,
           Shape::object({req("title", Shape::string()), req("artist", Shape::nullable(Shape::string())),
                          req("lyrics", Shape::nullable(Shape::string()))}),
           {}, {}, [editable, changed](Call& call) {
             std::optional<Reply> refusal;
             PlaylistState* p = editable(call, refusal);
             if (!p) return *refusal;
             PlaylistTrackState* t = findTrack(*p, param(call, "trackId"));
             if (!t) return Reply::error(404, "no such track");
             t->title = call.json["title"].get<std::string>();
             t->artist = optText(call.json, "artist");
             t->lyrics = optText(call.json, "lyrics");
             changed(*p);
             return Reply::json(200, trackReply(*t));
           }});

  api.add({"DELETE", "playlists/{playlistId}/tracks/{trackId}", Route::Auth::device, Route::Body::none,
           std::nullopt, {}, {}, [editable, changed](Call& call) {
             std::optional<Reply> refusal;
             PlaylistState* p = editable(call, refusal);
             if (!p) return *refusal;
             const std::string id = param(call, "trackId");
             // Needed for the 404, since erase_if would silently remove nothing for an unknown id.
             if (!findTrack(*p, id)) return Reply::error(404, "no such track");
             std::erase_if(p->tracks, [&](const auto& t) { return t.id == id; });
             // Closes the gap: removing b from a, b, c leaves c at position 1 instead of 2.
             renumber(*p);
             changed(*p);
             return Reply::noContent();
           }});

  api.add({"DELETE", "playlists/{playlistId}/members/{userId}", Route::Auth::device, Route::Body::none,
           std::nullopt, {}, {}, [readable, changed](Call& call) {
             std::optional<Reply> refusal;
             PlaylistState* p = readable(call, refusal);
             if (!p) return *refusal;
             const std::string user = param(call, "userId");
             // Comes before the rights check, so this is the answer whoever asks. It keeps the
             // owner's entry in roles, on which editing and my_role depend.
             if (user == p->ownerId) return Reply::error(409, "the owner cannot leave");
             // Members may remove themselves and the owner may remove others; an editor has no
             // right over other members.
             if (user != caller(call) && p->ownerId != caller(call)) return Reply::error(403, "not yours to remove");
             // erase returns the number of entries removed, so 0 means the user had no role, as
             // when a reader of a public playlist tries to leave it.
             if (!p->roles.erase(user)) return Reply::error(404, "not a member");
             // The key goes with the role; otherwise detailReply would still send it to the former
             // member while the playlist is public.
             p->wrappedKeys.erase(user);
             changed(*p);
             return Reply::noContent();
           }});

  api.add({"POST", "playlists/{playlistId}/share", Route::Auth::device, Route::Body::json,
           Shape::object({req("role_granted", Shape::string())}), {}, {}, [&world, &store, editable](Call& call) {
             std::optional<Reply> refusal;
             // Editors may invite as well as the owner, and may grant the editor role too.
             PlaylistState* p = editable(call, refusal);
             if (!p) return *refusal;
             const std::string role = call.json["role_granted"].get<std::string>();
             // Ownership cannot be granted by a link. The role is kept with the token and given
             // out in playlists/join/{token}.
             if (role != "editor" && role != "viewer") return Reply::error(400, "role_granted is editor or viewer");
             const std::string token = text(world.newId("plinv"));
             store.shares[token] = {p->id, role};
             return Reply::json(200, Json{{"token", token}, {"role_granted", role}});
           }});

  api.add({"POST", "playlists/{playlistId}/my-wrapped-key", Route::Auth::device, Route::Body::json,
           Shape::object({req("wrapped_key_b64", Shape::string())}), {}, {}, [readable](Call& call) {
             std::optional<Reply> refusal;
             PlaylistState* p = readable(call, refusal);
             if (!p) return *refusal;
             // readable also lets strangers into a public playlist, so membership is checked
             // separately before a key is stored.
             if (!p->roles.count(caller(call))) return Reply::error(403, "not a member");
             const std::string key = call.json["wrapped_key_b64"].get<std::string>();
             if (!isBase64Of(key, kWrappedKeyBytes)) return Reply::error(400, "wrapped_key_b64 is 61 bytes of base64");
             // Replaces the caller's earlier key. updated_at stays, as the playlist's content has
             // not changed.
             p->wrappedKeys[caller(call)] = key;
             return Reply::json(200, detailReply(*p, caller(call)));
           }});

  api.add({"POST", "playlists/{playlistId}/tracks/{trackId}/share", Route::Auth::device, Route::Body::json,
           Shape::object({}), {}, {}, [&world, &store, readable](Call& call) {
             std::optional<Reply> refusal;
             // Reading is enough to share a single track, so viewers can do it, and so can anyone
             // signed in for a public playlist.
             PlaylistState* p = readable(call, refusal);
             if (!p) return *refusal;
             const std::string trackId = param(call, "trackId");
             if (!findTrack(*p, trackId)) return Reply::error(404, "no such track");
             const std::string token = text(world.newId("trsh"));
             // Keeps both ids, because playlists/join-track/{token} looks up the playlist first
             // and then the track within it.
             store.trackShares[token] = {p->id, trackId};
             return Reply::json(200, Json{{"token", token}, {"allow_save_tracks", p->allowSaveTracks}});
           }});
}

}  // namespace testserver
