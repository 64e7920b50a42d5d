/*
 * Keeps playlist tracks in memory and fetches them through the server client given to start().
 * load() stores what the server returns and items() turns the stored tracks into queue items, so a
 * playlist that was not loaded gives an empty list, not a request. reset() drops both client and
 * tracks.
 */
#include "PlimoMac/Music/MusicLibrary.h"

#include "PlimoMac/State/AppState.h"
#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/PlaylistsAPI.h"

namespace plimo {

const char* MusicError::what() const noexcept {
  switch (kind_) {
    case Kind::noAPIClient: return "Нет связи с сервером.";
    case Kind::notOnThisComputer: return "Общие плейлисты пока открываются только на телефоне.";
  }
  return "";
}

MusicLibrary& MusicLibrary::shared() {
  // Never deleted, so no destructor runs at process exit, when Qt may already be torn down.
  static MusicLibrary* library = new MusicLibrary();
  return *library;
}

void MusicLibrary::start(std::shared_ptr<APIClient> api, QObject* app) {
  api_ = std::move(api);
  app_ = app;
}

QCoro::Task<> MusicLibrary::refresh() {
  // Nothing is loaded before the music subsystem exists.
  co_return;
}

void MusicLibrary::reset() {
  api_.reset();
  app_.clear();
  tracks_.clear();
}

void MusicLibrary::setTracks(const std::string& playlistID, std::vector<PlaylistTrack> tracks) {
  // Replaces the whole list. Lower-casing here and in items() makes "AB12" and "ab12" the same
  // playlist.
  tracks_[lowercased(playlistID)] = std::move(tracks);
}

QCoro::Task<std::vector<PlaylistTrack>> MusicLibrary::load(std::string playlistID) {
  if (!api_) throw MusicError(MusicError::Kind::noAPIClient);
  // This copy keeps the client alive through the wait, even if reset() releases api_ meanwhile.
  const std::shared_ptr<APIClient> api = api_;
  const PlaylistDetailDTO detail = co_await api->playlistDetail(playlistID);
  std::vector<PlaylistTrack> loaded = detail.trackModels();
  setTracks(detail.id(), loaded);
  co_return loaded;
}

QCoro::Task<std::string> MusicLibrary::join(MusicLink::PlaylistInvite invite) {
  (void)invite;
  if (!api_) throw MusicError(MusicError::Kind::noAPIClient);
  throw MusicError(MusicError::Kind::notOnThisComputer);
  // Never reached, but it makes this function a coroutine: without it the exceptions would leave
  // at the call, not at co_await.
  co_return std::string();
}

QCoro::Task<PlaybackItem> MusicLibrary::redeem(MusicLink::Track track) {
  (void)track;
  if (!api_) throw MusicError(MusicError::Kind::noAPIClient);
  throw MusicError(MusicError::Kind::notOnThisComputer);
  co_return PlaybackItem{};
}

std::vector<PlaybackItem> MusicLibrary::items(const std::string& playlistID) const {
  const std::string id = lowercased(playlistID);
  std::vector<PlaybackItem> out;
  const auto it = tracks_.find(id);
  if (it == tracks_.end()) return out;
  for (const PlaylistTrack& track : it->second) out.push_back(PlaybackItem::fromTrack(track, id));
  return out;
}

std::string MusicLibrary::describe(const std::exception& error) { return AppState::describe(error); }

}  // namespace plimo
