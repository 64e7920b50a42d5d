/*
 * Runs the story viewer: it picks a slide, loads its picture or video, advances its progress and
 * moves on to the next slide or person. Changes of slide pass through reloadIfMoved(), which
 * starts load() under a new generation number, and a load that wakes up to a different number
 * drops its result. A repeating tick calls advance(), which fills the progress and steps when it
 * reaches 1. Pausing, a focused reply field and a panel or sheet on top stop that progress. Once
 * close() has run, closed_ blocks further moves and loads.
 */
#include "PlimoMac/Views/Stories/StoryViewer.h"

#include "PlimoMac/Platform/AppClock.h"
#include "PlimoMac/Services/Media/OpeningPlayers.h"
#include "PlimoMac/Services/Media/Thumbnails.h"
#include "PlimoMac/Shell/Format.h"
#include "PlimoMac/State/AppState.h"
#include "PlimoModels/UnicodeText.h"

#include <QCoro/QCoroFuture>
#include <QMediaPlayer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace plimo {

namespace {

// The longest side a story picture is decoded to: the card is at most 900
// points high, on screens of up to twice the pixels.
constexpr int kStoryPicturePixels = 1800;

QString storyText(const std::string& text) { return QString::fromStdString(text); }

// Plays one story video once, at the default volume, into the card. It is
// told nothing while it opens its file (see OpeningPlayers.h): the card's
// picture place is given only to an open player, since the place would tell
// the player when it goes away.
class QtStoryPlayer final : public StoryPlayer {
 public:
  // Playback is requested at once, so whoever creates a player while the viewer is held has to
  // pause it, as load() does.
  QtStoryPlayer(const QString& path, QObject* output) : file_(path, false) {
    file_.setVideoOutput(output);
    file_.play();
  }

  // Gives nothing until a positive length is known, and advance() leaves the slide waiting
  // meanwhile. 1500 ms becomes 1.5.
  std::optional<double> durationSeconds() const override {
    const qint64 ms = file_.player()->duration();
    if (ms <= 0) return std::nullopt;
    return static_cast<double>(ms) / 1000.0;
  }
  double positionSeconds() const override {
    const QMediaPlayer& player = *file_.player();
    // At its end a finished player may already report the start again.
    if (player.mediaStatus() == QMediaPlayer::EndOfMedia) return static_cast<double>(player.duration()) / 1000.0;
    return static_cast<double>(player.position()) / 1000.0;
  }
  void seekToStart() override { file_.seek(0); }
  void pause() override { file_.pause(); }
  void play() override { file_.play(); }
  void setVideoOutput(QObject* output) override { file_.setVideoOutput(output); }

 private:
  FilePlayer file_;
};

}  // namespace

namespace storyviewer {

// Leaves 48 points of the viewer's height free: 700 gives 652, 1000 is capped at 900, and 30 gives
// 0 rather than a negative height.
double cardHeight(double viewerHeight) { return std::clamp(viewerHeight - 48.0, 0.0, 900.0); }

double cardWidth(double viewerHeight) { return cardHeight(viewerHeight) * 9.0 / 16.0; }

// Slides before the index are full, later ones empty: count 4, index 1 and progress 0.4 give 1,
// 0.4, 0, 0.
std::vector<double> barFractions(std::size_t count, int index, double progress) {
  std::vector<double> out;
  for (std::size_t i = 0; i < count; ++i) {
    const int at = static_cast<int>(i);
    out.push_back(at < index ? 1.0 : at == index ? std::clamp(progress, 0.0, 1.0) : 0.0);
  }
  return out;
}

// Falls back to 0 when everything is viewed and also for an empty list, so callers still need the
// range check in item().
int startIndex(const std::vector<StoryItem>& items) {
  const auto unseen = std::find_if(items.begin(), items.end(), [](const StoryItem& i) { return !i.viewed; });
  return unseen == items.end() ? 0 : static_cast<int>(unseen - items.begin());
}

QString metaLine(const StoryItem& item) {
  QString line = Format::ago(item.createdAt);
  if (item.music) line += QStringLiteral(" · ♪ ") + storyText(*item.music);
  return line;
}

const std::vector<QString>& reactions() {
  static const std::vector<QString> set{QStringLiteral("❤️"), QStringLiteral("🔥"), QStringLiteral("😂")};
  return set;
}

}  // namespace storyviewer

StoryViewerLogic::StoryViewerLogic(QObject* parent) : StateView(parent) {}

// Cancels the pending tick and makes the number held by an unfinished load stale.
StoryViewerLogic::~StoryViewerLogic() {
  stopTick();
  ++generation_;
}

