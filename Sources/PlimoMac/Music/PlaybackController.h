#pragma once

// The session's player, as far as the application state needs it so far: it
// is made at boot, writes the player state of the application state, and
// stops everything at sign-out. Audio output, fetching and decrypting queue
// tracks, the queue's advance and the system's now-playing display come with
// the playback subsystem; until then starting an item only shows it playing.

#include "PlimoModels/MusicModels.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace plimo {

class AppState;

class PlaybackController : public QObject {
 public:
  // `app` is held weakly.
  explicit PlaybackController(AppState& app);

  // Starts a queue item.
  void play(const PlaybackItem& item);
  // Plays a chat message's audio file outside the queue.
  void playLocalFile(const PlaybackItem& item, const QString& url);
  // Pauses or resumes what plays; nothing when nothing does.
  void togglePlayPause();
  // Moves the position of what plays.
  void seek(std::int64_t positionMs);
  // Stops the audio and clears what plays, what loads, the shuffle history
  // and the queue.
  void stop();

  // Ids of the items already played in shuffle order.
  std::vector<std::string> played;

 private:
  QPointer<AppState> app_;
};

}  // namespace plimo
