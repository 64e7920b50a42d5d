#pragma once

// The shared music library, as far as the session needs it so far: it keeps
// the session's server client from boot to sign-out, refreshes when the
// application becomes active, and forgets everything at sign-out. Playlists,
// tracks, keys and the decrypted music cache come with the music subsystem.

#include "PlimoTransport/APIClient.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>

namespace plimo {

class MusicLibrary : public QObject {
 public:
  // The single library of the process.
  static MusicLibrary& shared();

  // Keeps the server client and the application state (weakly) and refreshes.
  void start(std::shared_ptr<APIClient> api, QObject* app);
  // Reloads the playlists from the server; failures are silent.
  QCoro::Task<> refresh();
  // Forgets the server client and everything loaded.
  void reset();

  const std::shared_ptr<APIClient>& api() const { return api_; }

 private:
  std::shared_ptr<APIClient> api_;
  QPointer<QObject> app_;
};

}  // namespace plimo
