#pragma once

// The player slice of the application state: the music queue and what
// plays, the player dock and screen, a chat message's audio, round video
// messages playing inline, and the next unheard voice or round video message
// following by itself. It owns the session's player (PlaybackController),
// which writes the queue and the playing state through PlaybackAppState.
// Published properties follow AppState's rule: a change signal after every
// write, also of an equal value. Main thread only.

#include "PlimoMac/Services/Music/PlaybackAppState.h"
#include "PlimoMac/Services/Music/PlaybackServices.h"
#include "PlimoModels/ChatModels.h"
#include "PlimoModels/MusicModels.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plimo {

class AppState;
class PlaybackController;

class PlayerState : public QObject, public PlaybackAppState {
  Q_OBJECT
  Q_PROPERTY(bool circlePaused READ circlePaused WRITE setCirclePaused NOTIFY circlePausedChanged)
  Q_PROPERTY(bool circleCollapsed READ circleCollapsed WRITE setCircleCollapsed NOTIFY circleCollapsedChanged)

 public:
  // `app` owns the slice.
  explicit PlayerState(AppState& app);
  ~PlayerState() override;

  // ======== published properties ========
  const std::vector<PlaybackItem>& queue() const override { return queue_; }
  void setQueue(std::vector<PlaybackItem> value) override;
  const std::optional<PlaybackItem>& nowPlaying() const override { return nowPlaying_; }
  void setNowPlaying(std::optional<PlaybackItem> value) override;
  bool isPlaying() const override { return isPlaying_; }
  void setIsPlaying(bool value) override;
  RepeatMode repeatMode() const override { return repeatMode_; }
  void setRepeatMode(RepeatMode value);
  bool shuffle() const override { return shuffle_; }
  void setShuffle(bool value);
  bool showingPlayer() const { return showingPlayer_; }
  void setShowingPlayer(bool value);
  const std::optional<std::string>& openedPlaylistID() const { return openedPlaylistID_; }
  void setOpenedPlaylistID(std::optional<std::string> value);
  const std::optional<std::string>& loadingAudioID() const { return loadingAudioID_; }
  void setLoadingAudioID(std::optional<std::string> value) override;
  const std::optional<MessageID>& activeCircleID() const { return activeCircleID_; }
  void setActiveCircleID(std::optional<MessageID> value);
  bool circlePaused() const { return circlePaused_; }
  void setCirclePaused(bool value);
  bool circleCollapsed() const { return circleCollapsed_; }
  void setCircleCollapsed(bool value);
  // The chat message whose audio plays (unpublished).
  const std::optional<ChatMessage>& currentChatAudio() const { return currentChatAudio_; }

  // The session's player: made at sign-in, none before.
  PlaybackController* playback() const { return playback_.get(); }
  void startPlayback(PlaybackServices services);

  // ======== operations ========
  // Replaces the queue and starts the item at `startAt`; an index outside the
  // items changes nothing.
  void setQueue(std::vector<PlaybackItem> items, std::int64_t startAt);
  // Starts one queue item.
  void play(const PlaybackItem& item);
  // Stops whatever plays and ends the queue.
  void stopPlayback();
  // The player dock shows: something plays that is not a voice message.
  bool playerBarVisible() const;
  // Plays a chat message's audio from its attachment, or pauses and resumes
  // it when it is what plays.
  void playMessageAudio(const ChatMessage& message);
  void chatAudioFinished() override;
  // The next unheard voice or round video message after `after` in its chat.
  std::optional<ChatMessage> nextUnheard(const ChatMessage& after) const;
  void playNextUnheard(const ChatMessage& after);
  // Plays a round video message inline.
  void playCircle(const ChatMessage& message);
  // A round video message's report that its video reached its end.
  void circleFinished(const ChatMessage& message);
  // The playing round video message when it belongs to the open chat.
  std::optional<ChatMessage> activeCircle() const;
  // Whether the attachment is what plays.
  bool isCurrent(const std::optional<MediaRef>& media) const;
  void seek(std::int64_t toMs);
  void openPlaylist(const PlaylistID& playlistID);
  QCoro::Task<> playPlaylist(std::string playlistID, std::int64_t startAt, bool shuffled);
  void noteDuration(std::int64_t durationMs, std::string itemID) override;
  // A track's new title, artist and lyrics after an edit.
  void trackEdited(const PlaybackItem& item);
  // Off, all, one, off, ...
  void cycleRepeatMode();
  void showProblem(std::string title, std::string detail) override;

 signals:
  void queueChanged();
  void nowPlayingChanged();
  void isPlayingChanged();
  void repeatModeChanged();
  void shuffleChanged();
  void showingPlayerChanged();
  void openedPlaylistIDChanged();
  void loadingAudioIDChanged();
  void activeCircleIDChanged();
  void circlePausedChanged();
  void circleCollapsedChanged();

 private:
  template <class T, class V>
  void publish(T& field, V&& value, void (PlayerState::*changed)()) {
    field = std::forward<V>(value);
    emit(this->*changed)();
  }
  PlaybackItem chatAudioItem(const ChatMessage& message) const;

  AppState& app_;
  std::vector<PlaybackItem> queue_;
  std::optional<PlaybackItem> nowPlaying_;
  bool isPlaying_ = false;
  RepeatMode repeatMode_ = RepeatMode::all;
  bool shuffle_ = false;
  bool showingPlayer_ = false;
  std::optional<std::string> openedPlaylistID_;
  std::optional<std::string> loadingAudioID_;
  std::optional<MessageID> activeCircleID_;
  bool circlePaused_ = false;
  bool circleCollapsed_ = false;
  std::optional<ChatMessage> currentChatAudio_;
  // Advances with every start or stop of playback, so a chat message's file
  // that arrives late plays only when nothing was chosen since.
  std::uint64_t chatAudioRequest_ = 0;
  std::unique_ptr<PlaybackController> playback_;
};

}  // namespace plimo
