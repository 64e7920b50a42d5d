#pragma once

// The session's player. It plays the music queue that the application state
// holds, one item at a time, and single chat audio files outside the queue;
// resolves queue items to decrypted local files; moves through the queue by
// the repeat mode and the shuffle switch; keeps the shared position clock
// current; and mirrors its state to the desktop's media controls. The queue
// and the playing state are the application state's fields (PlaybackAppState):
// the controller has none of its own. Main thread only.
//
// Every load carries a token; stopping (a sign-out stops first) or starting
// something else raises it, so a file that arrives late never plays, a
// failure that arrives late is never shown, and the end of the previous file
// never ends (or moves on from) the one started after it.

#include "PlimoMac/Services/Music/PlaybackAppState.h"
#include "PlimoMac/Services/Music/PlaybackServices.h"
#include "PlimoModels/MusicModels.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plimo {

class SpaceKeyFilter;

class PlaybackController : public QObject {
 public:
  // `state` owns the player and so outlives it.
  explicit PlaybackController(PlaybackAppState& state, PlaybackServices services = {});
  ~PlaybackController() override;

  // Starts a queue item (also one that is not in the queue).
  void play(const PlaybackItem& item);
  // Plays a chat message's audio file (a local path or file URL) outside the
  // queue.
  void playLocalFile(const PlaybackItem& item, const QString& url);
  // Pauses or resumes what plays; nothing when nothing is current. What
  // failed to open (or broke) is opened again rather than resumed, from the
  // position shown.
  void togglePlayPause();
  // Moves the position of what plays.
  void seek(std::int64_t positionMs);
  // Stops the audio and clears what plays, what loads, the shuffle history
  // and the queue.
  void stop();
  // Restarts the current item past its first 3 seconds, else steps back.
  void previous();
  // The next item; `automatic` only when a track finished by itself.
  void advance(bool automatic);
  // The queue has finished: the last item stays shown, not playing.
  void ended();
  // Applies a media-key or remote command.
  void handle(const RemoteCommands::Command& command);
  // Refreshes the desktop's now-playing display.
  void publish();

  // 0 to 1, remembered across launches.
  float volume() const;
  void setVolume(double value);

  const AudioOutput& output() const { return *output_; }

  // Ids of the items already played in shuffle order, oldest first.
  std::vector<std::string> played;

 private:
  // play() and playLocalFile() starting at `startMs`.
  void open(const PlaybackItem& item, std::int64_t startMs);
  void openLocalFile(const PlaybackItem& item, const QString& url, std::int64_t startMs);
  QCoro::Task<> load(std::uint64_t token, PlaybackItem item, std::int64_t startMs);
  QCoro::Task<> loadChatAudio(std::uint64_t token, QString path, std::int64_t startMs);
  void failed(const std::exception& error);
  void finished();
  bool current(std::uint64_t token) const { return token == loadToken_; }

  std::unique_ptr<AudioOutput> output_;
  std::shared_ptr<TrackSource> tracks_;
  MediaControls* controls_;
  UserDefaults* defaults_;
  ArtworkLookup artwork_;
  std::function<std::size_t(std::size_t)> pick_;
  PlaybackAppState* state_;
  std::int64_t currentIndex_ = 0;
  bool chatAudioActive_ = false;
  // The chat audio file last started, to open again after a failure.
  QString chatAudioPath_;
  // A failure released what the output held: the current item is shown,
  // not playing, and resuming it opens it again.
  bool released_ = false;
  // The current item came without a length: the output's measure (and each
  // better one as the file plays) becomes its length everywhere.
  bool measuredLength_ = false;
  std::uint64_t loadToken_ = 0;
  // The token of the load whose file the output holds; the output's reports
  // are about that file.
  std::uint64_t loadedToken_ = 0;
  std::unique_ptr<SpaceKeyFilter> spaceKey_;
};

// The sentence shown under "Не удалось воспроизвести трек" for a failure.
std::string playbackFailureText(const std::exception& error);

}  // namespace plimo
