#pragma once

// The shared music library: the user's end-to-end-encrypted playlists and
// their loaded tracks, kept in step with the server; every playlist content
// key this computer has learned; membership and share links; track edits and
// uploads; covers; and the way from a queue item to a playable local file.
//
// Content keys live in memory only. Each remembers where it came from: a key
// made here or unwrapped from the account's own copy on the server
// (authenticated under the account's wrap key) outranks one read from a link
// or published with a public playlist. A link is text anyone in a chat can
// write, so a link key never replaces an authenticated one, and an
// authenticated key replaces a link key that differs; otherwise this computer
// would encrypt uploads under a key no other member has.
//
// A session lasts from start() to reset(). reset() advances a generation:
// every operation re-checks it after each wait, so a reply of the old session
// never lands in the library (it fails with MusicError offline, or is dropped
// silently by background work), and the decrypted cache is wiped.
//
// Lives on the main thread. Operations that need the server run as
// coroutines; CPU work (reading, encrypting, tag reading, JPEG making) runs on
// worker threads.

#include "PlimoMac/Services/Music/MusicError.h"
#include "PlimoMac/Services/Music/MusicFiles.h"
#include "PlimoModels/Bytes.h"
#include "PlimoModels/Json.h"
#include "PlimoModels/MusicLink.h"
#include "PlimoModels/MusicModels.h"
#include "PlimoTransport/APIClient.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include "PlimoTransport/Async.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plimo {

// The music sheet the views present over the music screens.
struct MusicSheet {
  enum class Kind { editPlaylist, editTrack, picker, send, newPlaylist };
  Kind kind = Kind::newPlaylist;
  std::optional<Playlist> playlist{};      // editPlaylist
  std::string playlistID{};                // editTrack
  std::optional<PlaylistTrack> track{};    // editTrack
  std::string threadID{};                  // picker
  std::string body{};                      // send (holds a content key: never logged)
  std::string title{};                     // send
  bool directOnly = false;                 // send

  // "playlist:<id>", "track:<id>", "picker:<thread>", "send:<body>" or "new".
  std::string id() const;
};

// What the library needs of the signed-in session, handed over at start;
// without its client and wrap key, what it needs of the application state.
struct MusicSession {
  std::shared_ptr<APIClient> api;
  // The account's playlist wrap key (the secret "playlist_wrap_key").
  std::optional<Bytes> wrapKey;
  // The application state, held weakly: while it lives the library speaks
  // through the hooks below, and without a client it is the demonstration.
  QPointer<QObject> app;
  // Notices, the user's display name and id; each may be left empty.
  std::function<void(std::string title, std::optional<std::string> subtitle)> showToast;
  std::function<std::string()> selfDisplayName;
  // The signed-in user's id, or none when it is not known.
  std::function<std::optional<std::string>()> selfUserID;
};

class MusicLibrary : public QObject {
  Q_OBJECT

 public:
  // The progress of one playlist's upload batch.
  struct Upload {
    std::int64_t done = 0;  // index of the file in progress
    std::int64_t total = 0;
    std::string name;       // last path component of that file
    friend bool operator==(const Upload&, const Upload&) = default;
  };

  // `files` is the decrypted cache; none means MusicFiles::shared().
  explicit MusicLibrary(MusicFiles* files = nullptr, QObject* parent = nullptr);
  ~MusicLibrary() override;

  // The single library of the process.
  static MusicLibrary& shared();

  // ---- session -------------------------------------------------------------------------------
  // Keeps the session and refreshes on the next turn.
  void start(MusicSession session);
  // The application state of the demonstration attaches itself without a
  // client: itself, its notices, the user's name and id (the client and wrap
  // key of `app` are not taken). The library then works on its local content
  // and offers to create playlists.
  void attach(MusicSession app);
  // Forgets the session and everything learned; stops the work of the old
  // session and wipes the decrypted cache. `sheet`, `artVersion` and the
  // application state with its hooks stay.
  void reset();
  const std::shared_ptr<APIClient>& api() const { return session_.api; }
  MusicFiles& files() const { return *files_; }

