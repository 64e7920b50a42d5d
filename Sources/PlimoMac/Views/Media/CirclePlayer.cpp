#include "PlimoMac/Views/Media/CirclePlayer.h"

#include "PlimoMac/Services/Media/CircleFeed.h"
#include "PlimoMac/Services/Media/MediaLoader.h"
#include "PlimoMac/Services/Media/OpeningPlayers.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoTransport/Async.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>

namespace plimo {

CirclePlayerItem::CirclePlayerItem(QQuickItem* parent) : MessageMediaItem(parent) {
  setAntialiasing(true);
  progressTick_.setInterval(100);
  connect(&progressTick_, &QTimer::timeout, this, &CirclePlayerItem::writeProgress);
}

CirclePlayerItem::~CirclePlayerItem() { dropPlayer(); }

void CirclePlayerItem::dropPlayer() {
  // The next file gets a player of its own: the player takes its file only
  // when it is made, and a pipeline told to let go of a file it is still
  // opening can be left broken. A player still opening its file is deleted
  // only once it has (see OpeningPlayers.h); its outputs go with it.
  if (!player_) return;
  player_->disconnect(this);
  sink_->disconnect(this);
  sink_.release()->setParent(player_.get());
  audio_.release()->setParent(player_.get());
  letGoOfPlayer(std::move(player_));
}

void CirclePlayerItem::reload() {
  std::optional<MediaRef> found = findMedia();
  const bool had = media_.has_value();
  const std::string before = media_ ? media_->blobID : std::string();
  const std::string after = found ? found->blobID : std::string();
  media_ = std::move(found);
  if (after != before) {
    // Another video: whatever was loaded or on its way belongs to the old one.
    ++generation_;
    progressTick_.stop();
    dropPlayer();
    file_.clear();
    picture_ = false;
    failed_ = false;
    poster_ = QImage();
    frame_ = QImage();
    setPlaying(false);
    loading_ = false;
    if (media_) {
      // A poster made before shows at once, before anything is fetched.
      poster_ = Thumbnails::cachedPoster(*media_);
      startLoad();
    }
    update();
    emit loadChanged();
  }
  if (had != media_.has_value()) emit mediaChanged();
  apply();
}

void CirclePlayerItem::startLoad() {
  loading_ = true;
  const std::uint64_t generation = generation_;
  spawn(this, [this, media = *media_, generation](CancelToken) -> QCoro::Task<> { co_await load(media, generation); });
}

void CirclePlayerItem::setInView(bool inView) {
  if (inView == inView_) return;
  inView_ = inView;
  emit inViewChanged();
  // A fetch that failed is tried again when the bubble is back in view. It
  // stays failed meanwhile: without a poster the warning stays, and the
  // play glyph joins it once the file is here.
  if (inView_ && isComponentComplete() && media_ && failed_ && file_.isEmpty() && !loading_) startLoad();
}

void CirclePlayerItem::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  // The video with sound always starts from the beginning (where a player
  // still opening its file starts anyway).
  if (active_ && player_ && !isOpening(*player_)) player_->setPosition(0);
  emit modeChanged();
  apply();
}

void CirclePlayerItem::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  emit modeChanged();
  apply();
}

void CirclePlayerItem::setAutoplay(bool autoplay) {
  if (autoplay == autoplay_) return;
  autoplay_ = autoplay;
  emit modeChanged();
  apply();
}

qint64 CirclePlayerItem::positionMs() const { return player_ ? player_->position() : 0; }

void CirclePlayerItem::setPlaying(bool playing) {
  if (playing == playing_) return;
  playing_ = playing;
  emit playingChanged();
}

