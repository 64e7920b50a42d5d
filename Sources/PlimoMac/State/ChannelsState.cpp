// The user's broadcast channels: their chat-list rows, each opened channel's
// details and feed of posts, paging, the live channel events, viewed marks,
// reactions and deletion of posts, and muting, pinning, leaving, joining and
// sharing a channel.
//
// Channel, post and user ids are compared lower-cased. The maps of details and
// posts are keyed by the channel id the caller passes, which is always the
// lower-cased id of the channel's thread.

#include "PlimoMac/State/ChannelsState.h"

#include "PlimoMac/Engine/SyncEngine.h"
#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/Services/Bubbles/BodyShape.h"
#include "PlimoMac/Shell/AvatarCache.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoMac/State/MessageTexts.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoStore/BackupRestore.h"
#include "PlimoTransport/ChannelLists.h"

#include <algorithm>

namespace plimo {

namespace {

// Keeps the channel rows and feeds that the views read, and matches them to the server through
// coroutines. refreshChannels rebuilds the rows and their info, and loadChannel fills one
// channel's details and posts; joining and live events run the first, then the second. Muting,
// leaving and deleting a post change local state and signal first, then send a request whose
// failure is not rolled back, while a reaction waits for the server's answer. Pins are kept only
// in the local user defaults. Code that touches members after a co_await first checks a QPointer,
// because the slice may have been destroyed while it was suspended.
constexpr std::string_view kChannelPrefix = "channel:";
const QString kPinnedKey = QStringLiteral("plimo.channels.pinned");

// Reads the pinned channel ids from a JSON array kept as one string. A missing value, text that
// does not parse or a value that is not an array gives an empty set, and items that are not
// strings are skipped, so a damaged setting costs the pins but does not stop a refresh.
std::set<std::string> pinnedChannels(const UserDefaults& defaults) {
  std::set<std::string> ids;
  if (const auto stored = defaults.string(kPinnedKey)) {
    if (const auto list = json::tryParse(stored->toStdString()); list && list->is_array())
      for (const Json& item : *list)
        if (item.is_string()) ids.insert(item.get<std::string>());
  }
  return ids;
}

// An absent text matches no prefix, so media without a mime type is judged by its kind alone.
bool startsWith(const std::optional<std::string>& text, std::string_view prefix) {
  return text && text->starts_with(prefix);
}

bool samePost(const ChannelPostDTO& a, const ChannelPostDTO& b) { return lowercased(a.post_id) == lowercased(b.post_id); }

bool holdsThread(const std::vector<ChatThread>& threads, const ThreadID& id) {
  return std::any_of(threads.begin(), threads.end(), [&id](const ChatThread& thread) { return thread.id == id; });
}

}  // namespace

ChannelsState::ChannelsState(AppState& app) : QObject(&app), app_(app) {}

// ---- published properties ------------------------------------------------------------------

void ChannelsState::setChannelThreads(std::vector<ChatThread> value) {
  // Replaces the whole list. Methods below that edit channelThreads_, channelDetails_ or
  // channelPosts_ in place bypass these setters and emit the change signal themselves; new code
  // that does the same must too, or the views keep showing the old state.
  publish(channelThreads_, std::move(value), &ChannelsState::channelThreadsChanged);
}

void ChannelsState::setChannelInfo(std::map<std::string, ChannelDTO> value) {
  publish(channelInfo_, std::move(value), &ChannelsState::channelInfoChanged);
}

void ChannelsState::setChannelDetails(std::map<std::string, ChannelDetailsDTO> value) {
  publish(channelDetails_, std::move(value), &ChannelsState::channelDetailsChanged);
}

void ChannelsState::setChannelPosts(std::map<std::string, std::vector<ChannelPostDTO>> value) {
  publish(channelPosts_, std::move(value), &ChannelsState::channelPostsChanged);
}

void ChannelsState::setFocusPost(std::optional<ChannelFocus> value) {
  publish(focusPost_, std::move(value), &ChannelsState::focusPostChanged);
}

void ChannelsState::setCommentsPane(std::optional<CommentsPane> value) {
  publish(commentsPane_, std::move(value), &ChannelsState::commentsPaneChanged);
}

// ---- static helpers ------------------------------------------------------------------------

std::optional<std::string> ChannelsState::channelID(const std::optional<ChatThread>& thread) {
  if (!thread) return std::nullopt;
  return channelOf(thread->id);
}

// Cuts the prefix off a thread id: "channel:ab12" gives "ab12", and an id without the prefix gives
// nullopt. The result is lower-case only if the thread id was, which holds for the rows made here
// because they are built from lower-cased ids.
std::optional<std::string> ChannelsState::channelOf(const ThreadID& thread) {
  const std::string& id = thread.rawValue();
  if (!id.starts_with(kChannelPrefix)) return std::nullopt;
  return id.substr(kChannelPrefix.size());
}

// Absent rights count as no rights, so posting is refused until the server has named the right.
bool ChannelsState::mayPost(const ChannelDetailsDTO& details) {
  const std::vector<std::string> rights = details.my_rights.value_or(std::vector<std::string>{});
  return std::find(rights.begin(), rights.end(), "post_messages") != rights.end();
}

// Either the kind or the mime type is enough, so a picture sent with another kind still counts
// towards the photo and album previews.
bool ChannelsState::isVisual(const ChannelMediaDTO& media) {
  return media.kind == "image" || media.kind == "video" || startsWith(media.mime, "image/") ||
         startsWith(media.mime, "video/");
}

bool ChannelsState::isVideo(const ChannelMediaDTO& media) {
  return media.kind == "video" || media.kind == "video_circle" || startsWith(media.mime, "video/");
}

// Makes the one line of text shown for a post in the chat list. The first match wins: sticker,
// text, poll, album, single photo or video, then voice, audio and file name. A post with both
// words and pictures therefore shows its words.
std::string ChannelsState::channelPreview(const ChannelPostDTO& post) {
  const auto shape = BodyShape::of(post.body.value_or(""));
  // A sticker's preview is returned as it is, without the white space handling below.
  if (shape->sticker()) return shape->preview();
  // Words separated by any run of white space, joined by single spaces.
  std::string words;
  std::string word;
  // White space only closes the current word, so leading, trailing and repeated blanks vanish: "
  // Hi \n\n there " becomes "Hi there". Going by code points rather than bytes keeps multi-byte
  // characters whole and lets the trim set see non-ASCII spaces.
  for (const char32_t c : codePoints(shape->preview())) {
    if (isInTrimSet(c, TrimSet::whitespacesAndNewlines)) {
      if (!word.empty()) {
        if (!words.empty()) words += ' ';
        words += word;
        word.clear();
      }
    } else {
      appendCodePoint(word, c);
    }
  }
  // The loop stores a word only when white space follows it, so a last word that ends the text is
  // added here.
  if (!word.empty()) {
    if (!words.empty()) words += ' ';
    words += word;
  }
  if (!words.empty()) return words;

  const std::vector<ChannelMediaDTO> media = post.media.value_or(std::vector<ChannelMediaDTO>{});
  if (std::any_of(media.begin(), media.end(), [](const ChannelMediaDTO& m) { return m.kind == "poll"; }))
    return "Опрос";
  // The pointers refer to the local copy in media, which must not change while they are in use.
  std::vector<const ChannelMediaDTO*> visual;
  for (const ChannelMediaDTO& m : media)
    if (isVisual(m)) visual.push_back(&m);
  // Only visual items are counted: two photos and one audio file give "Альбом (2)".
  if (visual.size() >= 2) return "Альбом (" + std::to_string(visual.size()) + ")";
  if (visual.size() == 1) return isVideo(*visual.front()) ? "Видео" : "Фото";
  if (media.empty()) return "Файл";
  // Voice is tested before audio because a voice message may also carry an audio/ mime type and
  // would then be labelled as plain audio.
  if (std::any_of(media.begin(), media.end(), [](const ChannelMediaDTO& m) { return m.kind == "voice"; }))
    return "Голосовое сообщение";
  if (std::any_of(media.begin(), media.end(),
                  [](const ChannelMediaDTO& m) { return startsWith(m.mime, "audio/") || m.kind == "audio"; }))
    return "Аудио";
  return media.front().file_name.value_or("Файл");
}

// Without the blob id, the key and the iv there is nothing to fetch and decrypt, so a missing one
// gives nullopt. The other fields may be absent: the mime type falls back to generic binary data
// and the size to 0, and the rest stay optional.
std::optional<MediaRef> ChannelsState::mediaRef(const ChannelMediaDTO& media) {
  if (!media.id || !media.key || !media.iv) return std::nullopt;
  MediaRef ref;
  ref.blobID = *media.id;
  ref.keyB64 = *media.key;
  ref.ivB64 = *media.iv;
  ref.mime = media.mime.value_or("application/octet-stream");
  ref.byteSize = media.byte_size.value_or(0);
  ref.durationMs = media.duration_ms;
  ref.width = media.width;
  ref.height = media.height;
  ref.fileName = media.file_name;
  ref.waveform = media.waveform;
  return ref;
}

// The three word forms are passed in the order Russian needs for 1, 2 and 5 subscribers.
std::string ChannelsState::subscriberLine(std::int64_t count) {
  return "Канал · " + std::to_string(count) + " " +
         Format::plural(count, QStringLiteral("подписчик"), QStringLiteral("подписчика"),
                        QStringLiteral("подписчиков"))
             .toStdString();
}

// ---- the channel list ----------------------------------------------------------------------

QCoro::Task<> ChannelsState::refreshChannels() {
  // Holding the shared pointer in the coroutine keeps the client alive through the request, even
  // if the session drops it meanwhile.
  const std::shared_ptr<APIClient> api = app_.api();
  if (!api) co_return;
  QPointer<ChannelsState> self(this);
  std::vector<ChannelDTO> channels;
  try {
    channels = co_await api->myChannels();
  } catch (const std::exception&) {
    // A failed request leaves the current rows and info untouched, so the list does not go empty
    // while offline.
    co_return;
  }
  if (!self) co_return;

  // Pins come from the local defaults because each row is built afresh and would otherwise lose
  // its pin; the mute flag and unread count come from the server's answer.
  const std::set<std::string> pinned = pinnedChannels(*app_.environment().defaults);
  std::map<std::string, ChannelDTO> info;
  std::vector<ChatThread> rows;
  for (const ChannelDTO& channel : channels) {
    const std::string id = lowercased(channel.channel_id);
    info[id] = channel;
    app_.environment().avatars->registerHash("channel:" + id, channel.avatar_hash);
    ChatThread row;
    row.id = ThreadID(std::string(kChannelPrefix) + id);
    row.kind = ThreadKind::channel;
    row.title = channel.name;
    row.avatarHash = channel.avatar_hash;
    row.lastMessagePreview =
        channel.latest_post ? channelPreview(*channel.latest_post) : subscriberLine(channel.subscriber_count);
    // The newest post dates the row, and a channel without posts uses its own creation date. If
    // the chosen date is absent or cannot be parsed, the row gets the distant past.
    const std::optional<std::string> date =
        channel.latest_post ? std::optional<std::string>(channel.latest_post->created_at) : channel.created_at;
    row.lastActivity = SyncEngine::parseISO(date).value_or(BackupRestorer::distantPast);
    row.unreadCount = channel.unread_count.value_or(0);
    row.isMuted = channel.muted.value_or(false);
    row.isPinned = pinned.count(id) != 0;
    rows.push_back(std::move(row));
  }
  // The server lists the channels the user joined; one opened without joining
  // (a link, a promotion) keeps its row while it is on screen, or a refresh
  // (a reconnect, a post in any channel) would close its pane under the user.
  const std::optional<ThreadID>& selected = app_.navigation()->selectedThreadID();
  if (selected && selected->rawValue().starts_with(kChannelPrefix) && !holdsThread(rows, *selected))
    for (const ChatThread& shown : channelThreads_)
      if (shown.id == *selected) rows.push_back(shown);
  setChannelThreads(std::move(rows));
  // A row kept above for a channel the user has not joined gets no entry here, since info is
  // filled only from the server's list. Readers must allow for a row without info.
  setChannelInfo(std::move(info));
}

// ---- a channel's feed ----------------------------------------------------------------------

QCoro::Task<> ChannelsState::loadChannel(std::string channelID, bool older) {
  // Loads the newest page along with the channel's details, or, with older set, the page before
  // the oldest loaded post. Failures are not reported to the caller, which can only compare the
  // feed before and after.
  const std::shared_ptr<APIClient> api = app_.api();
  if (!api) co_return;
  QPointer<ChannelsState> self(this);
  std::optional<std::string> cursor;
  if (older) {
    // The feed runs from oldest to newest, so the front post marks where the older page must end.
    // With an empty feed the cursor stays unset and the request names no starting point.
    if (const auto it = channelPosts_.find(channelID); it != channelPosts_.end() && !it->second.empty())
      cursor = it->second.front().created_at;
  } else {
    try {
      ChannelDetailsDTO details = co_await api->channelDetails(channelID);
      if (!self) co_return;
      channelDetails_[channelID] = std::move(details);
      emit channelDetailsChanged();
    } catch (const std::exception&) {
      // The old details stay; the posts are still loaded.
    }
    // Needed besides the check inside the try block: when the details request fails, control gets
    // here through the handler without having tested whether the slice still exists.
    if (!self) co_return;
  }

  std::vector<ChannelPostDTO> page;
  try {
    page = co_await api->channelPosts(channelID, cursor, kChannelPage);
  } catch (const std::exception&) {
    co_return;
  }
  if (!self) co_return;

  // Commenters' avatar hashes are registered before channelPostsChanged is emitted, so views
  // updated by that signal can already look them up.
  for (const ChannelPostDTO& post : page)
    for (const ChannelCommenterDTO& commenter : post.commenters.value_or(std::vector<ChannelCommenterDTO>{}))
      app_.environment().avatars->registerHash("peer:" + commenter.user_id, commenter.avatar_hash);

  // Applied to whatever the feed holds when the page arrives.
  std::vector<ChannelPostDTO>& loaded = channelPosts_[channelID];
  if (older) {
    loaded = ChannelLists::prepended(loaded, page);
  } else {
    loaded = ChannelLists::refreshed(loaded, page);
  }
  emit channelPostsChanged();
}

// Pages back through a channel until the given post is loaded, and returns whether it was found.
// The ids are taken by value because the coroutine outlives the call's arguments. postID must
// already be lower-cased: only the loaded posts' ids are converted for the comparison.
QCoro::Task<bool> ChannelsState::loadUntilPost(std::string channelID, std::string postID) {
  QPointer<ChannelsState> self(this);
  // Returns a copy rather than a reference, because loadChannel changes the feed and the sizes
  // before and after a load must be compared.
  const auto postsOf = [this, &channelID]() {
    const auto it = channelPosts_.find(channelID);
    return it == channelPosts_.end() ? std::vector<ChannelPostDTO>{} : it->second;
  };
  const auto holds = [&postID](const std::vector<ChannelPostDTO>& posts) {
    return std::any_of(posts.begin(), posts.end(),
                       [&postID](const ChannelPostDTO& p) { return lowercased(p.post_id) == postID; });
  };
  std::vector<ChannelPostDTO> before = postsOf();
  if (holds(before)) co_return true;
  for (int loads = 0;; ++loads) {
    // With nothing loaded, the first pass fetches the newest page; once posts are there, each
    // further pass asks for older ones.
    co_await loadChannel(channelID, !before.empty());
    if (!self) co_return false;
    const std::vector<ChannelPostDTO> after = postsOf();
    // A load that adds no posts ends the search, because a failed request or an exhausted feed
    // would otherwise be repeated in vain. loads counts from 0, so the second test stops after
    // kPostSearchLoads loads.
    if (after.size() == before.size() || loads == kPostSearchLoads - 1) co_return holds(after);
    if (holds(after)) co_return true;
    before = after;
  }
}

// Counts a post as seen once: a repeated call for the same post returns before it touches the
// unread count or sends a request, so views may call this each time a post scrolls into sight.
void ChannelsState::markChannelPostViewed(const ChannelPostDTO& post) {
  if (!viewedChannelPosts_.insert(lowercased(post.post_id)).second) return;
  const ThreadID thread(std::string(kChannelPrefix) + lowercased(post.channel_id));
  for (ChatThread& row : channelThreads_) {
    if (row.id != thread) continue;
    // The check keeps the count from going below zero, for example when markChannelRead has
    // already cleared it and the posts are then reported one by one.
    if (row.unreadCount > 0) {
      --row.unreadCount;
      emit channelThreadsChanged();
    }
    break;
  }
  // The request goes out even when no row was found. The post id is copied into the task because
  // the caller's post may be gone by the time it runs.
  spawn(this, [api = app_.api(), postID = post.post_id](CancelToken) -> QCoro::Task<> {
    if (!api) co_return;
    try {
      co_await api->viewChannelPost(postID);
    } catch (const std::exception&) {
      // Not reported again in this run.
    }
  });
}

void ChannelsState::reactChannelPost(const ChannelPostDTO& post, const std::string& emoji) {
  // A second tap on the own reaction takes it back.
  std::optional<std::string> sent = emoji;
  // An unset emoji tells the server to remove the reaction. Tapping a different emoji sends that
  // one instead.
  if (post.my_reaction && *post.my_reaction == emoji) sent.reset();
  spawn(this, [this, api = app_.api(), postID = post.post_id, sent](CancelToken) -> QCoro::Task<> {
    if (!api) co_return;
    QPointer<ChannelsState> self(this);
    try {
      ChannelPostDTO updated = co_await api->reactChannelPost(postID, sent);
      // The feed changes only now, with the post as the server returned it, so a failed reaction
      // has nothing to undo and only shows a toast.
      if (self) replacePost(updated);
    } catch (const std::exception& error) {
      if (self)
        app_.navigation()->showToast(
            Toast{.title = "Реакция не прошла", .subtitle = texts::describe(error), .problem = true});
    }
  });
}

// Swaps a loaded post for its newer version in place, which keeps the feed's order. If the
// channel's feed or the post is not loaded, nothing changes and no signal is sent.
void ChannelsState::replacePost(const ChannelPostDTO& post) {
  const auto it = channelPosts_.find(lowercased(post.channel_id));
  if (it == channelPosts_.end()) return;
  for (ChannelPostDTO& loaded : it->second) {
    if (!samePost(loaded, post)) continue;
    loaded = post;
    emit channelPostsChanged();
    return;
  }
}

// The post is taken by value: a caller may pass an element of the feed itself, which the erase
// below would destroy while its id is still needed for the request.
void ChannelsState::deleteChannelPost(ChannelPostDTO post) {
  if (const auto it = channelPosts_.find(lowercased(post.channel_id)); it != channelPosts_.end()) {
    std::erase_if(it->second, [&post](const ChannelPostDTO& p) { return samePost(p, post); });
    emit channelPostsChanged();
  }
  spawn(this, [api = app_.api(), postID = post.post_id](CancelToken) -> QCoro::Task<> {
    if (!api) co_return;
    try {
      co_await api->deleteChannelPost(postID);
    } catch (const std::exception&) {
      // The post stays removed here; the next page from the server decides.
    }
  });
}

// ---- membership and settings of a channel --------------------------------------------------

void ChannelsState::openChannel(const std::string& channelID) {
  const std::string id = lowercased(channelID);
  const ThreadID thread(std::string(kChannelPrefix) + id);
  app_.navigation()->setShowingLibrary(false);
  app_.navigation()->setShowingRequests(false);
  // A listed channel is only selected, with no request made here.
  if (holdsThread(channelThreads_, thread)) {
    app_.navigation()->setSelectedThreadID(thread);
    return;
  }
  if (!app_.api()) {
    app_.navigation()->showToast(Toast{.title = "Канал недоступен", .problem = true});
    return;
  }
  // A channel the user has not joined (a link, a promotion) gets a row of
  // its own, so the pane has a channel to show; its posts load with it.
  spawn(this, [this, api = app_.api(), id, thread](CancelToken) -> QCoro::Task<> {
    QPointer<ChannelsState> self(this);
    std::optional<ChannelDetailsDTO> details;
    try {
      details = co_await api->channelDetails(id);
    } catch (const std::exception&) {
    }
    // A session that ended meanwhile takes its answer with it.
    if (!self || app_.api() != api) co_return;
    if (!details) {
      app_.navigation()->showToast(Toast{.title = "Канал недоступен", .problem = true});
      co_return;
    }
    // Someone else may have listed it meanwhile (a refresh of the list).
    if (!holdsThread(channelThreads_, thread)) {
      // The row shows the channel's description in place of a last post. Its date is the distant
      // past because no post has been loaded to date it.
      ChatThread row;
      row.id = thread;
      row.kind = ThreadKind::channel;
      row.title = details->name;
      row.avatarHash = details->avatar_hash;
      row.lastMessagePreview = details->description.value_or("Канал");
      row.lastActivity = BackupRestorer::distantPast;
      std::vector<ChatThread> rows = channelThreads_;
      rows.push_back(std::move(row));
      setChannelThreads(std::move(rows));
    }
    // The key is computed before the move assignment runs, as std::move itself is only a cast, so
    // channel_id is still intact when it is read.
    channelDetails_[lowercased(details->channel_id)] = std::move(*details);
    emit channelDetailsChanged();
    // Selected last, so that the row and the details are in place when the views react to the new
    // selection.
    app_.navigation()->setSelectedThreadID(thread);
  });
}

void ChannelsState::setChannelMuted(const ThreadID& thread, bool muted) {
  for (ChatThread& channel : channelThreads_) {
    if (channel.id != thread) continue;
    // The id is copied out before the signal: a slot may replace channelThreads_, after which the
    // reference to the row must not be used.
    const auto id = channelID(channel);
    if (!id) return;
    channel.isMuted = muted;
    emit channelThreadsChanged();
    spawn(this, [api = app_.api(), id = *id, muted](CancelToken) -> QCoro::Task<> {
      if (!api) co_return;
      try {
        co_await api->setChannelMuted(id, muted);
      } catch (const std::exception&) {
        // The row keeps the user's choice.
      }
    });
    return;
  }
}

// Changes the row and the stored list but sends nothing to the server. refreshChannels reads the
// same list, so the pin survives a rebuild of the rows.
void ChannelsState::setChannelPinned(const ThreadID& thread, bool pinned) {
  for (ChatThread& channel : channelThreads_) {
    if (channel.id != thread) continue;
    const auto id = channelID(channel);
    if (!id) return;
    channel.isPinned = pinned;
    emit channelThreadsChanged();
    // The stored list is read again and changed by one id, so pins of channels that have no row at
    // the moment are kept. With "a" and "b" stored, unpinning "a" writes back only "b".
    std::set<std::string> ids = pinnedChannels(*app_.environment().defaults);
    if (pinned) ids.insert(*id);
    else ids.erase(*id);
    Json stored = Json::array();
    for (const std::string& each : ids) stored.push_back(each);
    app_.environment().defaults->setString(kPinnedKey, QString::fromStdString(json::dump(stored)));
    return;
  }
}

// Clears the count only in the local row. The next refreshChannels takes the server's count again,
// which posts reported through markChannelPostViewed bring down.
void ChannelsState::markChannelRead(const ThreadID& thread) {
  for (ChatThread& channel : channelThreads_) {
    if (channel.id != thread) continue;
    channel.unreadCount = 0;
    emit channelThreadsChanged();
    break;
  }
}

void ChannelsState::leaveChannel(const ChatThread& thread) {
  const auto id = channelID(thread);
  if (!id) return;
  // The caller may pass a row of the list itself: keep the id apart.
  const ThreadID left = thread.id;
  std::erase_if(channelThreads_, [&left](const ChatThread& row) { return row.id == left; });
  emit channelThreadsChanged();
  // Closes the pane only if it shows the channel being left; another open chat stays selected.
  if (app_.navigation()->selectedThreadID() == left) app_.navigation()->setSelectedThreadID(std::nullopt);
  spawn(this, [api = app_.api(), id = *id](CancelToken) -> QCoro::Task<> {
    if (!api) co_return;
    try {
      co_await api->leaveChannel(id);
    } catch (const std::exception&) {
      // The row comes back with the next refresh if the server kept us.
    }
  });
}

void ChannelsState::joinChannel(const std::string& channelID) {
  spawn(this, [this, api = app_.api(), channelID](CancelToken) -> QCoro::Task<> {
    QPointer<ChannelsState> self(this);
    if (api) {
      try {
        co_await api->joinChannel(channelID);
      } catch (const std::exception&) {
        // The reloads below show the server's view either way.
      }
    }
    // The list is reloaded before the feed, one after the other, and the slice is checked again in
    // between because each reload suspends.
    if (!self) co_return;
    co_await refreshChannels();
    if (!self) co_return;
    co_await loadChannel(channelID, false);
  });
}

void ChannelsState::copyChannelInvite(const std::string& channelID) {
  spawn(this, [this, api = app_.api(), channelID](CancelToken) -> QCoro::Task<> {
    QPointer<ChannelsState> self(this);
    if (!api) {
      app_.navigation()->showToast(Toast{.title = "Не удалось создать ссылку", .problem = true});
      co_return;
    }
    try {
      const std::string token = co_await api->createChannelInvite(channelID);
      // The clipboard and the toast are reached through app_, so they are used only while the
      // slice still exists.
      if (!self) co_return;
      app_.environment().platform->copyText("plimo://channel-invite/" + token);
      app_.navigation()->showToast(Toast{.title = "Ссылка на канал скопирована"});
    } catch (const std::exception&) {
      if (self) app_.navigation()->showToast(Toast{.title = "Не удалось создать ссылку", .problem = true});
    }
  });
}

// ---- live events ---------------------------------------------------------------------------

void ChannelsState::channelEvent(const std::string& type, const Json& payload) {
  const auto rawChannel = json::stringMember(payload, "channel_id");
  if (!rawChannel) return;
  const std::string channel = lowercased(*rawChannel);
  if (type == "channel_post_deleted") {
    // The deleted post leaves the loaded feed at once, without waiting for the reload, and a
    // comments pane open on it is closed because its subject is gone.
    if (const auto rawPost = json::stringMember(payload, "post_id")) {
      const std::string post = lowercased(*rawPost);
      if (const auto it = channelPosts_.find(channel); it != channelPosts_.end()) {
        std::erase_if(it->second, [&post](const ChannelPostDTO& p) { return lowercased(p.post_id) == post; });
        emit channelPostsChanged();
      }
      if (commentsPane_ && commentsPane_->postID == post) setCommentsPane(std::nullopt);
    }
  }
  spawn(this, [this, channel](CancelToken) -> QCoro::Task<> {
    QPointer<ChannelsState> self(this);
    co_await refreshChannels();
    if (!self) co_return;
    // The selection is read after the refresh, so the feed is reloaded for the channel open at
    // that moment, not the one open when the event came. Feeds of other channels are left as they
    // are.
    if (app_.navigation()->selectedThreadID() == ThreadID(std::string(kChannelPrefix) + channel))
      co_await loadChannel(channel, false);
  });
}

}  // namespace plimo