void StoryViewerLogic::watch(AppState& state) {
  follow(state.stories(), &StoriesState::storyItemsChanged, &StoryViewerLogic::itemsChanged);
  follow(state.stories(), &StoriesState::storyPeopleChanged);
  follow(state.names(), &NamesState::verifiedChanged);
  follow(state.navigation(), &NavigationState::panelUpChanged, &StoryViewerLogic::updateHeld);
  // A panel may already be up when the state arrives, and no signal would tell of it.
  updateHeld();
}

void StoryViewerLogic::setUserID(const QString& id) {
  if (userID_ == id) return;
  userID_ = id;
  emit changed();
}

// Replaces only the functions that are given, so one can be swapped while the others keep their
// earlier value or the default from services().
void StoryViewerLogic::setServices(Services services) {
  if (services.file) services_.file = std::move(services.file);
  if (services.decode) services_.decode = std::move(services.decode);
  if (services.makePlayer) services_.makePlayer = std::move(services.makePlayer);
  if (services.refresh) services_.refresh = std::move(services.refresh);
}

StoryViewerLogic::Services StoryViewerLogic::services() const {
  Services s = services_;
  // The default functions hold this guarded pointer instead of the viewer, and check it when they
  // run, since the state may be gone by then.
  QPointer<AppState> state = state_;
  if (!s.file)
    s.file = [state](std::string userID, std::string itemID) -> QCoro::Task<std::optional<std::string>> {
      if (!state) co_return std::nullopt;
      co_return co_await state->stories()->storyFile(std::move(userID), std::move(itemID));
    };
  if (!s.decode)
    s.decode = [](QString path) -> QCoro::Task<QImage> {
      // Decoding runs on a pool thread, so a large picture doesn't block the interface. The path
      // is captured by value for that thread.
      QFuture<QImage> decoding =
          QtConcurrent::run([path] { return Thumbnails::downsample(path, kStoryPicturePixels); });
      co_return co_await decoding;
    };
  // A file that is a picture (a peer sent one as a video story) never goes
  // to Qt's player, which can hang the window opening a picture.
  if (!s.makePlayer)
    s.makePlayer = [](QString path, QObject* output) -> std::unique_ptr<StoryPlayer> {
      if (holdsPicture(path)) return nullptr;
      return std::make_unique<QtStoryPlayer>(path, output);
    };
  if (!s.refresh)
    s.refresh = [state]() -> QCoro::Task<> {
      if (state) co_await state->stories()->refreshStories();
    };
  return s;
}

// ---- what is shown ----

const std::vector<StoryItem>& StoryViewerLogic::items() const {
  // A static empty list lets the function return a reference even when there is no state or no
  // entry for the user.
  static const std::vector<StoryItem> none;
  if (!state_) return none;
  const auto found = state_->stories()->storyItems().find(user());
  return found == state_->stories()->storyItems().end() ? none : found->second;
}

// The pointer leads into the state's own list, so it is good only until that list changes. Code
// that waits or alters stories copies what it needs first.
const StoryItem* StoryViewerLogic::item() const {
  const auto& list = items();
  if (index_ < 0 || index_ >= static_cast<int>(list.size())) return nullptr;
  return &list[static_cast<std::size_t>(index_)];
}

std::optional<StoryPerson> StoryViewerLogic::person() const {
  if (!state_) return std::nullopt;
  for (const StoryPerson& p : state_->stories()->storyPeople())
    if (p.id == user()) return p;
  return std::nullopt;
}

std::optional<StoryPerson> StoryViewerLogic::neighbour(int offset) const {
  if (!state_) return std::nullopt;
  const auto& people = state_->stories()->storyPeople();
  const auto at = std::find_if(people.begin(), people.end(), [this](const StoryPerson& p) { return p.id == user(); });
  if (at == people.end()) return std::nullopt;
  // The position is signed, so offset -1 from the first person gives -1 and is refused instead of
  // wrapping to a huge index.
  const auto target = (at - people.begin()) + offset;
  if (target < 0 || target >= static_cast<std::ptrdiff_t>(people.size())) return std::nullopt;
  return people[static_cast<std::size_t>(target)];
}

QVariantList StoryViewerLogic::bars() const {
  QVariantList out;
  for (double f : storyviewer::barFractions(items().size(), index_, progress_)) out.append(f);
  return out;
}

QString StoryViewerLogic::kind() const {
  const StoryItem* shown = item();
  if (!shown) return QStringLiteral("none");
  switch (shown->kind) {
    case StoryItem::Kind::photo: return QStringLiteral("photo");
    case StoryItem::Kind::video: return QStringLiteral("video");
    case StoryItem::Kind::text: return QStringLiteral("text");
  }
  return QStringLiteral("none");
}

