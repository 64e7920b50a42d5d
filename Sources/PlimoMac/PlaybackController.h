#pragma once

// The session's player, as far as the application state needs it so far: it
// is made at boot and stops everything at sign-out, writing the player state
// of the application state. Audio output, the queue's advance and the
// system's now-playing display come with the playback subsystem.

#include <QObject>
#include <QPointer>

namespace plimo {

class AppState;

class PlaybackController : public QObject {
 public:
  // `app` is held weakly.
  explicit PlaybackController(AppState& app);

  // Stops the audio and clears what plays, what loads and the queue.
  void stop();

 private:
  QPointer<AppState> app_;
};

}  // namespace plimo
