/*
 * Holds a session's playlists, loaded tracks and content keys in memory, and changes them as
 * server replies, links and live events arrive. load(), create(), join() and setPublic() pass
 * playlist replies through ingest(), which settles the key first, then the tracks, then the list
 * entry, and emits the signals. Reading goes through requireKey(), while links and publishing go
 * through requireWritingKey(), which asks more of a key that came from a link. An operation notes
 * generation_ before it waits for the server and compares it afterwards, so reset() cuts off
 * whatever is still pending. Live events are gathered by a timer into one sync().
 */
#include "PlimoMac/Services/Music/MusicLibrary.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoCrypto/PlaylistKeys.h"
#include "PlimoModels/Base64.h"
#include "PlimoModels/MusicHelpers.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/Async.h"
#include "PlimoTransport/PlaylistSync.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace plimo {

namespace {
// Each new event restarts this wait: events at 0, 100 and 250 ms lead to one sync at 550 ms, not
// three.
constexpr auto kEventSyncDelay = std::chrono::milliseconds(300);
}  // namespace

// For a send sheet the id repeats the body, and with it the content key, so this id must stay out
// of logs as well. A missing playlist or track leaves only the prefix.
std::string MusicSheet::id() const {
  switch (kind) {
    case Kind::editPlaylist: return "playlist:" + (playlist ? playlist->id.rawValue() : std::string());
    case Kind::editTrack: return "track:" + (track ? track->id : std::string());
    case Kind::picker: return "picker:" + threadID;
    case Kind::send: return "send:" + body;
    case Kind::newPlaylist: return "new";
  }
  // The switch covers every enumerator, so only a value cast in from outside the enum gets here.
  return "new";
}

// The fallback keeps files_ from ever being null, which is why the other methods use it unchecked.
// The cache is not owned and must outlive the library.
MusicLibrary::MusicLibrary(MusicFiles* files, QObject* parent)
    : QObject(parent), files_(files ? files : &MusicFiles::shared()) {}

MusicLibrary::~MusicLibrary() { cancelEventSync(); }

// The object is allocated once and never deleted, so its destructor does not run during static
// teardown at exit.
MusicLibrary& MusicLibrary::shared() {
  static MusicLibrary* library = new MusicLibrary();
  return *library;
}

// ---- session ---------------------------------------------------------------------------------

void MusicLibrary::start(MusicSession session) {
  session_ = std::move(session);
  // The parameter has been moved from by now, so the client is read from session_.
  files_->setApi(session_.api);
  QPointer<MusicLibrary> self(this);
  spawn(this, [self](CancelToken) -> QCoro::Task<> {
    if (self) co_await self->refresh();
  });
}

// The fields are taken one by one because assigning the whole struct would overwrite the client
// and wrap key already held.
void MusicLibrary::attach(MusicSession app) {
  session_.app = std::move(app.app);
  session_.showToast = std::move(app.showToast);
  session_.selfDisplayName = std::move(app.selfDisplayName);
  session_.selfUserID = std::move(app.selfUserID);
}

void MusicLibrary::reset() {
  // An operation that noted generation 4 finds 5 after its wait and stops, even if a new session
  // has started by then.
  ++generation_;
  cancelEventSync();
  eventPlaylistID_.reset();
  // The application state stays attached; late work of the ended session is
  // dropped by its generation before it could speak through it.
  session_.api.reset();
  session_.wrapKey.reset();
  playlists_.clear();
  tracks_.clear();
  keys_.clear();
  uploads_.clear();
  priming_.clear();
  primeQueue_.clear();
  redeemed_.clear();
  linkSaving_.clear();
  joined_.clear();
  files_->setApi(nullptr);
  files_->wipe();
  // The signals come last, so slots that read the library back see it already emptied.
  emit playlistsChanged();
  emit tracksChanged();
  emit uploadsChanged();
}

