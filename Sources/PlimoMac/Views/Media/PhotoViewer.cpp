/*
 * Keeps the viewer in step with the navigation state's message and turns that message into a
 * picture or a playing video. Paging and closing change it only in the navigation state; refresh
 * reads it back and, when the id differs, has load reset everything and start over. Photos go
 * through requestPicture and loadPicture, which weigh the box on screen against the box last
 * decoded; videos go through loadVideo, which makes the player. Each load carries the generation
 * it began with and rechecks it after a wait. FittedPicture draws an image centred in its item.
 */
#include "PlimoMac/Views/Media/PhotoViewer.h"

#include "PlimoMac/Platform/AppFolders.h"
#include "PlimoMac/Platform/AppPlatform.h"
#include "PlimoMac/Services/Bubbles/MessageContent.h"
#include "PlimoMac/Services/Media/MediaExport.h"
#include "PlimoMac/Services/Media/OpeningPlayers.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/Views/Bubbles/MediaImage.h"

#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace plimo {

namespace {

bool isViewable(const ChatMessage& message) {
  return message.media && (message.kind == MessageKind::image || bubbles::isVideoAttachment(message));
}

// Extensions a copy for the default application may carry: pictures and
// videos only, never what a program or a script would be opened with.
bool isViewableExtension(const std::string& extension) {
  static constexpr std::array<std::string_view, 15> kAllowed{"jpg", "png", "gif", "webp", "heic", "heif", "tif", "tiff",
                                                             "bmp", "mp4", "mov", "m4v", "webm", "mkv", "avi"};
  return std::find(kAllowed.begin(), kAllowed.end(), extension) != kAllowed.end();
}

}  // namespace

// ---- the rules ------------------------------------------------------------------------------

std::vector<ChatMessage> PhotoViewerLogic::photos(const std::vector<ChatMessage>& messages) {
  std::vector<ChatMessage> shown;
  std::copy_if(messages.begin(), messages.end(), std::back_inserter(shown), isViewable);
  return shown;
}

std::optional<std::size_t> PhotoViewerLogic::indexOf(const std::vector<ChatMessage>& photos, const MessageID& id) {
  const auto found = std::find_if(photos.begin(), photos.end(), [&](const ChatMessage& m) { return m.id == id; });
  if (found == photos.end()) return std::nullopt;
  return static_cast<std::size_t>(found - photos.begin());
}

double PhotoViewerLogic::endPinch(double zoom, double magnification) {
  const double next = zoom * magnification;
  // Clamping would let NaN through, so it is caught here and leaves the zoom as it was. Finite
  // results are clamped: 2 pinched by 3 gives 6 and ends at 4, 1 pinched by 0.5 ends at 1.
  if (!std::isfinite(next)) return std::isnan(next) ? zoom : kMaxZoom;
  return std::clamp(next, 1.0, kMaxZoom);
}

double PhotoViewerLogic::doubleClickZoom(double zoom) { return zoom > 1 ? 1 : 2; }

QSize PhotoViewerLogic::pictureBox(QSizeF area, double pixelRatio, double zoom) {
  // The comparisons are negated so that NaN fails them as well as zero and negative values.
  if (!(area.width() > 0) || !(area.height() > 0) || !(pixelRatio > 0) || !std::isfinite(pixelRatio)) return {};
  if (!(zoom >= 1) || !std::isfinite(zoom)) return {};
  const QSizeF pixels = area * pixelRatio * zoom;
  if (!std::isfinite(pixels.width()) || !std::isfinite(pixels.height())) return {};
  // A window is never near the largest int wide; the bound keeps a wrong
  // value from overflowing.
  constexpr double kWidest = 1 << 20;
  // Bounded before the cast, and rounded up so that a fraction of a pixel is not lost. An 800x600
  // area at ratio 2 gives 1600x1200 at zoom 1 and 6400x4800 at zoom 4.
  return QSize(static_cast<int>(std::ceil(std::min(pixels.width(), kWidest))),
               static_cast<int>(std::ceil(std::min(pixels.height(), kWidest))));
}