QString StoryViewerLogic::slideText() const {
  const StoryItem* shown = item();
  return shown && shown->text ? storyText(*shown->text) : QString();
}

QColor StoryViewerLogic::slideBackground() const {
  const StoryItem* shown = item();
  return shown ? shown->background : QColor();
}

QString StoryViewerLogic::caption() const {
  const StoryItem* shown = item();
  return shown && shown->caption ? storyText(*shown->caption) : QString();
}

QString StoryViewerLogic::metaLine() const {
  const StoryItem* shown = item();
  return shown ? storyviewer::metaLine(*shown) : QString();
}

QString StoryViewerLogic::myReaction() const {
  const StoryItem* shown = item();
  return shown && shown->myReaction ? storyText(*shown->myReaction) : QString();
}

QString StoryViewerLogic::viewCount() const {
  const StoryItem* shown = item();
  return QString::number(shown && shown->viewCount ? *shown->viewCount : 0);
}

QString StoryViewerLogic::name() const {
  const auto p = person();
  if (!p) return {};
  return p->isMe ? QStringLiteral("Моя история") : storyText(p->name);
}

QString StoryViewerLogic::avatarTitle() const {
  const auto p = person();
  return p ? storyText(p->name) : QString();
}

QString StoryViewerLogic::avatarKey() const {
  const auto p = person();
  // A person who isn't in the list still gets a peer key, made from the id.
  return p && p->isMe ? QStringLiteral("me") : QStringLiteral("peer:") + userID_;
}

bool StoryViewerLogic::isMe() const {
  const auto p = person();
  return p && p->isMe;
}

bool StoryViewerLogic::verified() const {
  // The user's own stories never carry the mark. Other ids are lower-cased for the lookup, so
  // "AbC" is sought as "peer:abc".
  if (!state_ || isMe()) return false;
  return state_->names()->verified().count("peer:" + lowercased(user())) != 0;
}

QStringList StoryViewerLogic::reactionList() const {
  QStringList out;
  for (const QString& r : storyviewer::reactions()) out.append(r);
  return out;
}

// ---- interface state ----

void StoryViewerLogic::setPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  emit pausedChanged();
}

void StoryViewerLogic::setReplyFocused(bool focused) {
  if (replyFocused_ == focused) return;
  replyFocused_ = focused;
  emit replyFocusedChanged();
  // Typing a reply holds the slide; leaving the field lets it run.
  setPaused(focused);
}

void StoryViewerLogic::setReply(const QString& text) {
  if (reply_ == text) return;
  reply_ = text;
  emit replyChanged();
}

void StoryViewerLogic::setSheetUp(bool up) {
  if (sheetUp_ == up) return;
  sheetUp_ = up;
  updateHeld();
}

void StoryViewerLogic::updateHeld() {
  // Either source is enough to hold the viewer, so closing the sheet while a panel is still up
  // doesn't resume it. The signal is sent even if the combined value stays the same.
  const bool held = sheetUp_ || (state_ && state_->navigation()->panelUp());
  if (held == held_) {
    emit heldChanged();
    return;
  }
  held_ = held;
  emit heldChanged();
  if (held_) {
    if (player_) player_->pause();
    return;
  }
  // A closed viewer must not start sounding again when the panel over it goes away.
  if (player_ && !closed_) player_->play();
  // What came on screen meanwhile is seen from now on: a text or a decoded
  // picture (a video, once it plays on).
  const StoryItem* shown = item();
  if (shown && (shown->kind == StoryItem::Kind::text || (shown->kind == StoryItem::Kind::photo && !image_.isNull())))
    markShown();
}

void StoryViewerLogic::setVideoOutput(QObject* output) {
  if (videoOutput_ == output) return;
  videoOutput_ = output;
  // Covers a player that was made before the output was known or replaced; later players receive
  // the output in load().
  if (player_) player_->setVideoOutput(output);
  emit mediaChanged();
}

void StoryViewerLogic::setProgress(double value) {
  if (progress_ == value) return;
  progress_ = value;
  emit progressChanged();
}

// ---- the slide loader ----

void StoryViewerLogic::appear() {
  // Only the first call counts. The flag has to be set before reloadIfMoved(), which does nothing
  // until then, and the index must be chosen before the slide is loaded.
  if (appeared_) return;
  appeared_ = true;
  index_ = storyviewer::startIndex(items());
  emit changed();
  reloadIfMoved();
  scheduleTick();
}