void MusicLibrary::ensureCurrent(const QPointer<MusicLibrary>& self, std::uint64_t generation) const {
  (void)this;
  ensureLive(self, generation);
}

// Static, because the library may have been destroyed during the caller's wait. The pointer is
// tested before generation_ is read through it.
void MusicLibrary::ensureLive(const QPointer<MusicLibrary>& self, std::uint64_t generation) {
  if (!self || self->generation_ != generation) throw MusicError(MusicError::Kind::offline);
}

// The result refers to session_.api, which reset() empties. Callers that go on to wait copy the
// shared pointer first, which keeps the client alive until their request ends.
const std::shared_ptr<APIClient>& MusicLibrary::requireClient() const {
  if (!session_.api) throw MusicError(MusicError::Kind::offline);
  return session_.api;
}

void MusicLibrary::setSheet(std::optional<MusicSheet> sheet) {
  sheet_ = std::move(sheet);
  emit sheetChanged();
}

void MusicLibrary::toast(std::string title, std::optional<std::string> subtitle) const {
  if (session_.showToast) session_.showToast(std::move(title), std::move(subtitle));
}

void MusicLibrary::raiseArtVersion() {
  ++artVersion_;
  emit artVersionChanged();
}

// An empty upload removes the entry, which is how a batch is marked as over. The signal is emitted
// in both cases.
void MusicLibrary::setUpload(const std::string& playlistID, std::optional<Upload> upload) {
  if (upload) uploads_[playlistID] = *upload;
  else uploads_.erase(playlistID);
  emit uploadsChanged();
}

// ---- store and sync --------------------------------------------------------------------------

QCoro::Task<> MusicLibrary::refresh() {
  if (!session_.api) co_return;
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  const std::shared_ptr<APIClient> api = session_.api;
  PlaylistLibraryDTO reply;
  try {
    reply = co_await api->playlistLibrary();
  } catch (const std::exception&) {
    // A failed request leaves the old list and tracks as they were.
    co_return;
  }
  if (!self || self->generation_ != generation) co_return;
  std::vector<Playlist> listed = reply.playlists();
  for (Playlist& p : listed) {
    const auto loaded = tracks_.find(p.id.rawValue());
    if (loaded == tracks_.end()) continue;
    // For a loaded playlist the total is summed again from its tracks, so tracks of 180000 and
    // 200000 ms give 380000. One that is not loaded keeps the value from the reply.
    p.totalDurationMs = 0;
    for (const PlaylistTrack& t : loaded->second) p.totalDurationMs += t.durationMs;
  }
  playlists_ = PlaylistSync::sorted(std::move(listed));
  // Tracks of playlists missing from the new list are dropped, so this has to run after playlists_
  // is replaced. Their keys stay in keys_.
  std::erase_if(tracks_, [&](const auto& entry) {
    return std::none_of(playlists_.begin(), playlists_.end(),
                        [&](const Playlist& p) { return p.id.rawValue() == entry.first; });
  });
  emit playlistsChanged();
  emit tracksChanged();
}

QCoro::Task<std::vector<PlaylistTrack>> MusicLibrary::load(std::string playlistID) {
  if (!session_.api) {
    const auto it = tracks_.find(playlistID);
    co_return it == tracks_.end() ? std::vector<PlaylistTrack>{} : it->second;
  }
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  const std::shared_ptr<APIClient> api = session_.api;
  const PlaylistDetailDTO reply = co_await api->playlistDetail(playlistID);
  ensureLive(self, generation);
  ingest(reply);
  const auto it = tracks_.find(playlistID);
  co_return it == tracks_.end() ? std::vector<PlaylistTrack>{} : it->second;
}

// Replaces the whole entry, so the opened mark starts again at false even when the key bytes are
// the same.
void MusicLibrary::storeKey(const std::string& name, Bytes key, KeySource source) {
  keys_[name] = HeldKey{std::move(key), source};
}

