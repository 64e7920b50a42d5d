// The music library's two hot paths on this machine:
// - opening a library of 50 playlists and 5,000 tracks: the server's replies
//   (the library list and each playlist's detail) read and applied, every
//   track turned into a queue item, and every track's decrypted audio found
//   in the cache;
// - decrypting a 10 MB track into the cache (open with the content key,
//   write a private temporary file, move it into place).

#include "PlimoCrypto/PlaylistKeys.h"
#include "PlimoMac/Services/Music/MusicFiles.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoTransport/PlaylistsAPI.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace plimo;
using Json = nlohmann::json;

// The product, 50 × 100 = 5,000, is spelled out in the first benchmark's name, so changing either
// figure means renaming it.
constexpr int kPlaylists = 50;
constexpr int kTracksEach = 100;

// Both the replies and the files on disk take their names from here, so the two always match. The
// dash between the numbers keeps playlist 1, track 11 ("media-1-11") apart from playlist 11, track
// 1 ("media-11-1").
std::string mediaID(int playlist, int track) {
  return "media-" + std::to_string(playlist) + "-" + std::to_string(track);
}

// Kept as JSON text, not parsed objects, so that parsing falls inside the timed loop. details[p]
// belongs to the p-th playlist of the list.
struct LibraryReplies {
  std::string list;
  std::vector<std::string> details;
};

LibraryReplies makeReplies() {
  LibraryReplies out;
  Json mine = Json::array();
  for (int p = 0; p < kPlaylists; ++p) {
    const std::string id = "pl-" + std::to_string(p);
    Json summary{{"id", id},          {"title", "Плейлист " + std::to_string(p)},
                 {"my_role", "owner"}, {"cover_kind", "gradient"},
                 {"track_count", kTracksEach}, {"updated_at", "2026-09-29T13:00:00Z"}};
    // This stores a copy, so the tracks added to summary further down reach only the detail reply
    // and the list stays short.
    mine.push_back(summary);
    Json tracks = Json::array();
    // Track ids start again at "t-0" in each playlist; only media_id is unique across the library.
    for (int t = 0; t < kTracksEach; ++t)
      tracks.push_back({{"id", "t-" + std::to_string(t)},
                        {"media_id", mediaID(p, t)},
                        {"position", t},
                        {"title", "Трек номер " + std::to_string(t)},
                        {"artist", "Исполнитель"},
                        {"duration_ms", 180000 + t}});
    summary["tracks"] = tracks;
    out.details.push_back(summary.dump());
  }
  out.list = Json{{"mine", mine}}.dump();
  return out;
}

void BM_OpenLibraryOf5000TracksFromTheCache(benchmark::State& state) {
  const LibraryReplies replies = makeReplies();
  QTemporaryDir root;
  const QString folder = root.path() + "/PlimoMusic";
  MusicFiles files(folder);
  for (int p = 0; p < kPlaylists; ++p)
    for (int t = 0; t < kTracksEach; ++t) {
      QFile f(folder + "/" + QString::fromStdString(mediaID(p, t)) + ".mp3");
      // Opening for writing creates the file, which stays empty: finding the audio is timed, not
      // reading it.
      f.open(QIODevice::WriteOnly);
    }
  for (auto _ : state) {
    // A new library for each iteration, so none starts with playlists already applied; the files
    // on disk are shared by them all.
    MusicLibrary library(&files);
    std::vector<Playlist> listed = PlaylistLibraryDTO::fromJson(Json::parse(replies.list)).playlists();
    library.setPlaylists(std::move(listed));
    std::size_t found = 0;
    for (const std::string& detail : replies.details) {
      const PlaylistDetailDTO reply = PlaylistDetailDTO::fromJson(Json::parse(detail));
      library.ingest(reply);
      for (const PlaybackItem& item : library.items(reply.id()))
        if (files.cachedAudio(item.audioMediaID)) ++found;
    }
    // Guards the figure: a run whose lookups missed ends as an error and reports no time.
    if (found != kPlaylists * kTracksEach) state.SkipWithError("a cached track was not found");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_OpenLibraryOf5000TracksFromTheCache)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Decrypt10MBTrackIntoTheCache(benchmark::State& state) {
  QTemporaryDir root;
  const QString folder = root.path() + "/PlimoMusic";
  // stage and commit are called here without a MusicFiles object, so the folder is made by hand
  // before the sealed file is written.
  QDir().mkpath(folder);
  const Bytes key = PlaylistKeys::newContentKey();
  Bytes plain(10 * 1024 * 1024);
  // The cast keeps the low byte: i = 2 gives 262, stored as 6. As 131 is odd, each run of 256
  // bytes holds all byte values once.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 131);
  plain[0] = 'I', plain[1] = 'D', plain[2] = '3';
  // The sealed track as the download leaves it: a file beside the cache.
  const Bytes sealed = PlaylistKeys::encrypt(plain, key);
  const QString sealedFile = folder + "/.sealed-media-1";
  {
    // The block closes the file, flushing buffered bytes to disk before stage reads it.
    QFile out(sealedFile);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char*>(sealed.data()), static_cast<qint64>(sealed.size())) !=
            static_cast<qint64>(sealed.size()))
      state.SkipWithError("the sealed track could not be written");
  }
  const std::vector<Bytes> keys{key};
  for (auto _ : state) {
    const MusicFiles::Staged staged = MusicFiles::stage(folder, "media-1", sealedFile, keys, MusicFiles::Kind::audio);
    if (!MusicFiles::commit(folder, staged)) state.SkipWithError("the move into place failed");
  }
  // Throughput counts decrypted bytes, 10,485,760 an iteration, not the sealed size.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(plain.size()));
}
BENCHMARK(BM_Decrypt10MBTrackIntoTheCache)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
