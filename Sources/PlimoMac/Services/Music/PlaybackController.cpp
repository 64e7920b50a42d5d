#include "PlimoMac/Services/Music/PlaybackController.h"

#include "PlimoMac/Platform/UserDefaults.h"
#include "PlimoMac/Services/Media/PlaybackClock.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Services/Music/AudioPlayer.h"
#include "PlimoMac/Services/Music/MprisService.h"
#include "PlimoMac/Services/Music/MusicLibrary.h"
#include "PlimoMac/Services/Music/SpaceKey.h"
#include "PlimoTransport/Async.h"

#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace plimo {

namespace {

const QString kVolumeKey = QStringLiteral("music.volume");

// Restarting the current item wins over stepping back past this position.
constexpr std::int64_t kRestartAfterMs = 3001;

// The size at which the cover views show a track large.
constexpr int kLargeCoverPixels = 640;

// The desktop shows a track's artwork once a cover view has shown it large:
// the large picture is then in memory and its file in the music cache.
// Nothing is loaded or extracted for the display's sake.
std::optional<QString> artworkShownLarge(const std::string& mediaID) {
  if (Thumbnails::cachedCover(QString::fromStdString(mediaID), kLargeCoverPixels).isNull()) return std::nullopt;
  return MusicLibrary::shared().files().cachedArtwork(mediaID);
}

float clampedVolume(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

// The stored volume, read as the setter writes it; an unreadable or
// non-number value leaves the default.
std::optional<float> storedVolume(const UserDefaults& defaults) {
  const std::optional<QString> text = defaults.string(kVolumeKey);
  if (!text) return std::nullopt;
  bool ok = false;
  const double value = text->toDouble(&ok);
  if (!ok || std::isnan(value)) return std::nullopt;
  return clampedVolume(value);
}

QString localPath(const QString& url) {
  const QUrl parsed(url);
  return parsed.isLocalFile() ? parsed.toLocalFile() : url;
}

bool noOutput(const std::exception& error) {
  const auto* audio = dynamic_cast<const AudioError*>(&error);
  return audio && audio->kind() == AudioError::Kind::noOutput;
}

constexpr const char* kNoOutputText = "Устройство вывода звука недоступно.";

}  // namespace

std::string playbackFailureText(const std::exception& error) {
  if (noOutput(error)) return kNoOutputText;
  if (dynamic_cast<const AudioError*>(&error)) return "Файл трека повреждён или в неизвестном формате.";
  return MusicLibrary::describe(error);
}

PlaybackController::PlaybackController(PlaybackAppState& state, PlaybackServices services)
    : output_(services.output ? std::move(services.output) : std::make_unique<AudioPlayer>()),
      tracks_(services.tracks ? std::move(services.tracks) : libraryTrackSource()),
      controls_(services.controls ? services.controls : &MprisService::shared()),
      defaults_(services.defaults ? services.defaults : &UserDefaults::standard()),
      artwork_(services.artwork ? std::move(services.artwork) : ArtworkLookup(artworkShownLarge)),
      pick_(services.pick ? std::move(services.pick)
                          : [](std::size_t bound) {
                              return static_cast<std::size_t>(QRandomGenerator::system()->bounded(
                                  static_cast<quint64>(bound)));
                            }),
      state_(&state) {
  if (const std::optional<float> volume = storedVolume(*defaults_)) output_->setVolume(*volume);

  QPointer<PlaybackController> self(this);
  output_->onProgress = [](std::int64_t ms) { PlaybackClock::shared().setPositionMs(ms); };
  // The output reports from inside its own signal handlers; the player moves
  // on in a turn of its own. A report is about the file loaded when it was
  // made: by its turn another one may have been started, and the end, the
  // length or the failure of the previous file must not act on that one.
  output_->onFinish = [self] {
    const std::uint64_t source = self ? self->loadedToken_ : 0;
    postToEventLoop([self, source] {
      if (self && self->current(source)) self->finished();
    });
  };
  output_->onDuration = [self](std::int64_t ms) {
    const std::uint64_t source = self ? self->loadedToken_ : 0;
    postToEventLoop([self, source, ms] {
      if (!self || !self->current(source) || !self->state_->nowPlaying() || !self->measuredLength_) return;
      self->state_->noteDuration(ms, self->state_->nowPlaying()->id);
      self->publish();
    });
  };
  output_->onFailure = [self](const AudioError& error) {
    const std::uint64_t source = self ? self->loadedToken_ : 0;
    postToEventLoop([self, source, error] {
      if (self && self->current(source)) self->failed(error);
    });
  };
  controls_->attach(this, MediaControls::Client{
                              .handle =
                                  [self](RemoteCommands::Command command) {
                                    postToEventLoop([self, command] {
                                      if (self) self->handle(command);
                                    });
                                  },
                              .positionMs = [self]() -> std::int64_t { return self ? self->output_->positionMs() : 0; },
                          });
  if (services.spaceKey) {
    spaceKey_ = std::make_unique<SpaceKeyFilter>([self] { return self && self->state_->nowPlaying(); },
                                                 [self] {
                                                   if (self) self->togglePlayPause();
                                                 });
  }
}

PlaybackController::~PlaybackController() {
  ++loadToken_;
  controls_->detach(this);
  output_->onProgress = nullptr;
  output_->onFinish = nullptr;
  output_->onFailure = nullptr;
  output_->onDuration = nullptr;
}

void PlaybackController::play(const PlaybackItem& item) { open(item, 0); }

void PlaybackController::open(const PlaybackItem& item, std::int64_t startMs) {
  chatAudioActive_ = false;
  const std::vector<PlaybackItem>& queue = state_->queue();
  const auto at = std::find_if(queue.begin(), queue.end(), [&](const PlaybackItem& i) { return i.id == item.id; });
  if (at != queue.end()) currentIndex_ = at - queue.begin();
  // The previous file is released rather than paused: until the new one is
  // there, play/pause, seeking and the position must not act on the old one.
  output_->stop();
  released_ = false;
  state_->setNowPlaying(item);
  PlaybackClock::shared().setPositionMs(startMs);
  state_->setIsPlaying(true);
  state_->setLoadingAudioID(item.audioMediaID);
  const std::uint64_t token = ++loadToken_;
  spawn(this, [this, token, item, startMs](CancelToken) -> QCoro::Task<> { co_await load(token, item, startMs); });
}

QCoro::Task<> PlaybackController::load(std::uint64_t token, PlaybackItem item, std::int64_t startMs) {
  QPointer<PlaybackController> self(this);
  const std::shared_ptr<TrackSource> tracks = tracks_;
  QString file;
  try {
    file = co_await tracks->localFile(item);
  } catch (const std::exception& error) {
    if (self && current(token)) failed(error);
    co_return;
  }
  if (!self || !current(token)) co_return;
  state_->setLoadingAudioID(std::nullopt);
  try {
    co_await output_->loadFile(file);
  } catch (const std::exception& error) {
    if (self && current(token)) failed(error);
    co_return;
  }
  if (!self || !current(token)) co_return;
  loadedToken_ = token;
  // The length the library gives stays: the output's first guess for a file
  // without a length header is seconds off, and it changes as the file
  // plays. Only an item without one takes the output's measure.
  measuredLength_ = item.durationMs <= 0;
  if (measuredLength_) state_->noteDuration(output_->durationMs(), item.id);
  if (startMs > 0) output_->seek(startMs);
  if (state_->isPlaying()) output_->play();
  publish();
}

void PlaybackController::failed(const std::exception& error) {
  output_->stop();
  released_ = true;
  state_->setLoadingAudioID(std::nullopt);
  state_->setIsPlaying(false);
  if (!chatAudioActive_) state_->showProblem("Не удалось воспроизвести трек", playbackFailureText(error));
  else if (noOutput(error)) state_->showProblem("Не удалось воспроизвести звук", kNoOutputText);
  publish();
}

void PlaybackController::togglePlayPause() {
  if (!state_->nowPlaying()) return;
  // The output let go of what failed: resuming means opening it again (a
  // sound device may be back), never a playing state over nothing. It goes
  // on from the position shown: where the output last was, or where the
  // user moved it since.
  if (!state_->isPlaying() && released_) {
    const std::int64_t at = PlaybackClock::shared().positionMs();
    if (chatAudioActive_) openLocalFile(*state_->nowPlaying(), chatAudioPath_, at);
    else open(*state_->nowPlaying(), at);
    return;
  }
  if (state_->isPlaying()) {
    output_->pause();
    state_->setIsPlaying(false);
  } else {
    output_->play();
    state_->setIsPlaying(true);
  }
  publish();
}

void PlaybackController::stop() {
  ++loadToken_;
  output_->stop();
  played.clear();
  state_->setLoadingAudioID(std::nullopt);
  state_->setIsPlaying(false);
  PlaybackClock::shared().setPositionMs(0);
  state_->setNowPlaying(std::nullopt);
  state_->setQueue({});
  publish();
}

void PlaybackController::previous() {
  if (state_->queue().empty() || chatAudioActive_) return;
  if (output_->positionMs() >= kRestartAfterMs) {
    output_->seek(0);
    publish();
    controls_->seeked(0);
    return;
  }
  const std::vector<PlaybackItem> queue = state_->queue();
  if (state_->shuffle() && !played.empty()) {
    const std::string last = played.back();
    played.pop_back();
    const auto it = std::find_if(queue.begin(), queue.end(), [&](const PlaybackItem& i) { return i.id == last; });
    if (it != queue.end()) {
      play(*it);
      return;
    }
  }
  const std::int64_t count = static_cast<std::int64_t>(queue.size());
  const std::int64_t index = std::max<std::int64_t>(std::min(count, currentIndex_) - 1, 0);
  play(queue[static_cast<std::size_t>(index)]);
}

void PlaybackController::advance(bool automatic) {
  if (state_->queue().empty() || chatAudioActive_) return;
  const std::vector<PlaybackItem> queue = state_->queue();
  const std::int64_t count = static_cast<std::int64_t>(queue.size());
  const PlaybackItem currentItem =
      currentIndex_ >= 0 && currentIndex_ < count ? queue[static_cast<std::size_t>(currentIndex_)] : queue.front();

  if (automatic && state_->repeatMode() == RepeatMode::one) {
    play(currentItem);
    return;
  }

  if (!state_->shuffle() || count < 2) {
    std::int64_t next = currentIndex_ + 1;
    if (next >= count && automatic) {
      if (state_->repeatMode() == RepeatMode::off) {
        ended();
        return;
      }
      next = 0;
    } else if (next < 0 || next >= count) {
      next = 0;
    }
    play(queue[static_cast<std::size_t>(next)]);
    return;
  }

  played.push_back(currentItem.id);
  const auto wasPlayed = [&](const PlaybackItem& i) { return std::find(played.begin(), played.end(), i.id) != played.end(); };
  std::vector<PlaybackItem> candidates;
  for (const PlaybackItem& i : queue)
    if (!wasPlayed(i)) candidates.push_back(i);
  if (candidates.empty()) {
    if (automatic && state_->repeatMode() == RepeatMode::off) {
      ended();
      return;
    }
    played.clear();
    for (const PlaybackItem& i : queue)
      if (i.id != currentItem.id) candidates.push_back(i);
  }
  if (candidates.empty()) return;
  play(candidates[pick_(candidates.size())]);
}

void PlaybackController::ended() {
  state_->setIsPlaying(false);
  PlaybackClock::shared().setPositionMs(0);
  publish();
}

void PlaybackController::finished() {
  if (!chatAudioActive_) {
    advance(true);
    return;
  }
  chatAudioActive_ = false;
  state_->chatAudioFinished();
  publish();
}

void PlaybackController::playLocalFile(const PlaybackItem& item, const QString& url) { openLocalFile(item, url, 0); }

void PlaybackController::openLocalFile(const PlaybackItem& item, const QString& url, std::int64_t startMs) {
  const std::uint64_t token = ++loadToken_;
  chatAudioActive_ = true;
  released_ = false;
  chatAudioPath_ = localPath(url);
  measuredLength_ = item.durationMs <= 0;
  state_->setNowPlaying(item);
  PlaybackClock::shared().setPositionMs(startMs);
  spawn(this, [this, token, path = chatAudioPath_, startMs](CancelToken) -> QCoro::Task<> {
    co_await loadChatAudio(token, path, startMs);
  });
}

QCoro::Task<> PlaybackController::loadChatAudio(std::uint64_t token, QString path, std::int64_t startMs) {
  QPointer<PlaybackController> self(this);
  bool opened = true;
  bool noDevice = false;
  try {
    co_await output_->loadFile(path);
  } catch (const std::exception& error) {
    opened = false;
    noDevice = noOutput(error);
  }
  if (!self || !current(token)) co_return;
  released_ = !opened;
  if (opened) {
    loadedToken_ = token;
    if (startMs > 0) output_->seek(startMs);
    output_->play();
  }
  state_->setIsPlaying(opened && output_->isPlaying());
  // A file that cannot be read goes without a word, as a chat's broken
  // attachment does; a missing sound device is the user's to know of.
  if (noDevice) state_->showProblem("Не удалось воспроизвести звук", kNoOutputText);
  publish();
}

void PlaybackController::seek(std::int64_t positionMs) {
  output_->seek(positionMs);
  publish();
  controls_->seeked(positionMs);
}

float PlaybackController::volume() const { return output_->volume(); }

void PlaybackController::setVolume(double value) {
  const float volume = clampedVolume(value);
  output_->setVolume(volume);
  defaults_->setString(kVolumeKey, QString::number(static_cast<double>(volume), 'g', 9));
}

void PlaybackController::handle(const RemoteCommands::Command& command) {
  if (!state_->nowPlaying()) return;
  using Kind = RemoteCommands::Command::Kind;
  switch (command.kind) {
    case Kind::play:
      if (!state_->isPlaying()) togglePlayPause();
      break;
    case Kind::pause:
      if (state_->isPlaying()) togglePlayPause();
      break;
    case Kind::toggle: togglePlayPause(); break;
    case Kind::next: advance(false); break;
    case Kind::previous: previous(); break;
    case Kind::seek: {
      // Whole milliseconds toward zero; the nudge keeps a position given in
      // whole microseconds (12.001 s) from losing a millisecond to rounding.
      const double ms = std::trunc(command.seconds * 1000.0 + 1e-6);
      if (!std::isfinite(ms) || ms < 0) break;
      seek(static_cast<std::int64_t>(std::min(ms, 9.0e15)));
      break;
    }
  }
}

void PlaybackController::publish() {
  controls_->publish(nowPlayingInfo(state_->nowPlaying(), state_->isPlaying(), *output_, artwork_));
}

}  // namespace plimo
