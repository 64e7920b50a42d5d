/*
 * Turns the application state of one channel into what its screen shows, and turns the screen's
 * gestures into operations on that state. State signals wired in watch() lead to refresh(), which
 * takes the channel id out of the thread id, rebuilds the feed rows and asks for a scroll when the
 * newest post has changed. Getters look their values up afresh, so the object itself keeps just
 * flags for paging, focus and the composer. Loading runs in coroutines started by appear(), a
 * reconnect, a linked post or the paging sentinel, and each checks that the screen still exists
 * before touching it after a wait.
 */
#include "PlimoMac/Views/Channels/ChannelScreen.h"

#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/Views/Channels/ChannelFiles.h"
#include "PlimoMac/Views/Conversation/MessageRuns.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/Async.h"

namespace plimo {

namespace {

// refresh() strips this prefix to get the channel id, and rowOf() puts it back in front of a
// post's lowercased channel id.
constexpr std::string_view kChannelThreadPrefix = "channel:";

QString screenText(const std::string& text) { return QString::fromStdString(text); }

// The clock counts milliseconds and Date takes seconds, so 1500 ms becomes 1.5; dividing as double
// keeps the fraction.
Date screenNow() { return Date::sinceUnixEpoch(static_cast<double>(appClock().wallNow().toMSecsSinceEpoch()) / 1000.0); }

// A post's time; now when its text does not read as a date.
Date postDate(const ChannelPostDTO& post) { return SyncEngine::parseISO(post.created_at).value_or(screenNow()); }

// feed() returns a reference, so the empty case needs a vector that outlives the call; a local one
// would dangle.
const std::vector<ChannelPostDTO>& emptyChannelFeed() {
  static const std::vector<ChannelPostDTO> none;
  return none;
}

}  // namespace

// The role names must match the keys of the map rowOf() returns; a key added in one place has to
// be added in the other.
ChannelScreenLogic::ChannelScreenLogic(QObject* parent)
    : ThreadView(parent),
      rows_({"id", "daySeparator", "body", "tiles", "single", "ratio", "files", "polls", "reactions", "viewText",
             "edited", "time", "section", "commentsLabel", "commenters", "locked", "threadId"},
            [this](const ChannelPostDTO& post, const ChannelPostDTO* previous) { return rowOf(post, previous); }) {
  // Leftover copies of an earlier run go before anything is staged in this one.
  static const bool swept = [] {
    // A static's initializer runs once per process, here with the first screen built. Later
    // screens skip the sweep, so it cannot hit copies staged in the meantime.
    channelfiles::sweepLeftovers();
    return true;
  }();
  (void)swept;
}

// Going through disappear() also covers a screen destroyed while still shown; after an earlier
// disappear() the second call changes nothing more.
ChannelScreenLogic::~ChannelScreenLogic() {
  disappear();
  // The composer's files go with the screen; staged copies would have no one
  // to send them.
  for (const QString& path : files_) channelfiles::removeStaged(path);
}

// Channel details are followed twice: once for the header's properties, and once to remake the
// rows, because rowOf() reads the channel's comments switch from them and the posts themselves
// have not changed.
void ChannelScreenLogic::watch(AppState& state) {
  ChannelsState* channels = state.channels();
  for (auto signal : {&ChannelsState::channelThreadsChanged, &ChannelsState::channelInfoChanged,
                      &ChannelsState::channelDetailsChanged})
    follow(channels, signal, &ChannelScreenLogic::changed);
  follow(state.names(), &NamesState::verifiedChanged, &ChannelScreenLogic::changed);
  follow(channels, &ChannelsState::channelPostsChanged);
  // The comments section of every post follows the channel's own switch.
  follow(channels, &ChannelsState::channelDetailsChanged, [this] { rows_.remakeAll(); });
  follow(channels, &ChannelsState::commentsPaneChanged, [this] {
    emit changed();
    emit composerChanged();
  });
  follow(channels, &ChannelsState::focusPostChanged, &ChannelScreenLogic::onFocusPostChanged);
  follow(state.session(), &SessionState::connectionChanged, &ChannelScreenLogic::onConnectionChanged);
}

// Gives a copy, or nothing while the channel is not in the thread list. Without a thread,
// verified, muted and pinned read false, and the mute, pin and leave actions do nothing.
std::optional<ChatThread> ChannelScreenLogic::thread() const {
  if (!state_) return std::nullopt;
  for (const ChatThread& t : state_->channels()->channelThreads())
    if (t.id.rawValue() == threadId().toStdString()) return t;
  return std::nullopt;
}

std::optional<ChannelDetailsDTO> ChannelScreenLogic::details() const {
  if (!state_) return std::nullopt;
  const auto& all = state_->channels()->channelDetails();
  const auto it = all.find(channelID_);
  return it == all.end() ? std::nullopt : std::optional(it->second);
}

// The reference points into the state's own map, so it must not be kept across a co_await;
// loadOlderTask() calls feed() again after its load for that reason.
const std::vector<ChannelPostDTO>& ChannelScreenLogic::feed() const {
  if (!state_) return emptyChannelFeed();
  const auto& all = state_->channels()->channelPosts();
  const auto it = all.find(channelID_);
  return it == all.end() ? emptyChannelFeed() : it->second;
}

// ---- header and dock ----

QString ChannelScreenLogic::title() const {
  // Falls back from the thread to the details, then to the channel info, and ends with an empty
  // title.
  if (const auto t = thread()) return screenText(t->title);
  if (const auto d = details()) return screenText(d->name);
  if (state_)
    if (const auto it = state_->channels()->channelInfo().find(channelID_);
        it != state_->channels()->channelInfo().end())
      return screenText(it->second.name);
  return {};
}

QString ChannelScreenLogic::subscribers() const {
  std::int64_t count = 0;
  if (const auto d = details()) {
    // Loaded details win even with a count of 0; the channel info is consulted only when there are
    // no details, and with neither the count is 0.
    count = d->subscriber_count;
  } else if (state_) {
    if (const auto it = state_->channels()->channelInfo().find(channelID_);
        it != state_->channels()->channelInfo().end())
      count = it->second.subscriber_count;
  }
  return channelview::subscribersText(count);
}

bool ChannelScreenLogic::verified() const {
  const auto t = thread();
  return state_ && t && state_->names()->isVerified(*t);
}

bool ChannelScreenLogic::muted() const {
  const auto t = thread();
  return t && t->isMuted;
}

bool ChannelScreenLogic::pinned() const {
  const auto t = thread();
  return t && t->isPinned;
}

bool ChannelScreenLogic::isMember() const {
  // An explicit answer in the details decides, false included. When they are absent or silent,
  // having an entry in the channel info counts as membership.
  if (const auto d = details(); d && d->already_member) return *d->already_member;
  return state_ && state_->channels()->channelInfo().count(channelID_) > 0;
}

QString ChannelScreenLogic::description() const {
  const auto d = details();
  return d && d->description ? screenText(*d->description) : QString();
}

bool ChannelScreenLogic::showsDescriptionCard() const {
  // The limit is the one showsSentinel() uses, so the two never show together: 49 posts allow the
  // card, 50 bring the sentinel.
  return !description().isEmpty() && feed().size() < kSentinelPosts;
}

bool ChannelScreenLogic::commentsOpen() const {
  // The pane is held by the shared state and may belong to another channel, hence the comparison
  // of ids.
  return state_ && state_->channels()->commentsPane() && state_->channels()->commentsPane()->channelID == channelID_;
}

QString ChannelScreenLogic::commentsPostId() const {
  return commentsOpen() ? screenText(state_->channels()->commentsPane()->postID) : QString();
}

void ChannelScreenLogic::setDropTargeted(bool value) {
  if (value == dropTargeted_) return;
  dropTargeted_ = value;
  emit dropTargetedChanged();
}

void ChannelScreenLogic::toggleMuted() {
  if (const auto t = thread(); state_ && t) state_->chatList()->setMuted(t->id, !t->isMuted);
}

void ChannelScreenLogic::copyInvite() {
  if (state_) state_->channels()->copyChannelInvite(channelID_);
}

void ChannelScreenLogic::togglePinned() {
  if (const auto t = thread(); state_ && t) state_->chatList()->setPinned(t->id, !t->isPinned);
}

void ChannelScreenLogic::leave() {
  if (const auto t = thread(); state_ && t) state_->channels()->leaveChannel(*t);
}

void ChannelScreenLogic::join() {
  // Needs just the channel id, unlike leave(), so it works for a channel that has no thread in the
  // list.
  if (state_) state_->channels()->joinChannel(channelID_);
}

// ---- lifetime ----

void ChannelScreenLogic::appear(QObject* window) {
  (void)window;
  // A repeated call does nothing. Without a state the flag stays false, so a later call can still
  // start the screen.
  if (appeared_ || !state_) return;
  appeared_ = true;
  if (!pasteFilter_) installPasteFilter();
  spawn(this, [this](CancelToken) -> QCoro::Task<> {
    // The screen may be destroyed while the load waits, so the guard is tested before any member
    // is read. The link is followed after the load; a link set before the screen appeared is
    // picked up here, since onFocusPostChanged() ignores it until then.
    QPointer<ChannelScreenLogic> self(this);
    co_await state_->channels()->loadChannel(channelID_, false);
    if (!self || !state_) co_return;
    co_await focusLinkedPost();
  });
}

void ChannelScreenLogic::disappear() {
  // The filter goes before the early return, so it is removed even if appeared_ is already false.
  removePasteFilter();
  if (!appeared_) return;
  appeared_ = false;
  // A comments pane never outlives its channel's screen.
  if (commentsOpen()) state_->channels()->setCommentsPane(std::nullopt);
}

void ChannelScreenLogic::onConnectionChanged() {
  // Reloads on the change to online while the screen is shown; other connection states are
  // ignored.
  if (!state_ || !appeared_ || state_->session()->connection() != ConnectionState::online) return;
  spawn(this, [this](CancelToken) -> QCoro::Task<> { co_await state_->channels()->loadChannel(channelID_, false); });
}

// ---- feed ----

QVariantMap ChannelScreenLogic::rowOf(const ChannelPostDTO& post, const ChannelPostDTO* previous) const {
  const Date date = postDate(post);
  const std::optional<Date> previousDate = previous ? SyncEngine::parseISO(previous->created_at) : std::nullopt;
  // A separator stands before the first post, before a post of another day, and after a post whose
  // date cannot be read, because the previous date gets no fallback to now.
  const bool separator = !previousDate || !conversation::sameDay(*previousDate, date);
  const channelview::PostParts parts = channelview::splitMedia(post);
  const channelview::Mosaic mosaic = channelview::mosaicOf(parts.visual);

  QVariantList tiles;
  // Indexes count within the visual list, which is what openAttachment() expects with `visual`
  // true. The last tile carries the hidden count: with 4 shown and 3 hidden, tile 3 gets 3 and
  // tiles 0 to 2 get 0.
  for (int i = 0; i < mosaic.shown; ++i) {
    const ChannelMediaDTO& item = parts.visual[static_cast<std::size_t>(i)];
    tiles.append(QVariantMap{{"index", i},
                             {"blobId", screenText(item.id.value_or(""))},
                             {"video", ChannelsState::isVideo(item)},
                             {"extra", i == mosaic.shown - 1 ? mosaic.hidden : 0}});
  }
  QVariantList files;
  // These indexes count within the file rows, separately from the tiles, so a tile and a file row
  // can both have index 0.
  for (std::size_t i = 0; i < parts.others.size(); ++i) {
    const ChannelMediaDTO& item = parts.others[i];
    files.append(QVariantMap{{"index", static_cast<int>(i)},
                             {"name", screenText(item.file_name.value_or("Файл"))},
                             {"detail", channelview::fileDetailText(item.byte_size, item.duration_ms)},
                             {"audio", item.mime && item.mime->starts_with("audio/")}});
  }
  QVariantList polls;
  for (const ChatPoll& poll : parts.polls) {
    QVariantList options;
    for (const auto& o : poll.options) options.append(QVariantMap{{"id", screenText(o.id)}, {"label", screenText(o.label)}});
    polls.append(QVariantMap{{"pollId", screenText(poll.pollID)},
                             {"question", screenText(poll.question)},
                             {"mode", screenText(poll.mode)},
                             {"options", options}});
  }
  QVariantList reactions;
  for (const ChannelReactionDTO& r : post.reactions.value_or(std::vector<ChannelReactionDTO>{}))
    reactions.append(QVariantMap{{"emoji", screenText(r.emoji)}, {"count", static_cast<qint64>(r.count)},
                                 {"mine", r.reacted_by_me.value_or(false)}});
  QVariantList commenters;
  const auto people = post.commenters.value_or(std::vector<ChannelCommenterDTO>{});
  // At most the first three commenters are passed on, in the order the post lists them.
  for (std::size_t i = 0; i < people.size() && i < 3; ++i) {
    const auto key = state_ ? state_->channels()->avatarKey(people[i].user_id) : std::nullopt;
    commenters.append(QVariantMap{{"userId", screenText(people[i].user_id)},
                                  {"title", screenText(people[i].display_name.value_or("?"))},
                                  {"key", screenText(key.value_or(""))}});
  }
  const auto d = details();
  // Comments count as switched on until the details are loaded and say otherwise.
  const bool channelComments = !d || d->comments_enabled.value_or(true);
  const channelview::CommentsSection section = channelview::commentsSection(post, channelComments);

  // A missing view count gives an empty text, while a count of 0 still gives one. `locked` is true
  // only for an explicit false: an unset optional does not equal false.
  return {{"id", screenText(post.id())},
          {"daySeparator", separator ? Format::daySeparator(date) : QString()},
          {"body", screenText(post.body.value_or(""))},
          {"tiles", tiles},
          {"single", mosaic.shown == 1},
          {"ratio", mosaic.ratio},
          {"files", files},
          {"polls", polls},
          {"reactions", reactions},
          {"viewText", post.view_count ? channelview::viewCountText(*post.view_count) : QString()},
          {"edited", post.updated_at.has_value()},
          {"time", Format::clock(date)},
          {"section", section == channelview::CommentsSection::row   ? QStringLiteral("row")
                      : section == channelview::CommentsSection::off ? QStringLiteral("off")
                                                                     : QStringLiteral("none")},
          {"commentsLabel", channelview::commentsRowLabel(post)},
          {"commenters", commenters},
          {"locked", post.comments_enabled == false},
          {"threadId", screenText(std::string(kChannelThreadPrefix) + lowercased(post.channel_id))}};
}

void ChannelScreenLogic::rebuildRows() { rows_.setPosts(&feed()); }

void ChannelScreenLogic::refresh() {
  const std::string raw = threadId().toStdString();
  // The id is set before the rows are rebuilt because feed() looks posts up by it. "channel:abc"
  // gives "abc"; a thread id without the prefix gives an empty id.
  channelID_ = raw.starts_with(kChannelThreadPrefix) ? raw.substr(kChannelThreadPrefix.size()) : std::string();
  rebuildRows();
  const auto& list = feed();
  const std::string last = list.empty() ? std::string() : list.back().id();
  // Comparing the last post's id leaves the scroll alone when older posts are added at the front.
  // The first filled feed jumps to the bottom, later new posts glide; a feed that empties resets
  // this, so its next fill jumps again.
  if (last != lastPostID_) {
    const bool glide = !lastPostID_.empty();
    lastPostID_ = last;
    // A focus that runs keeps the feed on its post.
    if (!last.empty() && scrollTarget_.isEmpty()) emit bottomWanted(glide);
  }
  // Announced once per thread id, so ordinary state changes do not make QML reread the composer.
  if (composerThread_ != threadId()) {
    composerThread_ = threadId();
    emit composerChanged();
  }
}

void ChannelScreenLogic::scrolledToBottom() {
  // A scroll made while a linked post holds the feed does not restart the paging wait, nor does
  // one in an empty feed.
  if (!scrollTarget_.isEmpty() || feed().empty()) return;
  pagingReady_ = false;
  emit feedFlagsChanged();
  // Each scroll outdates the timers armed before it. With scrolls at 0 and 200 ms, the timer
  // firing at 300 ms sees an older number and stops, and paging opens at 500 ms.
  const std::uint64_t generation = ++pagingGeneration_;
  QPointer<ChannelScreenLogic> self(this);
  appClock().startTimer(kPagingSettle, [self, generation] {
    if (!self || generation != self->pagingGeneration_) return;
    self->pagingReady_ = true;
    emit self->feedFlagsChanged();
  });
}

void ChannelScreenLogic::loadOlder() {
  // While the feed settles at its bottom the sentinel may pass through view; pagingReady_ keeps
  // that from loading a page, and loadingOlder_ keeps a second request from starting beside the
  // first.
  if (!pagingReady_ || loadingOlder_ || feed().empty() || !state_) return;
  loadingOlder_ = true;
  emit feedFlagsChanged();
  // The id of the oldest loaded post is copied before the load starts, as the feed may be replaced
  // meanwhile.
  spawn(this, [this, anchor = feed().front().id()](CancelToken) -> QCoro::Task<> { co_await loadOlderTask(anchor); });
}

QCoro::Task<> ChannelScreenLogic::loadOlderTask(std::string anchor) {
  QPointer<ChannelScreenLogic> self(this);
  co_await state_->channels()->loadChannel(channelID_, true);
  if (!self) co_return;
  const auto& list = feed();
  // Only a page that added older posts moves the anchor's row back to the top.
  if (list.empty() || list.front().id() != anchor) emit anchorWanted(screenText(anchor));
  loadingOlder_ = false;
  emit feedFlagsChanged();
}

void ChannelScreenLogic::postShown(const QString& postId) {
  // Views are reported for members only, and an id no longer in the feed is ignored.
  if (!state_ || !isMember()) return;
  if (const ChannelPostDTO* post = postById(postId)) state_->channels()->markChannelPostViewed(*post);
}

void ChannelScreenLogic::escape() {
  if (!state_) return;
  if (commentsOpen()) {
    state_->channels()->setCommentsPane(std::nullopt);
  } else if (editing_) {
    setEditing(std::nullopt, QString());
  } else {
    state_->navigation()->setSelectedThreadID(std::nullopt);
  }
}

void ChannelScreenLogic::onFocusPostChanged() {
  // A request that comes while the screen is not shown stays in the state, and appear() follows
  // it.
  if (!appeared_) return;
  spawn(this, [this](CancelToken) -> QCoro::Task<> { co_await focusLinkedPost(); });
}

void ChannelScreenLogic::setFocus(const QString& scrollTarget, const QString& highlighted) {
  scrollTarget_ = scrollTarget;
  highlighted_ = highlighted;
  emit focusChanged();
}

QCoro::Task<> ChannelScreenLogic::focusLinkedPost() {
  if (!state_) co_return;
  const auto focus = state_->channels()->focusPost();
  if (!focus || focus->channelID != channelID_) co_return;
  const std::string postID = focus->postID;
  // The request is taken out of the state before the first wait, so a second run started by
  // appear() or by the change signal finds nothing and ends.
  state_->channels()->setFocusPost(std::nullopt);
  QPointer<ChannelScreenLogic> self(this);
  const bool found = co_await state_->channels()->loadUntilPost(channelID_, postID);
  if (!self || !state_) co_return;
  // When loading ends without the post, the user gets a toast and neither scroll target nor
  // highlight is set.
  if (!found) {
    state_->navigation()->showToast(Toast{.title = "Публикация не найдена", .problem = true});
    co_return;
  }
  co_await sleep(kFocusDelay, {}, appClock());
  if (!self) co_return;
  // From here until the target is cleared, refresh() does not ask for the bottom, so a new post
  // cannot pull the feed away from the linked one.
  setFocus(screenText(postID), screenText(postID));
  co_await sleep(kHighlightShown, {}, appClock());
  if (!self) co_return;
  // The highlight is dropped while the target still stands, then the target is released, with a
  // signal for each step.
  setFocus(scrollTarget_, QString());
  setFocus(QString(), QString());
}

// The pointer leads into the feed's vector and is good only until the posts change; use it at once
// and do not hold it across a wait.
const ChannelPostDTO* ChannelScreenLogic::postById(const QString& postId) const {
  const std::string id = postId.toStdString();
  for (const ChannelPostDTO& post : feed())
    if (post.id() == id) return &post;
  return nullptr;
}

}  // namespace plimo
