// Broadcast channels: the user's channel list, channels by id and by public
// handle, paged posts with views and reactions, publishing and editing by the
// owner, comments with likes, muting, joining, leaving and invite tokens.
// Comment changes reach members as "channel_comments_changed" frames.

#include "ContentSupport.h"
#include "Router.h"
#include "Routes.h"

#include <algorithm>

namespace testserver {

using namespace content;

namespace {

// Paging cursors must arrive with everything but ASCII letters and digits
// escaped (escaped unreserved characters may travel as themselves); the value
// is the created_at text of a post or comment.
std::optional<std::optional<std::string>> cursorItem(const Call& call, const QString& key) {
  // The two layers of the result mean different things: an empty outer optional is a malformed
  // cursor, which the handlers turn into a 400, while an empty inner one means the key was absent
  // and paging starts at the end of the list.
  const QUrlQuery query = call.query();
  if (!query.hasQueryItem(key)) return std::optional<std::string>();
  // The pattern looks at the raw text, so a colon sent as "%3A" matches and a bare ":" does not.
  // The "+" quantifier also makes a key with an empty value malformed, not absent.
  static const QRegularExpression encoded(QStringLiteral("^(?:[A-Za-z0-9._~-]|%[0-9A-F]{2})+$"));
  // The check needs the encoded form because after decoding an escaped and an unescaped colon look
  // the same. The decoded form is fetched separately below, as that is what gets compared with
  // created_at.
  const QString raw = query.queryItemValue(key, QUrl::FullyEncoded);
  if (!encoded.match(raw).hasMatch()) return std::nullopt;
  return std::optional<std::string>(query.queryItemValue(key, QUrl::FullyDecoded).toStdString());
}

// One shape covers files and polls alike, so each top-level key is optional and no combination of
// keys is tied to "kind" here. Only the entries of "options" have required keys. Handlers store
// the media array just as it arrived.
Shape mediaShape() {
  return Shape::object({
      opt("kind", Shape::string()),
      opt("id", Shape::string()),
      opt("key", Shape::string()),
      opt("iv", Shape::string()),
      opt("mime", Shape::string()),
      opt("byte_size", Shape::integer()),
      opt("file_name", Shape::string()),
      opt("width", Shape::integer()),
      opt("height", Shape::integer()),
      opt("duration_ms", Shape::integer()),
      opt("waveform", Shape::arrayOf(Shape::number())),
      opt("poll_id", Shape::string()),
      opt("question", Shape::string()),
      opt("mode", Shape::string()),
      opt("options", Shape::arrayOf(Shape::object({req("id", Shape::string()), req("label", Shape::string())}))),
  });
}

// World keys its channels and members by QString, while call parameters and content records use
// std::string. Lookups cross over here, and text() goes the other way.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Channel ids are UUIDs to the real server, which reads them in any case.
Channel* channelNamed(World& world, const std::string& id) {
  // The exact match is tried first and the scan over the keys runs only when it fails. The id in
  // the request may therefore differ in case from the stored one, so later comparisons must use
  // the channel's own id and not the path parameter.
  if (const auto it = world.channels.find(q(id)); it != world.channels.end()) return &it->second;
  for (auto& [key, channel] : world.channels)
    if (key.compare(q(id), Qt::CaseInsensitive) == 0) return &channel;
  // Callers must check for null unless an earlier lookup of the same id has already succeeded.
  return nullptr;
}

bool isMember(const Channel& c, const std::string& user) { return c.subscribers.count(q(user)) == 1; }
// Ownership alone does not grant reading: an owner missing from the subscribers of a private
// channel is refused like a stranger.
bool canRead(const Channel& c, const std::string& user) { return c.isPublic || isMember(c, user); }
bool isOwner(const Channel& c, const std::string& user) { return c.ownerId == q(user); }

// Comments come out in storage order, which is oldest first because new ones are appended. The
// pointers lead into store.comments, so they must not be kept across a push_back to it.
std::vector<const ChannelComment*> liveComments(const ChannelContent& store, const std::string& postId) {
  std::vector<const ChannelComment*> out;
  for (const auto& c : store.comments) {
    if (c.postId == postId && !c.deleted) out.push_back(&c);
  }
  return out;
}

// Builds the JSON replies as one particular user sees them: likes, reactions, role, mute state and
// rights are worked out for user_. Handlers create one per call on the stack; it holds references
// to the world and so must not outlive it.
class ChannelReplies {
 public:
  ChannelReplies(World& world, const std::string& user) : world_(world), store_(world.content.channels), user_(user) {}