  // ---- published state -----------------------------------------------------------------------
  const std::vector<Playlist>& playlists() const { return playlists_; }
  const std::map<std::string, std::vector<PlaylistTrack>>& tracks() const { return tracks_; }
  const std::map<std::string, Upload>& uploads() const { return uploads_; }
  std::int64_t artVersion() const { return artVersion_; }
  const std::optional<MusicSheet>& sheet() const { return sheet_; }
  void setSheet(std::optional<MusicSheet> sheet);

  // ---- store and sync ------------------------------------------------------------------------
  // Reloads the library list; failures are silent.
  QCoro::Task<> refresh();
  // Loads one playlist's tracks (and key) from the server; without a client
  // the local tracks. Throws the server's APIError, or MusicError offline
  // when the session ended meanwhile.
  QCoro::Task<std::vector<PlaylistTrack>> load(std::string playlistID);
  // Applies one playlist reply: its key when none better is known, its
  // tracks, and its summary when the user holds a role or it is listed.
  void ingest(const PlaylistDetailDTO& reply);
  // Live frames "playlist_updated" and "playlist_member_added": one sync 300 ms
  // after the last of a burst; every other type is ignored.
  void handleEvent(const std::string& type, const Json& payload);

  std::vector<PlaybackItem> items(const std::string& playlistID) const;
  std::optional<Playlist> playlist(const std::string& playlistID) const;
  bool hasKey(const std::string& playlistID) const;
  // With the account's wrap key; without a client only while an application
  // state is attached (the demonstration), never in a session before start.
  bool canCreate() const;
  // Whether every track link that led to this queue item was sent with
  // saving off: its owner chose that its tracks are not copied elsewhere.
  bool linkForbidsSaving(const std::string& itemID) const;
  // Demonstration content and tests put tracks in directly.
  void setTracks(const std::string& playlistID, std::vector<PlaylistTrack> tracks);
  void setPlaylists(std::vector<Playlist> playlists);
  // A track link answered from memory, as if it had been redeemed.
  void setRedeemed(const std::string& token, PlaybackItem item);

  // The content key of a playlist, loading the playlist once when it is not
  // known. Throws MusicError offline, noWrapKey or noKey.
  QCoro::Task<Bytes> requireKey(std::string playlistID);

  // The decrypted audio of a queue item, as a local file path: the cached
  // file at once (no key, no network), else downloaded and opened with the
  // playlist's key first and every other known key after it. Throws
  // MusicError (noKey, wrongKey, noWrapKey, offline), APIError or
  // MusicFileError. This is the player's only way to a playlist track.
  QCoro::Task<QString> audioFile(PlaybackItem item);

  // ---- membership and links ------------------------------------------------------------------
  QCoro::Task<Playlist> create(std::string title, bool showOnProfile, bool allowSaveTracks);
  QCoro::Task<std::string> join(MusicLink::PlaylistInvite invite);
  std::optional<Playlist> joinedPlaylist(const MusicLink::PlaylistInvite& invite) const;
  QCoro::Task<PlaybackItem> redeem(MusicLink::Track link);
  QCoro::Task<std::string> trackShareBody(std::string playlistID, PlaylistTrack track);
  QCoro::Task<std::string> inviteBody(Playlist playlist, bool editor);
  QCoro::Task<std::string> shareURL(Playlist playlist);
  QCoro::Task<> leave(std::string playlistID);
  QCoro::Task<> deletePlaylist(std::string playlistID);
  QCoro::Task<> setPublic(std::string playlistID, bool makePublic);
  void forget(const std::string& playlistID);

  // ---- edits and uploads ---------------------------------------------------------------------
  // Adds the audio files among `files` to a playlist one after another; shows
  // one notice when some failed. Never throws.
  QCoro::Task<> upload(QStringList files, std::string playlistID);
  // Saves a queue item into another playlist, re-encrypted under its key.
  QCoro::Task<> copy(PlaybackItem item, std::string targetPlaylistID);
  // Moves a track directly before another at once, then asks the server;
  // a refusal shows a notice and puts the server's order back. Never throws.
  QCoro::Task<> moveTrack(std::string playlistID, std::string trackID, std::string before);
  QCoro::Task<> removeTrack(std::string playlistID, std::string trackID);
  QCoro::Task<> update(std::string playlistID, PlaylistPatch patch);
  // Returns the track as the server stored it, which also replaces the
  // loaded one.
  QCoro::Task<PlaylistTrack> updateTrack(std::string playlistID, std::string trackID, TrackPatch patch);
  void mockUpload(const std::string& playlistID);
  // Whether a file counts as audio, by its name's extension.
  static bool isAudioFile(const QString& path);