std::optional<QString> PhotoViewerLogic::openName(const std::string& messageID, const std::string& mime) {
  std::string extension;
  std::size_t start = 0;
  // Keeps the last non-empty part between slashes: "image/jpeg" yields "image", then "jpeg".
  // Without a further slash the part runs to the end, and start then passes the size, which ends
  // the loop.
  while (start <= mime.size()) {
    const std::size_t slash = std::min(mime.find('/', start), mime.size());
    if (slash > start) extension = mime.substr(start, slash - start);
    start = slash + 1;
  }
  if (extension.empty()) extension = "jpg";
  if (extension == "jpeg") extension = "jpg";
  if (!isViewableExtension(extension)) return std::nullopt;
  // Dropping slashes and dots keeps the id from changing the folder or the extension:
  // "msg-12/34.56" has the tail "12/34.56" and gives "Plimo-123456.jpg" for a JPEG.
  const std::string tail = messageID.size() > 8 ? messageID.substr(messageID.size() - 8) : messageID;
  std::string safe;
  for (const char c : tail)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') safe += c;
  return QString::fromStdString("Plimo-" + safe + "." + extension);
}

// ---- state ----------------------------------------------------------------------------------

PhotoViewerLogic::PhotoViewerLogic(QObject* parent) : StateView(parent) {}

void PhotoViewerLogic::watch(AppState& state) {
  follow(state.navigation(), &NavigationState::viewerMessageChanged);
  // Photos that arrive or leave while the viewer is open count at once.
  follow(state.messageState(), &MessagesState::messagesByThreadChanged, &PhotoViewerLogic::linesChanged);
}

void PhotoViewerLogic::refresh() {
  const std::optional<ChatMessage> next = state_ ? state_->navigation()->viewerMessage() : std::nullopt;
  // False when either side is empty, so closing also runs load, which lets the player go and
  // outdates running loads. The same id keeps the picture, zoom and player and only takes the
  // message's new content.
  const bool sameItem = next && message_ && next->id == message_->id;
  message_ = next;
  emit messageChanged();
  emit linesChanged();
  if (!sameItem) load();
}

std::vector<ChatMessage> PhotoViewerLogic::currentPhotos() const {
  if (!state_ || !message_) return {};
  // Filtered afresh on each call, so positions follow messages that arrive or leave.
  return photos(state_->messageState()->messages(message_->threadID));
}

std::optional<std::size_t> PhotoViewerLogic::currentIndex() const {
  if (!message_) return std::nullopt;
  return indexOf(currentPhotos(), message_->id);
}

QString PhotoViewerLogic::messageId() const {
  return message_ ? QString::fromStdString(message_->id.rawValue()) : QString();
}

bool PhotoViewerLogic::isVideo() const { return message_ && bubbles::isVideoAttachment(*message_); }

bool PhotoViewerLogic::copyOffered() const { return message_ && message_->kind == MessageKind::image; }

QString PhotoViewerLogic::senderLine() const {
  if (!state_ || !message_) return {};
  if (message_->isMine) return QStringLiteral("Вы");
  // A sender without a known name falls back to the title of the message's thread, then to an
  // empty line.
  if (const auto name = state_->names()->displayName(message_->senderID)) return QString::fromStdString(*name);
  for (const ChatThread& thread : state_->chatList()->threadRows())
    if (thread.id == message_->threadID) return QString::fromStdString(thread.title);
  return {};
}

QString PhotoViewerLogic::dateLine() const {
  if (!message_) return {};
  QString line = Format::shortDay(message_->sentAt) + QStringLiteral(", ") + Format::clock(message_->sentAt);
  const std::vector<ChatMessage> shown = currentPhotos();
  // Positions count from 1: index 2 of 12 adds "3 из 12". A message no longer in the list shows
  // its date alone.
  if (const auto index = indexOf(shown, message_->id))
    line += QStringLiteral(" · ") + QString::number(*index + 1) + QStringLiteral(" из ") +
            QString::number(shown.size());
  return line;
}

bool PhotoViewerLogic::hasPrevious() const { return currentIndex().value_or(0) > 0; }

bool PhotoViewerLogic::hasNext() const {
  const std::size_t count = currentPhotos().size();
  // The count is tested first because count - 1 is unsigned and would wrap round for an empty
  // list.
  return count > 0 && currentIndex().value_or(0) < count - 1;
}