  // Everything countable is computed from the stored sets at the time of the call, so a handler
  // must change the post first and build the reply afterwards.
  Json post(const ChannelPost& p) const {
    Json j{{"post_id", p.id},
           {"channel_id", p.channelId},
           {"author_id", p.authorId},
           {"created_at", p.createdAt},
           {"view_count", p.viewers.size()},
           {"comments_enabled", p.commentsEnabled}};
    putOpt(j, "author_name", displayName(world_, p.authorId));
    putOpt(j, "body", p.body);
    if (!p.media.empty()) j["media"] = p.media;
    putOpt(j, "updated_at", p.updatedAt);
    // Chips in the order the emoji were first used.
    std::vector<std::string> emoji;
    // The first pass collects the distinct emoji, the second counts each one. Reactions are keyed
    // by user, so a user adds to one chip at most: with a and c on one emoji and b on another, the
    // counts are 2 and 1.
    for (const auto& [user, e] : p.reactions) {
      if (std::find(emoji.begin(), emoji.end(), e) == emoji.end()) emoji.push_back(e);
    }
    // Without reactions the key is left out altogether instead of carrying an empty array.
    if (!emoji.empty()) {
      Json chips = Json::array();
      for (const auto& e : emoji) {
        const auto count = std::count_if(p.reactions.begin(), p.reactions.end(), [&](const auto& r) { return r.second == e; });
        // count() has to come before at(), which throws for a user who has not reacted.
        chips.push_back(Json{{"emoji", e}, {"count", count}, {"reacted_by_me", p.reactions.count(user_) && p.reactions.at(user_) == e}});
      }
      j["reactions"] = chips;
    }
    if (const auto mine = p.reactions.find(user_); mine != p.reactions.end()) j["my_reaction"] = mine->second;
    const auto comments = liveComments(store_, p.id);
    // Deleted comments are not counted, which keeps this number in step with "count" in the
    // channel_comments_changed frame and "total" in the comment list.
    j["comment_count"] = comments.size();
    Json commenters = Json::array();
    std::vector<std::string> seen;
    // Walks from the newest comment back until three different authors are found. For authors A,
    // B, A, C, D, oldest first, it takes D, C and A and stops before reaching B.
    for (auto it = comments.rbegin(); it != comments.rend() && seen.size() < 3; ++it) {
      if (std::find(seen.begin(), seen.end(), (*it)->authorId) != seen.end()) continue;
      seen.push_back((*it)->authorId);
      Json c{{"user_id", (*it)->authorId}};
      putOpt(c, "display_name", displayName(world_, (*it)->authorId));
      commenters.push_back(c);
    }
    if (!commenters.empty()) j["commenters"] = commenters;
    return j;
  }

