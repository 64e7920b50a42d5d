// Track edits and uploads of the music library, and the sentence shown for
// any music failure.

#include "PlimoCrypto/PlaylistKeys.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Music/MusicWorker.h"
#include "PlimoModels/MusicHelpers.h"
#include "PlimoTransport/APIError.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace plimo {

namespace {

// One file sealed under a content key off the main thread, a slice at a
// time, straight into the buffer that is uploaded: the file is in memory
// once, as its sealed form.
struct SealedUpload {
  QByteArray sealed;  // nonce || ciphertext || tag
  // Length without nonce and tag; this is the size reported for the track.
  std::int64_t plainSize = 0;
  MusicTags tags;
};

// The size read at opening fixes the layout: nonce first, then the body of that many bytes, then
// the tag. Each slice is read into its final place in the body and encrypted there. A file that
// changes length meanwhile is refused as unreadable.
SealedUpload sealFileForUpload(const QString& path, const Bytes& key, bool readTags) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw MusicFileError(MusicFileError::Kind::unreadable);
  const qint64 size = file.size();
  PlaylistKeys::Sealer sealer(key);
  constexpr auto kNonce = static_cast<qint64>(PlaylistKeys::kNonceSize);
  SealedUpload out;
  // Left uninitialized because every byte is written before the buffer is returned: the nonce by
  // the copy, the body by the loop, the tag by finish. A throw on the way discards it.
  out.sealed = QByteArray(static_cast<qsizetype>(kNonce + size + static_cast<qint64>(PlaylistKeys::kTagSize)),
                          Qt::Uninitialized);
  auto* sealed = reinterpret_cast<std::uint8_t*>(out.sealed.data());
  std::copy(sealer.nonce().begin(), sealer.nonce().end(), sealed);
  std::uint8_t* body = sealed + kNonce;
  constexpr qint64 kSlice = 1 << 20;
  for (qint64 done = 0; done < size;) {
    // A 2.5 MiB file takes at least three rounds, of 1, 1 and 0.5 MiB. A read may return less than
    // asked, so done advances by n and not by the slice size.
    const qint64 n = file.read(reinterpret_cast<char*>(body + done), std::min(kSlice, size - done));
    // Zero means the file is now shorter than the size taken above; without this test the loop
    // would never end.
    if (n <= 0) throw MusicFileError(MusicFileError::Kind::unreadable);
    sealer.update({body + done, static_cast<std::size_t>(n)}, body + done);
    done += n;
  }
  if (!file.atEnd()) throw MusicFileError(MusicFileError::Kind::unreadable);  // it grew while read
  sealer.finish(body + size);
  out.plainSize = size;
  // MusicTags opens the path itself, since the buffer holds only ciphertext by now.
  if (readTags) out.tags = MusicTags::read(path);
  return out;
}

}  // namespace

// Judges by the name alone and never opens the file, so a wrongly named file is only found out
// later, if at all.
bool MusicLibrary::isAudioFile(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  // A name without an extension, such as "README", is refused before the database is asked.
  if (QFileInfo(name).suffix().isEmpty()) return false;
  static const QMimeDatabase mimes;
  const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) return false;
  if (type.name().startsWith(QLatin1String("audio/"))) return true;
  // Accepts types whose own name lies outside audio/ but which inherit from an audio type.
  const QStringList ancestors = type.allAncestors();
  return std::any_of(ancestors.begin(), ancestors.end(),
                     [](const QString& parent) { return parent.startsWith(QLatin1String("audio/")); });
}

