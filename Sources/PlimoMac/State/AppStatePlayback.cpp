// The player state kept in the application state: the music queue, a chat
// message's audio, round video messages playing inline, and the next unheard
// voice or round video following by itself.

#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "PlimoMac/State/AppState.h"

#include <QRandomGenerator>

namespace plimo {

namespace {

bool isVoice(const ChatMessage& message) { return message.kind == MessageKind::voice; }

// Any state other than an explicit true counts as unheard; the user's own messages never do.
bool isUnheard(const ChatMessage& message) { return !message.isMine && message.played != true; }

}  // namespace

// The message must have media: it is dereferenced without a check, which playMessageAudio makes
// before calling.
PlaybackItem AppState::chatAudioItem(const ChatMessage& message) const {
  const MediaRef& media = *message.media;
  PlaybackItem item;
  item.id = media.blobID;
  item.audioMediaID = media.blobID;
  item.durationMs = media.durationMs.value_or(0);
  if (isVoice(message)) {
    item.title = "Голосовое сообщение";
    if (message.isMine) {
      item.artist = "Вы";
    } else if (auto name = displayName(message.senderID)) {
      item.artist = std::move(name);
    } else {
      // When the sender has no known name, the title of the chat stands in for it.
      for (const ChatThread& thread : threadRows())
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

void AppState::setQueue(std::vector<PlaybackItem> items, std::int64_t startAt) {
  // With three items, starts 0 to 2 are accepted; -1 or 3 leaves the current queue and playback
  // untouched. An empty list is refused too, since no start fits it.
  if (startAt < 0 || startAt >= static_cast<std::int64_t>(items.size())) return;
  // Copied before the list is moved away on the next line.
  const PlaybackItem first = items[static_cast<std::size_t>(startAt)];
  setQueue(std::move(items));
  if (playback_) playback_->played.clear();
  play(first);
}

void AppState::play(const PlaybackItem& item) {
  // A chat message's file that is still being fetched no longer plays.
  ++chatAudioRequest_;
  currentChatAudio_.reset();
  if (playback_) {
    playback_->play(item);
    return;
  }
  // Without a playback controller just the visible state changes: the item is shown as playing
  // from position zero.
  setLoadingAudioID(std::nullopt);
  setNowPlaying(item);
  PlaybackClock::shared().setPositionMs(0);
  setIsPlaying(true);
}

void AppState::stopPlayback() {
  // Raising the number makes a file still being fetched by playMessageAudio arrive too late to
  // start.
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
  if (inspectorMode_ == InspectorMode::nowPlaying) setInspectorVisible(false);
}

bool AppState::playerBarVisible() const {
  // A voice message plays without the bar, while an audio file from a chat shows it just as music
  // does.
  return nowPlaying_.has_value() && !(currentChatAudio_ && isVoice(*currentChatAudio_));
}

void AppState::playMessageAudio(const ChatMessage& message) {
  if (!message.media) return;
  const MediaRef media = *message.media;
  // Choosing the audio that is already current toggles pause instead of starting it over. The
  // match is by file, not by message id.
  if (nowPlaying_ && nowPlaying_->audioMediaID == media.blobID) {
    if (playback_) playback_->togglePlayPause();
    else setIsPlaying(!isPlaying_);
    return;
  }
  setActiveCircleID(std::nullopt);
  currentChatAudio_ = message;
  // The message counts as heard from the moment it is chosen, before its file has been fetched.
  markPlayed(message);

  const PlaybackItem item = chatAudioItem(message);
  setLoadingAudioID(media.blobID);
  // Only the latest choice plays: a file that arrives after the user started
  // something else (or stopped) is dropped.
  const std::uint64_t request = ++chatAudioRequest_;
  spawn(this, [this, request, item, media](CancelToken) -> QCoro::Task<> {
    QPointer<AppState> self(this);
    const std::optional<QString> file = co_await mediaLoader_.localURL(media);
    // If this request was number 5 and the user then stopped or chose another, the counter stands
    // at 6 or more and the file is ignored. The loading mark is left alone too, as it may belong
    // to the newer choice.
    if (!self || request != chatAudioRequest_) co_return;
    setLoadingAudioID(std::nullopt);
    if (!file) {
      setNowPlaying(std::nullopt);
      setIsPlaying(false);
      co_return;
    }
    if (playback_) {
      playback_->playLocalFile(item, *file);
      co_return;
    }
    setNowPlaying(item);
    PlaybackClock::shared().setPositionMs(0);
    setIsPlaying(true);
  });
}

void AppState::markPlayed(const ChatMessage& message) {
  if (message.isMine || message.played == true) return;
  // The mark is set when the chat's list exists and still holds the message; otherwise nothing is
  // changed or stored. The changed copy goes both to the list and to the local store.
  MessageListModel* list = existingList(message.threadID);
  if (!list) return;
  const auto at = list->indexOfId(message.id);
  if (!at) return;
  ChatMessage changed = list->at(*at);
  changed.played = true;
  list->replace(*at, changed);
  emit messagesByThreadChanged();
  withStore([changed](LocalStore& store) { store.insertMessage(changed); });
}

void AppState::chatAudioFinished() {
  setIsPlaying(false);
  PlaybackClock::shared().setPositionMs(0);
  // This must be cleared before the next message starts, or playMessageAudio could take a message
  // with the same file for the current one and merely toggle it.
  setNowPlaying(std::nullopt);
  // Emptied before the next message is chosen, because playMessageAudio sets this field anew and
  // playCircle would otherwise stop playback that has already ended.
  const std::optional<ChatMessage> finished = std::exchange(currentChatAudio_, std::nullopt);
  if (finished) playNextUnheard(*finished);
}

std::optional<ChatMessage> AppState::nextUnheard(const ChatMessage& after) const {
  const MessageListModel* list = existingList(after.threadID);
  if (!list) return std::nullopt;
  const auto& messages = list->rows();
  const auto at = std::find_if(messages.begin(), messages.end(),
                               [&](const ChatMessage& m) { return m.id == after.id; });
  if (at == messages.end()) return std::nullopt;
  // The search starts behind the given message and does not wrap round. With heard voice A, text B
  // and unheard circle C, finishing A leads to C.
  const auto next = std::find_if(std::next(at), messages.end(), [](const ChatMessage& m) {
    return isUnheard(m) && m.media && (m.kind == MessageKind::voice || m.kind == MessageKind::videoCircle);
  });
  if (next == messages.end()) return std::nullopt;
  return *next;
}

void AppState::playNextUnheard(const ChatMessage& after) {
  const std::optional<ChatMessage> next = nextUnheard(after);
  if (!next) return;
  if (isVoice(*next)) playMessageAudio(*next);
  else playCircle(*next);
}

void AppState::playCircle(const ChatMessage& message) {
  // Stopping also raises the request number, so a voice file still on its way cannot start over
  // the round video.
  if (currentChatAudio_) {
    stopPlayback();
    currentChatAudio_.reset();
  }
  setCirclePaused(false);
  CircleFeed::shared().setProgress(0);
  setCircleCollapsed(false);
  setActiveCircleID(message.id);
  markPlayed(message);
}

void AppState::circleFinished(const ChatMessage& message) {
  // A late end of one circle must not close another that has become active since.
  if (activeCircleID_ == message.id) setActiveCircleID(std::nullopt);
  playNextUnheard(message);
}

std::optional<ChatMessage> AppState::activeCircle() const {
  // The active circle is searched for in the selected chat alone, so it yields nothing while
  // another chat is open, though its id stays set.
  if (!activeCircleID_ || !selectedThreadID_) return std::nullopt;
  const MessageListModel* list = existingList(*selectedThreadID_);
  if (!list) return std::nullopt;
  for (const ChatMessage& m : list->rows())
    if (m.id == *activeCircleID_) return m;
  return std::nullopt;
}

bool AppState::isCurrent(const std::optional<MediaRef>& media) const {
  if (!media || !nowPlaying_) return false;
  return nowPlaying_->audioMediaID == media->blobID;
}

void AppState::seek(std::int64_t toMs) {
  if (playback_) playback_->seek(toMs);
  else PlaybackClock::shared().setPositionMs(toMs);
}

QCoro::Task<> AppState::playPlaylist(std::string playlistID, std::int64_t startAt, bool shuffled) {
  QPointer<AppState> self(this);
  MusicLibrary& library = MusicLibrary::shared();
  // The playlist is fetched only when the library holds no items for it. The items are read again
  // after the wait, and a playlist that is still empty leaves the current queue alone.
  if (library.items(playlistID).empty()) {
    try {
      co_await library.load(playlistID);
    } catch (const std::exception& error) {
      if (self) showToast(Toast{.title = "Не удалось загрузить плейлист", .subtitle = MusicLibrary::describe(error), .problem = true});
      co_return;
    }
    if (!self) co_return;
  }
  std::vector<PlaybackItem> items = library.items(playlistID);
  if (items.empty()) co_return;
  std::int64_t start = startAt;
  if (shuffled) {
    setShuffle(true);
    // The random start replaces startAt. It lies between 0 and size - 1, so setQueue accepts it.
    start = QRandomGenerator::global()->bounded(static_cast<qint64>(items.size()));
  }
  setQueue(std::move(items), start);
}

void AppState::openPlaylist(const PlaylistID& playlistID) {
  spawn(this, [this, id = playlistID.rawValue()](CancelToken) -> QCoro::Task<> {
    co_await playPlaylist(id, 0, false);
  });
}

void AppState::noteDuration(std::int64_t durationMs, const std::string& itemID) {
  // Zero and negative lengths are ignored, so they cannot overwrite a known duration.
  if (durationMs <= 0) return;
  if (nowPlaying_ && nowPlaying_->id == itemID && nowPlaying_->durationMs != durationMs) {
    PlaybackItem updated = *nowPlaying_;
    updated.durationMs = durationMs;
    setNowPlaying(std::move(updated));
  }
  // The queue holds its own copy of the item, so it is corrected separately from the one now
  // playing. An unchanged length skips the setter in both places.
  const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const PlaybackItem& i) { return i.id == itemID; });
  if (it != queue_.end() && it->durationMs != durationMs) {
    std::vector<PlaybackItem> updated = queue_;
    updated[static_cast<std::size_t>(it - queue_.begin())].durationMs = durationMs;
    setQueue(std::move(updated));
  }
}

void AppState::trackEdited(const PlaybackItem& item) {
  // Only the texts are taken over; the id, audio file and duration of the running item stay, so an
  // edit does not disturb playback.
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

void AppState::cycleRepeatMode() {
  // The modes go round: off, all, one, then off again.
  switch (repeatMode_) {
    case RepeatMode::off: setRepeatMode(RepeatMode::all); break;
    case RepeatMode::all: setRepeatMode(RepeatMode::one); break;
    case RepeatMode::one: setRepeatMode(RepeatMode::off); break;
  }
}

void AppState::musicLibraryEvent(const std::string& type, const Json& payload) {
  MusicLibrary::shared().handleEvent(type, payload);
}

}  // namespace plimo