void StoryViewerLogic::itemsChanged() {
  // A deleted last slide would leave the viewer on nothing: the slide
  // before it is shown instead.
  const int count = static_cast<int>(items().size());
  // With three slides and index 2, deleting one leaves a count of 2 and moves the index to 1. An
  // emptied list keeps its index, and item() then gives null.
  if (count > 0 && index_ >= count) index_ = count - 1;
  emit changed();
  emit progressChanged();
  reloadIfMoved();
}

void StoryViewerLogic::reloadIfMoved() {
  if (!appeared_ || closed_) return;
  // The count is part of the key because a deletion can put another slide at the same index:
  // "u7-1-3" becomes "u7-1-2" and loads again. A change that only marks a slide viewed keeps the
  // key, so the slide runs on undisturbed.
  const std::string key = user() + "-" + std::to_string(index_) + "-" + std::to_string(items().size());
  if (key == loadedKey_) return;
  loadedKey_ = key;
  const std::uint64_t generation = ++generation_;
  spawn(this, [this, generation](CancelToken) -> QCoro::Task<> { co_await load(generation); });
  // The slide starts from nothing within the same step that moved to it.
  releaseMedia();
  markedShown_ = false;
  ticksRun_ = 0;
  setProgress(0);
}

void StoryViewerLogic::releaseMedia() {
  // Noted before anything is cleared, so the signal goes out only if there was media or a failure
  // mark to remove.
  const bool had = player_ || !image_.isNull() || unplayable_;
  if (player_) player_->pause();
  player_.reset();
  image_ = QImage();
  unplayable_ = false;
  if (had) emit mediaChanged();
}

void StoryViewerLogic::markShown() {
  // Under a panel nothing is seen: the slide counts once the panel goes.
  if (markedShown_ || !state_ || held_) return;
  const StoryItem* shown = item();
  if (!shown) return;
  // Set before the state is told, so whatever that call sets off finds the slide already counted.
  markedShown_ = true;
  state_->stories()->markStoryViewed(user(), shown->id);
}

QCoro::Task<> StoryViewerLogic::load(std::uint64_t generation) {
  // After each wait the guarded pointer is tested first, because generation_ belongs to an object
  // that may have been destroyed. The number then shows whether the viewer has moved on.
  QPointer<StoryViewerLogic> self(this);
  if (generation != generation_) co_return;
  const StoryItem* shown = item();
  if (!shown) co_return;
  // A copy, since the state's list may change while the file is being fetched.
  const StoryItem slide = *shown;
  if (slide.kind == StoryItem::Kind::text) {
    markShown();
    co_return;
  }
  // Kept in the coroutine's frame, so the functions and what they capture outlive the waits below.
  const Services s = services();
  const auto file = co_await s.file(user(), slide.id);
  // Without a file the slide stays as it is: advance() doesn't count a photo without a picture or
  // a video without a player.
  if (!self || generation != generation_ || !file) co_return;
  const QString path = QString::fromStdString(*file);
  if (slide.kind == StoryItem::Kind::photo) {
    QImage picture = co_await s.decode(path);
    if (!self || generation != generation_ || picture.isNull()) co_return;
    image_ = std::move(picture);
    emit mediaChanged();
    markShown();
    co_return;
  }
  player_ = s.makePlayer(path, videoOutput_.data());
  // No player for the file: it cannot be played, and the card shows the
  // empty slide, which does not run, until the user moves on.
  unplayable_ = player_ == nullptr;
  // The player starts on creation, so it is stopped here if something covers the viewer. A video
  // isn't marked as seen yet; advance() does that once its length is known.
  if (player_ && held_) player_->pause();
  emit mediaChanged();
}

// ---- time and moves ----

void StoryViewerLogic::scheduleTick() {
  stopTick();
  tickClock_ = &appClock();
  tick_ = tickClock_->startTimer(kTick, [self = QPointer<StoryViewerLogic>(this)] {
    if (!self) return;
    // This timer has fired, so its id is dropped before stopTick() could cancel it. The next one
    // is armed before advance() because advance() may close the viewer, and close() can then
    // cancel it; in the reverse order ticking would go on after closing.
    self->tick_ = 0;
    self->scheduleTick();
    self->advance();
  });
}

void StoryViewerLogic::stopTick() {
  // Cancels on the clock that started the timer, and clears the id so a second call does nothing.
  if (tick_ != 0 && tickClock_) tickClock_->cancelTimer(std::exchange(tick_, 0));
  tickClock_ = nullptr;
}