void MusicLibrary::ingest(const PlaylistDetailDTO& reply) {
  const std::string id = reply.id();
  std::optional<Bytes> memberCopy;
  // The account's copy counts only when the reply carries one and the wrap key is present. Text
  // that is not Base64 leaves memberCopy empty, and the reply is still applied.
  if (reply.my_wrapped_key_b64 && session_.wrapKey) {
    if (const auto wrapped = base64Any(*reply.my_wrapped_key_b64))
      memberCopy = PlaylistKeys::unwrap(*wrapped, *session_.wrapKey);
  }
  std::optional<Bytes> published;
  if (reply.public_content_key_b64) published = PlaylistKeys::key(*reply.public_content_key_b64);

  const auto held = keys_.find(id);
  if (held == keys_.end()) {
    // A published key equal to the account's own copy is recorded as memberCopy, so it counts as
    // authenticated and join() will not replace it with a link's key.
    if (published) storeKey(id, *published, memberCopy == published ? KeySource::memberCopy : KeySource::publicKey);
    else if (memberCopy) storeKey(id, *memberCopy, KeySource::memberCopy);
  } else if (memberCopy && !isAuthenticated(held->second.source)) {
    // The account's own copy outranks a key read from a link or published.
    storeKey(id, *memberCopy, KeySource::memberCopy);
  }

  tracks_[id] = reply.trackModels();
  emit tracksChanged();
  // A playlist that is merely looked at, with no role and no list entry, gets its tracks stored
  // but is not added to the list.
  if (!reply.summary.my_role && !playlist(id)) return;
  playlists_ = PlaylistSync::merging(reply.model(), playlists_);
  emit playlistsChanged();
}

void MusicLibrary::handleEvent(const std::string& type, const Json& payload) {
  const auto id = PlaylistSync::playlistID(type, payload);
  if (!id) return;
  // In a burst the newest id wins. The other playlists of the burst are covered by the list
  // refresh alone.
  eventPlaylistID_ = *id;
  // On the app's clock, so a test can move past the delay without waiting.
  cancelEventSync();
  Clock& clock = appClock();
  eventSyncClock_ = &clock;
  QPointer<MusicLibrary> self(this);
  // Copied after cancelEventSync() has raised the counter. A copy taken earlier would already be
  // out of date and the timer would do nothing.
  const std::uint64_t armed = eventSyncArmed_;
  eventSync_ = clock.startTimer(kEventSyncDelay, [self, armed] {
    if (!self || self->eventSyncArmed_ != armed) return;
    // The timer is spent, so its id is cleared to keep a later cancelEventSync() from cancelling
    // it.
    self->eventSync_ = 0;
    // The id is copied when the timer fires, so an event that arrives during the sync cannot
    // change which playlist it reloads.
    spawn(self.data(), [self, opened = self->eventPlaylistID_](CancelToken) -> QCoro::Task<> {
      if (self) co_await self->sync(opened);
    });
  });
}

void MusicLibrary::cancelEventSync() {
  // A timer that still fires finds a newer count and does nothing. One of a
  // clock that is no longer the app's is left alone: that clock may be gone.
  ++eventSyncArmed_;
  if (eventSync_ && eventSyncClock_ == &appClock()) appClock().cancelTimer(eventSync_);
  eventSync_ = 0;
  eventSyncClock_ = nullptr;
}

// The list comes first because refresh() may drop the tracks of a playlist that is no longer
// listed. The reload then runs only if the tracks are still loaded, so an event never loads a
// playlist nobody has opened.
QCoro::Task<> MusicLibrary::sync(std::optional<std::string> opened) {
  QPointer<MusicLibrary> self(this);
  co_await refresh();
  if (!self || !opened || opened->empty() || !self->tracks_.count(*opened)) co_return;
  co_await self->reloadQuietly(*opened);
}

QCoro::Task<> MusicLibrary::reloadQuietly(std::string playlistID) {
  try {
    co_await load(std::move(playlistID));
  } catch (const std::exception&) {
    // A background reload fails silently.
  }
}

