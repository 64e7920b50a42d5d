/*
 * Keeps track of what is playing and routes requests to play, stop or seek to the
 * PlaybackController when there is one; without it, the same methods write the state and
 * PlaybackClock themselves. Queue items start through play, chat audio through playMessageAudio,
 * which fetches the file first, and video circles through playCircle, which publishes an active id
 * for the view. play, stopPlayback and playMessageAudio share chatAudioRequest_, so a fetch that
 * was overtaken gives up when it resumes. When chat audio or a circle ends, its finish method
 * looks up the next unheard message in the same thread and starts it.
 */
#include "PlimoMac/State/PlayerState.h"

#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "PlimoMac/State/AppState.h"

#include <QRandomGenerator>

namespace plimo {

namespace {

bool isVoice(const ChatMessage& message) { return message.kind == MessageKind::voice; }

// Counts as unheard until played is true; the user's own messages never do, so automatic playback
// passes over them.
bool isUnheard(const ChatMessage& message) { return !message.isMine && message.played != true; }

}  // namespace

PlayerState::PlayerState(AppState& app) : QObject(&app), app_(app) {}

// The player goes first: nothing it reports afterwards reaches the state.
PlayerState::~PlayerState() { playback_.reset(); }

// ---- published properties ---------------------------------------------------------------

void PlayerState::setQueue(std::vector<PlaybackItem> value) {
  // This overload only publishes the list; the one that also takes startAt clears the played
  // history and starts an item.
  publish(queue_, std::move(value), &PlayerState::queueChanged);
}
void PlayerState::setNowPlaying(std::optional<PlaybackItem> value) {
  publish(nowPlaying_, std::move(value), &PlayerState::nowPlayingChanged);
}
void PlayerState::setIsPlaying(bool value) { publish(isPlaying_, value, &PlayerState::isPlayingChanged); }
void PlayerState::setRepeatMode(RepeatMode value) { publish(repeatMode_, value, &PlayerState::repeatModeChanged); }
void PlayerState::setShuffle(bool value) { publish(shuffle_, value, &PlayerState::shuffleChanged); }
void PlayerState::setShowingPlayer(bool value) {
  publish(showingPlayer_, value, &PlayerState::showingPlayerChanged);
}
void PlayerState::setOpenedPlaylistID(std::optional<std::string> value) {
  publish(openedPlaylistID_, std::move(value), &PlayerState::openedPlaylistIDChanged);
}
void PlayerState::setLoadingAudioID(std::optional<std::string> value) {
  publish(loadingAudioID_, std::move(value), &PlayerState::loadingAudioIDChanged);
}
void PlayerState::setActiveCircleID(std::optional<MessageID> value) {
  publish(activeCircleID_, std::move(value), &PlayerState::activeCircleIDChanged);
}
void PlayerState::setCirclePaused(bool value) { publish(circlePaused_, value, &PlayerState::circlePausedChanged); }
void PlayerState::setCircleCollapsed(bool value) {
  publish(circleCollapsed_, value, &PlayerState::circleCollapsedChanged);
}

// Until this has run, the operations below take their branches without a controller. On a repeated
// call the new controller is built before the old one is destroyed.
void PlayerState::startPlayback(PlaybackServices services) {
  playback_ = std::make_unique<PlaybackController>(*this, std::move(services));
}

// ---- operations ----------------------------------------------------------------------------

PlaybackItem PlayerState::chatAudioItem(const ChatMessage& message) const {
  // The message must have media; playMessageAudio checks that before it calls this.
  const MediaRef& media = *message.media;
  PlaybackItem item;
  // Both ids are the blob id: noteDuration finds the item by id, while isCurrent and the pause
  // toggle compare audioMediaID.
  item.id = media.blobID;
  item.audioMediaID = media.blobID;
  // An unknown length starts as 0 and is replaced once noteDuration reports a positive one.
  item.durationMs = media.durationMs.value_or(0);
  if (isVoice(message)) {
    item.title = "Голосовое сообщение";
    if (message.isMine) {
      item.artist = "Вы";
    } else if (auto name = app_.names()->displayName(message.senderID)) {
      item.artist = std::move(name);
    } else {
      for (const ChatThread& thread : app_.chatList()->threadRows())
        if (thread.id == message.threadID) {
          item.artist = thread.title;
          break;
        }
    }
  } else {
    item.title = !message.body.empty() ? message.body : media.fileName.value_or("Аудио");
  }
  return item;
}

void PlayerState::setQueue(std::vector<PlaybackItem> items, std::int64_t startAt) {
  // The size is cast to signed so that -1 compares as negative. With 3 items 0 to 2 pass; with
  // none even 0 is refused, so an empty list cannot replace the queue here.
  if (startAt < 0 || startAt >= static_cast<std::int64_t>(items.size())) return;
  // Copied before the list is moved away on the next line.
  const PlaybackItem first = items[static_cast<std::size_t>(startAt)];
  setQueue(std::move(items));
  if (playback_) playback_->played.clear();
  play(first);
}

void PlayerState::play(const PlaybackItem& item) {
  // A chat message's file that is still being fetched no longer plays.
  ++chatAudioRequest_;
  // With no chat message current, the player bar shows for this item and its end does not start
  // the next unheard message.
  currentChatAudio_.reset();
  if (playback_) {
    playback_->play(item);
    return;
  }
  setLoadingAudioID(std::nullopt);
  setNowPlaying(item);
  PlaybackClock::shared().setPositionMs(0);
  setIsPlaying(true);
}

void PlayerState::stopPlayback() {
  ++chatAudioRequest_;
  if (playback_) {
    playback_->stop();
  } else {
    setLoadingAudioID(std::nullopt);
    setIsPlaying(false);
    PlaybackClock::shared().setPositionMs(0);
    setNowPlaying(std::nullopt);
    setQueue({});
  }
  currentChatAudio_.reset();
  setShowingPlayer(false);
  // An inspector showing something else stays open.
  if (app_.navigation()->inspectorMode() == InspectorMode::nowPlaying) app_.navigation()->setInspectorVisible(false);
}

bool PlayerState::playerBarVisible() const {
  // A voice message hides the bar as soon as it is chosen, even while its file loads and
  // nowPlaying_ still holds the previous item. Other chat audio leaves it visible.
  return nowPlaying_.has_value() && !(currentChatAudio_ && isVoice(*currentChatAudio_));
}

void PlayerState::playMessageAudio(const ChatMessage& message) {
  if (!message.media) return;
  const MediaRef media = *message.media;
  // Matches only once the file has started. A second tap during the fetch falls through and makes
  // a new request, which replaces the first.
  if (nowPlaying_ && nowPlaying_->audioMediaID == media.blobID) {
    if (playback_) playback_->togglePlayPause();
    else setIsPlaying(!isPlaying_);
    return;
  }
  setActiveCircleID(std::nullopt);
  // Set before the file arrives; chatAudioFinished compares it with nowPlaying_ to notice a
  // message chosen in the meantime.
  currentChatAudio_ = message;
  app_.messageState()->markPlayed(message);

  const PlaybackItem item = chatAudioItem(message);
  setLoadingAudioID(media.blobID);
  // Only the latest choice plays: a file that arrives after the user started
  // something else (or stopped) is dropped.
  const std::uint64_t request = ++chatAudioRequest_;
  spawn(this, [this, request, item, media](CancelToken) -> QCoro::Task<> {
    QPointer<PlayerState> self(this);
    const std::optional<QString> file = co_await app_.mediaLoader().localURL(media);
    // self is tested first because the state may be gone after the wait, and chatAudioRequest_ is
    // a member. If A took request 5 and B then took 6, A's file finds 5 != 6 and leaves without
    // touching loadingAudioID, which now belongs to B.
    if (!self || request != chatAudioRequest_) co_return;
    setLoadingAudioID(std::nullopt);
    if (!file) {
      setNowPlaying(std::nullopt);
      setIsPlaying(false);
      co_return;
    }
    // Checked after the wait, so a controller made during the fetch is used.
    if (playback_) {
      playback_->playLocalFile(item, *file);
      co_return;
    }
    setNowPlaying(item);
    PlaybackClock::shared().setPositionMs(0);
    setIsPlaying(true);
  });
}

void PlayerState::chatAudioFinished() {
  // What ended is the audio playing. A message chosen after it whose file is
  // still on its way is not what ended: it stays the chat's current audio and
  // plays when its file is there, and nothing after it is started for it.
  const bool chosenLater =
      currentChatAudio_ && nowPlaying_ && nowPlaying_->audioMediaID != currentChatAudio_->media->blobID;
  // chosenLater must be worked out before this point, since it reads nowPlaying_. With A playing
  // and B chosen, the ids differ and B stays current.
  setIsPlaying(false);
  PlaybackClock::shared().setPositionMs(0);
  setNowPlaying(std::nullopt);
  if (chosenLater) return;
  // Emptied before the next message starts: playMessageAudio sets it anew, and playCircle would
  // call stopPlayback, which ends the queue, if it were still set.
  const std::optional<ChatMessage> finished = std::exchange(currentChatAudio_, std::nullopt);
  if (finished) playNextUnheard(*finished);
}

std::optional<ChatMessage> PlayerState::nextUnheard(const ChatMessage& after) const {
  const std::vector<ChatMessage>& messages = app_.messageState()->messages(after.threadID);
  const auto at = std::find_if(messages.begin(), messages.end(),
                               [&](const ChatMessage& m) { return m.id == after.id; });
  if (at == messages.end()) return std::nullopt;
  // The search begins after the given message, so earlier unheard ones are not picked up. In heard
  // voice, text, own voice, unheard circle, the first leads to the circle.
  const auto next = std::find_if(std::next(at), messages.end(), [](const ChatMessage& m) {
    return isUnheard(m) && m.media && (m.kind == MessageKind::voice || m.kind == MessageKind::videoCircle);
  });
  if (next == messages.end()) return std::nullopt;
  return *next;
}

void PlayerState::playNextUnheard(const ChatMessage& after) {
  const std::optional<ChatMessage> next = nextUnheard(after);
  if (!next) return;
  // nextUnheard returns only voice messages and circles, so the other branch is a circle.
  if (isVoice(*next)) playMessageAudio(*next);
  else playCircle(*next);
}

void PlayerState::playCircle(const ChatMessage& message) {
  if (currentChatAudio_) {
    stopPlayback();
    currentChatAudio_.reset();
  }
  // Pause, progress and collapse are reset before the new id is published, so listeners to
  // activeCircleIDChanged do not see values left by the previous circle.
  setCirclePaused(false);
  CircleFeed::shared().setProgress(0);
  setCircleCollapsed(false);
  setActiveCircleID(message.id);
  app_.messageState()->markPlayed(message);
}

void PlayerState::circleFinished(const ChatMessage& message) {
  // A late report from a circle that has been replaced must not clear the newer one's id.
  if (activeCircleID_ == message.id) setActiveCircleID(std::nullopt);
  playNextUnheard(message);
}

std::optional<ChatMessage> PlayerState::activeCircle() const {
  const std::optional<ThreadID>& open = app_.navigation()->selectedThreadID();
  // The id survives a switch to another thread: the result is empty there and returns when the
  // circle's own thread is open again.
  if (!activeCircleID_ || !open) return std::nullopt;
  for (const ChatMessage& m : app_.messageState()->messages(*open))
    if (m.id == *activeCircleID_) return m;
  return std::nullopt;
}

bool PlayerState::isCurrent(const std::optional<MediaRef>& media) const {
  if (!media || !nowPlaying_) return false;
  return nowPlaying_->audioMediaID == media->blobID;
}

void PlayerState::seek(std::int64_t toMs) {
  if (playback_) playback_->seek(toMs);
  else PlaybackClock::shared().setPositionMs(toMs);
}

QCoro::Task<> PlayerState::playPlaylist(std::string playlistID, std::int64_t startAt, bool shuffled) {
  QPointer<PlayerState> self(this);
  MusicLibrary& library = MusicLibrary::shared();
  // The load runs only when the library holds no items for this playlist.
  if (library.items(playlistID).empty()) {
    try {
      co_await library.load(playlistID);
    } catch (const std::exception& error) {
      // The state may have been destroyed during the load, and app_ is reached through it.
      if (self)
        app_.navigation()->showToast(Toast{
            .title = "Не удалось загрузить плейлист", .subtitle = MusicLibrary::describe(error), .problem = true});
      co_return;
    }
    if (!self) co_return;
  }
  std::vector<PlaybackItem> items = library.items(playlistID);
  // An empty playlist leaves current playback alone, and bounded below needs a positive limit.
  if (items.empty()) co_return;
  std::int64_t start = startAt;
  if (shuffled) {
    setShuffle(true);
    // Replaces startAt with a random index: for 5 items, 0 to 4. Without shuffled, startAt is kept
    // and the shuffle setting is not changed.
    start = QRandomGenerator::global()->bounded(static_cast<qint64>(items.size()));
  }
  setQueue(std::move(items), start);
}

void PlayerState::openPlaylist(const PlaylistID& playlistID) {
  // The id is copied into the capture because the caller's reference may not outlive the load.
  spawn(this, [this, id = playlistID.rawValue()](CancelToken) -> QCoro::Task<> {
    co_await playPlaylist(id, 0, false);
  });
}

void PlayerState::noteDuration(std::int64_t durationMs, std::string itemID) {
  if (durationMs <= 0) return;
  // nowPlaying_ and queue_ hold separate copies, so each is updated on its own. An equal duration
  // is skipped because publishing signals even when nothing changed.
  if (nowPlaying_ && nowPlaying_->id == itemID && nowPlaying_->durationMs != durationMs) {
    PlaybackItem updated = *nowPlaying_;
    updated.durationMs = durationMs;
    setNowPlaying(std::move(updated));
  }
  const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const PlaybackItem& i) { return i.id == itemID; });
  if (it != queue_.end() && it->durationMs != durationMs) {
    std::vector<PlaybackItem> updated = queue_;
    // The iterator belongs to queue_, so its offset is used to reach the same item in the copy.
    // Only the first item with this id is updated.
    updated[static_cast<std::size_t>(it - queue_.begin())].durationMs = durationMs;
    setQueue(std::move(updated));
  }
}