void CirclePlayerItem::apply() {
  if (!isComponentComplete()) return;
  const bool wanted = active_ ? !paused_ : autoplay_;
  if (!wanted) {
    progressTick_.stop();
    // Muted autoplay that stops starts over next time, and shows its poster.
    if (!active_ && player_) {
      frame_ = QImage();
      update();
    }
    // A player still opening its file is paused once it has opened it.
    if (player_ && !isOpening(*player_)) {
      player_->pause();
      if (!active_) player_->setPosition(0);
    }
    setPlaying(false);
    return;
  }
  // Until the file is here nothing plays; the load applies again when it is.
  // A file that is a picture (sent as a round video) never plays: its
  // poster stays.
  if (file_.isEmpty() || picture_) return;
  if (!player_) makePlayer();
  setPlaying(true);
  if (active_) progressTick_.start();
  else progressTick_.stop();
  // A player still opening its file starts once it has opened it.
  if (isOpening(*player_)) return;
  // Only the video with sound opens an audio output: muted ones never hold
  // the sound device.
  const bool sound = active_ && player_->hasAudio();
  player_->setAudioOutput(sound ? audio_.get() : nullptr);
  player_->setLoops(active_ ? 1 : QMediaPlayer::Infinite);
  player_->play();
}

QCoro::Task<> CirclePlayerItem::load(MediaRef media, std::uint64_t generation) {
  QPointer<CirclePlayerItem> self(this);
  QPointer<AppState> state(appState());
  if (!state) {
    loading_ = false;
    co_return;
  }
  QPointer<MediaLoader> loader(&state->mediaLoader());
  const std::optional<QString> file = co_await loader->localURL(media);
  if (!self || generation != generation_) co_return;
  loading_ = false;
  if (!file) {
    failed_ = true;
    emit loadChanged();
    co_return;
  }
  file_ = *file;
  picture_ = holdsPicture(file_);
  emit loadChanged();
  if (poster_.isNull() && loader) {
    const QImage poster = co_await Thumbnails::poster(media, loader);
    if (!self || generation != generation_) co_return;
    poster_ = poster;
    update();
    emit loadChanged();
  }
  apply();
}

void CirclePlayerItem::makePlayer() {
  player_ = std::make_unique<QMediaPlayer>();
  audio_ = std::make_unique<QAudioOutput>();
  sink_ = std::make_unique<QVideoSink>();
  player_->setVideoSink(sink_.get());
  connect(sink_.get(), &QVideoSink::videoFrameChanged, this, &CirclePlayerItem::onFrame);
  connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
    // What was asked of it while it opened its file is done now that it has.
    if (opening_ && !isOpening(*player_)) {
      opening_ = false;
      apply();
    }
    if (status == QMediaPlayer::EndOfMedia) onEnded();
  });
  // Whether there is sound is known once the file is loaded.
  connect(player_.get(), &QMediaPlayer::hasAudioChanged, this, [this] {
    if (playing_) apply();
  });
  player_->setSource(QUrl::fromLocalFile(file_));
  opening_ = isOpening(*player_);
}

void CirclePlayerItem::onFrame(const QVideoFrame& frame) {
  if (!playing_ || !frame.isValid()) return;
  frame_ = frame.toImage();
  const bool first = !frame_.isNull();
  update();
  if (first) emit playingChanged();
}

void CirclePlayerItem::onEnded() {
  if (!active_) return;
  progressTick_.stop();
  setPlaying(false);
  CircleFeed::shared().setProgress(0);
  if (AppState* state = appState())
    if (const auto shown = findMessage()) state->player()->circleFinished(*shown);
}

void CirclePlayerItem::writeProgress() {
  if (!player_ || !active_) return;
  const qint64 duration = player_->duration();
  if (duration <= 0) return;
  CircleFeed::shared().setProgress(std::min(1.0, static_cast<double>(player_->position()) / static_cast<double>(duration)));
}

void CirclePlayerItem::paint(QPainter* painter) {
  // The moving picture, else the poster, filling the circle from its centre.
  const QImage& shown = frame_.isNull() ? poster_ : frame_;
  if (shown.isNull()) return;
  const QRectF bounds(0, 0, width(), height());
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath circle;
  circle.addEllipse(bounds);
  painter->setClipPath(circle);
  const double scale = std::max(bounds.width() / shown.width(), bounds.height() / shown.height());
  const QSizeF part(bounds.width() / scale, bounds.height() / scale);
  painter->drawImage(bounds, shown,
                     QRectF((shown.width() - part.width()) / 2, (shown.height() - part.height()) / 2, part.width(),
                            part.height()));
}

}  // namespace plimo
