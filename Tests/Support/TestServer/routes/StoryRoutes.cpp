// Stories: publishing as a strict multipart upload, the feed of other users'
// rings, the user's own archive, media by hash, views, reactions, deletion and
// the viewer list of an own item.

#include "ContentSupport.h"
#include "Router.h"
#include "Routes.h"

#include <QCryptographicHash>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace testserver {

using namespace content;

namespace {

// Keeps stories in one shared store and checks uploads strictly, so that a client's deviation from
// the expected layout shows up as a 400. A publish request is split into parts, its text fields
// are matched by position, and the resulting item goes into store.items while the file bytes go
// into store.media under their SHA-256. The feed and the archive both build rings through
// ringReply, which renders each item with slideReply for one viewer. Views and reactions are kept
// inside the item, so they disappear with it. Publishing and deleting also push a socket frame
// through tellStoryWatchers once the store has changed.
struct Part {
  QByteArray headers;
  QByteArray content;
};

// The parts of a multipart body exactly as the client lays it out: each part
// opened by "--boundary" CR LF, headers, an empty line, the content and CR LF;
// the body closed by "--boundary--" CR LF and nothing after it.
std::optional<std::vector<Part>> splitMultipart(const QByteArray& body, const QByteArray& boundary) {
  const QByteArray open = "--" + boundary;
  // The body has to start with the boundary itself; text before the first part is refused.
  if (!body.startsWith(open + "\r\n")) return std::nullopt;
  std::vector<Part> parts;
  // Just past the opening boundary line, at the first header byte; the 2 is its CR LF.
  qsizetype pos = open.size() + 2;
  while (true) {
    const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
    if (headersEnd < 0) return std::nullopt;
    // The CR LF before a boundary belongs to the delimiter, not to the content. The search starts
    // right at the content, so an empty part is found too, with length 0.
    const qsizetype contentEnd = body.indexOf("\r\n" + open, headersEnd + 4);
    if (contentEnd < 0) return std::nullopt;
    // With boundary B and the body "--B", CR LF, "H", CR LF CR LF, "C", CR LF, "--B--", CR LF, pos
    // is 5, headersEnd 6 and contentEnd 11, which gives headers "H" and the one byte at offset 10
    // as content.
    parts.push_back({body.mid(pos, headersEnd - pos), body.mid(headersEnd + 4, contentEnd - headersEnd - 4)});
    pos = contentEnd + 2 + open.size();
    // Compares the whole rest of the body, so even one byte after the closing line makes the
    // upload malformed.
    if (body.mid(pos) == "--\r\n") return parts;
    if (body.mid(pos, 2) != "\r\n") return std::nullopt;
    pos += 2;
  }
}

// The complete header block a text field must have. It is compared byte for byte, so an additional
// header such as Content-Type makes the field not match.
QByteArray textPartHeaders(const char* name) {
  return QByteArray("Content-Disposition: form-data; name=\"") + name + "\"";
}

// Counts characters as a reader sees them, so an emoji joined from several code points counts
// once. The finder starts at 0 and returns -1 past the end: "ab" gives 1, 2, -1 and so a count of
// 2, and an empty text gives 0.
qsizetype graphemeCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

Json slideReply(const StoryItem& item, const std::string& user) {
  Json j{{"id", item.id},
         {"media_hash", item.mediaHash},
         {"kind", item.kind},
         {"mime", item.mime},
         {"capture_protected", false},
         {"created_at", item.createdAt},
         {"expires_at", item.expiresAt}};
  if (item.durationMs) j["duration_ms"] = *item.durationMs;
  putOpt(j, "caption", item.caption);
  // Reaction and view time are those of the asking user; the fields are absent when there are
  // none.
  if (const auto r = item.reactions.find(user); r != item.reactions.end()) j["my_reaction"] = r->second;
  if (const auto v = item.views.find(user); v != item.views.end()) j["viewed_at"] = v->second;
  return j;
}

// The user's ring as `viewer` sees it; nothing when the user has no items.
std::optional<Json> ringReply(const Stories& store, const std::string& owner, const std::string& viewer) {
  Json slides = Json::array();
  std::optional<std::string> lastView;
  // Stays true only while each slide so far has been seen by the viewer; one unseen slide keeps
  // viewed_at off the whole ring.
  bool allViewed = true;
  for (const auto& item : store.items) {
    if (item.ownerId != owner) continue;
    slides.push_back(slideReply(item, viewer));
    const auto v = item.views.find(viewer);
    if (v == item.views.end()) {
      allViewed = false;
    } else if (!lastView || *lastView < v->second) {
      lastView = v->second;
    }
  }
  if (slides.empty()) return std::nullopt;
  Json ring{{"peer_user_id", owner}, {"download_allowed", true}, {"slides", slides}};
  // Two slides seen at T1 and T2, with T2 the later, give viewed_at T2; a third unseen slide
  // removes the field.
  if (allViewed && lastView) ring["viewed_at"] = *lastView;
  return ring;
}

// A story came or went: the owner's devices and the owner's contacts are
// told, so their strips refresh without waiting for their next poll.
void tellStoryWatchers(World& world, WsHub& hub, const std::string& owner, const char* type, const std::string& itemId) {
  const Json f{{"type", type}, {"payload", {{"user_id", owner}, {"item_id", itemId}}}};
  // The owner is told before the directory lookup, so an owner without a directory still gets the
  // frame.
  tellUser(world, hub, owner, f);
  const auto directory = world.directories.find(QString::fromStdString(owner));
  if (directory == world.directories.end()) return;
  for (const Relation& contact : directory->second.contacts) tellUser(world, hub, contact.peerUserId.toStdString(), f);
}

}  // namespace

