// The comments pane of one channel post: loading every comment in pages,
// pending comments that show at once and are confirmed, retried or discarded,
// deletion, likes, switching a post's comments on and off, and the live
// comment-count event with its delayed reload.
//
// Results that arrive for a pane that was closed, or that shows another post
// by then, are dropped.

#include "PlimoMac/State/ChannelsState.h"

#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/ChannelLists.h"

#include <QDateTime>

#include <algorithm>

namespace plimo {

namespace {


// The latest distinct authors of the comments, newest first, at most three.
std::vector<ChannelCommenterDTO> latestCommenters(const std::vector<ChannelCommentDTO>& comments) {
  std::vector<ChannelCommenterDTO> commenters;
  std::set<std::string> seen;
  // Walking from the back gives the newest comment first, so each author's name and avatar hash
  // come from their latest comment.
  for (auto it = comments.rbegin(); it != comments.rend() && commenters.size() < 3; ++it) {
    // A deleted comment, or one without an author, is passed over; its author can still enter
    // through an older comment that stands.
    if (!it->author_id || it->deleted.value_or(false)) continue;
    // The set holds lower-cased ids: comments by "AB", "ab" and "cd" give two commenters, not
    // three.
    if (!seen.insert(lowercased(*it->author_id)).second) continue;
    commenters.push_back(ChannelCommenterDTO{*it->author_id, it->author_name, it->author_avatar_hash});
  }
  return commenters;
}

}  // namespace

QCoro::Task<> ChannelsState::loadComments() {
  // The coroutine holds its own reference, so the client outlives every await below.
  const std::shared_ptr<APIClient> api = app_.api();
  if (!api || !commentsPane_) co_return;
  // The slice may be destroyed while a request is in flight. The pointer then turns null, and it
  // is tested after each await before a member is touched.
  QPointer<ChannelsState> self(this);
  // Copied, because the pane may be closed or replaced between two pages.
  const std::string postID = commentsPane_->postID;
  const std::string channelID = commentsPane_->channelID;
  const auto stillShown = [this, &self, &postID] { return self && commentsPane_ && commentsPane_->postID == postID; };

  // Pages gather here and reach the pane only once all have arrived; a failure on a later page
  // drops the earlier ones too.
  std::vector<ChannelCommentDTO> collected;
  std::optional<bool> enabled;
  std::optional<std::int64_t> total;
  try {
    for (int page = 0; page < kCommentPages; ++page) {
      std::optional<std::string> cursor;
      // The first request has no cursor; each later one continues from the creation time of the
      // last comment received.
      if (!collected.empty()) cursor = collected.back().created_at;
      ChannelCommentsDTO reply = co_await api->channelComments(postID, cursor);
      if (!self) co_return;
      // The switch and the total are taken from the first page; later pages only add comments.
      if (page == 0) {
        enabled = reply.comments_enabled;
        total = reply.total;
      }
      // A page below 100 is the last one: 250 comments arrive as 100, 100 and 50, while exactly
      // 200 need a third, empty page to end the loop.
      const bool last = reply.comments.size() < static_cast<std::size_t>(kCommentPage);
      collected.insert(collected.end(), reply.comments.begin(), reply.comments.end());
      if (last) break;
    }
  } catch (const std::exception&) {
    if (!stillShown()) co_return;
    CommentsPane pane = *commentsPane_;
    pane.loading = false;
    // Failure is flagged only when there is nothing to show; a failed refresh keeps the comments
    // already in the pane.
    pane.loadFailed = pane.items.empty();
    setCommentsPane(std::move(pane));
    co_return;
  }
  if (!stillShown()) co_return;

  for (const ChannelCommentDTO& comment : collected)
    app_.environment().avatars->registerHash("peer:" + comment.author_id.value_or(""), comment.author_avatar_hash);
  // Copied anew after the awaits, so that a comment sent while the pages were loading takes part
  // in the merge.
  CommentsPane pane = *commentsPane_;
  pane.items = ChannelLists::merged(pane.items, collected);
  pane.enabled = enabled.value_or(true);
  // A reply without a total falls back to the number of comments loaded.
  pane.total = total.value_or(static_cast<std::int64_t>(collected.size()));
  pane.loading = false;
  pane.loadFailed = false;
  // Read out before the pane is moved away; the feed's post below gets the same number.
  const std::int64_t newTotal = pane.total;
  setCommentsPane(std::move(pane));

  if (const auto it = channelPosts_.find(channelID); it != channelPosts_.end()) {
    for (ChannelPostDTO& post : it->second) {
      // The pane's post id must already be lower-cased, or no post in the feed matches.
      if (lowercased(post.post_id) != postID) continue;
      post.comment_count = newTotal;
      post.commenters = latestCommenters(collected);
      // The post was changed in place, without the setter, so the signal is sent by hand. The loop
      // ends right after it, since a slot may alter the feed.
      emit channelPostsChanged();
      break;
    }
  }
}

void ChannelsState::sendComment(const std::string& text, const std::optional<ChannelCommentDTO>& replyTo) {
  const std::string body = trimmed(text, TrimSet::whitespacesAndNewlines);
  if (body.empty() || !commentsPane_) return;
  // The same fallback as in avatarKey, so a pending comment resolves to the user's own avatar with
  // or without the sync engine.
  const std::string author = app_.sync() ? lowercased(app_.sync()->selfUserID()) : std::string("me");
  const std::string now = app_.environment().clock->wallNow().toUTC().toString(Qt::ISODate).toStdString();
  // The prefix marks a comment the server does not know yet; toggleCommentLike refuses such ids.
  // The replied-to name and text are kept in this local copy, while deliver sends only the
  // replied-to id.
  ChannelCommentDTO pending("local-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
                            commentsPane_->postID, author, app_.session()->selfDisplayName(), body,
                            replyTo ? std::optional<std::string>(replyTo->comment_id) : std::nullopt,
                            replyTo ? replyTo->author_name : std::nullopt, replyTo ? replyTo->body : std::nullopt,
                            now);
  pending.author_avatar_hash = app_.environment().avatars->hashFor("me");
  CommentsPane pane = *commentsPane_;
  // The total stays as it is until deliver has the server's answer.
  pane.items.push_back(pending);
  setCommentsPane(std::move(pane));
  deliverComment(pending);
}

// Serves the first send and a retry alike: the old failure mark goes before the new attempt
// starts.
void ChannelsState::deliverComment(ChannelCommentDTO comment) {
  if (commentsPane_) {
    CommentsPane pane = *commentsPane_;
    pane.failed.erase(comment.id());
    setCommentsPane(std::move(pane));
  }
  if (!app_.api()) return;
  spawn(this, [this, comment = std::move(comment)](CancelToken) -> QCoro::Task<> { co_await deliver(comment); });
}

QCoro::Task<> ChannelsState::deliver(ChannelCommentDTO pending) {
  const std::shared_ptr<APIClient> api = app_.api();
  if (!api) co_return;
  QPointer<ChannelsState> self(this);
  try {
    std::string body;
    if (pending.body) body = *pending.body;
    const ChannelCommentDTO published = co_await api->addChannelComment(pending.post_id, body, pending.reply_to);
    if (!self || !commentsPane_ || commentsPane_->postID != pending.post_id) co_return;
    CommentsPane pane = *commentsPane_;
    // A reload may have brought the comment in before this reply, and its total then counts it
    // already. With a total of 7, the reply raises it to 8; if a reload has set 8, it stays 8.
    // This must be checked before the published comment takes the pending one's place.
    const bool known = std::any_of(pane.items.begin(), pane.items.end(),
                                   [&published](const ChannelCommentDTO& c) { return c.id() == published.id(); });
    if (!known) ++pane.total;
    pane.items = ChannelLists::confirming(pane.items, pending.id(), published);
    setCommentsPane(std::move(pane));
  } catch (const std::exception& error) {
    if (!self) co_return;
    const std::string reason = texts::describe(error);
    if (commentsPane_) {
      CommentsPane pane = *commentsPane_;
      pane.failed[pending.id()] = reason;
      setCommentsPane(std::move(pane));
    }
    app_.navigation()->showToast(Toast{.title = "Не отправилось", .subtitle = reason, .problem = true});
  }
}

void ChannelsState::discardComment(const ChannelCommentDTO& comment) {
  if (!commentsPane_) return;
  // The argument may refer to an item of the current pane, so it is read in full before
  // setCommentsPane replaces that pane. The total needs no change, as a pending comment was never
  // counted.
  CommentsPane pane = *commentsPane_;
  const std::string id = comment.id();
  std::erase_if(pane.items, [&id](const ChannelCommentDTO& c) { return c.id() == id; });
  pane.failed.erase(id);
  setCommentsPane(std::move(pane));
}

void ChannelsState::deleteComment(const ChannelCommentDTO& comment) {
  // The id is captured by value, since the caller's comment may be gone by the time the request
  // runs.
  spawn(this, [this, api = app_.api(), commentID = comment.comment_id](CancelToken) -> QCoro::Task<> {
    QPointer<ChannelsState> self(this);
    if (api) {
      try {
        co_await api->deleteChannelComment(commentID);
      } catch (const std::exception& error) {
        if (self)
          app_.navigation()->showToast(
              Toast{.title = "Комментарий не удалён", .subtitle = texts::describe(error), .problem = true});
        co_return;
      }
    }
    // The row is not removed locally; the pane changes through a reload once the server has
    // accepted the deletion.
    if (self) co_await loadComments();
  });
}

void ChannelsState::toggleCommentLike(ChannelCommentDTO comment) {
  if (comment.deleted.value_or(false) || comment.comment_id.starts_with("local-")) return;
  // A missing flag counts as not liked, so the first toggle sets the like.
  const bool liked = !comment.liked_by_me.value_or(false);
  // Finds the comment by id on every call, because the pane may have changed since the last one;
  // if the comment is no longer there, nothing happens.
  const auto putInPane = [this](const ChannelCommentDTO& copy) {
    if (!commentsPane_) return;
    CommentsPane pane = *commentsPane_;
    for (ChannelCommentDTO& item : pane.items) {
      if (item.id() != copy.id()) continue;
      item = copy;
      setCommentsPane(std::move(pane));
      // The loop must not go on: the items it walks were moved out with the pane.
      return;
    }
  };
  // The like shows at once. `comment` itself stays unchanged and becomes `before`, the state to
  // return to if the request fails.
  putInPane(comment.withLike(liked));
  if (!app_.api()) return;
  spawn(this, [this, api = app_.api(), before = std::move(comment), liked, putInPane](CancelToken) -> QCoro::Task<> {
    QPointer<ChannelsState> self(this);
    try {
      const ChannelCommentDTO updated = co_await api->likeChannelComment(before.comment_id, liked);
      if (self) putInPane(updated);
    } catch (const std::exception&) {
      if (!self) co_return;
      putInPane(before);
      app_.navigation()->showToast(Toast{.title = "Не удалось поставить лайк. Проверьте связь.", .problem = true});
    }
  });
}

void ChannelsState::setPostComments(const ChannelPostDTO& post, bool enabled) {
  // The channel id is lower-cased here because the reload works with the feed's keys.
  spawn(this, [this, api = app_.api(), postID = post.post_id, channel = lowercased(post.channel_id),
               enabled](CancelToken) -> QCoro::Task<> {
    QPointer<ChannelsState> self(this);
    if (api) {
      try {
        co_await api->setChannelPostComments(postID, enabled);
      } catch (const std::exception& error) {
        if (self)
          app_.navigation()->showToast(Toast{
              .title = "Не удалось изменить комментарии", .subtitle = texts::describe(error), .problem = true});
        // A refusal leaves the feed as it was, without a reload.
        co_return;
      }
    }
    if (self) co_await loadChannel(channel, false);
  });
}

void ChannelsState::channelCommentsChanged(const Json& payload) {
  const auto rawChannel = json::stringMember(payload, "channel_id");
  if (!rawChannel) return;
  const std::string channel = lowercased(*rawChannel);
  // The count in the feed is updated at once, ahead of the delayed reload, and is signalled only
  // when setCommentCount reports a change.
  if (const auto it = channelPosts_.find(channel); it != channelPosts_.end())
    if (ChannelLists::setCommentCount(it->second, payload)) emit channelPostsChanged();

  // A burst of events gives one reload after the last of them.
  commentsReload_.cancel();
  // Events at 0, 100 and 200 ms leave one job, which reloads at about 500 ms.
  commentsReload_ = spawn(this, [this, channel](CancelToken cancel) -> QCoro::Task<> {
    QPointer<ChannelsState> self(this);
    Clock& clock = *app_.environment().clock;
    const bool slept = co_await sleep(kCommentsReloadDelay, cancel, clock);
    // The last point where a newer event can stop this run; the loads below do not look at the
    // token.
    if (!slept || !self || cancel.isCancelled()) co_return;
    // The pane and the selected thread are checked separately, and only after the delay, so what
    // is open by then decides what is loaded.
    if (commentsPane_ && commentsPane_->channelID == channel) co_await loadComments();
    if (!self) co_return;
    if (app_.navigation()->selectedThreadID() == ThreadID("channel:" + channel)) co_await loadChannel(channel, false);
  });
}

std::optional<std::string> ChannelsState::avatarKey(const std::optional<std::string>& user) const {
  if (!user) return std::nullopt;
  // Both ids are lower-cased before comparing: with own id "AB12", the user "ab12" gives "me" and
  // "CD34" gives "peer:cd34".
  const std::string id = lowercased(*user);
  const std::string self = app_.sync() ? lowercased(app_.sync()->selfUserID()) : std::string("me");
  if (id == self) return std::string("me");
  return "peer:" + id;
}

}  // namespace plimo
