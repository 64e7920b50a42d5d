/*
 * Presents the comments pane held by ChannelsState to QML and passes the user's actions back to
 * it. watch subscribes to the state, and refresh rebuilds the rows through rowOf and empties the
 * composer when the shown post changes. Sending, liking and deleting do not touch the rows: they
 * call ChannelsState, and the rows follow from its updated pane. Only the draft, the reply target
 * and the id of the shown post are kept here, so most getters start from pane() and must cope with
 * there being none.
 */
#include "PlimoMac/Views/Channels/CommentsPaneView.h"

#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/SessionEngine.h"
#include "PlimoModels/Stickers.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/Async.h"

namespace plimo {

namespace {

QString paneText(const std::string& text) { return QString::fromStdString(text); }

QString commentStateName(channelview::CommentState state) {
  switch (state) {
    case channelview::CommentState::failed: return QStringLiteral("failed");
    case channelview::CommentState::sending: return QStringLiteral("sending");
    case channelview::CommentState::deleted: return QStringLiteral("deleted");
    case channelview::CommentState::published: return QStringLiteral("published");
  }
  return {};
}

}  // namespace

// These role names must match the keys that rowOf fills in; a new role has to be added in both
// places.
CommentsPaneLogic::CommentsPaneLogic(QObject* parent)
    : StateView(parent),
      rows_({"id", "commentState", "authorName", "authorKey", "mine", "badge", "quoted", "quoteAuthor", "quoteText", "body",
             "time", "liked", "likeCount", "error"}) {}

void CommentsPaneLogic::watch(AppState& state) {
  follow(state.channels(), &ChannelsState::commentsPaneChanged);
  // Comments do not depend on the feed, but the preview of the post does. So a change in the feed
  // only announces changed and leaves the rows alone.
  follow(state.channels(), &ChannelsState::channelPostsChanged, &CommentsPaneLogic::changed);
  follow(state.session(), &SessionState::connectionChanged, &CommentsPaneLogic::connectionMoved);
}

void CommentsPaneLogic::connectionMoved() {
  // Reacts only to the move to online, and only with a pane open, to fetch comments missed while
  // the connection was down.
  if (state_ && open() && state_->session()->connection() == ConnectionState::online)
    spawn(this, [this](CancelToken) -> QCoro::Task<> { co_await state_->channels()->loadComments(); });
}

void CommentsPaneLogic::setChannelName(const QString& name) {
  if (name == channelName_) return;
  channelName_ = name;
  emit changed();
}

// Points into the state's own optional, so it must not be kept across a call that replaces or
// closes the pane. A non-null result also proves that state_ is set, which post() relies on.
const CommentsPane* CommentsPaneLogic::pane() const {
  return state_ && state_->channels()->commentsPane() ? &*state_->channels()->commentsPane() : nullptr;
}

void CommentsPaneLogic::refresh() {
  const CommentsPane* p = pane();
  QList<QVariantMap> rows;
  if (p)
    for (const ChannelCommentDTO& c : p->items) rows.append(rowOf(c));
  // Without a pane the list is set to no rows, so comments of a closed pane do not linger.
  rows_.setRows(rows);
  const std::string post = p ? p->postID : std::string();
  // A refresh for the same post keeps the draft, so a comment arriving while the user types does
  // not wipe the text. Closing turns the id from "p1" into an empty string, which differs, so
  // reopening "p1" starts empty too.
  if (post != shownPost_) {
    // Another post (or none): its own draft and reply start empty.
    shownPost_ = post;
    draft_.clear();
    replyTo_.reset();
    emit composerChanged();
  }
}

QString CommentsPaneLogic::postId() const { return pane() ? paneText(pane()->postID) : QString(); }

QString CommentsPaneLogic::title() const { return channelview::commentsTitle(pane() ? pane()->total : 0); }

// Searches the feed of the pane's channel and returns a copy. The result is empty when the feed
// has no such channel or does not hold the post, and the preview is then absent.
std::optional<ChannelPostDTO> CommentsPaneLogic::post() const {
  const CommentsPane* p = pane();
  if (!p) return std::nullopt;
  const auto& all = state_->channels()->channelPosts();
  const auto it = all.find(p->channelID);
  if (it == all.end()) return std::nullopt;
  for (const ChannelPostDTO& candidate : it->second)
    if (candidate.id() == p->postID) return candidate;
  return std::nullopt;
}

QString CommentsPaneLogic::previewTitle() const {
  const auto p = post();
  return p ? channelview::previewLines(*p).title : QString();
}

QString CommentsPaneLogic::previewSubtitle() const {
  const auto p = post();
  return p ? channelview::previewLines(*p).subtitle : QString();
}

QString CommentsPaneLogic::listState() const {
  const CommentsPane* p = pane();
  if (!p) return QStringLiteral("empty");
  // Existing comments come before the loading and failure flags, so a reload, even a failed one,
  // keeps the list on screen. The spinner and the failure show only while there is nothing to
  // list.
  if (!p->items.empty()) return QStringLiteral("list");
  if (p->loading) return QStringLiteral("spinner");
  return p->loadFailed ? QStringLiteral("failed") : QStringLiteral("empty");
}

bool CommentsPaneLogic::enabled() const { return pane() && pane()->enabled; }

QString CommentsPaneLogic::lastCommentId() const {
  const CommentsPane* p = pane();
  return p && !p->items.empty() ? paneText(p->items.back().id()) : QString();
}

bool CommentsPaneLogic::followsLast() const {
  const CommentsPane* p = pane();
  return p && !p->items.empty() && p->items.back().isLocal();
}

// Channel details may not be known yet; rightsOf then gets an empty optional and decides from
// that.
bool CommentsPaneLogic::canModerate() const {
  const CommentsPane* p = pane();
  if (!p || !state_) return false;
  const auto it = state_->channels()->channelDetails().find(p->channelID);
  const auto details = it == state_->channels()->channelDetails().end() ? std::nullopt : std::optional(it->second);
  return channelview::rightsOf(details).canModerateComments();
}

// Ids are compared without regard to case, so "AB12" matches "ab12". Until the sync engine exists,
// "me" stands for the user's own id. A comment without an author is never the user's.
bool CommentsPaneLogic::mine(const ChannelCommentDTO& comment) const {
  if (!comment.author_id) return false;
  const std::string self = state_ && state_->sync() ? state_->sync()->selfUserID() : std::string("me");
  return lowercased(*comment.author_id) == lowercased(self);
}

// Delivery errors are kept in the pane's failed map by comment id, not in the comment. The row,
// the menu and the like check therefore all look them up here before asking for the comment's
// state.
std::optional<std::string> CommentsPaneLogic::errorOf(const ChannelCommentDTO& comment) const {
  const CommentsPane* p = pane();
  if (!p) return std::nullopt;
  const auto it = p->failed.find(comment.id());
  return it == p->failed.end() ? std::nullopt : std::optional(it->second);
}

QVariantMap CommentsPaneLogic::rowOf(const ChannelCommentDTO& c) const {
  const auto error = errorOf(c);
  const auto badge = channelview::badgeText(c.author_badge);
  // A date that does not parse shows the current time instead of leaving the row without one.
  const Date date = SyncEngine::parseISO(c.created_at)
                        .value_or(Date::sinceUnixEpoch(appClock().wallNow().toMSecsSinceEpoch() / 1000.0));
  const auto key = state_ ? state_->channels()->avatarKey(c.author_id) : std::nullopt;
  // A quote is announced only when both the replied-to id and its author are known. Other missing
  // fields get neutral values, such as a dash for the name and 0 for the likes, so each role has a
  // value.
  return {{"id", paneText(c.id())},
          {"commentState", commentStateName(channelview::commentState(c, error))},
          {"authorName", paneText(c.author_name.value_or("—"))},
          {"authorKey", paneText(key.value_or(""))},
          {"mine", mine(c)},
          {"badge", badge.value_or(QString())},
          {"quoted", c.reply_to.has_value() && c.reply_to_author.has_value()},
          {"quoteAuthor", paneText(c.reply_to_author.value_or(""))},
          {"quoteText", channelview::quoteText(c.reply_to_body)},
          {"body", paneText(c.body.value_or(""))},
          {"time", Format::clock(date)},
          {"liked", c.liked_by_me.value_or(false)},
          {"likeCount", static_cast<qint64>(c.like_count.value_or(0))},
          {"error", paneText(error.value_or(""))}};
}

void CommentsPaneLogic::setDraft(const QString& draft) {
  // An unchanged text emits nothing, which keeps a two-way binding with the text field from
  // looping.
  if (draft == draft_) return;
  draft_ = draft;
  emit composerChanged();
}

QString CommentsPaneLogic::replyTitle() const {
  return replyTo_ ? QStringLiteral("Ответ ") + paneText(replyTo_->author_name.value_or("")) : QString();
}

QString CommentsPaneLogic::replyText() const {
  if (!replyTo_) return {};
  const std::string body = replyTo_->body.value_or("");
  // A sticker's body is not meant for reading, so a fixed preview text replaces it; other bodies
  // go through PackEmoji::plain.
  if (StickerMessage::isPreview(body)) return paneText(std::string(StickerMessage::preview));
  return paneText(PackEmoji::plain(body));
}

// Changes with the post and with the reply target: "p1|" without a reply, "p1|c7" when replying to
// comment "C7".
QString CommentsPaneLogic::focusToken() const {
  return postId() + QLatin1Char('|') + (replyTo_ ? paneText(lowercased(replyTo_->comment_id)) : QString());
}

void CommentsPaneLogic::appear() {
  if (!state_ || !open()) return;
  spawn(this, [this](CancelToken) -> QCoro::Task<> { co_await state_->channels()->loadComments(); });
}

void CommentsPaneLogic::retry() { appear(); }

void CommentsPaneLogic::close() {
  // The draft and the reply are not cleared here; refresh does that once it finds no pane.
  if (state_) state_->channels()->setCommentsPane(std::nullopt);
}

void CommentsPaneLogic::send() {
  if (!state_ || !canSend()) return;
  // The reply target is handed over before it is reset. The text is not given back on failure: a
  // failed comment stays in the list with its error, and the "retry" and "discard" actions deal
  // with it.
  state_->channels()->sendComment(draft_.toStdString(), replyTo_);
  draft_.clear();
  replyTo_.reset();
  emit composerChanged();
}

void CommentsPaneLogic::escape() {
  if (replyTo_) cancelReply();
  else close();
}

void CommentsPaneLogic::cancelReply() {
  replyTo_.reset();
  emit composerChanged();
}

// The pointer leads into the pane's list and holds only until that list changes. An id that is no
// longer there gives null, which callers treat as nothing to do.
const ChannelCommentDTO* CommentsPaneLogic::commentById(const QString& id) const {
  const CommentsPane* p = pane();
  if (!p) return nullptr;
  const std::string wanted = id.toStdString();
  for (const ChannelCommentDTO& c : p->items)
    if (c.id() == wanted) return &c;
  return nullptr;
}

QVariantList CommentsPaneLogic::commentMenu(const QString& commentId) const {
  QVariantList items;
  const ChannelCommentDTO* c = commentById(commentId);
  if (!c) return items;
  for (const channelview::MenuItem& item :
       channelview::commentMenu(*c, errorOf(*c), enabled(), canModerate() || mine(*c)))
    items.append(QVariantMap{{"action", QString::fromStdString(item.action)},
                             {"title", item.title},
                             {"destructive", item.destructive},
                             {"dividerBefore", item.dividerBefore}});
  return items;
}

void CommentsPaneLogic::runCommentAction(const QString& commentId, const QString& action) {
  const ChannelCommentDTO* found = commentById(commentId);
  if (!found || !state_) return;
  // A copy, because the calls below may change the list that found points into. The reply target
  // also needs a comment of its own that outlives this call.
  const ChannelCommentDTO c = *found;
  if (action == QLatin1String("retry")) {
    state_->channels()->deliverComment(c);
  } else if (action == QLatin1String("discard")) {
    state_->channels()->discardComment(c);
  } else if (action == QLatin1String("reply")) {
    // Comments may have been switched off after the menu opened, so this is checked again before a
    // reply begins.
    if (!enabled()) return;
    replyTo_ = c;
    emit composerChanged();
  } else if (action == QLatin1String("copy")) {
    if (AppPlatform* platform = state_->environment().platform) platform->copyText(c.body.value_or(""));
  } else if (action == QLatin1String("delete")) {
    if (canModerate() || mine(c)) state_->channels()->deleteComment(c);
  }
}

void CommentsPaneLogic::toggleLike(const QString& commentId) {
  const ChannelCommentDTO* c = commentById(commentId);
  if (!c || !state_) return;
  // Comments still sending, failed or deleted cannot be liked; a double click on one does nothing.
  if (channelview::commentState(*c, errorOf(*c)) != channelview::CommentState::published) return;
  state_->channels()->toggleCommentLike(*c);
}

}  // namespace plimo