void addStoryRoutes(Router& api, Services& s) {
  World& world = s.world;
  WsHub& hub = s.hub;
  Stories& store = world.content.stories;

  // Shared by the item routes: refusal is filled exactly when null is returned, which is why the
  // handlers may dereference it after a null item. They capture this lambda by value, since the
  // local one is gone when addStoryRoutes returns.
  const auto findItem = [&store](const Call& call, std::optional<Reply>& refusal) -> StoryItem* {
    StoryItem* item = store.item(param(call, "itemId"));
    if (!item) refusal = Reply::error(404, "no such story");
    return item;
  };

  api.add({"POST", "stories", Route::Auth::device, Route::Body::raw, std::nullopt, "multipart/form-data", {},
           [&world, &hub, &store](Call& call) {
             static const QRegularExpression boundaryForm(QStringLiteral(
                 "^multipart/form-data; boundary=(plimo-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"));
             const auto type = boundaryForm.match(QString::fromUtf8(call.header("content-type")));
             if (!type.hasMatch()) return Reply::error(400, "boundary is plimo- and an upper-case UUID");
             // The captured group is the boundary alone, without the leading dashes that
             // splitMultipart adds itself.
             const auto parts = splitMultipart(call.body, type.captured(1).toUtf8());
             // Three required text fields and the file make four parts at least.
             if (!parts || parts->size() < 4) return Reply::error(400, "malformed multipart body");

             // Everything but the last part is a text field; the last one is checked as the file
             // further down.
             std::vector<Part> fields(parts->begin(), parts->end() - 1);
             // Gives the content of field i only if it carries the expected name. A missing field
             // and one in the wrong place both come back empty.
             const auto field = [&fields](std::size_t i, const char* name) -> std::optional<QByteArray> {
               if (i >= fields.size() || fields[i].headers != textPartHeaders(name)) return std::nullopt;
               return fields[i].content;
             };
             const auto kind = field(0, "kind");
             if (!kind || (*kind != "image" && *kind != "video")) return Reply::error(400, "first part: kind image or video");
             // An empty optional differs from any value, so this one comparison refuses a missing,
             // misplaced or different field.
             if (field(1, "expires_in_hours") != QByteArray("24")) return Reply::error(400, "second part: expires_in_hours 24");
             if (field(2, "publish_to_profile") != QByteArray("true"))
               return Reply::error(400, "third part: publish_to_profile true");
             StoryItem item;
             // Index of the first optional field. It advances only when a field is taken, so a
             // caption is found at 3 without a duration and at 4 after one.
             std::size_t next = 3;
             if (const auto duration = field(next, "duration_ms")) {
               // At most 18 digits, which fits a 64-bit integer, so toLongLong cannot overflow.
               // Leading zeros such as "05" are refused, while a minus sign is accepted.
               static const QRegularExpression decimal(QStringLiteral("^-?(0|[1-9][0-9]{0,17})$"));
               if (!decimal.match(QString::fromUtf8(*duration)).hasMatch()) return Reply::error(400, "duration_ms is a decimal");
               item.durationMs = duration->toLongLong();
               ++next;
             }
             if (const auto caption = field(next, "caption")) {
               if (caption->isEmpty()) return Reply::error(400, "an empty caption is left out");
               if (graphemeCount(QString::fromUtf8(*caption)) > 500) return Reply::error(400, "caption over 500 characters");
               item.caption = caption->toStdString();
               ++next;
             }
             // Catches unknown, repeated and misordered fields. With the caption before
             // duration_ms, next stops at 4 while there are 5 fields.
             if (next != fields.size()) return Reply::error(400, "unexpected text parts");

             static const QRegularExpression fileHeaders(QStringLiteral(
                 "^Content-Disposition: form-data; name=\"file\"; filename=\"([^\"\\r\\n]+)\"\\r\\nContent-Type: ([^\\r\\n]+)$"));
             const auto file = fileHeaders.match(QString::fromUtf8(parts->back().headers));
             if (!file.hasMatch()) return Reply::error(400, "last part: the file with a name and a content type");
             if (parts->back().content.isEmpty()) return Reply::error(400, "an empty file");

             item.id = text(world.newId("st"));
             item.ownerId = caller(call);
             item.kind = kind->toStdString();
             item.mime = file.captured(2).toStdString();
             item.mediaHash = QCryptographicHash::hash(parts->back().content, QCryptographicHash::Sha256).toHex().toStdString();
             // Keyed by content hash, so two stories with identical bytes share one entry.
             store.media[item.mediaHash] = parts->back().content;
             const std::int64_t now = world.content.nextMicros();
             item.createdAt = Content::format(now);
             // 24 hours are 86,400,000,000 microseconds, more than 32 bits hold, so the first
             // factor is made 64-bit. Both times derive from the same now and lie exactly one day
             // apart.
             item.expiresAt = Content::format(now + std::int64_t(24) * 3600 * 1000000);
             store.items.push_back(std::move(item));
             // The item was moved from, so the id and owner are read from the stored one.
             const StoryItem& posted = store.items.back();
             tellStoryWatchers(world, hub, posted.ownerId, "story_posted", posted.id);
             return Reply::json(200, Json{{"id", posted.id}});
           }});

  api.add({"GET", "stories/feed", Route::Auth::device, Route::Body::none, std::nullopt, {}, {}, [&store](Call& call) {
             std::vector<std::string> owners;
             for (const auto& item : store.items) {
               // Collects each other owner once, in the order of their first item in the store.
               if (item.ownerId != caller(call) && std::find(owners.begin(), owners.end(), item.ownerId) == owners.end())
                 owners.push_back(item.ownerId);
             }
             Json rings = Json::array();
             // The dereference holds because each owner was taken from an item in this same store,
             // so the ring has at least one slide.
             for (const auto& owner : owners) rings.push_back(*ringReply(store, owner, caller(call)));
             return Reply::json(200, Json{{"rings", rings}});
           }});

  api.add({"GET", "stories/users/{userId}/archive", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&store](Call& call) {
             const std::string owner = param(call, "userId");
             if (owner != caller(call)) return Reply::error(403, "only the own archive");
             const auto ring = ringReply(store, owner, caller(call));
             // A user without items gets an empty object instead of a ring with no slides.
             return Reply::json(200, ring ? Json{{"ring", *ring}} : Json::object());
           }});

  api.add({"GET", "stories/media/{hash}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&store](Call& call) {
             const auto it = store.media.find(param(call, "hash"));
             if (it == store.media.end()) return Reply::error(404, "no such media");
             return Reply::bytes(it->second);
           }});

  api.add({"POST", "stories/items/{itemId}/view", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world, findItem](Call& call) {
             std::optional<Reply> refusal;
             StoryItem* item = findItem(call, refusal);
             if (!item) return *refusal;
             // The first view counts: repeated views keep the original time, and owners are not
             // listed as viewers of their own story. The answer is the same in each case.
             if (item->ownerId != caller(call) && !item->views.count(caller(call))) {
               item->views[caller(call)] = world.content.stamp();
               // Added together with the entry in views; the viewer list relies on both holding
               // the same users.
               item->viewOrder.push_back(caller(call));
             }
             return Reply::noContent();
           }});

  api.add({"POST", "stories/items/{itemId}/react", Route::Auth::device, Route::Body::json,
           Shape::object({req("emoji", Shape::string())}), {}, {}, [findItem](Call& call) {
             std::optional<Reply> refusal;
             StoryItem* item = findItem(call, refusal);
             if (!item) return *refusal;
             // Checked on the raw bytes, as the parsed JSON no longer shows spacing. A space
             // inside the emoji text is refused as well.
             if (call.body.contains(' ') || call.body.contains('\n')) return Reply::error(400, "the body is written compactly");
             // Replaces an earlier reaction, so a user has at most one per story.
             item->reactions[caller(call)] = call.json["emoji"].get<std::string>();
             return Reply::json(200, Json{{"status", "ok"}});
           }});

  api.add({"DELETE", "stories/items/{itemId}/react", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [findItem](Call& call) {
             std::optional<Reply> refusal;
             StoryItem* item = findItem(call, refusal);
             if (!item) return *refusal;
             if (!call.header("content-type").isEmpty()) return Reply::error(400, "no Content-Type without a body");
             // Without a reaction this does nothing and the answer is still a success.
             item->reactions.erase(caller(call));
             return Reply::noContent();
           }});

  api.add({"DELETE", "stories/items/{itemId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world, &hub, &store, findItem](Call& call) {
             std::optional<Reply> refusal;
             StoryItem* item = findItem(call, refusal);
             if (!item) return *refusal;
             if (item->ownerId != caller(call)) return Reply::error(403, "not your story");
             // Copied first, because item points into store.items and must not be used once the
             // erase below has run.
             const std::string id = item->id;
             // Removes the item with its views and reactions; the bytes stay in store.media, where
             // another story may share them.
             std::erase_if(store.items, [&](const StoryItem& i) { return i.id == id; });
             tellStoryWatchers(world, hub, caller(call), "story_deleted", id);
             return Reply::noContent();
           }});

  api.add({"GET", "stories/items/{itemId}/viewers", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world, findItem](Call& call) {
             std::optional<Reply> refusal;
             StoryItem* item = findItem(call, refusal);
             if (!item) return *refusal;
             if (item->ownerId != caller(call)) return Reply::error(403, "not your story");
             Json viewers = Json::array();
             // Lists viewers in the order of their first view. Someone who reacted without a
             // recorded view does not appear.
             for (const auto& viewer : item->viewOrder) {
               Json v{{"viewer_user_id", viewer}, {"viewed_at", item->views.at(viewer)}};
               putOpt(v, "display_name", displayName(world, viewer));
               if (const auto r = item->reactions.find(viewer); r != item->reactions.end()) v["emoji"] = r->second;
               viewers.push_back(v);
             }
             return Reply::json(200, Json{{"viewers", viewers}});
           }});
}

}  // namespace testserver
