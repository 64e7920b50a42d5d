/*
 * Answers a media bubble's bindings and carries out its actions by looking the message up again on
 * each call, so no copy of it is kept between calls. watch() turns the player's signals into
 * audioChanged and circleChanged, and refresh() announces the message, audio and circle values
 * anew. Actions pass the work on to the player, the navigation, the media copies or the file
 * opener, while layout and text come from the bubbles helpers. Without a state or a loaded
 * message, lookups come back empty and actions do nothing.
 */
#include "PlimoMac/Services/Media/LocalFile.h"
#include "PlimoMac/Views/Bubbles/MediaBubbleLogic.h"

#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Services/Bubbles/MediaRules.h"
#include "PlimoMac/Services/Bubbles/MessageContent.h"
#include "PlimoMac/Services/Media/AttachmentName.h"
#include "PlimoMac/Services/Media/MediaExport.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/MessageListModel.h"
#include "PlimoTransport/Async.h"

#include <QFile>
#include <QVariantList>
#include <QSaveFile>
#include <QUrl>

namespace plimo {

MediaBubbleLogic::MediaBubbleLogic(QObject* parent) : MessageView(parent) {
  // The subtitle depends on both the message text and the library's playlists, so a change of
  // either must announce it.
  connect(this, &MediaBubbleLogic::messageChanged, this, &MediaBubbleLogic::playlistChanged);
  connect(&MusicLibrary::shared(), &MusicLibrary::playlistsChanged, this, &MediaBubbleLogic::playlistChanged);
}

void MediaBubbleLogic::watch(AppState& state) {
  // audioCurrent() reads the playing item, audioLoading() the loading id, and audioPlaying() also
  // the playing flag, so all three signals lead to audioChanged. The braced list needs signals of
  // one and the same type.
  for (auto signal : {&PlayerState::nowPlayingChanged, &PlayerState::isPlayingChanged,
                      &PlayerState::loadingAudioIDChanged})
    follow(state.player(), signal, &MediaBubbleLogic::audioChanged);
  follow(state.player(), &PlayerState::activeCircleIDChanged, &MediaBubbleLogic::circleChanged);
}

void MediaBubbleLogic::refresh() {
  // A refresh for the same message skips this block, so a save under way keeps its button waiting.
  if (savingFor_ != messageId()) {
    savingFor_ = messageId();
    // A reused delegate shows another message: a save of the old one no
    // longer drives this button.
    ++saveGeneration_;
    setSaving(false);
  }
  emit messageChanged();
  emit audioChanged();
  emit circleChanged();
}

void MediaBubbleLogic::setBlobId(const QString& id) {
  if (blobId_ == id) return;
  blobId_ = id;
  emit messageChanged();
  // The audio properties compare the player's ids with blobId_, so they may change along with it;
  // circleActive() goes by the message id and needs no signal here.
  emit audioChanged();
}

bool MediaBubbleLogic::audioCurrent() const {
  if (!state_ || blobId_.isEmpty()) return false;
  const auto& playing = state_->player()->nowPlaying();
  return playing && playing->audioMediaID == blobId_.toStdString();
}

bool MediaBubbleLogic::audioLoading() const {
  if (!state_ || blobId_.isEmpty()) return false;
  const auto& loading = state_->player()->loadingAudioID();
  return loading && *loading == blobId_.toStdString();
}

bool MediaBubbleLogic::circleActive() const {
  if (!state_ || messageId().isEmpty()) return false;
  const auto& active = state_->player()->activeCircleID();
  return active && active->rawValue() == messageId().toStdString();
}

const Playlist* MediaBubbleLogic::namedPlaylist() const {
  const auto shown = message();
  // The callers use this pointer at once and do not store it, so a later change of the library
  // cannot leave them with an old one.
  return shown ? bubbles::matchPlaylist(shown->body, MusicLibrary::shared().playlists()) : nullptr;
}

QString MediaBubbleLogic::playlistSubtitle() const {
  const Playlist* matched = namedPlaylist();
  // An absent count stands for no matching playlist, which keeps that case apart from a playlist
  // with 0 tracks.
  return QString::fromStdString(
      bubbles::playlistSubtitle(matched ? std::optional<std::int64_t>(matched->trackCount) : std::nullopt));
}

void MediaBubbleLogic::playPlaylist() {
  const Playlist* matched = namedPlaylist();
  if (state_ && matched) state_->player()->openPlaylist(matched->id);
}

void MediaBubbleLogic::tapCircle() {
  const auto shown = message();
  if (!state_ || !shown || !shown->media) return;
  if (circleActive()) {
    // Expanding comes first: a tap on a collapsed active circle leaves its pause state alone, and
    // the next tap toggles it.
    if (state_->player()->circleCollapsed()) state_->player()->setCircleCollapsed(false);
    else state_->player()->setCirclePaused(!state_->player()->circlePaused());
    return;
  }
  state_->player()->playCircle(*shown);
}

std::optional<ChatMessage> MediaBubbleLogic::find(const QString& id) const {
  if (!state_ || threadId().isEmpty()) return std::nullopt;
  const ThreadID thread(threadId().toStdString());
  // The list is asked for only once it is known to exist. The caller receives its own copy of the
  // message, which later changes to the list do not touch.
  if (!state_->messageState()->hasMessageList(thread)) return std::nullopt;
  MessageListModel* list = state_->messageState()->messagesModel(thread);
  const auto at = list->indexOfId(MessageID(id.toStdString()));
  if (!at) return std::nullopt;
  return list->at(*at);
}

std::optional<ChatMessage> MediaBubbleLogic::message() const { return find(messageId()); }

void MediaBubbleLogic::setSaving(bool saving) {
  if (saving_ == saving) return;
  saving_ = saving;
  emit savingChanged();
}

void MediaBubbleLogic::openFile() {
  const auto shown = message();
  if (state_ && shown && shown->media) opener_.open(*state_, *shown);
}

void MediaBubbleLogic::save() {
  const auto shown = message();
  // A second press during a save ends here, so one button does not start two saves of the same
  // message.
  if (saving_ || !state_ || !shown || !shown->media) return;
  setSaving(true);
  const std::uint64_t generation = ++saveGeneration_;
  QPointer<AppState> state = state_;
  // The state's save downloads what is missing and says when that or the
  // copy fails; the button only waits for it.
  spawn(this, [this, state, message = *shown, generation](CancelToken) -> QCoro::Task<> {
    // Taken before the wait, because this object may be destroyed during it; self must be tested
    // before saveGeneration_ is read.
    QPointer<MediaBubbleLogic> self(this);
    if (state) {
      QCoro::Task<> saving = state->mediaCopies()->saveMediaTask(message, fileBubbleSaveName(message));
      co_await saving;
    }
    // Suppose a save starts as generation 5 and the row is then reused: refresh() moves to 6, and
    // a save of the new message takes 7. When the first save ends, 5 no longer matches, so the
    // newer save's button goes on waiting.
    if (self && saveGeneration_ == generation) setSaving(false);
  });
}

void MediaBubbleLogic::playAudio() {
  if (const auto shown = message(); state_ && shown && shown->media) state_->player()->playMessageAudio(*shown);
}

void MediaBubbleLogic::openViewer(const QString& messageId) {
  // The parameter hides the inherited messageId(), so the lookup uses the id passed in, not the
  // bubble's own.
  if (const auto shown = find(messageId); state_ && shown) state_->navigation()->setViewerMessage(*shown);
}

QString MediaBubbleLogic::exportUrl(const QString& messageId) const {
  const auto shown = find(messageId);
  // Unconfirmed messages are turned away before any folder or copy is asked for; a missing folder
  // or copy likewise gives an empty string.
  if (!state_ || !shown || bubbles::isLocal(shown->id)) return {};
  const QString root = MediaExport::standardFolder();
  if (root.isEmpty()) return {};
  const auto copy = MediaExport::namedCopy(*shown, state_->mediaLoader(), root);
  return copy ? QUrl::fromLocalFile(*copy).toString() : QString();
}

QVariantMap MediaBubbleLogic::mosaic(int count) const {
  // The clamp must come before the cast: -1 turned into std::size_t would be an enormous count.
  const bubbles::Mosaic layout = bubbles::mosaic(static_cast<std::size_t>(std::max(count, 0)));
  QVariantList tiles;
  for (const QRectF& tile : layout.tiles) tiles.push_back(tile);
  return {{QStringLiteral("tiles"), tiles},
          {QStringLiteral("width"), layout.size.width()},
          {QStringLiteral("height"), layout.size.height()},
          {QStringLiteral("extra"), layout.extra}};
}

int MediaBubbleLogic::tileAt(int count, double x, double y) const {
  // The layout is rebuilt from the count alone, so callers must pass the same count as to mosaic()
  // for the index to match the tiles drawn.
  const auto index = bubbles::tileAt(bubbles::mosaic(static_cast<std::size_t>(std::max(count, 0))), QPointF(x, y));
  return index ? static_cast<int>(*index) : -1;
}

double MediaBubbleLogic::voiceProgress(qint64 positionMs, qint64 durationMs) const {
  // A duration of 0 or less is passed on as unknown rather than as a length to divide by.
  return bubbles::voiceProgress(positionMs, durationMs > 0 ? std::optional<std::int64_t>(durationMs) : std::nullopt);
}

QString MediaBubbleLogic::durationText(qint64 ms) const { return Format::duration(std::max<qint64>(ms, 0)); }

QString MediaBubbleLogic::circleTimeText(double progress) const {
  const auto shown = message();
  const std::optional<std::int64_t> duration = shown && shown->media ? shown->media->durationMs : std::nullopt;
  // An inactive circle ignores progress, and a missing or negative duration is shown as 0. An
  // active one hands the possibly missing duration on as it is.
  if (!circleActive()) return Format::duration(std::max<std::int64_t>(duration.value_or(0), 0));
  return Format::duration(bubbles::circleRemainingMs(duration, progress));
}

QString MediaBubbleLogic::albumCaption(const QStringList& ids) const {
  std::vector<ChatMessage> items;
  // Ids that are not found are skipped and the rest keep their order, so the caption may be built
  // from fewer messages than were named, or from none.
  for (const QString& id : ids)
    if (auto item = find(id)) items.push_back(std::move(*item));
  return QString::fromStdString(bubbles::albumCaption(items));
}

}  // namespace plimo