// A playlist that is not loaded and one without tracks both give an empty list; nothing is fetched
// here.
std::vector<PlaybackItem> MusicLibrary::items(const std::string& playlistID) const {
  std::vector<PlaybackItem> out;
  const auto it = tracks_.find(playlistID);
  if (it == tracks_.end()) return out;
  for (const PlaylistTrack& track : it->second) out.push_back(PlaybackItem::fromTrack(track, playlistID));
  return out;
}

// Returns a copy, which stays valid when a later reply replaces playlists_.
std::optional<Playlist> MusicLibrary::playlist(const std::string& playlistID) const {
  for (const Playlist& p : playlists_)
    if (p.id.rawValue() == playlistID) return p;
  return std::nullopt;
}

// Without a client the answer is true for any id, since local content is not fetched or decrypted
// through a key.
bool MusicLibrary::hasKey(const std::string& playlistID) const {
  return keys_.count(playlistID) != 0 || !session_.api;
}

bool MusicLibrary::canCreate() const {
  return session_.wrapKey.has_value() || (!session_.api && session_.app);
}

// An item that no link led to has no entry and is not restricted.
bool MusicLibrary::linkForbidsSaving(const std::string& itemID) const {
  const auto it = linkSaving_.find(itemID);
  return it != linkSaving_.end() && !it->second;
}

void MusicLibrary::setRedeemed(const std::string& token, PlaybackItem item) { redeemed_[token] = std::move(item); }

void MusicLibrary::setTracks(const std::string& playlistID, std::vector<PlaylistTrack> tracks) {
  // The id is lowercased before storing, so tracks given for "AB12" are found under "ab12".
  tracks_[lowercased(playlistID)] = std::move(tracks);
  emit tracksChanged();
}

void MusicLibrary::setPlaylists(std::vector<Playlist> playlists) {
  playlists_ = PlaylistSync::sorted(std::move(playlists));
  emit playlistsChanged();
}

QCoro::Task<std::optional<Bytes>> MusicLibrary::key(std::string playlistID) {
  std::optional<Bytes> found = heldKey(playlistID);
  if (found) co_return found;
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  try {
    co_await load(playlistID);
  } catch (const std::exception&) {
    // No second attempt: the caller reports the missing key.
  }
  // The catch above also swallows the offline error of an ended session. Checking again here keeps
  // that case from being reported as a missing key.
  ensureLive(self, generation);
  found = heldKey(playlistID);
  co_return found;
}

std::optional<Bytes> MusicLibrary::heldKey(const std::string& playlistID) const {
  const auto held = keys_.find(playlistID);
  if (held == keys_.end()) return std::nullopt;
  return held->second.key;
}

QCoro::Task<Bytes> MusicLibrary::requireKey(std::string playlistID) {
  // Called for its exception alone: without a client this fails as offline even when the key is in
  // memory.
  requireClient();
  // Named, never awaited inside a condition: GCC 12 frees such a temporary early.
  std::optional<Bytes> found = co_await key(playlistID);
  if (found) co_return *found;
  // Without a wrap key the account's own copy could not have been unwrapped, so that is named as
  // the cause. With one, the key itself is missing.
  throw MusicError(session_.wrapKey ? MusicError::Kind::noKey : MusicError::Kind::noWrapKey);
}

// Any source but a link is accepted at once. A link's key is accepted only after noteOpened() has
// seen it open media of this playlist.
bool MusicLibrary::isTrustedForWriting(const std::string& playlistID) const {
  const auto held = keys_.find(playlistID);
  return held != keys_.end() && (held->second.source != KeySource::link || held->second.opened);
}