// Files go up one after another. A failure is counted and the batch goes on, so errors reach the
// user in one closing toast and not as an exception to the caller.
QCoro::Task<> MusicLibrary::upload(QStringList files, std::string playlistID) {
  QStringList audio;
  for (const QString& f : files)
    if (isAudioFile(f)) audio.append(f);
  // A playlist that already has an upload entry takes no second batch, and a selection without
  // audio ends silently.
  if (audio.isEmpty() || uploads_.count(playlistID)) co_return;

  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  const auto total = static_cast<std::int64_t>(audio.size());
  int failed = 0;
  std::string lastFailure;
  for (qsizetype i = 0; i < audio.size(); ++i) {
    if (!self) co_return;
    const QString file = audio[i];
    const std::string name = QFileInfo(file).fileName().toStdString();
    // A batch of an ended session leaves its progress alone.
    if (self->generation_ == generation) self->setUpload(playlistID, Upload{i, total, name});
    try {
      // After the session has ended, each remaining file stops here and sends nothing. The check
      // after the loop then returns before any toast.
      if (self->generation_ != generation) throw MusicError(MusicError::Kind::offline);
      const std::shared_ptr<APIClient> api = self->requireClient();
      const Bytes key = co_await self->requireWritingKey(playlistID);
      auto sealing = offMainThread([file, key] { return sealFileForUpload(file, key, true); });
      SealedUpload sealed = co_await std::move(sealing);
      ensureLive(self, generation);
      // Passed without a move because the same sealed bytes are stored locally below, which saves
      // sealing the file twice.
      const std::string mediaID = co_await api->uploadPlaylistBlob(sealed.sealed);
      ensureLive(self, generation);
      co_await self->files_->storeSealedAudio(mediaID, std::move(sealed.sealed), key);
      ensureLive(self, generation);
      const TrackFileName::Parsed parsed = TrackFileName::parse(name);
      // The file's tags win; the parsed file name fills in only what they lack.
      const std::string title = sealed.tags.title.value_or(parsed.title);
      const std::optional<std::string> artist = sealed.tags.artist ? sealed.tags.artist : parsed.artist;
      std::optional<std::int64_t> duration;
      // A length of zero is sent as no duration at all.
      if (sealed.tags.durationMs >= 1) duration = sealed.tags.durationMs;
      co_await api->addPlaylistTrack(playlistID, mediaID, title, artist, duration,
                                     sealed.plainSize, std::nullopt, std::nullopt);
    } catch (const std::exception& error) {
      ++failed;
      // Overwritten by each failure, so the toast gives the reason of the last file that failed.
      lastFailure = describe(error);
    }
  }
  if (!self || self->generation_ != generation) co_return;
  // Progress is removed before the reload, so the entry does not outlast the uploads while the
  // list is fetched.
  self->setUpload(playlistID, std::nullopt);
  co_await self->reloadQuietly(playlistID);
  if (!self || self->generation_ != generation) co_return;
  self->raiseArtVersion();
  // With three files, three failures say that the tracks could not be added and one failure says
  // that some could not.
  if (failed > 0)
    self->toast(failed == total ? "Не удалось добавить треки" : "Не удалось добавить часть треков", lastFailure);
}

// The audio is sealed again under the target playlist's key and uploaded as a new blob. Title,
// artist and lyrics come from the item, so the tags are not read. Unlike upload, errors go to the
// caller.
QCoro::Task<> MusicLibrary::copy(PlaybackItem item, std::string targetPlaylistID) {
  const std::shared_ptr<APIClient> api = requireClient();
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  const QString file = co_await audioFile(item);
  ensureLive(self, generation);
  const Bytes key = co_await requireWritingKey(targetPlaylistID);
  auto sealing = offMainThread([file, key] { return sealFileForUpload(file, key, false); });
  SealedUpload sealed = co_await std::move(sealing);
  ensureLive(self, generation);
  const std::string mediaID = co_await api->uploadPlaylistBlob(sealed.sealed);
  ensureLive(self, generation);
  co_await files_->storeSealedAudio(mediaID, std::move(sealed.sealed), key);
  ensureLive(self, generation);
  std::optional<std::int64_t> duration;
  if (item.durationMs > 0) duration = item.durationMs;
  co_await api->addPlaylistTrack(targetPlaylistID, mediaID, item.title, item.artist, duration,
                                 sealed.plainSize, item.lyrics, std::nullopt);
  ensureLive(self, generation);
  co_await reloadQuietly(targetPlaylistID);
  ensureLive(self, generation);
  raiseArtVersion();
}

// Shows the new order first and asks the server afterwards; a refusal is followed by a toast and a
// reload. The track lands directly in front of `before`: with a, b, c, d, moving d before b gives
// a, d, b, c.
QCoro::Task<> MusicLibrary::moveTrack(std::string playlistID, std::string trackID, std::string before) {
  const auto loaded = tracks_.find(playlistID);
  if (loaded == tracks_.end() || loaded->second.empty() || trackID == before) co_return;
  // Work is done on a copy, so the returns below leave the shown list untouched, even after the
  // erase.
  std::vector<PlaylistTrack> list = loaded->second;
  const auto moved = std::find_if(list.begin(), list.end(), [&](const PlaylistTrack& t) { return t.id == trackID; });
  if (moved == list.end()) co_return;
  // Copied out because the erase invalidates the iterator.
  const PlaylistTrack track = *moved;
  list.erase(moved);
  const auto target = std::find_if(list.begin(), list.end(), [&](const PlaylistTrack& t) { return t.id == before; });
  if (target == list.end()) co_return;
  list.insert(target, track);
  tracks_[playlistID] = list;
  emit tracksChanged();

  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  if (!session_.api) {
    toast("Не удалось изменить порядок");
    co_await reloadQuietly(playlistID);
    co_return;
  }
  // The server receives the complete order, not just the one move.
  std::vector<std::string> order;
  for (const PlaylistTrack& t : list) order.push_back(t.id);
  bool refused = false;
  try {
    const PlaylistDetailDTO reply = co_await session_.api->reorderPlaylistTracks(playlistID, order);
    if (!self || self->generation_ != generation) co_return;
    self->ingest(reply);
  } catch (const std::exception&) {
    // A coroutine cannot co_await inside a catch handler, so the failure is only noted here and
    // the reload happens below.
    refused = true;
  }
  if (!refused || !self || self->generation_ != generation) co_return;
  self->toast("Не удалось изменить порядок");
  co_await self->reloadQuietly(playlistID);
}