void StoryViewerLogic::advance() {
  const StoryItem* shown = item();
  if (!shown || paused_ || replyFocused_ || held_ || closed_) return;
  const double perTick = std::chrono::duration<double>(kTick).count();
  switch (shown->kind) {
    case StoryItem::Kind::photo:
      // A photo's time starts only once its picture is there, so slow loading doesn't use it up.
      if (image_.isNull()) return;
      [[fallthrough]];
    case StoryItem::Kind::text: {
      // Counted in whole ticks, so a slide of d seconds ends after exactly
      // d / 0.05 of them, whatever the rounding of the sum.
      ++ticksRun_;
      // Durations below one second count as one: 5 s needs 100 ticks, and 0.2 s needs 20.
      const double needed = std::max(shown->duration, 1.0) / perTick;
      setProgress(std::min(static_cast<double>(ticksRun_) / needed, 1.0));
      // The division may land a hair above a whole number, which would cost one more tick without
      // this margin.
      if (static_cast<double>(ticksRun_) + 1e-9 >= needed) setProgress(1);
      break;
    }
    case StoryItem::Kind::video: {
      if (!player_) return;
      const auto length = player_->durationSeconds();
      // An unknown, infinite or zero length can't be divided by, so the video waits without
      // progress.
      if (!length || !std::isfinite(*length) || *length <= 0) return;
      // Reached on every tick of a playing video, but markedShown_ lets only the first one count.
      markShown();
      setProgress(std::min(player_->positionSeconds() / *length, 1.0));
      break;
    }
  }
  if (progress_ >= 1) step(+1);
}

void StoryViewerLogic::step(int delta) {
  if (closed_) return;
  // With three slides, +1 from index 2 goes to the next person, or closes the viewer if there is
  // none. A step back from index 0 restarts that slide instead of going to the previous person.
  const int target = index_ + delta;
  if (target >= 0 && target < static_cast<int>(items().size())) {
    index_ = target;
    emit changed();
    emit progressChanged();
    reloadIfMoved();
    return;
  }
  if (delta <= 0) {
    ticksRun_ = 0;
    setProgress(0);
    if (player_) player_->seekToStart();
    return;
  }
  if (!jumpPerson(+1)) close();
}

bool StoryViewerLogic::jumpPerson(int offset) {
  if (closed_ || !state_) return false;
  const auto next = neighbour(offset);
  if (!next) return false;
  // Reset before the state hears of the new person, so nothing it sets off reads the old index
  // against the new list.
  index_ = 0;
  state_->stories()->setStoriesViewerUserID(next->id);
  return true;
}

void StoryViewerLogic::close() {
  if (closed_) return;
  // Set first, so a close() caused by clearing the viewer's user below returns at once.
  closed_ = true;
  stopTick();
  ++generation_;
  if (player_) player_->pause();
  // The refresh function is copied into a task owned by the application state when there is one,
  // so it can finish after the viewer is gone.
  const Services s = services();
  if (state_) state_->stories()->setStoriesViewerUserID(std::nullopt);
  // The rings and seen marks are brought up to date from the server.
  spawn(state_ ? static_cast<QObject*>(state_.data()) : this,
        [refresh = s.refresh](CancelToken) -> QCoro::Task<> { co_await refresh(); });
}

// ---- replies and own stories ----

void StoryViewerLogic::sendReply() {
  // Spaces around the reply are cut, and a blank one is left in the field unsent.
  const QString text = reply_.trimmed();
  if (text.isEmpty()) return;
  const StoryItem* shown = item();
  if (!shown || !state_) return;
  state_->stories()->replyToStory(user(), shown->id, text.toStdString());
  setReply(QString());
  // Giving up the focus also lifts the pause, so the slide runs on after sending.
  setReplyFocused(false);
  state_->navigation()->showToast(Toast{.title = "Ответ отправлен"});
}

void StoryViewerLogic::react(const QString& emoji) {
  const StoryItem* shown = item();
  if (!shown || !state_) return;
  // Copied because a reaction may change the list that the item pointer leads into.
  const std::string id = shown->id;
  state_->stories()->reactToStory(user(), id, emoji.toStdString());
  state_->navigation()->showToast(Toast{.title = "Реакция " + emoji.toStdString() + " отправлена"});
}

void StoryViewerLogic::addStory() {
  if (state_) state_->stories()->pickAndPublishStory();
}

void StoryViewerLogic::deleteShown() {
  const StoryItem* shown = item();
  if (!shown || !state_) return;
  // Deleting may remove the very entry that holds this id, so a copy is passed. The index is
  // corrected in itemsChanged() when the list reports its change.
  const std::string id = shown->id;
  state_->stories()->deleteStory(id);
}

}  // namespace plimo