QCoro::Task<Bytes> MusicLibrary::requireWritingKey(std::string playlistID) {
  Bytes found = co_await requireKey(playlistID);
  if (isTrustedForWriting(playlistID)) co_return found;
  // The account's own wrapped copy may have arrived since the link was read.
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  try {
    co_await load(playlistID);
  } catch (const std::exception&) {
  }
  ensureLive(self, generation);
  if (!isTrustedForWriting(playlistID)) throw MusicError(MusicError::Kind::noKey);
  // The key is read again because load() may have replaced the link's key, making the one found at
  // the start the wrong one. The check just above guarantees that an entry exists.
  co_return *heldKey(playlistID);
}

// The mark is set only if the key that opened the file is the one held for this playlist. A file
// opened by another candidate proves nothing about the held key.
void MusicLibrary::noteOpened(const std::string& playlistID, const std::optional<Bytes>& key) {
  const auto held = keys_.find(playlistID);
  if (key && held != keys_.end() && held->second.key == *key) held->second.opened = true;
}

// The playlist's own key is tried first, then the others without repeats: first A with A, B and B
// held gives A, B. Entries named "share:" are included, and this is the only place they are used.
std::vector<Bytes> MusicLibrary::candidateKeys(const Bytes& first) const {
  std::vector<Bytes> out{first};
  for (const auto& [name, held] : keys_)
    if (std::find(out.begin(), out.end(), held.key) == out.end()) out.push_back(held.key);
  return out;
}

QCoro::Task<QString> MusicLibrary::audioFile(PlaybackItem item) {
  if (const auto cached = files_->cachedAudio(item.audioMediaID)) co_return *cached;
  if (!item.playlistID) throw MusicError(MusicError::Kind::noKey);
  if (!session_.api) throw MusicError(MusicError::Kind::offline);
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  const Bytes first = co_await requireKey(*item.playlistID);
  ensureLive(self, generation);
  const MusicFiles::Opened opened = co_await files_->openAudio(item.audioMediaID, candidateKeys(first));
  ensureLive(self, generation);
  noteOpened(*item.playlistID, opened.key);
  // A newly opened file may bring embedded artwork, so views that draw covers are told to look
  // again.
  raiseArtVersion();
  co_return opened.file;
}

// ---- membership and links --------------------------------------------------------------------

QCoro::Task<Playlist> MusicLibrary::create(std::string title, bool showOnProfile, bool allowSaveTracks) {
  const std::shared_ptr<APIClient> api = requireClient();
  const Bytes contentKey = PlaylistKeys::newContentKey();
  std::optional<Bytes> wrapped;
  if (session_.wrapKey) wrapped = PlaylistKeys::wrap(contentKey, *session_.wrapKey);
  // The key is wrapped before the server is asked for anything, so a missing wrap key leaves no
  // playlist behind.
  if (!wrapped) throw MusicError(MusicError::Kind::noWrapKey);
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;

  const PlaylistDetailDTO created = co_await api->createPlaylist(title, showOnProfile, allowSaveTracks);
  const std::string id = created.id();
  std::optional<PlaylistDetailDTO> keyed;
  // co_await is not allowed inside a catch block, so the exception is kept here and the clean-up
  // request runs after the handler.
  std::exception_ptr refusal;
  try {
    keyed = co_await api->setMyPlaylistKey(id, base64Encode(*wrapped));
  } catch (...) {
    refusal = std::current_exception();
  }
  if (refusal) {
    // A playlist nobody holds the key of is useless: take it back.
    try {
      // A failure of this clean-up is ignored so that the caller gets the original refusal.
      co_await api->deletePlaylist(id);
    } catch (const std::exception&) {
    }
    std::rethrow_exception(refusal);
  }
  ensureLive(self, generation);
  // Stored before ingest(), which then finds an authenticated key and leaves it alone.
  storeKey(id, contentKey, KeySource::created);
  ingest(*keyed);
  if (const auto listed = playlist(id)) co_return *listed;
  co_return created.model();
}