// Here the server goes first: the track leaves the local list only once the removal has succeeded.
QCoro::Task<> MusicLibrary::removeTrack(std::string playlistID, std::string trackID) {
  const std::shared_ptr<APIClient> api = requireClient();
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  co_await api->removePlaylistTrack(playlistID, trackID);
  ensureLive(self, generation);
  // Looked up after the wait, since an iterator taken earlier might no longer be valid.
  if (const auto loaded = tracks_.find(playlistID); loaded != tracks_.end()) {
    std::erase_if(loaded->second, [&](const PlaylistTrack& t) { return t.id == trackID; });
    emit tracksChanged();
  }
  co_await reloadQuietly(playlistID);
}

// The patch is not applied locally; the reply brings the new state, and one that arrives after the
// session ended is not ingested.
QCoro::Task<> MusicLibrary::update(std::string playlistID, PlaylistPatch patch) {
  const std::shared_ptr<APIClient> api = requireClient();
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  const PlaylistDetailDTO reply = co_await api->updatePlaylist(playlistID, std::move(patch));
  ensureLive(self, generation);
  ingest(reply);
}

// The caller gets the updated track even when the playlist's tracks are not loaded or do not
// contain it; tracksChanged is emitted only when an entry was replaced.
QCoro::Task<PlaylistTrack> MusicLibrary::updateTrack(std::string playlistID, std::string trackID, TrackPatch patch) {
  const std::shared_ptr<APIClient> api = requireClient();
  QPointer<MusicLibrary> self(this);
  const std::uint64_t generation = generation_;
  const PlaylistTrackDTO reply = co_await api->updatePlaylistTrack(playlistID, trackID, std::move(patch));
  ensureLive(self, generation);
  PlaylistTrack updated = reply.model();
  // Tracks are kept under the lower-cased playlist id.
  const auto loaded = tracks_.find(QString::fromStdString(playlistID).toLower().toStdString());
  if (loaded == tracks_.end()) co_return updated;
  for (PlaylistTrack& t : loaded->second) {
    if (t.id != trackID) continue;
    t = updated;
    emit tracksChanged();
    break;
  }
  co_return updated;
}

// Sets progress only, with nothing sent: index 1 of 5 is the second file, as upload counts from
// zero.
void MusicLibrary::mockUpload(const std::string& playlistID) {
  setUpload(playlistID, Upload{1, 5, "Ночной город.mp3"});
}

// Turns any exception into a sentence for the user. The size test comes first and also matches the
// server's text, so an oversized file is recognized under another status too. A plain 500 gives
// "Сервер ответил ошибкой 500."
std::string MusicLibrary::describe(const std::exception& error) {
  if (const auto* api = dynamic_cast<const APIError*>(&error)) {
    switch (api->kind()) {
      case APIError::Kind::badStatus:
        if (api->status() == 413 || api->text().find("exceeds maximum") != std::string::npos)
          return "Файл слишком большой.";
        if (api->status() == 403) return "Нет прав на это действие.";
        return "Сервер ответил ошибкой " + std::to_string(api->status()) + ".";
      case APIError::Kind::transport: return "Нет связи с сервером.";
      case APIError::Kind::decoding:
      case APIError::Kind::notAuthenticated: return "Попробуйте ещё раз.";
    }
  }
  // These texts are shown word for word, so whatever what() returns for these two types must be
  // fit for users.
  if (dynamic_cast<const MusicError*>(&error) || dynamic_cast<const MusicFileError*>(&error)) return error.what();
  // Other errors carry technical English texts, never shown to users.
  return "Попробуйте ещё раз.";
}

}  // namespace plimo