// ---- actions --------------------------------------------------------------------------------

void PhotoViewerLogic::close() {
  if (player_) player_->pause();
  if (state_) state_->navigation()->setViewerMessage(std::nullopt);
}

void PhotoViewerLogic::page(int step) {
  const auto index = currentIndex();
  if (!state_ || !index) return;
  const std::vector<ChatMessage> shown = currentPhotos();
  // Signed, so that stepping back from index 0 gives -1 and is refused below instead of wrapping.
  const auto target = static_cast<std::ptrdiff_t>(*index) + step;
  if (target < 0 || target >= static_cast<std::ptrdiff_t>(shown.size())) return;
  state_->navigation()->setViewerMessage(shown[static_cast<std::size_t>(target)]);
}

void PhotoViewerLogic::previous() { page(-1); }
void PhotoViewerLogic::next() { page(1); }

void PhotoViewerLogic::copy() {
  if (state_ && copyOffered()) state_->mediaCopies()->copyImage(*message_);
}

void PhotoViewerLogic::save() {
  if (state_ && message_) state_->mediaCopies()->saveMedia(*message_);
}

void PhotoViewerLogic::forward() {
  if (!state_ || !message_) return;
  // Must come before close, which can lead to message_ being cleared.
  state_->sending()->setForwardTarget(*message_);
  close();
}

QString PhotoViewerLogic::exportUrl(const QString& messageId) const {
  if (!state_ || !message_ || isVideo() || messageId.toStdString() != message_->id.rawValue() ||
      bubbles::isLocal(message_->id))
    return {};
  const QString root = MediaExport::standardFolder();
  if (root.isEmpty()) return {};
  const auto copy = MediaExport::namedCopy(*message_, state_->mediaLoader(), root);
  return copy ? QUrl::fromLocalFile(*copy).toString() : QString();
}

void PhotoViewerLogic::openExternally() {
  if (!state_ || !message_ || !message_->media) return;
  const auto name = openName(message_->id.rawValue(), message_->media->mime);
  if (!name) return;
  const MediaRef media = *message_->media;
  const QString root = MediaExport::standardFolder();
  if (root.isEmpty()) return;
  // The media and name are captured by value and no generation is checked: paging on meanwhile
  // still opens the file that was asked for.
  spawn(this, [self = QPointer<PhotoViewerLogic>(this), media, root, name = *name](CancelToken) -> QCoro::Task<> {
    if (!self || !self->state_) co_return;
    const std::optional<QString> file = co_await self->state_->mediaLoader().localURL(media);
    if (!file || !self || !self->state_) co_return;
    // A private folder of its own; the copy replaces an earlier one only
    // once it is complete, and is readable by the user alone.
    const QString folder = root + QStringLiteral("/open");
    // A symbolic link in the folder's place is refused, since the copy would otherwise land
    // wherever it points.
    if (!AppFolders::makePrivateFolder(folder) || QFileInfo(folder).isSymLink()) co_return;
    const QString target = folder + QLatin1Char('/') + name;
    QFile source(*file);
    QSaveFile copy(target);
    if (!source.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly)) co_return;
    // Set while the new file is still empty, before any of the media is in it.
    copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    while (!source.atEnd()) copy.write(source.read(1 << 20));
    // QSaveFile remembers a failed write and fails here, so an incomplete write neither replaces
    // the earlier copy nor gets opened.
    if (!copy.commit()) co_return;
    if (AppPlatform* platform = self->state_->environment().platform) platform->openFile(target.toStdString());
  });
}

void PhotoViewerLogic::setZoom(double zoom) {
  if (zoom_ == zoom) return;
  zoom_ = zoom;
  emit zoomChanged();
  // Zoomed in, the photo is decoded sharper.
  if (zoom_ > 1) requestPicture();
}

void PhotoViewerLogic::setPictureArea(QSizeF area) {
  if (pictureArea_ == area) return;
  pictureArea_ = area;
  emit pictureAreaChanged();
  requestPicture();
}