  // Also renders deleted comments: they keep their id, author and likes, but the body is withheld,
  // so a client can still show a placeholder in the right position.
  Json comment(const ChannelComment& c) const {
    Json j{{"comment_id", c.id},
           {"post_id", c.postId},
           {"author_id", c.authorId},
           {"created_at", c.createdAt},
           {"deleted", c.deleted},
           {"like_count", c.likers.size()},
           {"liked_by_me", c.likers.count(user_) == 1}};
    putOpt(j, "author_name", displayName(world_, c.authorId));
    if (!c.deleted) j["body"] = c.body;
    // Deleting a post leaves its comments in the store, so the post may be gone. The badge is then
    // skipped.
    const ChannelPost* post = store_.post(c.postId);
    const Channel* channel = post ? channelNamed(world_, post->channelId) : nullptr;
    // The badge depends on who wrote the comment, not on who is asking.
    if (channel && isOwner(*channel, c.authorId)) j["author_badge"] = "owner";
    if (c.replyTo) {
      j["reply_to"] = *c.replyTo;
      // The reply keeps its reply_to id even when the answered comment cannot be found. If that
      // comment was deleted its author is still named, but its text is not quoted.
      if (const ChannelComment* answered = store_.comment(*c.replyTo)) {
        putOpt(j, "reply_to_author", displayName(world_, answered->authorId));
        if (!answered->deleted) j["reply_to_body"] = answered->body;
      }
    }
    return j;
  }

  // The entry for the channel list. Unlike details() it carries the latest post and the creation
  // time, but neither the rights nor the comment setting.
  Json channel(const Channel& c) const {
    Json j{{"channel_id", text(c.id)},
           {"name", text(c.name)},
           {"subscriber_count", c.subscribers.size()},
           {"is_public", c.isPublic},
           {"is_verified", c.isVerified},
           {"muted", c.muted.count(q(user_)) == 1},
           {"unread_count", 0},
           {"created_at", text(c.createdAt)}};
    putOpt(j, "role", role(c));
    if (c.description) j["description"] = text(*c.description);
    if (c.avatarHash) j["avatar_hash"] = text(*c.avatarHash);
    // Takes the first match from the back, which is the newest post as long as store.posts stays
    // in creation order. A channel without posts gets no latest_post key.
    for (auto it = store_.posts.rbegin(); it != store_.posts.rend(); ++it) {
      if (it->channelId == text(c.id)) {
        j["latest_post"] = post(*it);
        break;
      }
    }
    return j;
  }

  // The view of a single channel, also given to readers who have not joined; already_member tells
  // them apart. Here comments_enabled is the channel-wide switch, not that of a post.
  Json details(const Channel& c) const {
    Json j{{"channel_id", text(c.id)},
           {"name", text(c.name)},
           {"subscriber_count", c.subscribers.size()},
           {"is_public", c.isPublic},
           {"is_verified", c.isVerified},
           {"already_member", isMember(c, user_)},
           {"muted", c.muted.count(q(user_)) == 1},
           {"comments_enabled", c.commentsEnabled}};
    putOpt(j, "role", role(c));
    if (c.description) j["description"] = text(*c.description);
    if (c.avatarHash) j["avatar_hash"] = text(*c.avatarHash);
    if (c.reactionEmojis) j["reaction_emojis"] = *c.reactionEmojis;
    // Four plain strings in braces make a JSON array. The empty case needs Json::array() spelled
    // out, since an empty Json{} would be null.
    j["my_rights"] = isOwner(c, user_)
                         ? Json{"post_messages", "edit_messages", "delete_messages", "moderate_comments"}
                         : Json::array();
    return j;
  }

 private:
  std::optional<std::string> role(const Channel& c) const {
    // Ownership is tested first because an owner is normally among the subscribers too and would
    // otherwise be reported as "subscriber".
    if (isOwner(c, user_)) return "owner";
    if (isMember(c, user_)) return "subscriber";
    return std::nullopt;
  }

