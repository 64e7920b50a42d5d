/*
 * Builds the lists behind the inspector's pages for pictures, files, music and the play queue, and
 * carries out the clicks on them. Each page names in watch the state signals it depends on, and
 * its refresh turns the current state into keyed rows for a list model. The first three pages read
 * the messages of the selected chat; the last reads the player. Clicks come back as ids and are
 * looked up again in the current state, so an id that is no longer there does nothing.
 */
#include "PlimoMac/Views/Inspector/ContentPages.h"

#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Music/PlaybackController.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/Views/Inspector/InspectorRules.h"
#include "PlimoModels/UnicodeText.h"

#include <algorithm>

namespace plimo {

namespace {

QString contentText(const std::string& text) { return QString::fromStdString(text); }

// The static empty vector gives the returned reference something that outlives the call when no
// chat is selected.
const std::vector<ChatMessage>& selectedMessages(const AppState& state) {
  static const std::vector<ChatMessage> none;
  const auto& selected = state.navigation()->selectedThreadID();
  return selected ? state.messageState()->messages(*selected) : none;
}

// Searches the selected chat only, comparing ids as text, and returns a copy that the caller may
// keep after the messages change. The result is empty for an id from another chat.
std::optional<ChatMessage> selectedMessage(const AppState& state, const QString& messageID) {
  const auto& messages = selectedMessages(state);
  const auto it = std::find_if(messages.begin(), messages.end(),
                               [&](const ChatMessage& m) { return contentText(m.id.rawValue()) == messageID; });
  if (it == messages.end()) return std::nullopt;
  return *it;
}

}  // namespace

// ======== MediaGridLogic ========

MediaGridLogic::MediaGridLogic(QObject* parent)
    : StateView(parent),
      rows_({"id", "kind", "header", "gapAbove", "tiles"}) {}

// The grid depends on which chat is selected as well as on its messages, so both signals are
// followed.
void MediaGridLogic::watch(AppState& state) {
  follow(state.navigation(), &NavigationState::selectedThreadIDChanged);
  follow(state.messageState(), &MessagesState::messagesByThreadChanged);
}

void MediaGridLogic::refresh() {
  QList<QVariantMap> rows;
  if (state_) {
    for (const inspector::MonthGroup& month : inspector::mediaMonths(selectedMessages(*state_))) {
      // The month's time in milliseconds goes into the ids of its header and its tile rows, which
      // keeps the ids of different months apart.
      const QString key = QString::number(month.key.unixMilliseconds());
      // 14 points between months. The row carries it rather than the list
      // deriving it from a row's index: a delegate whose height follows its
      // index stays behind on the list when the rows go (Qt 6.4).
      rows.push_back({{QStringLiteral("id"), QStringLiteral("month:") + key},
                      {QStringLiteral("kind"), QStringLiteral("month")},
                      {QStringLiteral("header"), Format::monthHeader(month.key)},
                      {QStringLiteral("gapAbove"), rows.isEmpty() ? 0 : 14},
                      {QStringLiteral("tiles"), QVariantList()}});
      // Three tiles a row, filled left to right.
      for (std::size_t start = 0; start < month.pictures.size(); start += 3) {
        QVariantList tiles;
        // The last row of a month may be short: with 7 pictures the starts are 0, 3 and 6, and the
        // row at 6 stops at 7 with one tile.
        for (std::size_t i = start; i < std::min(start + 3, month.pictures.size()); ++i) {
          const ChatMessage& picture = month.pictures[i];
          tiles.push_back(QVariantMap{
              {QStringLiteral("threadId"), contentText(picture.threadID.rawValue())},
              {QStringLiteral("messageId"), contentText(picture.id.rawValue())},
              {QStringLiteral("blobId"), picture.media ? contentText(picture.media->blobID) : QString()}});
        }
        // Starts 0, 3 and 6 become row numbers 0, 1 and 2. The id names the row's place in the
        // month, not its pictures, so a new picture can change the tiles while the ids stay.
        rows.push_back({{QStringLiteral("id"), QStringLiteral("row:%1:%2").arg(key).arg(start / 3)},
                        {QStringLiteral("kind"), QStringLiteral("tiles")},
                        {QStringLiteral("header"), QString()},
                        {QStringLiteral("gapAbove"), 0},
                        {QStringLiteral("tiles"), tiles}});
      }
    }
  }
  // Stands outside the state test so that losing the state empties the grid.
  rows_.setRows(rows);
}

void MediaGridLogic::openViewer(const QString& messageID) {
  if (!state_) return;
  if (auto message = selectedMessage(*state_, messageID)) state_->navigation()->setViewerMessage(std::move(message));
}

// ======== FilesLogic ========

FilesLogic::FilesLogic(QObject* parent)
    : StateView(parent),
      files_({"id", "name", "detail", "last"}) {
  // The opener works outside the followed state, so its progress is passed on as this page's own
  // change signal, and opening() can be read again.
  connect(&opener_, &FileOpener::openingChanged, this, &FilesLogic::changed);
}

void FilesLogic::setQuery(const QString& query) {
  if (query_ == query) return;
  query_ = query;
  emit queryChanged();
  update();
}

// The id of the file being opened, or an empty string while none is.
QString FilesLogic::opening() const {
  return opener_.opening() ? contentText(*opener_.opening()) : QString();
}

void FilesLogic::watch(AppState& state) {
  follow(state.navigation(), &NavigationState::selectedThreadIDChanged);
  follow(state.messageState(), &MessagesState::messagesByThreadChanged);
}

void FilesLogic::refresh() {
  QList<QVariantMap> rows;
  std::vector<ChatMessage> files;
  if (state_) files = inspector::filesMatching(selectedMessages(*state_), query_.toStdString());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ChatMessage& file = files[i];
    // A file with media shows its size and its day joined by a dot; one without media shows the
    // day alone, with no stray separator.
    QStringList detail;
    if (file.media) detail << inspector::fileSizeText(file.media->byteSize);
    detail << Format::shortDay(file.sentAt);
    // The "last" flag is true for the final index only, such as index 2 of 3 files. It passes to
    // another row when the end of the list changes, so it is worked out again on each refresh.
    rows.push_back({{QStringLiteral("id"), contentText(file.id.rawValue())},
                    {QStringLiteral("name"), inspector::fileName(file)},
                    {QStringLiteral("detail"), detail.join(QStringLiteral(" · "))},
                    {QStringLiteral("last"), i + 1 == files.size()}});
  }
  files_.setRows(rows);
  // A query of only spaces and tabs does not count as a search, so an empty list then says that
  // the chat has no files rather than that nothing was found.
  const bool searching = !trimmed(query_.toStdString(), TrimSet::spacesAndTabs).empty();
  emptyText_ = !rows.isEmpty() ? QString()
               : searching     ? QStringLiteral("Ничего не нашли")
                               : QStringLiteral("Нет файлов в этом чате");
}