void PhotoViewerLogic::setPixelRatio(double ratio) {
  if (pixelRatio_ == ratio) return;
  pixelRatio_ = ratio;
  emit pictureAreaChanged();
  requestPicture();
}

void PhotoViewerLogic::pinchEnded(double magnification) {
  if (!isVideo()) setZoom(endPinch(zoom_, magnification));
}

void PhotoViewerLogic::doubleClicked() {
  if (!isVideo()) setZoom(doubleClickZoom(zoom_));
}

// ---- loading --------------------------------------------------------------------------------

void PhotoViewerLogic::load() {
  // Advanced first, so that results still on their way for the previous message are dropped, also
  // when there is no new one.
  const std::uint64_t generation = ++generation_;
  picture_ = QImage();
  pictureBox_ = QSize();
  // A decode for the previous message may still be running. Clearing the flag lets the new photo
  // start without waiting for it; the old one leaves the flags alone when it finds the generation
  // moved.
  decoding_ = false;
  decodeAgain_ = false;
  poster_ = QImage();
  // The last video's player goes with it, now or once it has opened its file.
  player_.reset();
  // Reset before any picture is requested, so that a new photo is decoded for its fitted size and
  // not for the last photo's zoom.
  setZoom(1);
  emit mediaChanged();
  if (!message_ || !message_->media || !state_) return;
  const MediaRef media = *message_->media;
  // Whatever is in the cache is at hand at once (a poster shows with the
  // video's player).
  if (isVideo()) {
    poster_ = Thumbnails::cachedPoster(media);
    if (!poster_.isNull()) emit mediaChanged();
    spawn(this, [this, media, generation](CancelToken) -> QCoro::Task<> { co_await loadVideo(media, generation); });
  } else {
    // The bubble's picture shows until the viewer's own is decoded.
    picture_ = Thumbnails::cachedImage(media, MediaImageItem::kMaxPixel);
    if (!picture_.isNull()) {
      // Recording the bubble's box lets requestPicture judge this picture like one of its own: it
      // decodes again only if the screen's box is larger on some side and the picture may have
      // more detail to give.
      pictureBox_ = QSize(MediaImageItem::kMaxPixel, MediaImageItem::kMaxPixel);
      emit mediaChanged();
    }
    requestPicture();
  }
}

void PhotoViewerLogic::requestPicture() {
  if (!state_ || !message_ || !message_->media || isVideo()) return;
  // Only two sizes are asked for, fitted and largest zoom, so going from zoom 2 to 3 needs no new
  // decode.
  const QSize box = pictureBox(pictureArea_, pixelRatio_, zoom_ > 1 ? kMaxZoom : 1);
  if (box.isEmpty()) return;
  if (!picture_.isNull()) {
    const bool grown = box.width() > pictureBox_.width() || box.height() > pictureBox_.height();
    // A picture smaller than its box on both sides is already whole.
    const bool whole = picture_.width() < pictureBox_.width() && picture_.height() < pictureBox_.height();
    if (!grown || whole) return;
  }
  if (decoding_) {
    // Only the wish is noted, not the box: the follow-up call works out the box again from the
    // area, ratio and zoom of that moment.
    decodeAgain_ = true;
    return;
  }
  decoding_ = true;
  spawn(this, [this, media = *message_->media, generation = generation_, box](CancelToken) -> QCoro::Task<> {
    co_await loadPicture(media, generation, box);
  });
}

QCoro::Task<> PhotoViewerLogic::loadPicture(MediaRef media, std::uint64_t generation, QSize box) {
  QPointer<PhotoViewerLogic> self(this);
  if (!state_) co_return;
  PictureDecode::Decoded decoded = co_await Thumbnails::picture(media, &state_->mediaLoader(), box);
  // The order matters: generation_ is a member and may be read only once self shows that the
  // viewer still exists. With a newer generation the decoding flags belong to another load and
  // stay untouched.
  if (!self || generation != generation_) co_return;
  decoding_ = false;
  // A failed decode replaces nothing, so a bubble's picture already on show remains.
  if (!decoded.image.isNull()) {
    picture_ = std::move(decoded.image);
    // The box this decode was made for, not the current one, so that growth during the decode is
    // still noticed by the next request.
    pictureBox_ = box;
    emit mediaChanged();
  }
  // A photo too large to decode is a file from now on; the viewer keeps
  // its spinner, as for any picture that does not decode.
  if (decoded.verdict == PictureDecode::Verdict::tooLarge && message_)
    state_->messageState()->takePictureAsFile(message_->threadID, message_->id);
  // Cleared before the call, which may start a new decode and have the flag set again. If the box
  // has not outgrown this picture, the call does nothing.
  if (std::exchange(decodeAgain_, false)) requestPicture();
}