QCoro::Task<std::string> MusicLibrary::join(MusicLink::PlaylistInvite invite) {
  const std::shared_ptr<APIClient> api = requireClient();
  std::optional<Bytes> linkKey;
  if (invite.keyB64) linkKey = PlaylistKeys::key(*invite.keyB64);
  std::optional<std::string> wrappedText;
  // The link's key is sent along wrapped for the account. Without a link key or a wrap key the
  // join still goes ahead, only with no copy.
  if (linkKey && session_.wrapKey) {
    if (const auto wrapped = PlaylistKeys::wrap(*linkKey, *session_.wrapKey)) wrappedText = base64Encode(*wrapped);
  }
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  const PlaylistDetailDTO reply = co_await api->joinPlaylist(invite.token, wrappedText);
  ensureLive(self, generation);
  const std::string id = reply.id();
  // A link's key takes the playlist's entry unless an authenticated key is there. If that one
  // differs, the link's key is kept under a "share:" name, and if it is equal nothing changes.
  // This comes before ingest(), which can then raise the entry to the account's own copy.
  if (linkKey) {
    const auto held = keys_.find(id);
    if (held != keys_.end() && isAuthenticated(held->second.source) && held->second.key != *linkKey)
      storeKey("share:" + invite.token, *linkKey, KeySource::link);  // only widens the candidates
    else if (held == keys_.end() || !isAuthenticated(held->second.source))
      storeKey(id, *linkKey, KeySource::link);
  }
  joined_[invite.token] = id;
  ingest(reply);
  co_return id;
}

// An invite joined in this session is found by its token. Otherwise the first listed playlist with
// the same title and track count is taken, so this is a likely match and not proof of membership.
// An invite without a count matches nothing.
std::optional<Playlist> MusicLibrary::joinedPlaylist(const MusicLink::PlaylistInvite& invite) const {
  if (const auto it = joined_.find(invite.token); it != joined_.end()) {
    if (auto found = playlist(it->second)) return found;
  }
  if (!invite.trackCount) return std::nullopt;
  for (const Playlist& p : playlists_)
    if (p.title == invite.title && p.trackCount == *invite.trackCount) return p;
  return std::nullopt;
}

QCoro::Task<PlaybackItem> MusicLibrary::redeem(MusicLink::Track link) {
  const auto noteSaving = [this, allowSave = link.allowSave](const PlaybackItem& item) {
    // A new entry starts as false, and one link that allows saving turns it true for good: false,
    // then true, then false stays true.
    linkSaving_[item.id] = linkSaving_[item.id] || allowSave;
  };
  // Looked up before the client is required, so a link already answered, or put in by
  // setRedeemed(), also works without a client.
  if (const auto it = redeemed_.find(link.token); it != redeemed_.end()) {
    noteSaving(it->second);
    // A copy: the coroutine library moves from a non-const lvalue handed to co_return.
    co_return PlaybackItem(it->second);
  }
  const std::shared_ptr<APIClient> api = requireClient();
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  const TrackShareRedeemDTO reply = co_await api->redeemTrackShare(link.token);
  ensureLive(self, generation);
  const std::string id = lowercased(reply.playlist_id);
  std::optional<Bytes> found;
  KeySource source = KeySource::link;
  // The key in the link comes first, and the published one is used only when the link gives none.
  if (link.keyB64) found = PlaylistKeys::key(*link.keyB64);
  if (!found && reply.public_content_key_b64) {
    found = PlaylistKeys::key(*reply.public_content_key_b64);
    source = KeySource::publicKey;
  }
  if (found) {
    // A key already held for the playlist is never replaced here. The new one goes under a
    // "share:" name and serves as a further candidate for opening audio.
    if (!keys_.count(id)) storeKey(id, *found, source);
    else storeKey("share:" + link.token, *found, source);
  }
  PlaybackItem item = PlaybackItem::fromTrack(reply.track.model(), id);
  redeemed_[link.token] = item;
  noteSaving(item);
  co_return item;
}