  World& world_;
  ChannelContent& store_;
  std::string user_;
};

// Call this after the store has been changed: the count is taken from the live comments at this
// moment. The frame holds no comment text, so clients have to fetch the comments themselves.
// Readers of a public channel who have not joined are not told.
void commentsChanged(World& world, WsHub& hub, const Channel& channel, const std::string& postId) {
  const Json frame{{"type", "channel_comments_changed"},
                   {"payload",
                    {{"channel_id", text(channel.id)},
                     {"post_id", postId},
                     {"count", liveComments(world.content.channels, postId).size()}}}};
  for (const auto& member : channel.subscribers) tellUser(world, hub, text(member), frame);
}

// A post published, edited or deleted: every member's devices hear of it
// (the author's among them), so that their lists and open feeds follow.
void postChanged(World& world, WsHub& hub, const Channel& channel, const char* type, const std::string& postId) {
  // Carries just the ids, which is why the same frame layout also works for a post that has
  // already been removed.
  const Json frame{{"type", type}, {"payload", {{"channel_id", text(channel.id)}, {"post_id", postId}}}};
  for (const auto& member : channel.subscribers) tellUser(world, hub, text(member), frame);
}

}  // namespace

void addChannelRoutes(Router& api, Services& s) {
  // The handlers registered below capture these objects by reference and run long after this
  // function has returned, so the Services' world and hub must outlive the router.
  World& world = s.world;
  WsHub& hub = s.hub;
  ChannelContent& store = world.content.channels;

  // The readable channel of {channelId}, or the refusal.
  const auto readable = [&world](const Call& call, std::optional<Reply>& refusal) -> Channel* {
    // This helper is a local variable, so the route handlers capture it by copy; a reference to it
    // would dangle once registration is done.
    Channel* c = channelNamed(world, param(call, "channelId"));
    // A private channel gives a non-member the same 404 as an id that does not exist, so the
    // answer does not reveal that the channel is there.
    if (!c || !canRead(*c, caller(call))) refusal = Reply::error(404, "Канал не найден");
    // Either the pointer or the refusal is set, never both and never neither. Handlers rely on
    // this when they return *refusal after a null result. The optional must be passed in empty.
    return refusal ? nullptr : c;
  };
  // The readable post of {postId} with its channel, or the refusal.
  const auto readablePost = [&world, &store](const Call& call, std::optional<Reply>& refusal) -> ChannelPost* {
    ChannelPost* p = store.post(param(call, "postId"));
    const Channel* c = p ? channelNamed(world, p->channelId) : nullptr;
    // Success also proves that the post's channel exists, which lets the handlers below
    // dereference channelNamed(world, p->channelId) without a check. The returned pointer leads
    // into store.posts and is void once a post is added or erased.
    if (!p || !c || !canRead(*c, caller(call))) refusal = Reply::error(404, "Пост не найден");
    return refusal ? nullptr : p;
  };

  api.add({"GET", "channels", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             const ChannelReplies replies(world, caller(call));
             Json list = Json::array();
             for (const auto& [id, c] : world.channels) {
               // Membership decides, not readability, so public channels the caller has not joined
               // stay out of the list.
               if (isMember(c, caller(call))) list.push_back(replies.channel(c));
             }
             return Reply::json(200, Json{{"channels", list}});
           }});

