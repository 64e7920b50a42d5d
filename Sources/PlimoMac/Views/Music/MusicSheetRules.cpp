/*
 * Holds the stateless text, patch, search and filter rules of the music sheets. Typed text is
 * trimmed first and then cut by user-perceived characters before it goes into a patch. Searches
 * turn the query into a key with searchKey() and test texts with matches(), which folds both sides
 * alike. Track lists are looked up through tracksOf(), which hides the lower-casing of the map's
 * keys.
 */
#include "PlimoMac/Views/Music/MusicSheetRules.h"

#include "PlimoMac/Shell/Format.h"
#include "PlimoModels/MusicLink.h"

#include <QTextBoundaryFinder>

namespace plimo::MusicSheetRules {

namespace {

// Separator_Space includes the no-break space but not the line and paragraph separators.
bool isSpaceOrTab(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Composing after lower-casing lets "й" typed as one code point match "й" stored as a letter plus
// a combining breve.
QString lowerNormalised(const QString& text) { return text.toLower().normalized(QString::NormalizationForm_C); }

std::string lowered(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

}  // namespace

QString trimSpacesAndTabs(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isSpaceOrTab(text.at(start))) ++start;
  while (end > start && isSpaceOrTab(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}

QString trimWhitespace(const QString& text) { return text.trimmed(); }

// Counts grapheme clusters, so a letter is not split from its combining marks. For "ab" and limit
// 3 the boundaries are 1, 2 and then -1, which returns the whole text; a limit of 0 gives an empty
// string.
QString firstCharacters(const QString& text, int limit) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  qsizetype end = 0;
  while (count < limit) {
    const qsizetype next = graphemes.toNextBoundary();
    if (next < 0) return text;
    end = next;
    ++count;
  }
  return text.left(end);
}

QString searchKey(const QString& query) { return lowerNormalised(trimSpacesAndTabs(query)); }

// The key must come from searchKey(), as it is not folded here. An empty key matches nothing.
bool matches(const QString& text, const QString& key) {
  return !key.isEmpty() && lowerNormalised(text).contains(key);
}

// Trimming comes first, so leading blanks do not use up the limit.
QString playlistName(const QString& typed) { return firstCharacters(trimSpacesAndTabs(typed), kPlaylistTitleLimit); }

bool playlistSaveEnabled(bool busy, const QString& typed, bool createMode, bool canCreate) {
  return !busy && !trimSpacesAndTabs(typed).isEmpty() && (!createMode || canCreate);
}

// Titles are compared in composed form, so a mere difference in encoding sends no rename. For a
// non-owner both switches are ignored, whatever their values.
PlaylistPatch playlistPatch(const Playlist& opened, const QString& name, bool showOnProfile, bool allowSave) {
  PlaylistPatch patch;
  if (name.normalized(QString::NormalizationForm_C) !=
      QString::fromStdString(opened.title).normalized(QString::NormalizationForm_C))
    patch.title = name.toStdString();
  if (opened.isOwner) {
    if (showOnProfile != opened.showOnProfile) patch.showOnProfile = showOnProfile;
    if (allowSave != opened.allowSaveTracks) patch.allowSaveTracks = allowSave;
  }
  return patch;
}

// Has to test each field of the patch, including the cover fields that playlistPatch() leaves
// unset; a field missed here would make a real change look like none.
bool isEmpty(const PlaylistPatch& patch) {
  return !patch.title && !patch.coverKind && !patch.coverSeed && !patch.coverMediaID && !patch.showOnProfile &&
         !patch.allowSaveTracks;
}

bool coverResettable(const Playlist& playlist) { return playlist.coverKind == "image" && playlist.coverMediaID; }

std::optional<std::string> clean(const QString& text, int limit) {
  const QString cut = firstCharacters(trimWhitespace(text), limit);
  if (cut.isEmpty()) return std::nullopt;
  return cut.toStdString();
}

// A title of blanks cleans to nothing and gets the fallback, while a blank artist or lyrics stays
// unset in the patch.
TrackPatch trackPatch(const QString& title, const QString& artist, const QString& lyrics) {
  TrackPatch patch;
  patch.title = clean(title, kTrackTextLimit).value_or("Без названия");
  patch.artist = clean(artist, kTrackTextLimit);
  patch.lyrics = clean(lyrics, kLyricsLimit);
  return patch;
}

std::string tracksCount(std::int64_t count) { return std::to_string(count) + " " + MusicLink::tracksWord(count); }

// Null means the map has no entry, unlike a pointer to an empty list. The pointer refers into the
// map and ends with that entry.
const std::vector<PlaylistTrack>* tracksOf(const std::map<std::string, std::vector<PlaylistTrack>>& tracks,
                                          const std::string& playlistID) {
  const auto found = tracks.find(lowered(playlistID));
  return found == tracks.end() ? nullptr : &found->second;
}

// Hits follow playlist order, then track order. A track matching by both title and artist is added
// once per playlist, and playlists without an entry in the map are skipped.
std::vector<PickerHit> trackHits(const QString& key, const std::vector<Playlist>& playlists,
                                 const std::map<std::string, std::vector<PlaylistTrack>>& tracks) {
  std::vector<PickerHit> hits;
  if (key.isEmpty()) return hits;
  for (const Playlist& playlist : playlists) {
    const auto* list = tracksOf(tracks, playlist.id.rawValue());
    if (!list) continue;
    for (const PlaylistTrack& track : *list) {
      if (matches(QString::fromStdString(track.displayTitle()), key) ||
          (track.artist && matches(QString::fromStdString(*track.artist), key)))
        hits.push_back({playlist, track});
    }
  }
  return hits;
}

std::vector<Playlist> playlistHits(const QString& key, const std::vector<Playlist>& playlists) {
  std::vector<Playlist> hits;
  for (const Playlist& playlist : playlists)
    if (matches(QString::fromStdString(playlist.title), key)) hits.push_back(playlist);
  return hits;
}

std::string trackSubtitle(const PlaylistTrack& track, const Playlist& playlist) {
  std::string subtitle = track.artist ? *track.artist : playlist.title;
  if (track.durationMs >= 1) subtitle += " · " + Format::duration(track.durationMs).toStdString();
  return subtitle;
}

std::vector<ChatThread> listedChats(const std::vector<ChatThread>& threads, bool directOnly, const QString& query) {
  const QString key = searchKey(query);
  std::vector<ChatThread> listed;
  for (const ChatThread& thread : threads) {
    if (thread.kind == ThreadKind::channel) continue;
    if (directOnly && thread.kind != ThreadKind::peer) continue;
    // The empty key is tested separately because matches() would reject every chat; an empty query
    // is meant to list them all.
    if (!key.isEmpty() && !matches(QString::fromStdString(thread.title), key)) continue;
    listed.push_back(thread);
  }
  return listed;
}

}  // namespace plimo::MusicSheetRules