QCoro::Task<> PhotoViewerLogic::loadVideo(MediaRef media, std::uint64_t generation) {
  QPointer<PhotoViewerLogic> self(this);
  if (!state_) co_return;
  // Held weakly because it is used again after the first wait.
  QPointer<MediaLoader> loader = &state_->mediaLoader();
  const std::optional<QString> file = co_await loader->localURL(media);
  if (!self || generation != generation_ || !file) co_return;
  // A file that is a picture (sent under a video's name) never goes to a
  // player, which can hang opening a picture: the spinner stays.
  if (holdsPicture(*file)) co_return;
  player_ = std::make_unique<FilePlayer>(*file, true);
  // Output and sound are in place before play, so playback starts on the right surface at the
  // user's level. applySound needs player_, so it cannot run before the player is made.
  player_->setVideoOutput(videoOutput_.data());
  applySound();
  player_->play();
  // Announced before the poster is fetched, so the video does not wait for its still picture.
  emit mediaChanged();
  if (!poster_.isNull()) co_return;
  QImage frame = co_await Thumbnails::poster(media, loader);
  // The viewer may have paged on during this second wait as well. A missing frame only leaves the
  // poster empty; the player carries on.
  if (!self || generation != generation_ || frame.isNull()) co_return;
  poster_ = std::move(frame);
  emit mediaChanged();
}

QObject* PhotoViewerLogic::playerObject() const { return player_ ? player_->player() : nullptr; }

void PhotoViewerLogic::setVideoOutput(QObject* output) {
  if (videoOutput_ == output) return;
  // Kept as well as passed on, because the output may be set before the player exists; loadVideo
  // hands it to each new player.
  videoOutput_ = output;
  if (player_) player_->setVideoOutput(output);
  emit videoOutputChanged();
}

void PhotoViewerLogic::setVolume(double volume) {
  if (volume_ == volume) return;
  volume_ = volume;
  applySound();
  emit soundChanged();
}

void PhotoViewerLogic::setMuted(bool muted) {
  if (muted_ == muted) return;
  muted_ = muted;
  applySound();
  emit soundChanged();
}

void PhotoViewerLogic::applySound() {
  // Without a player the values wait in volume_ and muted_, which outlast each video, so the next
  // one starts with the same sound.
  if (!player_ || !player_->audio()) return;
  player_->audio()->setVolume(static_cast<float>(volume_));
  player_->audio()->setMuted(muted_);
}

void PhotoViewerLogic::togglePlayback() {
  if (!player_) return;
  if (player_->playing()) player_->pause();
  else player_->play();
}

void PhotoViewerLogic::seek(qint64 positionMs) {
  // A seek made before the player exists is dropped, not kept for later.
  if (player_) player_->seek(positionMs);
}

// ---- the picture item -----------------------------------------------------------------------

FittedPicture::FittedPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  // paintedSize depends on the item's size as well as the image, so a resize has to announce it
  // through the same signal.
  connect(this, &QQuickItem::widthChanged, this, &FittedPicture::imageChanged);
  connect(this, &QQuickItem::heightChanged, this, &FittedPicture::imageChanged);
}

void FittedPicture::setImage(const QImage& image) {
  image_ = image;
  emit imageChanged();
  update();
}

QSizeF FittedPicture::paintedSize() const {
  if (image_.isNull()) return {};
  // Scales up as well as down: in a 100x100 item both a 400x200 and a 50x25 picture become 100x50,
  // which paint places at y = 25.
  return QSizeF(image_.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
}

void FittedPicture::paint(QPainter* painter) {
  if (image_.isNull()) return;
  const QSizeF size = paintedSize();
  const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(target, image_);
}

}  // namespace plimo
