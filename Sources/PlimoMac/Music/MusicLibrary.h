#pragma once

// The shared music library, as far as the session needs it so far: it keeps
// the session's server client from boot to sign-out, refreshes when the
// application becomes active, loads a playlist's tracks for the player, and
// forgets everything at sign-out. Playlist keys, decrypted titles, uploads
// and the decrypted music cache come with the music subsystem.

#include "PlimoModels/MusicLink.h"
#include "PlimoModels/MusicModels.h"
#include "PlimoTransport/APIClient.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plimo {

// A failed music operation; what() is the sentence shown under its notice.
class MusicError : public std::exception {
 public:
  enum class Kind {
    noAPIClient,  // no server client: signed out, or demonstration mode
    notOnThisComputer,  // shared playlists and tracks open only on the phone for now
  };

  explicit MusicError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override;

 private:
  Kind kind_;
};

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

  // The loaded tracks by lower-cased playlist id.
  const std::map<std::string, std::vector<PlaylistTrack>>& tracks() const { return tracks_; }
  void setTracks(const std::string& playlistID, std::vector<PlaylistTrack> tracks);
  // Loads one playlist's tracks from the server and returns them. Throws
  // MusicError without a server client, or the server's APIError.
  QCoro::Task<std::vector<PlaylistTrack>> load(std::string playlistID);
  // Joins the playlist of an invite link and returns its id. Shared
  // playlists need the playlist keys of the music subsystem, which this
  // computer does not keep yet: it fails with MusicError.
  QCoro::Task<std::string> join(MusicLink::PlaylistInvite invite);
  // The queue item of a shared track link; fails like join().
  QCoro::Task<PlaybackItem> redeem(MusicLink::Track track);
  // The loaded tracks of a playlist as queue items, in track order.
  std::vector<PlaybackItem> items(const std::string& playlistID) const;
  // The text shown under a notice for a failed music operation.
  static std::string describe(const std::exception& error);

 private:
  std::shared_ptr<APIClient> api_;
  QPointer<QObject> app_;
  std::map<std::string, std::vector<PlaylistTrack>> tracks_;
};

}  // namespace plimo