  // ---- covers --------------------------------------------------------------------------------
  QCoro::Task<> setCover(std::string playlistID, QString imageFile);
  QCoro::Task<> clearCover(std::string playlistID);
  // The cover made from a picture file: upright, at most 1024 pixels on its
  // longer side, JPEG quality 88. None for a file that is no picture or
  // claims an absurd size.
  static std::optional<Bytes> coverJPEG(const QString& path);
  // The decoded image cover of a playlist; null for a gradient cover and on
  // any failure.
  QCoro::Task<QImage> playlistImage(Playlist playlist, int maxPixel);
  // Fetches the first tracks of a playlist without an image cover, one
  // playlist at a time, so their embedded artwork can form its mosaic.
  void primeCover(const Playlist& playlist);

  // The Russian sentence for any music failure.
  static std::string describe(const std::exception& error);

 signals:
  void playlistsChanged();
  void tracksChanged();
  void uploadsChanged();
  void artVersionChanged();
  void sheetChanged();

 private:
  enum class KeySource { created, memberCopy, publicKey, link };
  struct HeldKey {
    Bytes key;
    KeySource source;
    // A link's key that has opened media of its playlist: it is the
    // members' key, not a malformed or forged one.
    bool opened = false;
  };
  static bool isAuthenticated(KeySource source) {
    return source == KeySource::created || source == KeySource::memberCopy;
  }

  // Throws MusicError offline when the session of `generation` has ended.
  void ensureCurrent(const QPointer<MusicLibrary>& self, std::uint64_t generation) const;
  static void ensureLive(const QPointer<MusicLibrary>& self, std::uint64_t generation);
  const std::shared_ptr<APIClient>& requireClient() const;

  QCoro::Task<std::optional<Bytes>> key(std::string playlistID);
  // The key new media is sealed with and links hand on: never a link's key
  // that has not yet opened anything of the playlist, since a wrong one would
  // leave the other members with media they cannot open. Throws like requireKey.
  QCoro::Task<Bytes> requireWritingKey(std::string playlistID);
  bool isTrustedForWriting(const std::string& playlistID) const;
  void noteOpened(const std::string& playlistID, const std::optional<Bytes>& key);
  std::optional<Bytes> heldKey(const std::string& playlistID) const;
  std::vector<Bytes> candidateKeys(const Bytes& first) const;
  void storeKey(const std::string& name, Bytes key, KeySource source);
  QCoro::Task<> sync(std::optional<std::string> opened);
  QCoro::Task<> reloadQuietly(std::string playlistID);
  QCoro::Task<> runPrimeQueue();
  void setUpload(const std::string& playlistID, std::optional<Upload> upload);
  void raiseArtVersion();
  void toast(std::string title, std::optional<std::string> subtitle = std::nullopt) const;

  MusicFiles* files_;
  MusicSession session_;
  std::vector<Playlist> playlists_;
  std::map<std::string, std::vector<PlaylistTrack>> tracks_;
  std::map<std::string, Upload> uploads_;
  std::int64_t artVersion_ = 0;
  std::optional<MusicSheet> sheet_;
  std::map<std::string, HeldKey> keys_;
  std::map<std::string, PlaybackItem> redeemed_;
  // For each queue item redeemed from links: whether one of them allowed saving.
  std::map<std::string, bool> linkSaving_;
  std::map<std::string, std::string> joined_;
  std::set<std::string> priming_;
  std::deque<Playlist> primeQueue_;
  bool primeRunning_ = false;
  void cancelEventSync();
  Clock::TimerId eventSync_ = 0;
  Clock* eventSyncClock_ = nullptr;
  std::uint64_t eventSyncArmed_ = 0;
  std::optional<std::string> eventPlaylistID_;
  std::uint64_t generation_ = 0;
};

}  // namespace plimo