  // Registered before "channels/{channelId}/posts" so that a handle is never
  // read as a channel id.
  api.add({"GET", "channels/by-handle/{handle}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world](Call& call) {
             const QString handle = call.param(QStringLiteral("handle"));
             for (const auto& [id, c] : world.channels) {
               // Handles are compared exactly, case included, unlike channel ids. A private
               // channel is passed over for non-members and ends in the 404 below.
               if (c.handle == handle && canRead(c, caller(call)))
                 return Reply::json(200, ChannelReplies(world, caller(call)).details(c));
             }
             return Reply::error(404, "Канал не найден");
           }});

  api.add({"GET", "channels/{channelId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world, readable](Call& call) {
             std::optional<Reply> refusal;
             Channel* c = readable(call, refusal);
             if (!c) return *refusal;
             return Reply::json(200, ChannelReplies(world, caller(call)).details(*c));
           }});

  // The newest `limit` posts older than `before`, oldest first.
  api.add({"GET", "channels/{channelId}/posts", Route::Auth::device, Route::Body::none, std::nullopt, {},
           {QStringLiteral("limit"), QStringLiteral("before")}, [&world, &store, readable](Call& call) {
             std::optional<Reply> refusal;
             Channel* c = readable(call, refusal);
             if (!c) return *refusal;
             const auto limit = decimalItem(call, QStringLiteral("limit"), 1, 200);
             if (!limit) return Reply::error(400, "limit must be a decimal from 1 to 200");
             // Here `!before` means malformed, while `!*before` means no cursor was given, in
             // which case the newest posts are returned.
             const auto before = cursorItem(call, QStringLiteral("before"));
             if (!before) return Reply::error(400, "before must be percent-encoded (letters and digits only)");
             std::vector<const ChannelPost*> page;
             // Collects from the newest post back, so the page is newest first until it is
             // reversed below. With posts t1 to t5, limit 2 and before=t5, the page is t4, t3 and
             // the reply t3, t4; asking again with before=t3 gives t1, t2.
             for (auto it = store.posts.rbegin(); it != store.posts.rend(); ++it) {
               if (static_cast<std::int64_t>(page.size()) == *limit) break;
               // Timestamps are compared as text, so the stamps must sort as strings in time
               // order. The comparison is strict, which keeps the post at the cursor from being
               // sent twice.
               if (it->channelId != text(c->id) || (*before && !(it->createdAt < **before))) continue;
               page.push_back(&*it);
             }
             const ChannelReplies replies(world, caller(call));
             Json posts = Json::array();
             for (auto it = page.rbegin(); it != page.rend(); ++it) posts.push_back(replies.post(**it));
             return Reply::json(200, Json{{"posts", posts}});
           }});

  api.add({"PUT", "channels/posts/{postId}/view", Route::Auth::device, Route::Body::json, Shape::object({}), {}, {},
           [readablePost](Call& call) {
             std::optional<Reply> refusal;
             ChannelPost* p = readablePost(call, refusal);
             if (!p) return *refusal;
             // The count returned is the size of this container; there is no separate counter to
             // keep in step. Views and reactions send no frame to the other members.
             p->viewers.insert(caller(call));
             return Reply::json(200, Json{{"view_count", p->viewers.size()}});
           }});

  api.add({"PUT", "channels/posts/{postId}/reaction", Route::Auth::device, Route::Body::json,
           Shape::object({opt("emoji", Shape::string())}), {}, {}, [&world, readablePost](Call& call) {
             std::optional<Reply> refusal;
             ChannelPost* p = readablePost(call, refusal);
             if (!p) return *refusal;
             // A missing key removes the caller's reaction, while a present but empty string is
             // refused instead of being taken as a removal.
             if (const auto emoji = optText(call.json, "emoji")) {
               if (emoji->empty()) return Reply::error(400, "an empty emoji; leave the key out to remove");
               // Assigning through the user's key replaces an earlier reaction, so each user has
               // at most one per post.
               p->reactions[caller(call)] = *emoji;
             } else {
               p->reactions.erase(caller(call));
             }
             return Reply::json(200, ChannelReplies(world, caller(call)).post(*p));
           }});

  api.add({"POST", "channels/{channelId}/posts", Route::Auth::device, Route::Body::json,
           Shape::object({opt("body", Shape::string()), req("media", Shape::arrayOf(mediaShape())),
                          req("silent", Shape::boolean())}),
           {}, {}, [&world, &hub, &store, readable](Call& call) {
             std::optional<Reply> refusal;
             Channel* c = readable(call, refusal);
             if (!c) return *refusal;
             // Readability was checked first, so an outsider to a private channel gets 404, and
             // 403 goes only to those who can read the channel but do not own it.
             if (!isOwner(*c, caller(call))) return Reply::error(403, "Публиковать в этом канале может только владелец");
             ChannelPost post;
             post.id = text(world.newId("cp"));
             // The stored id is used and not the path parameter, because the path may spell it in
             // another case and posts are later matched to their channel by exact comparison.
             post.channelId = text(c->id);
             post.authorId = caller(call);
             post.body = optText(call.json, "body");
             post.media = call.json["media"];
             post.createdAt = world.content.stamp();
             // The post takes a copy of the channel's setting, which the owner can then switch for
             // this post alone.
             post.commentsEnabled = c->commentsEnabled;
             store.posts.push_back(std::move(post));
             // The post was moved into the store just above, so from here on it must be read
             // through store.posts.back().
             postChanged(world, hub, *c, "channel_post", store.posts.back().id);
             return Reply::json(200, ChannelReplies(world, caller(call)).post(store.posts.back()));
           }});

  api.add({"PATCH", "channels/posts/{postId}", Route::Auth::device, Route::Body::json,
           Shape::object({opt("body", Shape::string()), req("media", Shape::arrayOf(mediaShape()))}), {}, {},
           [&world, &hub, readablePost](Call& call) {
             std::optional<Reply> refusal;
             ChannelPost* p = readablePost(call, refusal);
             if (!p) return *refusal;
             const Channel& channel = *channelNamed(world, p->channelId);
             if (!isOwner(channel, caller(call))) return Reply::error(403, "Изменять посты этого канала может только владелец");
             // Body and media are both replaced, not merged: an edit without "body" clears the old
             // text. created_at is left alone, so the post keeps its place in paging.
             p->body = optText(call.json, "body");
             p->media = call.json["media"];
             p->updatedAt = world.content.stamp();
             postChanged(world, hub, channel, "channel_post_updated", p->id);
             return Reply::json(200, ChannelReplies(world, caller(call)).post(*p));
           }});

  api.add({"DELETE", "channels/posts/{postId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world, &hub, &store, readablePost](Call& call) {
             std::optional<Reply> refusal;
             ChannelPost* p = readablePost(call, refusal);
             if (!p) return *refusal;
             const Channel& channel = *channelNamed(world, p->channelId);
             if (!isOwner(channel, caller(call))) return Reply::error(403, "Удалять посты этого канала может только владелец");
             // The id is copied because p points into the vector being erased from and must not be
             // used afterwards. The channel reference stays good, as it belongs to world.channels.
             const std::string id = p->id;
             // The comments of the post remain in the store, but the comment routes look up the
             // post first and answer 404 from now on.
             std::erase_if(store.posts, [&](const ChannelPost& x) { return x.id == id; });
             postChanged(world, hub, channel, "channel_post_deleted", id);
             return Reply::noContent();
           }});

  api.add({"PUT", "channels/posts/{postId}/comments-enabled", Route::Auth::device, Route::Body::json,
           Shape::object({req("enabled", Shape::boolean())}), {}, {}, [&world, readablePost](Call& call) {
             std::optional<Reply> refusal;
             ChannelPost* p = readablePost(call, refusal);
             if (!p) return *refusal;
             // Turning comments on here does not override the channel: posting a comment requires
             // the post's flag and the channel's flag together.
             if (!isOwner(*channelNamed(world, p->channelId), caller(call))) return Reply::error(403, "Управлять комментариями может только владелец канала");
             p->commentsEnabled = call.json["enabled"].get<bool>();
             return Reply::json(200, Json{{"comments_enabled", p->commentsEnabled}});
           }});

  // Comments after `after`, oldest first, at most `limit`.
  api.add({"GET", "channels/posts/{postId}/comments", Route::Auth::device, Route::Body::none, std::nullopt, {},
           {QStringLiteral("limit"), QStringLiteral("after")}, [&world, &store, readablePost](Call& call) {
             std::optional<Reply> refusal;
             ChannelPost* p = readablePost(call, refusal);
             if (!p) return *refusal;
             const auto limit = decimalItem(call, QStringLiteral("limit"), 1, 100);
             if (!limit) return Reply::error(400, "limit must be a decimal from 1 to 100");
             const auto after = cursorItem(call, QStringLiteral("after"));
             if (!after) return Reply::error(400, "after must be percent-encoded (letters and digits only)");
             const ChannelReplies replies(world, caller(call));
             Json comments = Json::array();
             std::int64_t total = 0;
             // The loop does not stop at the limit, because total covers the live comments of the
             // whole post whatever the cursor. Deleted ones still take a place on the page: with
             // five comments, the second deleted, and limit 2, the reply holds the first two and
             // total is 4.
             for (const auto& c : store.comments) {
               if (c.postId != p->id) continue;
               if (!c.deleted) ++total;
               // Strictly later than the cursor, so passing the created_at of the last comment
               // received continues right behind it.
               if (*after && !(**after < c.createdAt)) continue;
               if (static_cast<std::int64_t>(comments.size()) < *limit) comments.push_back(replies.comment(c));
             }
             return Reply::json(200, Json{{"comments", comments}, {"comments_enabled", p->commentsEnabled}, {"total", total}});
           }});

  api.add({"POST", "channels/posts/{postId}/comments", Route::Auth::device, Route::Body::json,
           Shape::object({req("body", Shape::string()), opt("reply_to", Shape::string())}), {}, {},
           [&world, &hub, &store, readablePost](Call& call) {
             std::optional<Reply> refusal;
             ChannelPost* p = readablePost(call, refusal);
             if (!p) return *refusal;
             const Channel& channel = *channelNamed(world, p->channelId);
             // Anyone may read the comments of a public channel, but writing one takes membership.
             if (!isMember(channel, caller(call))) return Reply::error(403, "Подпишитесь на канал, чтобы оставлять комментарии");
             if (!channel.commentsEnabled || !p->commentsEnabled) return Reply::error(403, "Комментарии к этому посту выключены");
             ChannelComment comment;
             comment.id = text(world.newId("cc"));
             comment.postId = p->id;
             comment.authorId = caller(call);
             comment.body = call.json["body"].get<std::string>();
             if (comment.body.empty()) return Reply::error(400, "an empty comment");
             comment.replyTo = optText(call.json, "reply_to");
             if (comment.replyTo) {
               const ChannelComment* answered = store.comment(*comment.replyTo);
               // A reply has to stay within one post: an id that is unknown or belongs to a
               // comment under another post is refused.
               if (!answered || answered->postId != p->id) return Reply::error(400, "Комментарий, на который вы отвечаете, удалён");
             }
             comment.createdAt = world.content.stamp();
             const std::string postId = p->id;
             store.comments.push_back(std::move(comment));
             // Must follow the push_back, or the count sent to members would lack the new comment.
             commentsChanged(world, hub, channel, postId);
             return Reply::json(200, ChannelReplies(world, caller(call)).comment(store.comments.back()));
           }});

  api.add({"DELETE", "channels/comments/{commentId}", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [&world, &hub, &store](Call& call) {
             ChannelComment* c = store.comment(param(call, "commentId"));
             // Each lookup passes a null on to the next, so a non-null channel implies that the
             // comment and the post were found too. That is what makes p->id usable further down.
             const ChannelPost* p = c ? store.post(c->postId) : nullptr;
             const Channel* channel = p ? channelNamed(world, p->channelId) : nullptr;
             if (!c || !channel || !canRead(*channel, caller(call))) return Reply::error(404, "Комментарий не найден");
             // Two people may delete a comment: its author and the owner of the channel.
             if (c->authorId != caller(call) && !isOwner(*channel, caller(call)))
               return Reply::error(403, "Удалить можно только свой комментарий");
             // The comment is marked and not erased, so replies still find the one they answer and
             // the comment list keeps its entry.
             c->deleted = true;
             commentsChanged(world, hub, *channel, p->id);
             return Reply::noContent();
           }});

  for (const char* method : {"PUT", "DELETE"}) {
    // Wrapping the name in QByteArray compares the characters; comparing the bare pointers would
    // not. The flag is captured by value, so each of the two routes keeps its own.
    const bool like = QByteArray(method) == "PUT";
    api.add({method, "channels/comments/{commentId}/like", Route::Auth::device, Route::Body::none, std::nullopt, {},
             {}, [&world, &store, like](Call& call) {
               ChannelComment* c = store.comment(param(call, "commentId"));
               const ChannelPost* p = c ? store.post(c->postId) : nullptr;
               const Channel* channel = p ? channelNamed(world, p->channelId) : nullptr;
               if (!c || !channel || !canRead(*channel, caller(call))) return Reply::error(404, "Комментарий не найден");
               // Even without a body, a request that names a Content-Type is refused, and before
               // any like is changed.
               if (!call.header("content-type").isEmpty()) return Reply::error(400, "a like carries no Content-Type");
               if (like) {
                 c->likers.insert(caller(call));
               } else {
                 // Removing a like that was never given changes nothing and still answers with the
                 // current state of the comment.
                 c->likers.erase(caller(call));
               }
               return Reply::json(200, ChannelReplies(world, caller(call)).comment(*c));
             }});
  }

  api.add({"PUT", "channels/{channelId}/mute", Route::Auth::device, Route::Body::json,
           Shape::object({req("muted", Shape::boolean())}), {}, {}, [readable](Call& call) {
             std::optional<Reply> refusal;
             Channel* c = readable(call, refusal);
             if (!c) return *refusal;
             // Being able to read a public channel is not enough; the mute setting belongs to
             // members.
             if (!isMember(*c, caller(call))) return Reply::error(403, "Вы не подписаны на этот канал");
             if (call.json["muted"].get<bool>()) {
               c->muted.insert(call.device->userId);
             } else {
               c->muted.erase(call.device->userId);
             }
             return Reply::noContent();
           }});

  api.add({"POST", "channels/{channelId}/join", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [readable](Call& call) {
             std::optional<Reply> refusal;
             Channel* c = readable(call, refusal);
             if (!c) return *refusal;
             // A private channel is unreadable to non-members, so for them this route ends in 404
             // above and only public channels can be newly joined here.
             c->subscribers.insert(call.device->userId);
             return Reply::json(200, Json{{"status", "joined"}});
           }});

  api.add({"POST", "channels/{channelId}/leave", Route::Auth::device, Route::Body::none, std::nullopt, {}, {},
           [readable](Call& call) {
             std::optional<Reply> refusal;
             Channel* c = readable(call, refusal);
             if (!c) return *refusal;
             // The owner is refused before anything is erased, so the channel keeps its owner
             // among the subscribers.
             if (isOwner(*c, caller(call))) return Reply::error(409, "Владелец не может покинуть канал");
             c->subscribers.erase(call.device->userId);
             // The mute goes along with the membership, so someone who joins again starts unmuted.
             // For a reader who was not a member both erasures do nothing and the reply is still
             // 204.
             c->muted.erase(call.device->userId);
             return Reply::noContent();
           }});

  api.add({"POST", "channels/{channelId}/invites", Route::Auth::device, Route::Body::json,
           Shape::object({req("max_uses", Shape::literal(100))}), {}, {}, [&world, readable](Call& call) {
             std::optional<Reply> refusal;
             Channel* c = readable(call, refusal);
             if (!c) return *refusal;
             // Ordinary members are refused here as well, even in a public channel.
             if (!isOwner(*c, caller(call))) return Reply::error(403, "Приглашать в канал может только владелец");
             // The token opens the channel through the invite routes.
             const QString token = world.newId("inv");
             c->inviteTokens.insert(token);
             return Reply::json(200, Json{{"token", text(token)}, {"max_uses", 100}});
           }});
}

}  // namespace testserver