void FilesLogic::open(const QString& messageID) {
  if (!state_) return;
  if (const auto message = selectedMessage(*state_, messageID)) opener_.open(*state_, *message);
}

// ======== ChatMusicLogic ========

ChatMusicLogic::ChatMusicLogic(QObject* parent)
    : StateView(parent),
      recent_({"id", "title", "duration", "playing"}),
      playlists_({"id", "title", "count", "duration"}) {
  // The music library is a shared object and not part of the app state, so it is connected once
  // here instead of in watch.
  connect(&MusicLibrary::shared(), &MusicLibrary::playlistsChanged, this, &ChatMusicLogic::update);
}

void ChatMusicLogic::watch(AppState& state) {
  follow(state.navigation(), &NavigationState::selectedThreadIDChanged);
  follow(state.messageState(), &MessagesState::messagesByThreadChanged);
  follow(state.player(), &PlayerState::nowPlayingChanged);
}

// The two lists have different sources: recent audio needs the state and is emptied without it,
// while the playlists come from the shared library and are listed either way.
void ChatMusicLogic::refresh() {
  QList<QVariantMap> recent;
  if (state_) {
    for (const ChatMessage& message : inspector::recentAudio(selectedMessages(*state_))) {
      // A message without media, or whose media has no known duration, counts as 0 ms.
      const std::int64_t ms = message.media ? message.media->durationMs.value_or(0) : 0;
      recent.push_back({{QStringLiteral("id"), contentText(message.id.rawValue())},
                        {QStringLiteral("title"), inspector::audioTitle(message)},
                        {QStringLiteral("duration"), inspector::durationText(ms)},
                        {QStringLiteral("playing"), state_->player()->isCurrent(message.media)}});
    }
  }
  recent_.setRows(recent);
  QList<QVariantMap> playlists;
  for (const Playlist& playlist : MusicLibrary::shared().playlists())
    playlists.push_back({{QStringLiteral("id"), contentText(playlist.id.rawValue())},
                         {QStringLiteral("title"), contentText(playlist.title)},
                         {QStringLiteral("count"), inspector::trackCountText(playlist.trackCount)},
                         {QStringLiteral("duration"), inspector::durationText(playlist.totalDurationMs)}});
  playlists_.setRows(playlists);
}