void PlayerState::trackEdited(const PlaybackItem& item) {
  // Just these three fields are taken over; the target keeps its ids and any duration learned
  // through noteDuration.
  const auto copyInto = [&](PlaybackItem& target) {
    target.title = item.title;
    target.artist = item.artist;
    target.lyrics = item.lyrics;
  };
  if (nowPlaying_ && nowPlaying_->id == item.id) {
    PlaybackItem updated = *nowPlaying_;
    copyInto(updated);
    setNowPlaying(std::move(updated));
  }
  const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const PlaybackItem& i) { return i.id == item.id; });
  if (it != queue_.end()) {
    std::vector<PlaybackItem> updated = queue_;
    copyInto(updated[static_cast<std::size_t>(it - queue_.begin())]);
    setQueue(std::move(updated));
  }
}

void PlayerState::showProblem(std::string title, std::string detail) {
  app_.navigation()->showToast(Toast{.title = std::move(title), .subtitle = std::move(detail), .problem = true});
}

void PlayerState::cycleRepeatMode() {
  // From the initial all, three calls give one, off and all again.
  switch (repeatMode_) {
    case RepeatMode::off: setRepeatMode(RepeatMode::all); break;
    case RepeatMode::all: setRepeatMode(RepeatMode::one); break;
    case RepeatMode::one: setRepeatMode(RepeatMode::off); break;
  }
}

}  // namespace plimo