QCoro::Task<std::string> MusicLibrary::trackShareBody(std::string playlistID, PlaylistTrack track) {
  const std::shared_ptr<APIClient> api = requireClient();
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  // The key is obtained before the share is created, so a missing key leaves no unused share on
  // the server.
  const Bytes contentKey = co_await requireWritingKey(playlistID);
  const TrackShareDTO share = co_await api->createTrackShare(playlistID, track.id);
  ensureLive(self, generation);
  std::optional<std::int64_t> duration;
  // A duration of zero or less counts as unknown and is left out of the link.
  if (track.durationMs >= 1) duration = track.durationMs;
  co_return MusicLink::trackBody(share.token, contentKey, track.displayTitle(), track.artist,
                                 share.allow_save_tracks.value_or(true), duration);
}

QCoro::Task<std::string> MusicLibrary::inviteBody(Playlist playlist, bool editor) {
  const std::shared_ptr<APIClient> api = requireClient();
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  const Bytes contentKey = co_await requireWritingKey(playlist.id.rawValue());
  const std::string token = co_await api->createPlaylistShare(playlist.id.rawValue(), editor);
  ensureLive(self, generation);
  std::optional<std::string> owner;
  // The name is added only when the sender owns the playlist, so an editor's invite does not
  // present the editor as its owner.
  if (playlist.isOwner && session_.selfDisplayName) owner = session_.selfDisplayName();
  co_return MusicLink::inviteBody(token, contentKey, playlist.title, playlist.trackCount, editor, owner);
}

QCoro::Task<std::string> MusicLibrary::shareURL(Playlist playlist) {
  const std::shared_ptr<APIClient> api = requireClient();
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  const Bytes contentKey = co_await requireWritingKey(playlist.id.rawValue());
  // The false is the editor flag that inviteBody() passes through, so a link made here never asks
  // for editing rights.
  const std::string token = co_await api->createPlaylistShare(playlist.id.rawValue(), false);
  ensureLive(self, generation);
  co_return MusicLink::shareURL(api->config_().apiBase.toString(QUrl::FullyEncoded).toStdString(), token, contentKey);
}

QCoro::Task<> MusicLibrary::leave(std::string playlistID) {
  const std::shared_ptr<APIClient> api = requireClient();
  std::optional<std::string> self_ = session_.selfUserID ? session_.selfUserID() : std::nullopt;
  // Leaving means removing oneself as a member, which cannot be asked for without the user's own
  // id.
  if (!self_) throw MusicError(MusicError::Kind::offline);
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  co_await api->removePlaylistMember(playlistID, *self_);
  ensureLive(self, generation);
  forget(playlistID);
}

QCoro::Task<> MusicLibrary::deletePlaylist(std::string playlistID) {
  const std::shared_ptr<APIClient> api = requireClient();
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  co_await api->deletePlaylist(playlistID);
  ensureLive(self, generation);
  // Local state goes only after the server has agreed; a refusal throws before this and leaves the
  // playlist in place.
  forget(playlistID);
}

QCoro::Task<> MusicLibrary::setPublic(std::string playlistID, bool makePublic) {
  const std::shared_ptr<APIClient> api = requireClient();
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  // Stays empty when the playlist is made private, so that direction needs no key.
  std::optional<std::string> keyText;
  if (makePublic) {
    const Bytes key = co_await requireWritingKey(playlistID);
    keyText = base64Encode(key);
  }
  const PlaylistDetailDTO reply = co_await api->setPlaylistPublic(playlistID, makePublic, keyText);
  ensureLive(self, generation);
  ingest(reply);
}

// Changes local state only, so leave() and deletePlaylist() call it after the server's answer.
// Keys under "share:" names stay and remain candidates in candidateKeys().
void MusicLibrary::forget(const std::string& playlistID) {
  std::erase_if(playlists_, [&](const Playlist& p) { return p.id.rawValue() == playlistID; });
  tracks_.erase(playlistID);
  keys_.erase(playlistID);
  emit playlistsChanged();
  emit tracksChanged();
}

}  // namespace plimo
