// The demo music: playlists, the tracks of two of them, the player queue,
// drawn covers written into the music cache, and chat messages with track
// links and playlist invites.

#include "PlimoMac/Services/Demo/MockBuild.h"
#include "PlimoMac/Services/Demo/MockData.h"

#include "PlimoModels/PercentEncoding.h"

#include <QDir>
#include <QtConcurrent>

#include <atomic>

namespace plimo::MockData {

namespace {

using namespace MockPeople;

// Key of the one playlist that queue() plays. playlists() writes the same id as a plain literal,
// so both must change together; queue() looks it up with at(), which throws when the key is not in
// the map.
constexpr std::string_view p205 = "p-205";

// Leaves lyrics at their default: the one track that has them gets them afterwards in
// playlistTracks(). Positions count from 0 and follow the order in the list.
PlaylistTrack track(std::string id, std::string mediaID, std::int64_t position, std::string title,
                    std::optional<std::string> artist, std::int64_t durationMs) {
  return PlaylistTrack{.id = std::move(id),
                       .mediaID = std::move(mediaID),
                       .position = position,
                       .title = std::move(title),
                       .artist = std::move(artist),
                       .durationMs = durationMs};
}

// A link value: UTF-8 percent-encoded, "+" for a space, parentheses escaped.
std::string linkValue(std::string_view text) {
  // The space is in the kept set on purpose: it must come through percentEncode() unchanged so
  // that the loop below can find it. A real "+" is not in the set and gets escaped, so it can't be
  // mistaken for a space. "A (3)" becomes "A+%283%29".
  static constexpr AsciiSet keep{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*' "};
  // Text that can't be encoded gives an empty value, and the link is still built.
  std::string encoded = percentEncode(text, keep).value_or("");
  for (char& c : encoded)
    if (c == ' ') c = '+';
  return encoded;
}

// Only title and artist are encoded. The token goes in as it is, so it must consist of characters
// a link allows. A missing artist leaves "&a=" empty but present. The link of message mu-2 ends in
// "&s=1&d=263000".
std::string trackLink(std::string_view token, const PlaybackItem& item, bool allowSave) {
  return "plimo://playlist-track/" + std::string(token) + "?k=" + std::string(musicLinkKey) +
         "&t=" + linkValue(item.title) + "&a=" + linkValue(item.artist.value_or("")) + "&s=" + (allowSave ? "1" : "0") +
         "&d=" + std::to_string(item.durationMs);
}

// Title and owner are encoded, the role is not, so it has to be a plain word such as "viewer". The
// track count comes from the caller and is not looked up: mu-5 passes 6 to agree with playlist
// p-205.
std::string inviteLink(std::string_view token, std::string_view title, int tracks, std::string_view role,
                       std::string_view owner) {
  return "plimo://playlist-invite/" + std::string(token) + "?k=" + std::string(musicLinkKey) +
         "&t=" + linkValue(title) + "&n=" + std::to_string(tracks) + "&role=" + std::string(role) +
         "&o=" + linkValue(owner);
}

}  // namespace

// Track counts and durations are written by hand, not summed from playlistTracks(). For p-205 they
// agree with its six tracks: 211 + 241 + 263 + 318 + 97 + 262 = 1392 seconds, so a change to a
// track there needs a change here.
std::vector<Playlist> playlists(const MockTime& time) {
  // The arguments are not in the constructor's order: here the cover kind follows the cover id,
  // while the constructor takes it after the role. The last argument is an age in seconds, so
  // 3'600 means one hour before now.
  const auto playlist = [&](std::string id, std::string title, std::int64_t tracks, std::int64_t durationMs,
                            std::optional<std::string> coverMediaID, std::string coverKind, bool isOwner,
                            std::optional<PlaylistRole> role, std::string visibility, std::int64_t members,
                            std::vector<std::string> previews, double updatedSecondsAgo) {
    return Playlist(PlaylistID(std::move(id)), std::move(title), tracks, durationMs, std::move(coverMediaID), isOwner,
                    role, std::move(coverKind), std::nullopt, std::move(visibility), true, true, members,
                    std::move(previews), time.ago(updatedSecondsAgo));
  };
  // Owned playlists carry no role; the two that belong to others name one, editor or viewer.
  return {
      playlist("p-205", "Плейлист 20.5", 6, 1'392'000, std::nullopt, "gradient", true, std::nullopt, "private", 1,
               {"mock-a1", "mock-a2", "mock-a3", "mock-a4"}, 0),
      playlist("p-fav", "Избранные треки", 24, 5'802'000, "mock-cover-fav", "image", true, std::nullopt, "private", 1,
               {}, 3'600),
      playlist("p-road", "Для поездок", 12, 2'538'000, std::nullopt, "gradient", true, std::nullopt, "public", 1,
               {"mock-a5"}, 7'200),
      playlist("p-night", "Ночной город", 9, 1'980'000, std::nullopt, "gradient", true, std::nullopt, "private", 1, {},
               9'000),
      playlist("p-team", "Рабочий фон", 31, 6'840'000, std::nullopt, "gradient", false, PlaylistRole::editor, "shared",
               4, {"mock-a3", "mock-a6"}, 600),
      // Shared by the main contact ("from Dmitry").
      playlist("p-" + std::string(lead.id), "От Дмитрия", 8, 1'740'000, std::nullopt, "gradient", false,
               PlaylistRole::viewer, "shared", 2, {}, 86'400),
  };
}

// Keyed by playlist id. The order inside p-205 matters: nowPlaying(), redeemedTracks() and
// musicMessages() pick tracks by their index in the queue made from it.
std::map<std::string, std::vector<PlaylistTrack>> playlistTracks() {
  const std::string lyrics =
      "Ночной трамвай идёт по кругу,\nВ окне плывут огни моста,\nМы едем молча друг за другом,\n"
      "И остановка — как черта.\n\nА утром город станет новым,\nИ всё начнётся с чистого листа.";
  // Built ahead of the list because the lyrics are set as a separate step. Its position, 2, has to
  // match its third place below.
  auto withLyrics = track("t3", "mock-a3", 2, "Ночной трамвай", "Листопад", 263'000);
  withLyrics.lyrics = lyrics;
  return {
      {std::string(p205),
       {
           track("t1", "mock-a1", 0, "Тёплый ветер", "Анна Светлова", 211'000),
           track("t2", "mock-a2", 1, "Огни большого города", "Северный свет", 241'000),
           withLyrics,
           track("t4", "mock-a4", 3, "Импровизация (дубль 3)", "Марк Верес", 318'000),
           track("t5", "mock-a7", 4, "Без названия (демо)", std::nullopt, 97'000),
           track("t6", "mock-a5", 5, "Дорога домой", "Белые ночи", 262'000),
       }},
      {"p-road",
       {
           track("r1", "mock-a5", 0, "Дорога домой", "Белые ночи", 262'000),
           track("r2", "mock-a8", 1, "Попутный ветер", "Маяк", 301'000),
       }},
  };
}

// Rebuilds the whole track map on each call and keeps the playlist's order, so index n is the
// track with position n.
std::vector<PlaybackItem> queue() {
  const auto tracks = playlistTracks();
  std::vector<PlaybackItem> items;
  for (const PlaylistTrack& t : tracks.at(std::string(p205)))
    items.push_back(PlaybackItem::fromTrack(t, std::string(p205)));
  return items;
}

// Index 2 is t3, the track with lyrics. The queue is a temporary, so the item is returned as a
// copy.
PlaybackItem nowPlaying() { return queue().at(2); }

// The keys are the tokens of the links in mu-2 and mu-3, and the indices 2 and 3 are the ones
// musicMessages() builds those links from. Change both places together, or a link would announce
// one track and open another.
std::map<std::string, PlaybackItem> redeemedTracks() {
  const auto items = queue();
  return {{"mockTrack1", items.at(2)}, {"mockTrack2", items.at(3)}};
}

// Returns how many covers this call wrote. Covers that already have content are left alone, and
// neither they nor failed writes are counted.
int seedMusic(const QString& folder) {
  QDir().mkpath(folder);
  const QDir dir(folder);
  // The number selects the drawing, the name is the file in the cache: a track's media id with
  // ".art", or the playlist's own cover id with ".img". The ids must match those in playlists()
  // and playlistTracks().
  const std::vector<std::pair<int, const char*>> covers = {{1, "mock-a1.art"}, {2, "mock-a2.art"},
                                                           {3, "mock-a3.art"}, {4, "mock-a4.art"},
                                                           {5, "mock-a5.art"}, {6, "mock-a6.art"},
                                                           {9, "mock-cover-fav.img"}};
  // Side by side: the covers asked for meanwhile wait for all of them.
  std::atomic<int> written = 0;
  // Blocks until the last cover is handled, which is why the lambda may hold references to locals.
  // It runs on several pool threads at once, hence the atomic counter.
  QtConcurrent::blockingMap(covers, [&dir, &written](const std::pair<int, const char*>& cover) {
    const QString path = dir.filePath(QString::fromLatin1(cover.second));
    if (mock::hasContent(path)) return;
    if (mock::writeWhole(path, coverPNG(cover.first))) ++written;
  });
  return written;
}

std::vector<ChatMessage> musicMessages(const MockTime& time) {
  const std::string chat = mock::mainChat();
  const auto items = queue();
  using mock::message;
  // Links travel as ordinary text messages whose whole body is the link.
  constexpr auto text = MessageKind::text;
  // Oldest first, from 420 down to 100 seconds ago.
  return {
      message("mu-1", chat, lead.id, text, "Послушай, это та самая, из вчерашнего", time.ago(420), DeliveryState::sent),
      message("mu-2", chat, lead.id, text, trackLink("mockTrack1", items.at(2), true), time.ago(400),
              DeliveryState::sent),
      mock::own("mu-3", chat, text, trackLink("mockTrack2", items.at(3), false), time.ago(300), DeliveryState::read),
      message("mu-4", chat, lead.id, text, inviteLink("mockList1", "Вечер пятницы", 14, "viewer", lead.name),
              time.ago(200), DeliveryState::sent),
      mock::own("mu-5", chat, text, inviteLink("mockList2", "Плейлист 20.5", 6, "editor", selfName), time.ago(100),
                DeliveryState::delivered),
  };
}

}  // namespace plimo::MockData