void ChatMusicLogic::play(const QString& messageID) {
  if (!state_) return;
  if (const auto message = selectedMessage(*state_, messageID)) state_->player()->playMessageAudio(*message);
}

void ChatMusicLogic::openPlaylist(const QString& playlistID) {
  // Only the id is passed on; whether such a playlist exists is not checked here.
  if (state_) state_->player()->openPlaylist(PlaylistID(playlistID.toStdString()));
}

// ======== NowPlayingLogic ========

NowPlayingLogic::NowPlayingLogic(QObject* parent)
    : StateView(parent),
      queue_({"id", "title", "subtitle", "duration", "playing"}) {
  // Position changes go straight to the signal rather than through update, so the queue rows are
  // not rebuilt each time the position moves.
  connect(&PlaybackClock::shared(), &PlaybackClock::positionMsChanged, this, &NowPlayingLogic::positionChanged);
}

QString NowPlayingLogic::totalText() const { return Format::duration(durationMs()); }

QString NowPlayingLogic::elapsedText() const {
  // A position below zero is shown as zero.
  return Format::duration(std::max<std::int64_t>(PlaybackClock::shared().positionMs(), 0));
}

void NowPlayingLogic::watch(AppState& state) {
  for (auto signal : {&PlayerState::nowPlayingChanged, &PlayerState::queueChanged, &PlayerState::isPlayingChanged})
    follow(state.player(), signal);
}

// The playing item is copied first because the queue rows are marked against it. Without a playing
// item the list is emptied, even if the player's queue still has entries.
void NowPlayingLogic::refresh() {
  item_ = state_ ? state_->player()->nowPlaying() : std::nullopt;
  QList<QVariantMap> rows;
  if (state_ && item_) {
    for (const PlaybackItem& entry : state_->player()->queue())
      rows.push_back({{QStringLiteral("id"), contentText(entry.id)},
                      {QStringLiteral("title"), contentText(entry.title)},
                      {QStringLiteral("subtitle"), entry.artist ? contentText(*entry.artist) : QString()},
                      {QStringLiteral("duration"), inspector::durationText(entry.durationMs)},
                      {QStringLiteral("playing"), entry.id == item_->id}});
  }
  queue_.setRows(rows);
  // The elapsed time has to be read again here too: the item may have changed without the clock
  // reporting a new position.
  emit positionChanged();
}

void NowPlayingLogic::previous() {
  if (state_ && state_->player()->playback()) state_->player()->playback()->previous();
}

void NowPlayingLogic::next() {
  if (state_ && state_->player()->playback()) state_->player()->playback()->advance(false);
}

void NowPlayingLogic::togglePlayPause() {
  if (!state_) return;
  // With no playback controller there is nothing to start or pause, so only the playing flag in
  // the state is flipped.
  if (PlaybackController* player = state_->player()->playback()) player->togglePlayPause();
  else state_->player()->setIsPlaying(!state_->player()->isPlaying());
}

// Plays the first queue entry with this id, and does nothing when the queue holds none.
void NowPlayingLogic::playItem(const QString& itemID) {
  if (!state_) return;
  for (const PlaybackItem& entry : state_->player()->queue())
    if (contentText(entry.id) == itemID) {
      state_->player()->play(entry);
      // Leaving at once matters: if play changes the queue, going on with the loop would walk a
      // list that is no longer the same.
      return;
    }
}

}  // namespace plimo
