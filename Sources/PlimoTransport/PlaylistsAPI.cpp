/*
 * Maps playlist replies to the app's models and sends the playlist, track, membership and sharing
 * requests. A DTO first takes the reply as it came, with most gaps left empty; its model() then
 * applies defaults and lower-cases ids so that they compare as plain text. Detail replies build on
 * the summary and replace its counts and previews with values computed from the tracks. Endpoints
 * build paths through playlistPath and pathSegment, and send Json with post or encoded bytes with
 * request.
 */
#include "PlimoTransport/PlaylistsAPI.h"

#include "PlimoModels/UnicodeText.h"
#include "PlimoTransport/APIClient.h"

#include <algorithm>
#include <array>
#include <limits>

namespace plimo {

namespace {

// Comparing an empty optional with a literal is false, so a missing role and an unknown word both
// end as no role. The match is exact: "Owner" is not recognised.
std::optional<PlaylistRole> roleNamed(const std::optional<std::string>& text) {
  if (text == "owner") return PlaylistRole::owner;
  if (text == "editor") return PlaylistRole::editor;
  if (text == "viewer") return PlaylistRole::viewer;
  return std::nullopt;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the very end of the counted year.
  y -= m <= 2;
  // C++ division truncates toward zero; the shift by 399 makes it round down for negative years,
  // so yoe stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. For March the month index is 0, so 1 March gives 2 / 5 + 1 - 1 = 0;
  // January has index 10 and 1 January gives 1532 / 5 = 306. Adding -3 to an unsigned month wraps,
  // but the sum still comes out right.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and the last constant moves day 0 to 1970-01-01. Traced
  // for that date: y is 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468
  // = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The month must be 1 to 12, since it indexes the table unchecked; date() tests that range first.
unsigned daysInMonth(std::int64_t year, unsigned month) {
  static constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Centuries are leap years only when divisible by 400: 2000 has a 29 February, 1900 has not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// ---- summaries ------------------------------------------------------------

PlaylistSummaryDTO PlaylistSummaryDTO::fromJson(const Json& j) {
  PlaylistSummaryDTO s;
  // The id is the sole required field. The rest may be missing and gets its default in model().
  s.id = json::req<std::string>(j, "id");
  s.owner_user_id = json::opt<std::string>(j, "owner_user_id");
  s.title = json::opt<std::string>(j, "title");
  s.cover_kind = json::opt<std::string>(j, "cover_kind");
  s.cover_seed = json::opt<std::string>(j, "cover_seed");
  s.cover_media_id = json::opt<std::string>(j, "cover_media_id");
  s.visibility = json::opt<std::string>(j, "visibility");
  s.show_on_profile = json::opt<bool>(j, "show_on_profile");
  s.allow_save_tracks = json::opt<bool>(j, "allow_save_tracks");
  s.track_count = json::opt<std::int64_t>(j, "track_count");
  s.member_count = json::opt<std::int64_t>(j, "member_count");
  s.my_role = json::opt<std::string>(j, "my_role");
  s.preview_track_media_ids = json::opt<std::vector<std::string>>(j, "preview_track_media_ids");
  s.updated_at = json::opt<std::string>(j, "updated_at");
  return s;
}

// Reads the first 19 characters as a UTC time and ignores what follows, so
// "2024-05-01T10:20:30.123Z" loses its fraction. Text that is absent, too short, of another shape
// or not a real date gives nothing instead of an error, which leaves the playlist itself usable.
std::optional<Date> PlaylistSummaryDTO::date(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // Characters, not bytes: a combining mark joins the character before it.
  const std::vector<std::string> characters = graphemes(*text);
  if (characters.size() < 19) return std::nullopt;
  std::string head;
  for (std::size_t i = 0; i < 19; ++i) head += characters[i];
  // 19 characters in 19 bytes means one byte each, so the byte indexes below line up with the
  // characters. A digit carrying a combining mark takes more bytes and is refused here.
  if (head.size() != 19) return std::nullopt;

  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = head[i];
    // A 'd' in the shape asks for an ASCII digit; any other shape character must match exactly, so
    // a space in place of the "T" is refused.
    if (kShape[i] == 'd' ? !(c >= '0' && c <= '9') : c != kShape[i]) return std::nullopt;
  }
  // Relies on the shape check above: every position it is asked for holds a digit, and four digits
  // cannot overflow.
  const auto number = [&head](std::size_t at, std::size_t length) {
    unsigned value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + static_cast<unsigned>(head[i] - '0');
    return value;
  };
  const std::int64_t year = number(0, 4);
  const unsigned month = number(5, 2), day = number(8, 2);
  const unsigned hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // The order of the tests matters: daysInMonth is reached only once the month is known to be in
  // range. 2023-02-29 fails on its day, 2024-02-29 passes.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  // A leap second written as 60 is refused as well.
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

  // 1970-01-02T00:00:01 gives 1 * 86400 + 1 = 86401. The day count is 64-bit, so the sum is
  // computed in that width.
  const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return Date::sinceUnixEpoch(static_cast<double>(seconds));
}

Playlist PlaylistSummaryDTO::model() const {
  // Trimming only decides whether there is a title at all. A title with blanks around it is kept
  // as it came, while one made of blanks gets the default name.
  const bool hasTitle = title && !trimmed(*title, TrimSet::whitespacesAndNewlines).empty();
  const std::optional<PlaylistRole> role = roleNamed(my_role);
  std::vector<std::string> previews;
  // value_or returns its own vector, which the range-for keeps alive for the whole loop; a missing
  // list simply yields no previews.
  for (const auto& media : preview_track_media_ids.value_or(std::vector<std::string>{}))
    previews.push_back(lowercased(media));
  std::optional<std::string> cover;
  if (cover_media_id) cover = lowercased(*cover_media_id);

  // Arguments are positional, and the neighbouring flags for profile and saving could be swapped
  // without a compile error. Fields the server left out become a gradient cover, private
  // visibility, both flags on and one member. An unreadable updated_at becomes no date, which
  // PlaylistSync::sorted treats as the oldest.
  return Playlist(PlaylistID(lowercased(id)), hasTitle ? *title : "Новый плейлист", track_count.value_or(0), 0,
                  std::move(cover), role == PlaylistRole::owner, role, cover_kind.value_or("gradient"), cover_seed,
                  visibility.value_or("private"), show_on_profile.value_or(true), allow_save_tracks.value_or(true),
                  member_count.value_or(1), std::move(previews), date(updated_at));
}

PlaylistLibraryDTO PlaylistLibraryDTO::fromJson(const Json& j) {
  PlaylistLibraryDTO l;
  l.mine = json::opt<std::vector<PlaylistSummaryDTO>>(j, "mine");
  l.collaborative = json::opt<std::vector<PlaylistSummaryDTO>>(j, "collaborative");
  l.shared_with_me = json::opt<std::vector<PlaylistSummaryDTO>>(j, "shared_with_me");
  return l;
}

std::vector<Playlist> PlaylistLibraryDTO::playlists() const {
  std::vector<Playlist> out;
  // Pointers let the loop visit the three optional lists without copying them: *section is the
  // optional, **section its vector. Sections keep this order, and a playlist listed in two of them
  // appears twice.
  for (const auto* section : {&mine, &collaborative, &shared_with_me}) {
    if (!*section) continue;
    for (const auto& summary : **section) out.push_back(summary.model());
  }
  return out;
}

// ---- tracks and details ---------------------------------------------------

PlaylistTrackDTO PlaylistTrackDTO::fromJson(const Json& j) {
  PlaylistTrackDTO t;
  t.id = json::req<std::string>(j, "id");
  t.media_id = json::req<std::string>(j, "media_id");
  t.position = json::opt<std::int64_t>(j, "position");
  t.title = json::opt<std::string>(j, "title");
  t.artist = json::opt<std::string>(j, "artist");
  t.duration_ms = json::opt<std::int64_t>(j, "duration_ms");
  t.byte_size = json::opt<std::int64_t>(j, "byte_size");
  t.lyrics = json::opt<std::string>(j, "lyrics");
  return t;
}

PlaylistTrack PlaylistTrackDTO::model() const {
  PlaylistTrack t;
  t.id = lowercased(id);
  t.mediaID = lowercased(media_id);
  // Tracks without a position count as 0 and so sort ahead of those with a higher one.
  t.position = position.value_or(0);
  t.title = title.value_or("");
  // An empty artist becomes none, so the rest of the app has one form of "no artist" to test.
  if (artist && !artist->empty()) t.artist = artist;
  t.durationMs = duration_ms.value_or(0);
  // Unlike the duration, an unknown size stays empty and is not turned into 0.
  t.byteSize = byte_size;
  t.lyrics = lyrics;
  return t;
}

PlaylistDetailDTO PlaylistDetailDTO::fromJson(const Json& j) {
  PlaylistDetailDTO d;
  // The reply is flat: the summary fields sit beside "tracks" in the same object, so the whole
  // object is decoded again as a summary, including its required id.
  d.summary = PlaylistSummaryDTO::fromJson(j);
  d.tracks = json::optOr<std::vector<PlaylistTrackDTO>>(j, "tracks", {});
  d.my_wrapped_key_b64 = json::opt<std::string>(j, "my_wrapped_key_b64");
  d.public_content_key_b64 = json::opt<std::string>(j, "public_content_key_b64");
  return d;
}

std::string PlaylistDetailDTO::id() const { return lowercased(summary.id); }

std::vector<PlaylistTrack> PlaylistDetailDTO::trackModels() const {
  std::vector<PlaylistTrack> out;
  out.reserve(tracks.size());
  for (const auto& t : tracks) out.push_back(t.model());
  // Stable, so tracks sharing a position keep the order of the reply.
  std::stable_sort(out.begin(), out.end(),
                   [](const PlaylistTrack& a, const PlaylistTrack& b) { return a.position < b.position; });
  return out;
}

Playlist PlaylistDetailDTO::model() const {
  Playlist p = summary.model();
  const std::vector<PlaylistTrack> sorted = trackModels();
  // The tracks actually received decide the count, even where the summary's track_count says
  // otherwise.
  p.trackCount = static_cast<std::int64_t>(sorted.size());
  std::int64_t total = 0;
  // On overflow the builtin still stores the wrapped sum in total, so the branch has to overwrite
  // it. A sum can only overflow in the direction of the value added, which is why the sign of
  // durationMs picks the limit.
  for (const auto& t : sorted) {
    // Saturates rather than overflowing on absurd durations from the server.
    if (__builtin_add_overflow(total, t.durationMs, &total))
      total = t.durationMs > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  p.totalDurationMs = total;
  // The summary's previews are dropped even when there are no tracks, so the previews always match
  // the track list. Otherwise the first four in position order are used, or fewer if the playlist
  // is shorter.
  p.previewMediaIDs.clear();
  for (std::size_t i = 0; i < sorted.size() && i < 4; ++i) p.previewMediaIDs.push_back(sorted[i].mediaID);
  return p;
}

TrackShareDTO TrackShareDTO::fromJson(const Json& j) {
  return {json::req<std::string>(j, "token"), json::opt<bool>(j, "allow_save_tracks")};
}

TrackShareRedeemDTO TrackShareRedeemDTO::fromJson(const Json& j) {
  TrackShareRedeemDTO r;
  r.playlist_id = json::req<std::string>(j, "playlist_id");
  // The track is a nested object read by PlaylistTrackDTO::fromJson, so its id and media_id are
  // required here too.
  r.track = json::req<PlaylistTrackDTO>(j, "track");
  r.allow_save_tracks = json::opt<bool>(j, "allow_save_tracks");
  r.public_content_key_b64 = json::opt<std::string>(j, "public_content_key_b64");
  return r;
}

// ---- patches ----------------------------------------------------------------

Json PlaylistPatch::toJson() const {
  // Only fields that were set enter the body, so a patch with nothing set encodes as an empty
  // object.
  Json j = Json::object();
  json::putOpt(j, "title", title);
  json::putOpt(j, "cover_kind", coverKind);
  json::putOpt(j, "cover_seed", coverSeed);
  // A nested optional with three states: unset leaves the key out, set to nothing sends null, and
  // set to an id sends that id. putOpt could not tell the first two apart.
  if (coverMediaID) j["cover_media_id"] = json::value(*coverMediaID);  // null when set to nothing
  json::putOpt(j, "show_on_profile", showOnProfile);
  json::putOpt(j, "allow_save_tracks", allowSaveTracks);
  return j;
}

Json TrackPatch::toJson() const {
  Json j = Json::object();
  json::put(j, "title", title);
  // Artist and lyrics are written even when empty, as null, unlike the fields of PlaylistPatch. A
  // caller changing just the title must therefore fill in the current artist and lyrics as well.
  j["artist"] = json::value(artist);
  j["lyrics"] = json::value(lyrics);
  return j;
}

// ---- endpoints --------------------------------------------------------------

namespace {

struct ShareToken {
  std::string token;
  static ShareToken fromJson(const Json& j) { return {json::req<std::string>(j, "token")}; }
};

// The id is escaped here, so callers pass it raw; escaping it beforehand would encode it twice.
std::string playlistPath(const std::string& playlistID) { return "playlists/" + APIClient::pathSegment(playlistID); }

}  // namespace

QCoro::Task<PlaylistLibraryDTO> APIClient::playlistLibrary() {
  co_return co_await request<PlaylistLibraryDTO>("playlists", "GET", std::nullopt);
}

QCoro::Task<PlaylistDetailDTO> APIClient::playlistDetail(std::string id) {
  std::string path = playlistPath(id);
  co_return co_await request<PlaylistDetailDTO>(std::move(path), "GET", std::nullopt);
}

QCoro::Task<PlaylistDetailDTO> APIClient::createPlaylist(std::string title, bool showOnProfile, bool allowSaveTracks) {
  Json body = Json::object();
  json::put(body, "title", title);
  // The same cover kind that model() falls back to when a reply names none.
  json::put(body, "cover_kind", "gradient");
  json::put(body, "show_on_profile", showOnProfile);
  json::put(body, "allow_save_tracks", allowSaveTracks);
  co_return co_await post<PlaylistDetailDTO>("playlists", std::move(body));
}

QCoro::Task<PlaylistDetailDTO> APIClient::updatePlaylist(std::string id, PlaylistPatch patch) {
  std::optional<Bytes> body = encodeBody(patch);
  std::string path = playlistPath(id);
  co_return co_await request<PlaylistDetailDTO>(std::move(path), "PATCH", std::move(body));
}

QCoro::Task<> APIClient::deletePlaylist(std::string id) {
  std::string path = playlistPath(id);
  co_await postNoContent(std::move(path), std::nullopt, "DELETE");
}

QCoro::Task<PlaylistDetailDTO> APIClient::setPlaylistPublic(std::string id, bool isPublic,
                                                            std::optional<std::string> contentKeyB64) {
  Json body = Json::object();
  json::put(body, "public", isPublic);
  // The key is sent whenever the caller supplies one, whichever way the playlist is being
  // switched.
  json::putOpt(body, "public_content_key_b64", contentKeyB64);
  std::string path = playlistPath(id) + "/public";
  co_return co_await post<PlaylistDetailDTO>(std::move(path), std::move(body));
}

QCoro::Task<std::string> APIClient::uploadPlaylistBlob(Bytes blob) {
  // The id is lower-cased to agree with the media ids that the models carry.
  const std::string id = co_await uploadBlob(std::move(blob), "playlists/audio");
  co_return lowercased(id);
}

QCoro::Task<std::string> APIClient::uploadPlaylistBlob(QByteArray blob) {
  const std::string id = co_await uploadBlob(std::move(blob), "playlists/audio");
  co_return lowercased(id);
}

QCoro::Task<PlaylistTrackDTO> APIClient::addPlaylistTrack(std::string playlistID, std::string mediaID,
                                                          std::string title, std::optional<std::string> artist,
                                                          std::optional<std::int64_t> durationMs,
                                                          std::optional<std::int64_t> byteSize,
                                                          std::optional<std::string> lyrics,
                                                          std::optional<std::int64_t> position) {
  Json body = Json::object();
  // The audio is not part of this request, only its media id, such as uploadPlaylistBlob returns.
  json::put(body, "media_id", mediaID);
  json::put(body, "title", title);
  json::putOpt(body, "artist", artist);
  json::putOpt(body, "duration_ms", durationMs);
  json::putOpt(body, "byte_size", byteSize);
  json::putOpt(body, "lyrics", lyrics);
  // Without a position the key is left out and the place of the new track is up to the server.
  json::putOpt(body, "position", position);
  std::string path = playlistPath(playlistID) + "/tracks";
  co_return co_await post<PlaylistTrackDTO>(std::move(path), std::move(body));
}

QCoro::Task<PlaylistTrackDTO> APIClient::updatePlaylistTrack(std::string playlistID, std::string trackID,
                                                             TrackPatch patch) {
  std::optional<Bytes> body = encodeBody(patch);
  std::string path = playlistPath(playlistID) + "/tracks/" + pathSegment(trackID);
  co_return co_await request<PlaylistTrackDTO>(std::move(path), "PATCH", std::move(body));
}

QCoro::Task<> APIClient::removePlaylistTrack(std::string playlistID, std::string trackID) {
  std::string path = playlistPath(playlistID) + "/tracks/" + pathSegment(trackID);
  co_await postNoContent(std::move(path), std::nullopt, "DELETE");
}

QCoro::Task<PlaylistDetailDTO> APIClient::reorderPlaylistTracks(std::string playlistID,
                                                                std::vector<std::string> trackIDs) {
  Json body = Json::object();
  // The ids go out in the caller's order, which is the requested track order; they are not checked
  // against the playlist.
  json::put(body, "track_ids", trackIDs);
  std::string path = playlistPath(playlistID) + "/tracks/reorder";
  co_return co_await post<PlaylistDetailDTO>(std::move(path), std::move(body));
}

QCoro::Task<> APIClient::removePlaylistMember(std::string playlistID, std::string userID) {
  std::string path = playlistPath(playlistID) + "/members/" + pathSegment(userID);
  co_await postNoContent(std::move(path), std::nullopt, "DELETE");
}

QCoro::Task<std::string> APIClient::createPlaylistShare(std::string playlistID, bool editor) {
  Json body = Json::object();
  // These two words are the only roles a share can ask for; ownership cannot be granted this way.
  json::put(body, "role_granted", editor ? "editor" : "viewer");
  std::string path = playlistPath(playlistID) + "/share";
  const auto reply = co_await post<ShareToken>(std::move(path), std::move(body));
  co_return reply.token;
}

QCoro::Task<PlaylistDetailDTO> APIClient::joinPlaylist(std::string token, std::optional<std::string> wrappedKeyB64) {
  Json body = Json::object();
  // Without a key the body is an empty object. setMyPlaylistKey can send the key later under the
  // same field name, once the reply has told the playlist's id.
  json::putOpt(body, "wrapped_key_b64", wrappedKeyB64);
  std::string path = "playlists/join/" + pathSegment(token);
  co_return co_await post<PlaylistDetailDTO>(std::move(path), std::move(body));
}

QCoro::Task<PlaylistDetailDTO> APIClient::setMyPlaylistKey(std::string playlistID, std::string wrappedKeyB64) {
  Json body = Json::object();
  json::put(body, "wrapped_key_b64", wrappedKeyB64);
  std::string path = playlistPath(playlistID) + "/my-wrapped-key";
  co_return co_await post<PlaylistDetailDTO>(std::move(path), std::move(body));
}

QCoro::Task<TrackShareDTO> APIClient::createTrackShare(std::string playlistID, std::string trackID) {
  std::string path = playlistPath(playlistID) + "/tracks/" + pathSegment(trackID) + "/share";
  // post is given a body in every call here, so a request with nothing to say sends an empty
  // object.
  Json empty = Json::object();
  co_return co_await post<TrackShareDTO>(std::move(path), std::move(empty));
}

QCoro::Task<TrackShareRedeemDTO> APIClient::redeemTrackShare(std::string token) {
  // The token alone identifies the share; the playlist id comes back in the reply.
  std::string path = "playlists/join-track/" + pathSegment(token);
  Json empty = Json::object();
  co_return co_await post<TrackShareRedeemDTO>(std::move(path), std::move(empty));
}

}  // namespace plimo
